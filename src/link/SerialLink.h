#pragma once
// Serial transport on QSerialPort: 57600 baud, 8 data bits, no parity, 1 stop bit, no flow
// control. Every received byte is handed on once, in order, as soon as Qt reads it. A port
// that vanishes (adapter pulled out, line hung up) is closed at once and reported as lost
// (peerClosed, with the reason through errorOccurred first).

#include "device/InstrumentLink.h"

#include <QSerialPort>

class SerialLink : public InstrumentLink {
    Q_OBJECT
public:
    explicit SerialLink(QObject *parent = nullptr);

    // A port name ("ttyUSB0") or a device path ("/dev/pts/3"). An open port is closed and
    // opened again. False with a reason naming the port and the cause when it cannot be opened.
    bool open(const QString &target, QString *error) override;
    void close() override;
    bool isOpen() const override;
    // Queued for writing; never waits for the line.
    bool send(const QByteArray &bytes, QString *error) override;
    void discardInput() override;

    QString portName() const { return m_target; }

    static constexpr qint32 BaudRate = 57600;

    // The reason text for a port that failed to open (exposed for tests).
    static QString openFailureText(const QString &target, QSerialPort::SerialPortError error,
                                   const QString &systemText);

private:
    void readAll();
    void onError(QSerialPort::SerialPortError error);
    bool portVanished(QSerialPort::SerialPortError error) const;

    QSerialPort m_port;
    QString m_target;
};
