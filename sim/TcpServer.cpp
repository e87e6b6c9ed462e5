/*
 * Serves the instrument's TCP port to one client at a time. Incoming bytes are gathered in
 * m_input, cut into complete units and passed to the instrument as one frame. The instrument's TCP
 * output goes through a ReplyWriter, which may delay or split it before its callback writes to the
 * socket. Once m_closing is set, input is discarded and output is dropped, and the client is
 * disconnected when the writer drains. The fault options closeAfterMs and closeAfter set
 * m_closing, and the combined backlog marks the port busy.
 */
#include "sim/TcpServer.h"

#include "sim/Instrument.h"
#include "sim/ReplyWriter.h"
#include "sim/Wire.h"

#include <QPointer>
#include <QTimer>

namespace qmsim {

TcpServer::TcpServer(Instrument *instrument, QObject *parent)
    : QObject(parent), m_instrument(instrument), m_server(this) {
    const Config &config = instrument->config();
    m_writer = new ReplyWriter(
        config.faults, config.seed + 1, [this](const QByteArray &b, bool) { write(b); }, this);
    connect(m_writer, &ReplyWriter::strayBytesWritten, instrument, &Instrument::countStrayBytes);
    connect(&m_server, &QTcpServer::newConnection, this, &TcpServer::acceptClient);
    connect(instrument, &Instrument::tcpOutput, this, [this](const QByteArray &bytes) {
        // Output with no client or during a hang-up is dropped; the busy state is still refreshed.
        if (m_client && !m_closing) m_writer->enqueue(bytes);
        updateBusy();
    });
    connect(m_writer, &ReplyWriter::drained, this, [this] {
        if (m_closing && m_client) m_client->disconnectFromHost();
    });
}

TcpServer::~TcpServer() {
    close();
}

bool TcpServer::listen(const QHostAddress &address, quint16 port) {
    return m_server.listen(address, port);
}

void TcpServer::close() {
    m_server.close();
    if (m_client) {
        // Detaching first keeps a disconnected signal caused by abort from reaching dropClient,
        // which would report the port closed a second time.
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
        m_instrument->portClosed(Port::Tcp);
    }
}

void TcpServer::acceptClient() {
    // Drains every pending connection; when several arrive together, only the last one stays.
    while (QTcpSocket *next = m_server.nextPendingConnection()) {
        if (m_client) { // one client at a time: the newcomer wins
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
            m_instrument->portClosed(Port::Tcp);
        }
        m_client = next;
        m_input.clear();
        m_writer->clear();
        m_frames = 0;
        m_closing = false;
        // Disables Nagle's algorithm so short replies are not held back to be merged.
        next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(next, &QTcpSocket::readyRead, this, &TcpServer::readClient);
        connect(next, &QTcpSocket::disconnected, this, &TcpServer::dropClient);
        connect(next, &QTcpSocket::bytesWritten, this, &TcpServer::updateBusy);
        emit clientConnected(next->peerAddress().toString() + ':' + QString::number(next->peerPort()));
    }
}

void TcpServer::readClient() {
    if (!m_client) return;
    m_input += m_client->readAll();
    if (m_closing) {
        m_input.clear();
        return;
    }
    // The stream is a run of 10-byte blocks, except the 14-byte network frames that begin
    // with 00 01 or 00 41. Whatever is complete now is one frame; a partial unit waits.
    qsizetype pos = 0;
    // Two bytes are needed to tell the unit's length. Example: 14 bytes starting 00 41, then 5
    // more bytes: pos becomes 14; the next unit needs 10 bytes but only 5 remain, so 14 bytes go
    // as the frame and 5 wait.
    while (m_input.size() - pos >= 2) {
        const int len = wire::unitLengthAt(QByteArrayView(m_input).sliced(pos));
        if (m_input.size() - pos < len) break;
        pos += len;
    }
    if (pos == 0) return;
    const QByteArray frame = m_input.left(pos);
    m_input.remove(0, pos);
    m_instrument->receiveTcpFrame(frame);

    const int closeAfterMs = m_instrument->config().faults.closeAfterMs;
    // Armed only on a connection's first frame, so the time counts from there.
    if (closeAfterMs > 0 && m_frames == 0) {
        // Hang up at a set time, whatever is being sent then (a stream in full flow).
        QTimer::singleShot(closeAfterMs, this, [this, client = QPointer<QTcpSocket>(m_client)] {
            if (!client || client != m_client) return;
            m_closing = true;
            // Pending output is discarded, so the hang-up cuts whatever is being sent.
            m_writer->clear();
            m_client->disconnectFromHost();
        });
    }
    const int closeAfter = m_instrument->config().faults.closeAfter;
    ++m_frames;
    if (closeAfter > 0 && m_frames >= closeAfter) {
        m_closing = true; // hang up once the replies to this frame are out
        // If the writer still holds output, the drained handler hangs up instead.
        if (m_writer->isIdle() && m_client) m_client->disconnectFromHost();
    }
}

void TcpServer::dropClient() {
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    // A late disconnect from a socket that has already been replaced is ignored.
    if (!socket || socket != m_client) return;
    m_client = nullptr;
    socket->deleteLater();
    m_writer->clear();
    m_input.clear();
    m_instrument->portClosed(Port::Tcp);
    emit clientDisconnected();
}

void TcpServer::write(const QByteArray &bytes) {
    if (!m_client) return;
    m_client->write(bytes);
    // Pieces leave one by one, so that the tool's reads see them apart.
    if (m_instrument->config().faults.writesInPieces()) m_client->flush();
}

void TcpServer::updateBusy() {
    // Counts both the socket's unsent bytes and the writer's queue: 3 MiB plus 1.5 MiB is 4.5 MiB,
    // which is above BacklogLimit, so the port is busy.
    const qint64 backlog = (m_client ? m_client->bytesToWrite() : 0) + m_writer->pendingBytes();
    m_instrument->setPortBusy(Port::Tcp, backlog > BacklogLimit);
}

} // namespace qmsim
