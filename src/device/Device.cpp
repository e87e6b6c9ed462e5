#include "device/Device.h"

#include "device/InstrumentLink.h"
#include "base/Helpers.h"

#include <QElapsedTimer>

#include <algorithm>
#include <QCoreApplication>

Device::Device(DeviceView *view, QObject *parent) : QObject(parent) {
    setView(view);
    m_logSplitTimer.setSingleShot(true);
    m_logSplitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_logSplitTimer, &QTimer::timeout, this, [this] { finishLogSplits(); });
    m_logFlushTimer.setSingleShot(true);
    m_logFlushTimer.setInterval(LogFlushMs);
    connect(&m_logFlushTimer, &QTimer::timeout, this, [this] { flushLogs(); });
    m_dropReportTimer.setSingleShot(true);
    m_dropReportTimer.setInterval(1000);
    connect(&m_dropReportTimer, &QTimer::timeout, this, [this] { reportDrops(); });
}

Device::~Device() {
    // Lines already taken must reach the disk, those of a split in progress included.
    m_destroying = true;
    for (int n = 1; n <= qm::ChannelCount; ++n) {
        flushLog(n);
        finishLogSplit(n, true);
        if (channels[n].logFile) channels[n].logFile->close();
    }
}

void Device::setView(DeviceView *view) {
    m_view = view ? view : &m_defaultView;
}

void Device::clearFrame() {
    frame.fill(0);
    frameLen = 0;
}

void Device::clearFrameBytes() {
    frame.fill(0);
}

void Device::sendAndWait(int length, int ms) {
    frameLen = length;
    sendFrame();
    waitProcessingEvents(ms);
}

void Device::detectReplyLength() {
    replyLen = 60;
    for (int i = 0; i < 6; ++i) {
        if (reply[10 * i] == 0 && reply[10 * i + 1] == 0) {
            replyLen = 10 * i;
            break;
        }
    }
}

QString formatTraceBytes(const std::uint8_t *bytes, int count) {
    static const char hex[] = "0123456789ABCDEF";
    QString s;
    s.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        s.append(QLatin1Char(hex[bytes[i] >> 4]));
        s.append(QLatin1Char(hex[bytes[i] & 15]));
        s.append(QLatin1Char(' '));
    }
    return s;
}

void Device::trace(const QString &prefix, const std::uint8_t *bytes, int count, const QString &after) {
    if (!m_view->traceOn()) return;
    m_view->addTraceLine(prefix + formatTraceBytes(bytes, count));
    m_view->addTraceLine(after);
}

namespace {
QString notOpenReason() {
    return QCoreApplication::translate("Device", "与设备的连接未打开");
}
} // namespace

// Serial and USB carry six blocks per packet. A longer frame goes out as further packets,
// each starting 60 frame bytes after the one before, so no block is lost.
bool Device::sendPackets(InstrumentLink *link, bool usb, QString *why) {
    bool sent = link != nullptr;
    if (!link && why) *why = notOpenReason();
    const int len = std::clamp(frameLen, 0, qm::BufferSize);
    const int packets = std::max(1, (len + qm::PacketStride - 1) / qm::PacketStride);
    QString usbText; // USB trace lines run on from one report to the next
    for (int k = 0; k < packets; ++k) {
        const int start = k * qm::PacketStride;
        QByteArray packet(qm::PacketSize, '\0');
        auto *p = reinterpret_cast<std::uint8_t *>(packet.data());
        if (usb) {
            // Report number 0, then 63 frame bytes; bytes at or beyond FrameLen are 0.
            for (int i = 0; i < qm::PacketSize - 1; ++i) {
                const int pos = start + i;
                p[1 + i] = pos < len ? frame[pos] : 0;
            }
            if (link && sent) sent = link->send(packet, why);
            if (m_view->traceOn()) {
                usbText += formatTraceBytes(p, qm::PacketSize - 1);
                m_view->addTraceLine(QStringLiteral("发：") + usbText);
                m_view->addTraceLine(QStringLiteral(" "));
            }
        } else {
            // The first packet is the first 64 frame bytes as they stand.
            for (int i = 0; i < qm::PacketSize; ++i) {
                const int pos = start + i;
                if (k == 0)
                    p[i] = frame[pos];
                else
                    p[i] = pos < len ? frame[pos] : 0;
            }
            if (link) {
                for (int i = 0; i < qm::PacketSize && sent; ++i) {
                    link->discardInput();
                    sent = link->send(packet.mid(i, 1), why);
                }
            }
            trace(QStringLiteral("发："), p, qm::PacketSize, QStringLiteral(" "));
        }
    }
    return sent;
}

