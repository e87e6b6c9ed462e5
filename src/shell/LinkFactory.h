#pragma once
// Where the window gets its transports: the link the device object creates for a transport,
// and the serial port names offered in ccom.

#include <QStringList>

class QmLink;
class QObject;

// TCP (transport 0) gives a TcpLink. Serial (2) gives nullptr until the serial link exists;
// USB links are chosen by the HID code, not created here.
QmLink *CreateLink(int transport, QObject *parent);
// The serial ports that can be opened, as ccom shows them; empty until the serial link exists.
QStringList ListSerialPorts();
