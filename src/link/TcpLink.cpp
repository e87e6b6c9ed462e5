#include "link/TcpLink.h"

#include "device/Protocol.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>

TcpLink::TcpLink(QObject *parent) : InstrumentLink(parent) {
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_established = true;
        emit opened();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        // The socket announces no new data while this handler runs, so bytes that arrive
        // meanwhile are taken by deliver() before it returns instead of sitting unannounced
        // until the next packet.
        deliver();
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

// Hands over what the socket holds, and what arrives meanwhile, for at most DeliverSliceMs: a
// peer that sends without pause must not keep the event loop from everything else (the window
// would freeze while nothing is lost). What is left is taken in the next round of events.
void TcpLink::deliver() {
    const QPointer<TcpLink> alive(this); // a receiver may close the connection and drop the link
    QElapsedTimer slice;
    slice.start();
    for (QByteArray bytes = m_socket.readAll(); !bytes.isEmpty(); bytes = m_socket.readAll()) {
        emit bytesReceived(bytes);
        if (!alive) return;
        if (slice.elapsed() >= DeliverSliceMs) {
            if (!m_resumePosted) {
                m_resumePosted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_resumePosted = false;
                        deliver();
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
    }
}

namespace {
// A host name of letters, digits and hyphens in dot-separated labels, or an IP address.
// Something that looks like a dotted number but is not an IPv4 address is refused.
bool isValidHost(const QString &host) {
    if (host.isEmpty() || host.size() > 253) return false;
    QHostAddress address;
    if (address.setAddress(host)) return true;
    if (host.contains(u':')) return false; // not a valid IPv6 address
    const QStringList labels = host.split(u'.');
    bool allDigits = true;
    for (int i = 0; i < labels.size(); ++i) {
        const QString &label = labels[i];
        if (label.isEmpty()) {
            if (i == labels.size() - 1 && i > 0) continue; // "host." names the root
            return false;
        }
        if (label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-')) return false;
        for (const QChar ch : label) {
            const bool letter = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
            const bool digit = ch >= u'0' && ch <= u'9';
            if (!letter && !digit && ch != u'-') return false;
            if (!digit) allDigits = false;
        }
    }
    return !allDigits;
}
} // namespace

bool TcpLink::parseTarget(const QString &target, QString *hostOut, quint16 *portOut) {
    QString hostText;
    quint16 portValue = qm::DefaultTcpPort;
    QString *host = hostOut ? hostOut : &hostText;
    quint16 *port = portOut ? portOut : &portValue;
    QString t = target.trimmed();
    *port = qm::DefaultTcpPort;
    QString portText;
    bool portGiven = false;
    if (t.startsWith(u'[')) {
        const int close = t.indexOf(u']');
        if (close < 0) return false;
        *host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (rest.startsWith(u':')) {
            portText = rest.mid(1);
            portGiven = true;
        } else if (!rest.isEmpty()) {
            return false;
        }
        QHostAddress v6;
        if (!v6.setAddress(*host) || v6.protocol() != QAbstractSocket::IPv6Protocol) return false;
    } else if (t.count(u':') == 1) {
        *host = t.section(u':', 0, 0);
        portText = t.section(u':', 1);
        portGiven = true;
    } else {
        *host = t; // a bare name, an IPv4 address or an unbracketed IPv6 address
    }
    if (portGiven) {
        bool ok = false;
        const uint p = portText.toUInt(&ok);
        if (!ok || p == 0 || p > 65535) return false;
        for (const QChar ch : portText)
            if (ch < u'0' || ch > u'9') return false; // no sign, no spaces
        *port = quint16(p);
    }
    return isValidHost(*host);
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