bool Device::sendFrame(QString *why) {
    switch (transport) {
    case qm::TransportUsb:
        return sendPackets(m_usbLink, true, why);
    case qm::TransportSerial:
        return sendPackets(m_comm && m_comm->isOpen() ? m_comm : nullptr, false, why);
    default: {
        const int len = std::clamp(frameLen, 0, qm::BufferSize);
        bool sent = len == 0; // nothing to send: nothing failed
        if (!m_socket || !m_socket->isOpen()) {
            sent = false;
            if (why) *why = notOpenReason();
        } else if (len > 0) {
            sent = m_socket->send(QByteArray(reinterpret_cast<const char *>(frame.data()), len), why);
        }
        trace(QStringLiteral("发："), frame.data(), std::min(len, qm::PacketSize), QStringLiteral(" "));
        waitProcessingEvents(200);
        return sent;
    }
    }
}

InstrumentLink *Device::ensureLink(int kind) {
    InstrumentLink *&slot = kind == qm::TransportSerial ? m_comm : m_socket;
    if (slot || !m_linkFactory) return slot;
    slot = m_linkFactory(kind, this);
    if (!slot) return nullptr;
    if (kind == qm::TransportSerial) {
        connect(slot, &InstrumentLink::bytesReceived, this, &Device::onCommData);
        connect(slot, &InstrumentLink::errorOccurred, this, [this](const QString &why) { linkError = why; });
        connect(slot, &InstrumentLink::peerClosed, this, &Device::onCommLost);
    } else {
        connect(slot, &InstrumentLink::bytesReceived, this, &Device::onSocketRead);
        connect(slot, &InstrumentLink::peerClosed, this, &Device::onSocketDisconnect);
        connect(slot, &InstrumentLink::errorOccurred, this, &Device::onSocketError);
    }
    return slot;
}

bool Device::openSerial(const QString &port) {
    transport = qm::TransportSerial;
    serialPort = port;
    InstrumentLink *link = ensureLink(qm::TransportSerial);
    if (!link) {
        linkError = tr("No serial link is available.");
        return false;
    }
    link->close(); // every serial connect reopens the port
    QString error;
    if (!link->open(port, &error)) {
        linkError = error;
        return false;
    }
    return true;
}

void Device::openTcp() {
    InstrumentLink *link = ensureLink(qm::TransportTcp);
    if (!link) {
        onSocketError(tr("No TCP link is available."));
        return;
    }
    QString error;
    m_tcpTarget = m_view->hostText().trimmed();
    const bool wasOpen = link->isOpen();
    const bool opened = link->open(m_tcpTarget, &error);
    // A connection that is kept goes on where it was; a new one starts at a block boundary,
    // so nothing of an earlier connection may wait in front of its bytes.
    if (!(wasOpen && link->isOpen())) discardTcpLeftover();
    if (!opened) onSocketError(error);
}

// Waits the step's time; returns early, false, when the link in use is lost meanwhile.
bool Device::waitForStep(int ms, quint64 lossesBefore) {
    QElapsedTimer t;
    t.start();
    for (qint64 left = ms; left > 0; left = ms - t.elapsed()) {
        if (m_linkLosses != lossesBefore) return false;
        waitProcessingEvents(int(std::min<qint64>(left, 20)));
    }
    return m_linkLosses == lossesBefore;
}

void Device::failHandshake(HandshakeStep step, bool lost, int firstChannel, int lastChannel) {
    unansweredStep = step;
    unansweredFirstChannel = firstChannel;
    unansweredLastChannel = lastChannel;
    linkLostInHandshake = lost;
    connected = false;
    hideBusyPopup();
}

