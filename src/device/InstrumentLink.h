#pragma once
// The one interface every transport implements. The device object sends through it and
// receives from it; it knows nothing of sockets, serial ports or HID devices.

#include <QByteArray>
#include <QObject>
#include <QString>

class InstrumentLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InstrumentLink() override = default;

    // Opens the link to `target` (TCP: "host" or "host:port"; serial: a port name or
    // device path; USB: ignored). Re-opening an open link to the same target keeps it;
    // a different target closes the old connection first. Returns false with a reason
    // when the link cannot be started (a TCP connect completes in the background and
    // reports a failure through errorOccurred).
    virtual bool open(const QString &target, QString *error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Hands one unit to the transport: a TCP send, one serial byte or packet, one HID report.
    // False, with the reason in `error` (may be nullptr), when the unit could not be handed
    // over: the link is not open, or the transport refused it.
    virtual bool send(const QByteArray &bytes, QString *error) = 0;
    // Serial only: the receive buffer is emptied before each byte sent.
    virtual void discardInput() {}

signals:
    // A connection that completes in the background (TCP) is up: sending can start.
    void opened();
    // Received bytes, always delivered on the thread the link lives on (the UI thread).
    // For USB one emission is one input report without its report id.
    void bytesReceived(const QByteArray &bytes);
    // The other end went away: the TCP peer closed the connection, the serial port vanished,
    // the USB instrument in use was pulled out.
    void peerClosed();
    void errorOccurred(const QString &reason);
};
