#pragma once
// The instrument's Ethernet side: listens where told, serves one client at a time (a new
// client replaces the old one), cuts the byte stream into frames and writes the instrument's
// TCP output to the client.

#include "sim/Config.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace qmsim {

class Instrument;
class ReplyWriter;

class TcpServer : public QObject {
    Q_OBJECT
public:
    explicit TcpServer(Instrument *instrument, QObject *parent = nullptr);
    ~TcpServer() override;

    // Port 0 picks a free port; port() tells which one.
    bool listen(const QHostAddress &address, quint16 port);
    void close();
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    QString errorString() const { return m_server.errorString(); }
    bool hasClient() const { return m_client != nullptr; }

    // Above this much unsent output, continuous readings are dropped rather than queued.
    static constexpr qint64 BacklogLimit = 4 * 1024 * 1024;

signals:
    void clientConnected(const QString &peer);
    void clientDisconnected();

private:
    void acceptClient();
    void readClient();
    void dropClient();
    void write(const QByteArray &bytes);
    void updateBusy();

    Instrument *m_instrument;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    ReplyWriter *m_writer;
    QByteArray m_input;
    int m_frames = 0;
    bool m_closing = false;
};

} // namespace qmsim