void Device::connectInstrument(const QString &serialPort) {
    linkError.clear();
    unansweredStep = HandshakeStep::None;
    unansweredFirstChannel = unansweredLastChannel = 0;
    linkLostInHandshake = false;
    if (!serialPort.isEmpty()) {
        if (!openSerial(serialPort)) {
            // The port did not open: no handshake.
            connected = false;
            hideBusyPopup();
            return;
        }
        waitProcessingEvents(50);
    }
    if (transport == qm::TransportTcp) {
        openTcp();
        waitProcessingEvents(600);
    }
    // A loss from here on ends the handshake at the step it happens in: the rest would only
    // fill an instrument that is not there.
    const quint64 losses = m_linkLosses;

    // A number left from an earlier connect must not count as an answer now.
    machineNo.clear();
    const quint64 numbersBefore = m_numberReplies;
    const quint64 typesBefore = m_moduleTypeReplies;
    clearFrame();
    frame[0] = 0;
    frame[1] = qm::CmdIdent;
    frameLen = 10;
    bool sent = sendFrame();
    bool alive = waitForStep(1500, losses) && sent;
    if (m_numberReplies == numbersBefore || (alive && isBlank(machineNo))) {
        failHandshake(HandshakeStep::MachineNumber, m_linkLosses != losses);
        return;
    }
    if (!alive) {
        // The number came, then the link went: the module types are the step without an answer
        // (asked for over serial and USB, sent by the instrument on its own over TCP).
        failHandshake(HandshakeStep::ModuleTypes, true);
        return;
    }
    connected = true;

    if (transport != qm::TransportTcp) {
        clearFrame();
        frame[0] = 0;
        frame[1] = qm::CmdModules;
        frameLen = 10;
        sent = sendFrame();
        alive = waitForStep(500, losses) && sent;
        if (m_moduleTypeReplies == typesBefore) {
            failHandshake(HandshakeStep::ModuleTypes, !alive);
            return;
        }
        if (!alive) { // the types came, then the link went
            failHandshake(HandshakeStep::ModuleNames, true, 1, 6);
            return;
        }
    }

    static const int groups[3][2] = {{1, 6}, {7, 12}, {13, 16}};
    const auto hasModules = [this](const int *g) {
        for (int c = g[0]; c <= g[1]; ++c)
            if (channels[c].present) return true;
        return false;
    };
    for (int k = 0; k < 3; ++k) {
        const int *g = groups[k];
        clearFrameBytes();
        int n = 0;
        for (int c = g[0]; c <= g[1]; ++c) {
            if (!channels[c].present) continue;
            frame[n] = std::uint8_t(c);
            frame[n + 1] = qm::CmdIdent;
            n += 10;
        }
        frameLen = n;
        const quint64 namesBefore = m_nameReplies;
        sent = sendFrame();
        alive = waitForStep(500, losses);
        // An empty group sends nothing over TCP: nothing failed.
        if (!sent && n > 0) alive = false;
        if (alive) continue;
        // The link went in this step: the names asked for here are missing, or, when they
        // came, those of the next group that has modules.
        int missing = m_nameReplies == namesBefore && n > 0 ? k : -1;
        for (int next = k + 1; missing < 0 && next < 3; ++next)
            if (hasModules(groups[next])) missing = next;
        if (missing < 0)
            failHandshake(HandshakeStep::None, true); // lost right after the last answer
        else
            failHandshake(HandshakeStep::ModuleNames, true, groups[missing][0], groups[missing][1]);
        return;
    }
}

// --- receive paths ---------------------------------------------------------------------

void Device::onSocketDisconnect() {
    if (transport == qm::TransportTcp) ++m_linkLosses;
    connected = false;
    machineNo.clear();
    discardTcpLeftover();
    m_view->peerClosed();
}

void Device::onCommLost() {
    // A port that is not the one in use now leaves the link state as it is.
    if (transport != qm::TransportSerial) return;
    ++m_linkLosses;
    connected = false;
    machineNo.clear();
    m_view->peerClosed();
}

void Device::setUsbLink(InstrumentLink *link) {
    if (m_usbLink) disconnect(m_usbLink, &InstrumentLink::peerClosed, this, &Device::onUsbLost);
    m_usbLink = link;
    if (m_usbLink) connect(m_usbLink, &InstrumentLink::peerClosed, this, &Device::onUsbLost);
}

void Device::onUsbLost() {
    // An instrument pulled out while another transport is in use leaves that link as it is.
    if (transport != qm::TransportUsb) return;
    ++m_linkLosses;
    connected = false;
    machineNo.clear();
    m_view->peerClosed();
}

