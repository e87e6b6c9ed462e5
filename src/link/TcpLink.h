#pragma once
// TCP transport: a client connection to the instrument, events on the UI thread.

#include "device/InstrumentLink.h"

#include <QTcpSocket>

class TcpLink : public InstrumentLink {
    Q_OBJECT
public:
    explicit TcpLink(QObject *parent = nullptr);

    // "host" or "host:port" ("[v6]:port" for IPv6); the port defaults to 8080. False for
    // anything else: a host that is neither a name nor an address, a port missing after the
    // colon, out of 1..65535 or not a number. `host` and `port` may be nullptr.
    static bool parseTarget(const QString &target, QString *host, quint16 *port);

    bool open(const QString &target, QString *error) override;
    void close() override;
    bool isOpen() const override;
    bool send(const QByteArray &bytes, QString *error) override;

private:
    QTcpSocket m_socket;
    QString m_host;
    quint16 m_port = 0;
    bool m_established = false;
    bool m_resumePosted = false; // deliver stopped at its time slice and runs again next round
    static constexpr int DeliverSliceMs = 10;
    void deliver();
};
