#include "link/TcpLink.h"

#include "device/Protocol.h"

#include <QPointer>

TcpLink::TcpLink(QObject *parent) : InstrumentLink(parent) {
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_established = true; });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        // The socket announces no new data while this handler runs, and the decoder may pump
        // events inside it (it yields to the window while it works off a backlog), so bytes
        // that arrive meanwhile are taken here before returning instead of sitting unannounced
        // until the next packet.
        if (m_delivering) return; // the loop below takes them
        const QPointer<TcpLink> alive(this); // a receiver may close the connection and drop the link
        m_delivering = true;
        for (QByteArray bytes = m_socket.readAll(); !bytes.isEmpty(); bytes = m_socket.readAll()) {
            emit bytesReceived(bytes);
            if (!alive) return;
        }
        m_delivering = false;
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        // Only a connection that was up can be closed by the peer.
        if (m_established) {
            m_established = false;
            emit peerClosed();
        }
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError) return; // reported as peerClosed
        emit errorOccurred(m_socket.errorString());
    });
}

bool TcpLink::parseTarget(const QString &target, QString *host, quint16 *port) {
    QString t = target.trimmed();
    *port = qm::DefaultTcpPort;
    QString portText;
    if (t.startsWith(u'[')) {
        const int close = t.indexOf(u']');
        if (close < 0) return false;
        *host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (rest.startsWith(u':'))
            portText = rest.mid(1);
        else if (!rest.isEmpty())
            return false;
    } else if (t.count(u':') == 1) {
        *host = t.section(u':', 0, 0);
        portText = t.section(u':', 1);
    } else {
        *host = t; // a bare name, an IPv4 address or an unbracketed IPv6 address
    }
    if (!portText.isEmpty() || t.endsWith(u':')) {
        bool ok = false;
        const uint p = portText.toUInt(&ok);
        if (!ok || p == 0 || p > 65535) return false;
        *port = quint16(p);
    }
    return !host->isEmpty();
}

bool TcpLink::open(const QString &target, QString *error) {
    QString host;
    quint16 port = 0;
    if (!parseTarget(target, &host, &port)) {
        if (error) *error = tr("Not a valid instrument address: \"%1\"").arg(target);
        return false;
    }
    const auto state = m_socket.state();
    const bool busy = state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState ||
                      state == QAbstractSocket::HostLookupState;
    if (busy && host == m_host && port == m_port) return true; // the open connection serves
    if (state != QAbstractSocket::UnconnectedState) {
        m_established = false; // closing it ourselves is not the peer closing it
        m_socket.abort();
    }
    m_host = host;
    m_port = port;
    m_socket.connectToHost(host, port);
    return true;
}

void TcpLink::close() {
    m_established = false;
    m_socket.abort();
}

bool TcpLink::isOpen() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

bool TcpLink::send(const QByteArray &bytes, QString *error) {
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        if (error) *error = tr("not connected");
        return false;
    }
    if (m_socket.write(bytes) != bytes.size()) {
        if (error) *error = m_socket.errorString();
        return false;
    }
    return true;
}