void Device::onSocketError(const QString &reason) {
    connected = false;
    machineNo.clear();
    linkError = reason;
    discardTcpLeftover();
}

// The connection ended (or a new one starts): a part of a block still waiting for its rest
// will never be completed. It is shown in the trace as it arrived, never decoded.
void Device::discardTcpLeftover() {
    if (m_tcpPending.isEmpty()) return;
    const auto *p = reinterpret_cast<const std::uint8_t *>(m_tcpPending.constData());
    trace(QStringLiteral("收："), p, int(std::min<qsizetype>(m_tcpPending.size(), qm::BufferSize)),
          QStringLiteral("  "));
    m_tcpPending.clear();
}

void Device::onSocketRead(const QByteArray &bytes) {
    m_tcpPending.append(bytes);
    if (transport != qm::TransportTcp) {
        // Bytes that arrive while another transport is chosen wait until TCP is chosen again
        // (bounded, the newest whole units kept); the reply buffer is not decoded a second time.
        dropOldestTcpUnits(1 << 20, false);
        return;
    }
    // The chosen transport loses nothing unless the backlog passes its (large) bound: then
    // the oldest whole blocks go, counted per channel and reported.
    if (m_tcpPending.size() > m_tcpBacklogLimit) dropOldestTcpUnits(m_tcpBacklogLimit, true);
    processTcpPending();
}

namespace {
// A block whose first byte is neither the instrument (0) nor a channel.
bool isJunkBlock(const std::uint8_t *b) {
    return b[0] > qm::ChannelCount;
}

// Blocks of one reply share their first two bytes' kind: instrument-level replies (channel
// byte 0) by their command byte, channel replies by theirs, parameter replies also by their
// sub-code (the first block's sub-code decides for the whole reply).
int kindKey(const std::uint8_t *b) {
    const int key = (b[0] == 0 ? 0x100 : 0x200) | b[1];
    return b[0] != 0 && b[1] == qm::CmdParam ? key | (b[2] << 12) : key;
}

// A reply that is one block whatever follows: the machine number (its text runs to the end of
// the reply) and the parameter reply with sub-code 2 (only its first block counts). Decoded
// alone, a stream means the same however TCP cut it into reads.
bool standsAlone(const std::uint8_t *b) {
    return (b[0] == 0 && b[1] == qm::CmdIdent) || (b[0] != 0 && b[1] == qm::CmdParam && b[2] == 2);
}

// The length of the leading run of whole blocks of the same kind, at most `limit` bytes.
// A junk block is a run of its own: it must not decide the kind of the blocks after it
// (which would all be ignored with it), and the trace shows it apart.
int sameKindRun(const std::uint8_t *p, int limit) {
    if (isJunkBlock(p) || standsAlone(p)) return qm::BlockSize;
    const int key = kindKey(p);
    int n = qm::BlockSize;
    while (n + qm::BlockSize <= limit && !isJunkBlock(p + n) && kindKey(p + n) == key)
        n += qm::BlockSize;
    return n;
}

// The stream is a run of 10-byte blocks, except the 14-byte network-settings reply.
int unitLength(const std::uint8_t *p) {
    return p[0] == 0 && p[1] == qm::CmdNetRead ? 14 : qm::BlockSize;
}
} // namespace

quint64 Device::droppedReadings() const {
    quint64 total = 0;
    for (int n = 1; n <= qm::ChannelCount; ++n)
        total += m_dropped[n];
    return total;
}

// Drops whole units from the front (which always starts a unit) until at most `limit` bytes
// wait; a unit still arriving at the end is never cut.
void Device::dropOldestTcpUnits(qint64 limit, bool count) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(m_tcpPending.constData());
    const qint64 size = m_tcpPending.size();
    qint64 pos = 0;
    while (size - pos > limit && size - pos >= 2) {
        const int len = unitLength(p + pos);
        if (size - pos < len) break;
        if (count) {
            const int ch = p[pos];
            const bool reading = p[pos + 1] == qm::CmdChannel && ch >= 1 && ch <= qm::ChannelCount;
            ++m_dropped[reading ? ch : 0];
        }
        pos += len;
    }
    if (pos == 0) return;
    m_tcpPending.remove(0, pos);
    if (count && !m_dropReportTimer.isActive()) reportDrops();
}

