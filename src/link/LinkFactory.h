#pragma once
// The links the device object creates when it first needs one (the window and qm724ctl alike).

class InstrumentLink;
class QObject;

// TCP (transport 0) gives a TcpLink, serial (2) a SerialLink. USB links are not created here:
// the HID controller supplies the one for the chosen device.
InstrumentLink *createLink(int transport, QObject *parent);
