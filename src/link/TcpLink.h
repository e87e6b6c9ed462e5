#pragma once
// TCP transport: a client connection to the instrument, events on the UI thread.

#include "link/Link.h"

#include <QTcpSocket>

class TcpLink : public QmLink {
    Q_OBJECT
public:
    explicit TcpLink(QObject *parent = nullptr);

    // "host" or "host:port" ("[v6]:port" for IPv6); the port defaults to 8080.
    static bool ParseTarget(const QString &target, QString *host, quint16 *port);

    bool open(const QString &target, QString *error) override;
    void close() override;
    bool isOpen() const override;
    bool send(const QByteArray &bytes, QString *error) override;

private:
    QTcpSocket socket_;
    QString host_;
    quint16 port_ = 0;
    bool established_ = false;
};