// Tells the view of every channel whose count grew, then waits a second before telling again.
void Device::reportDrops() {
    bool any = false;
    for (int n = 0; n <= qm::ChannelCount; ++n) {
        if (m_dropped[n] == m_droppedReported[n]) continue;
        m_droppedReported[n] = m_dropped[n];
        m_view->readingsDropped(n, m_dropped[n]);
        any = true;
    }
    if (any) m_dropReportTimer.start();
}

// TCP is a byte stream: a reply may arrive split across reads, or several replies in one.
// Whole blocks are decoded at once (in chunks that fit the reply buffer, split where the
// kind of reply changes); the 14-byte network-settings reply is taken whole. A part of a
// block waits for its rest as long as the connection lives, however late the rest comes:
// decoding never starts inside a block. (The connection's end discards such a part, and a
// new connection starts afresh.)
// Decoding hands control back to the event loop every DecodeSliceMs, so the window stays
// responsive while a backlog is worked off; bytes arriving meanwhile join the backlog.
void Device::processTcpPending() {
    if (m_tcpDecoding) return; // the slice running below this call takes the new bytes too
    m_tcpDecoding = true;
    QElapsedTimer slice;
    slice.start();
    while (!m_tcpPending.isEmpty() && transport == qm::TransportTcp) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(m_tcpPending.constData());
        const int n = int(std::min<qsizetype>(m_tcpPending.size(), qm::BufferSize));
        int take = 0;
        if (n >= 2 && p[0] == 0 && p[1] == qm::CmdNetRead) {
            if (n >= 14) take = 14;
        } else if (n >= qm::BlockSize) {
            take = sameKindRun(p, std::min(n / qm::BlockSize, qm::MaxFrameBlocks) * qm::BlockSize);
        }
        if (take == 0) break;
        // Into the reply buffer and off the backlog before decoding: the decoder may dispatch
        // events, and bytes received then are appended (or, past the bound, dropped) meanwhile.
        reply.fill(0);
        std::copy(p, p + take, reply.begin());
        replyLen = take;
        m_tcpPending.remove(0, take);
        decodeReply();
        if (slice.elapsed() >= DecodeSliceMs && !m_tcpPending.isEmpty()) {
            if (!m_tcpResumePosted) {
                m_tcpResumePosted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_tcpResumePosted = false;
                        processTcpPending();
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
    }
    m_tcpDecoding = false;
    if (m_tcpPending.isEmpty() && m_tcpPending.capacity() > (4 << 20)) m_tcpPending = QByteArray(); // give back a worked-off backlog
}

// Serial: the first byte starts a short gathering wait so that the rest of the packet
// arrives; then everything waiting is decoded as packets of at most 64 bytes, in order.
void Device::onCommData(const QByteArray &bytes) {
    m_serialPending.append(bytes);
    if (m_serialGathering) return; // the running handler takes these too
    m_serialGathering = true;
    waitProcessingEvents(m_serialGatherMs);
    processSerialPending();
    m_serialGathering = false;
}

void Device::processSerialPending() {
    bool waitedForTail = false;
    while (!m_serialPending.isEmpty()) {
        if (m_serialPending.size() < qm::PacketSize && !waitedForTail) {
            // A packet still on the line: give it one more gathering period.
            waitedForTail = true;
            waitProcessingEvents(m_serialGatherMs);
            continue;
        }
        waitedForTail = false;
        const int take = int(std::min<qsizetype>(qm::PacketSize, m_serialPending.size()));
        std::fill(reply.begin(), reply.begin() + qm::PacketSize, 0);
        std::copy(m_serialPending.constData(), m_serialPending.constData() + take, reply.begin());
        m_serialPending.remove(0, take);
        detectReplyLength();
        decodeReply();
    }
}

void Device::onHidData(const QByteArray &report) {
    std::fill(reply.begin(), reply.begin() + qm::PacketSize, 0);
    if (transport == qm::TransportUsb) {
        const int n = int(std::min<qsizetype>(report.size(), qm::BufferSize));
        std::copy(report.constData(), report.constData() + n, reply.begin());
    }
    detectReplyLength();
    decodeReply();
}
