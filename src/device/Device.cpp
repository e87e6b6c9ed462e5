#include "device/Device.h"

#include "device/InstrumentLink.h"
#include "base/Helpers.h"

#include <QElapsedTimer>

#include <algorithm>
#include <QCoreApplication>

Device::Device(DeviceView *view, QObject *parent) : QObject(parent) {
    setView(view);
    setUpLogs();
    m_dropReportTimer.setSingleShot(true);
    m_dropReportTimer.setInterval(1000);
    connect(&m_dropReportTimer, &QTimer::timeout, this, [this] { reportDrops(); });
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, [this] { pauseReached(); });
    m_questionClock.start();
    m_commandTimer.setSingleShot(true);
    m_commandTimer.setTimerType(Qt::PreciseTimer); // a wait is never cut short
    connect(&m_commandTimer, &QTimer::timeout, this, [this] { commandTimerFired(); });
    m_openTimer.setSingleShot(true);
    connect(&m_openTimer, &QTimer::timeout, this, [this] { handshakeOpened(); });
}

Device::~Device() {
    m_stage = HandshakeStage::None;
    endAllCommands(CommandReply::End::Cancelled);
    writeLogsAtExit();
}

void Device::setView(DeviceView *view) {
    m_view = view ? view : &m_defaultView;
}

int Device::detectReplyLength(const QByteArray &packet) {
    const auto byte = [&packet](int i) { return i < packet.size() ? std::uint8_t(packet[i]) : 0; };
    for (int i = 0; i < 6; ++i)
        if (byte(10 * i) == 0 && byte(10 * i + 1) == 0) return 10 * i;
    return 60;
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
    const std::uint8_t *frame = m_frame.data();
    const int len = std::clamp(m_frame.size(), 0, qm::BufferSize);
    const int packets = std::max(1, (len + qm::PacketStride - 1) / qm::PacketStride);
    QString usbText; // USB trace lines run on from one report to the next
    for (int k = 0; k < packets; ++k) {
        const int start = k * qm::PacketStride;
        QByteArray packet(qm::PacketSize, '\0');
        auto *p = reinterpret_cast<std::uint8_t *>(packet.data());
        if (usb) {
            // Report number 0, then 63 frame bytes; bytes past the frame's end are 0.
            for (int i = 0; i < qm::PacketSize - 1; ++i) {
                const int pos = start + i;
                p[1 + i] = pos < len ? frame[pos] : 0;
            }
            if (link && sent) sent = link->send(packet, why);
            // Traced as sent only when the link took it.
            if (sent && m_view->traceOn()) {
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
            if (sent) trace(QStringLiteral("发："), p, qm::PacketSize, QStringLiteral(" "));
        }
    }
    return sent;
}

bool Device::send(const Frame &frame, QString *why) {
    m_frame = frame;
    // What the frame asks for is expected before its bytes leave (an answer may come at once);
    // a frame that did not go out leaves the expectations as they were.
    const framing::Expectations expectedBefore = m_expect;
    const auto questionsBefore = m_questions;
    const auto stopsBefore = m_runStopMs;
    expectReplies(frame);
    bool sent = false;
    const int len = std::clamp(m_frame.size(), 0, qm::BufferSize);
    switch (m_transport) {
    case qm::TransportUsb:
        sent = sendPackets(m_usbLink, true, why);
        break;
    case qm::TransportSerial:
        sent = sendPackets(m_comm && m_comm->isOpen() ? m_comm : nullptr, false, why);
        break;
    default:
        sent = len == 0; // nothing to send: nothing failed
        if (!m_socket || !m_socket->isOpen()) {
            sent = false;
            if (why) *why = notOpenReason();
        } else if (len > 0) {
            sent = m_socket->send(m_frame.bytes(), why);
        }
        break;
    }
    if (!sent) {
        m_expect = expectedBefore;
        m_questions = questionsBefore;
        m_runStopMs = stopsBefore;
    }
    if (m_transport != qm::TransportUsb && m_transport != qm::TransportSerial) // TCP
        if (sent) trace(QStringLiteral("发："), m_frame.data(), std::min(len, qm::PacketSize), QStringLiteral(" "));
    return sent;
}

InstrumentLink *Device::ensureLink(int kind) {
    InstrumentLink *&slot = kind == qm::TransportSerial ? m_comm : m_socket;
    if (slot || !m_linkFactory) return slot;
    slot = m_linkFactory(kind, this);
    if (!slot) return nullptr;
    if (kind == qm::TransportSerial) {
        connect(slot, &InstrumentLink::bytesReceived, this, &Device::onCommData);
        connect(slot, &InstrumentLink::errorOccurred, this,
                [this](const QString &why) { m_linkError = why; });
        connect(slot, &InstrumentLink::peerClosed, this, &Device::onCommLost);
    } else {
        connect(slot, &InstrumentLink::bytesReceived, this, &Device::onSocketRead);
        connect(slot, &InstrumentLink::opened, this, [this] { handshakeOpened(); });
        connect(slot, &InstrumentLink::peerClosed, this, &Device::onSocketDisconnect);
        connect(slot, &InstrumentLink::errorOccurred, this, &Device::onSocketError);
    }
    return slot;
}

bool Device::openSerial(const QString &port) {
    m_transport = qm::TransportSerial;
    m_serialPort = port;
    InstrumentLink *link = ensureLink(qm::TransportSerial);
    if (!link) {
        m_linkError = tr("No serial link is available.");
        return false;
    }
    link->close(); // every serial connect reopens the port
    QString error;
    if (!link->open(port, &error)) {
        m_linkError = error;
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

void Device::failHandshake(HandshakeStep step, bool lost, int firstChannel, int lastChannel) {
    m_handshakeFailure = HandshakeFailure{step, firstChannel, lastChannel, lost};
    setLinkState(lost ? LinkState::Lost : LinkState::Closed);
    m_view->handshakeFailed();
    endHandshake();
}

void Device::setLinkState(LinkState state) {
    if (state == m_linkState) return;
    m_linkState = state;
    emit linkStateChanged(state);
}

bool Device::isConnected() const {
    return m_linkState == LinkState::Connected && !isBlank(m_machineNo);
}

void Device::linkWentAway() {
    if (m_linkState == LinkState::Connected || m_linkState == LinkState::Handshaking)
        setLinkState(LinkState::Lost);
}

void Device::endLink() {
    linkWentAway();
}

void Device::forgetMachineNumber() {
    m_machineNo.clear();
}

void Device::assumeLink(LinkState state, const QString &machineNumber) {
    m_machineNo = machineNumber;
    setLinkState(state);
}

// --- receive paths ---------------------------------------------------------------------

// The one place where a link's end takes effect. Only the link of the transport in use ends
// the connection: the link state becomes Lost, the machine number is forgotten, nothing more is
// expected of the instrument, and the view is told (a peer that closed or a port that went
// away; a TCP error only ends it quietly, as a refused connect does).
void Device::linkEnded(int transport, bool peerClosed, const QString &reason) {
    if (transport == qm::TransportTcp) discardTcpLeftover();
    // Serial: no more bytes come, so what waits is complete as far as it goes.
    if (transport == qm::TransportSerial && transport == m_transport) processSerial(true);
    if (transport != m_transport) return;
    if (!reason.isEmpty()) m_linkError = reason;
    if (peerClosed) ++m_linkLosses; // a handshake waiting on this link stops at its step
    // A connection that could not be made while the handshake waited for it: the machine
    // number is the step without an answer.
    if (m_stage == HandshakeStage::Opening) {
        m_openTimer.stop();
        failHandshake(HandshakeStep::MachineNumber, peerClosed);
    }
    m_machineNo.clear();
    linkWentAway();
    forgetExpectations();
    // Nothing queued can go out or be answered any more (a handshake in progress stops at the
    // step that had no answer).
    endAllCommands(CommandReply::End::LinkLost);
    if (peerClosed) m_view->peerClosed();
}

void Device::onSocketDisconnect() {
    linkEnded(qm::TransportTcp, true);
}

void Device::onSocketError(const QString &reason) {
    linkEnded(qm::TransportTcp, false, reason);
}

void Device::onCommLost() {
    linkEnded(qm::TransportSerial, true);
}

void Device::setUsbLink(InstrumentLink *link) {
    if (m_usbLink) disconnect(m_usbLink, &InstrumentLink::peerClosed, this, &Device::onUsbLost);
    m_usbLink = link;
    if (m_usbLink) connect(m_usbLink, &InstrumentLink::peerClosed, this, &Device::onUsbLost);
}

void Device::onUsbLost() {
    linkEnded(qm::TransportUsb, true);
}

// The connection ended (or a new one starts): a part of a reply still waiting for its rest
// will never be completed. It is shown in the trace as it arrived, never decoded.
void Device::discardTcpLeftover() {
    // Whole replies that were received are decoded first: no more bytes come, so what waits is
    // complete as far as it goes (as at a pause); only a part still waiting for its rest is lost
    // with the connection.
    if (m_transport == qm::TransportTcp) {
        refreshExpectations();
        m_tcpFramer.notePause();
        m_tcpFramer.process(receiveSink());
    }
    const QByteArray rest = m_tcpFramer.takeRest();
    if (rest.isEmpty()) return;
    const auto *p = reinterpret_cast<const std::uint8_t *>(rest.constData());
    trace(QStringLiteral("收："), p, int(std::min<qsizetype>(rest.size(), qm::BufferSize)), QStringLiteral("  "));
}

// --- questions and expectations ----------------------------------------------------------------

quint64 Device::askQuestion(Question kind, int channel) {
    if (channel < 0 || channel > qm::ChannelCount) return 0;
    return m_questions[int(kind)][channel].asked + 1;
}

bool Device::isAnswered(Question kind, int channel, quint64 number) const {
    if (channel < 0 || channel > qm::ChannelCount || number == 0) return false;
    return m_questions[int(kind)][channel].answered >= number;
}

void Device::giveUp(Question kind, int channel, quint64 number) {
    if (channel < 0 || channel > qm::ChannelCount) return;
    QuestionCount &q = m_questions[int(kind)][channel];
    if (q.open && q.asked == number) closeQuestion(kind, channel);
}

// The expectation a question keeps open.
bool &Device::questionExpected(Question kind, int channel) {
    switch (kind) {
    case Question::Reading:
        return m_expect.channels[channel].read;
    case Question::Compensation:
        return m_expect.channels[channel].compensation;
    case Question::NetSettings:
        break;
    }
    return m_expect.netSettings;
}

void Device::openQuestion(Question kind, int channel, int rangeCode) {
    QuestionCount &q = m_questions[int(kind)][channel];
    ++q.asked;
    q.open = true;
    q.askedMs = m_questionClock.elapsed();
    questionExpected(kind, channel) = true;
    if (kind == Question::Reading) m_expect.channels[channel].readRange = std::uint8_t(rangeCode);
}

void Device::closeQuestion(Question kind, int channel) {
    m_questions[int(kind)][channel].open = false;
    questionExpected(kind, channel) = false;
}

void Device::answerQuestion(Question kind, int channel) {
    QuestionCount &q = m_questions[int(kind)][channel];
    if (!q.open) return;
    q.answered = q.asked;
    closeQuestion(kind, channel);
}

void Device::expectReplies(const Frame &frame) {
    const std::uint8_t *f = frame.data();
    const int len = frame.size();
    if (len >= 2 && f[0] == 0) {
        switch (f[1]) {
        case qm::CmdIdent:
            // Over TCP the module types follow the machine number unasked.
            m_expect.machineNumber = true;
            if (m_transport == qm::TransportTcp) m_expect.moduleTypes = true;
            return;
        case qm::CmdModules:
            m_expect.moduleTypes = true;
            return;
        case qm::CmdNetRead:
            openQuestion(Question::NetSettings, 0);
            return;
        default:
            return; // the network settings written: nothing comes back
        }
    }
    const qint64 now = m_questionClock.elapsed();
    for (int i = 0; i + qm::BlockSize <= len; i += qm::BlockSize) {
        const std::uint8_t *b = f + i;
        const int c = b[0];
        if (c < 1 || c > qm::ChannelCount) continue;
        framing::Expectations::Channel &x = m_expect.channels[c];
        switch (b[1]) {
        case qm::CmdIdent:
            x.name = true;
            break;
        case qm::CmdParam:
            if (b[2] == 1) openQuestion(Question::Compensation, c);
            break;
        case qm::CmdChannel: {
            const int module = moduleOf(c);
            if (!qm::isMeasureModule(module)) break;
            const int code = module == qm::ModuleSwitchIn ? 1 : readingRangeCode(b[3]);
            if (b[2] & 0x10) openQuestion(Question::Reading, c, code);
            if (b[2] & 0x20) {
                if (!x.continuous || m_runStopMs[c] != 0) x.runRangeCount = 0; // a new run
                x.continuous = true;
                m_runStopMs[c] = 0;
                m_expect.addRunRange(c, code);
            } else if (!(b[2] & 0x10) && x.continuous) {
                // A range told without a read bit ends the channel's continuous measurement;
                // readings on their way still come, in the old range or the new one.
                m_expect.addRunRange(c, code);
                if (m_runStopMs[c] == 0) m_runStopMs[c] = std::max<qint64>(now, 1);
            }
            break;
        }
        default:
            break;
        }
    }
}

// Questions past their lifetime and runs past their stop's grace no longer count; the modules
// are the ones the channel records name.
void Device::refreshExpectations() {
    const qint64 now = m_questionClock.elapsed();
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c <= qm::ChannelCount; ++c) {
            const QuestionCount &q = m_questions[k][c];
            if (q.open && now - q.askedMs > QuestionLifetimeMs) closeQuestion(Question(k), c);
        }
    for (int c = 1; c <= qm::ChannelCount; ++c) {
        framing::Expectations::Channel &x = m_expect.channels[c];
        x.module = moduleOf(c);
        if (x.continuous && m_runStopMs[c] != 0 && now - m_runStopMs[c] > StopGraceMs) {
            x.continuous = false;
            x.runRangeCount = 0;
            m_runStopMs[c] = 0;
        }
    }
}

void Device::endHandshakeExpectations() {
    m_expect.machineNumber = false;
    m_expect.moduleTypes = false;
    for (int c = 1; c <= qm::ChannelCount; ++c)
        m_expect.channels[c].name = false;
}

// The link ended: nothing more is expected of this connection.
void Device::forgetExpectations() {
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c <= qm::ChannelCount; ++c)
            if (m_questions[k][c].open) closeQuestion(Question(k), c);
    endHandshakeExpectations();
    for (int c = 1; c <= qm::ChannelCount; ++c) {
        m_expect.channels[c].continuous = false;
        m_expect.channels[c].runRangeCount = 0;
        m_runStopMs[c] = 0;
    }
}

int Device::moduleOf(int channel) const {
    if (channel < 1 || channel > qm::ChannelCount || !channels[channel].present) return 0;
    return channels[channel].moduleType;
}

void Device::countDiscarded(const std::uint8_t *bytes, int len, bool traced) {
    if (traced) trace(QStringLiteral("收："), bytes, std::min(len, qm::BufferSize), QStringLiteral("  "));
    m_discardedBytes += quint64(len);
    if (!m_dropReportTimer.isActive()) reportDrops();
}

framing::Sink Device::receiveSink() {
    framing::Sink sink;
    sink.reply = [this](const std::uint8_t *b, int n) { decodeFramed(b, n, true); };
    sink.padding = [this](const std::uint8_t *b, int n) {
        trace(QStringLiteral("收："), b, std::min(n, qm::BufferSize), QStringLiteral("  "));
    };
    sink.discarded = [this](const std::uint8_t *b, int n) { countDiscarded(b, n, true); };
    return sink;
}

void Device::decodeReceived() {
    if (m_transport == qm::TransportSerial) {
        processSerial(false);
        return;
    }
    if (m_transport != qm::TransportTcp) return;
    refreshExpectations();
    m_tcpFramer.process(receiveSink());
}

void Device::onSocketRead(const QByteArray &bytes) {
    m_tcpFramer.append(bytes);
    if (m_transport != qm::TransportTcp) {
        // Bytes that arrive while another transport is chosen wait until TCP is chosen again
        // (bounded, the newest kept, the dropped counted); nothing is decoded meanwhile.
        dropOldest(m_tcpFramer, IdleLinkBacklogLimit);
        return;
    }
    // The chosen transport loses nothing unless the backlog passes its (large) bound: then
    // the oldest whole replies go, counted per channel and reported.
    dropOldest(m_tcpFramer, m_tcpBacklogLimit);
    processTcpPending();
    if (m_pauseMs > 0)
        m_pauseTimer.start(m_pauseMs);
    else if (m_pauseMs == 0)
        pauseReached();
}

// No bytes came for PauseMs: what waits is taken as complete as far as it goes.
void Device::pauseReached() {
    refreshExpectations();
    if (m_transport == qm::TransportSerial) {
        processSerial(true);
        return;
    }
    if (m_transport != qm::TransportTcp) return;
    m_tcpFramer.notePause();
    processTcpPending(); // in slices, as any backlog
}

quint64 Device::droppedReadings() const {
    quint64 total = 0;
    for (int n = 1; n <= qm::ChannelCount; ++n)
        total += m_dropped[n];
    return total;
}

// Frames from the front without decoding until at most `limit` bytes wait. Counted: every
// reading per channel, every other reply block in slot 0, bytes that could not be placed.
void Device::dropOldest(framing::ReplyFramer &framer, qint64 limit) {
    if (framer.waiting() <= limit) return;
    framing::Sink sink;
    sink.reply = [this](const std::uint8_t *b, int n) {
        for (int i = 0; i + qm::BlockSize <= n; i += qm::BlockSize) {
            const int ch = b[i];
            const bool reading = b[i + 1] == qm::CmdChannel && ch >= 1 && ch <= qm::ChannelCount;
            ++m_dropped[reading ? ch : 0];
        }
        if (n < qm::BlockSize) ++m_dropped[0];
    };
    sink.discarded = [this](const std::uint8_t *, int n) { m_discardedBytes += quint64(n); };
    framer.discardOldest(limit, sink);
    if (!m_dropReportTimer.isActive()) reportDrops();
}

// Tells the view of every count that grew, then waits a second before telling again.
void Device::reportDrops() {
    bool any = false;
    for (int n = 0; n <= qm::ChannelCount; ++n) {
        if (m_dropped[n] == m_droppedReported[n]) continue;
        m_droppedReported[n] = m_dropped[n];
        m_view->readingsDropped(n, m_dropped[n]);
        any = true;
    }
    if (m_discardedBytes != m_discardedReported) {
        m_discardedReported = m_discardedBytes;
        m_view->bytesDiscarded(m_discardedBytes);
        any = true;
    }
    if (any) m_dropReportTimer.start();
}

// TCP is a byte stream: a reply may arrive split across reads, or several replies in one.
// The framer (ReplyFramer.h) hands over whole replies, joins what TCP cut and sets aside what
// cannot be placed; a part of a reply waits for its rest as long as the connection lives.
// Decoding hands control back to the event loop every DecodeSliceMs, so the window stays
// responsive while a backlog is worked off; bytes arriving meanwhile join the backlog.
void Device::processTcpPending() {
    refreshExpectations();
    QElapsedTimer slice;
    slice.start();
    bool paused = false;
    m_tcpFramer.process(receiveSink(), [&] {
        paused = m_transport != qm::TransportTcp || slice.elapsed() >= DecodeSliceMs;
        return paused;
    });
    if (paused && m_transport == qm::TransportTcp && m_tcpFramer.waiting() > 0 && !m_tcpResumePosted) {
        m_tcpResumePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_tcpResumePosted = false;
                processTcpPending();
            },
            Qt::QueuedConnection);
    }
}

// Serial: the bytes of 64-byte packets as they come off the line, framed as they come (a
// packet starts with its first reply and ends with its end block: ReplyFramer); a pause of
// PauseMs completes what waits.
void Device::onCommData(const QByteArray &bytes) {
    m_serialFramer.append(bytes);
    if (m_transport != qm::TransportSerial) {
        dropOldest(m_serialFramer, IdleLinkBacklogLimit);
        return;
    }
    processSerial(m_pauseMs == 0);
    if (m_pauseMs > 0) m_pauseTimer.start(m_pauseMs);
}

void Device::processSerial(bool paused) {
    refreshExpectations();
    const framing::Sink sink = receiveSink();
    dropOldest(m_serialFramer, m_tcpBacklogLimit);
    if (paused)
        m_serialFramer.pauseReached(sink);
    else
        m_serialFramer.process(sink);
}

// A serial packet or USB report starts at a reply boundary and ends in zero padding: it is
// shown in the trace once, to the end of what it holds, and its replies decoded in order.
void Device::decodePacket(const QByteArray &packet) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(packet.constData());
    const int n = int(std::min<qsizetype>(packet.size(), qm::PacketSize));
    struct Piece {
        int kind; // 0 reply, 1 discarded
        QByteArray bytes;
    };
    std::vector<Piece> pieces;
    framing::Sink sink;
    sink.reply = [&](const std::uint8_t *b, int len) {
        pieces.push_back({0, QByteArray(reinterpret_cast<const char *>(b), len)});
    };
    sink.discarded = [&](const std::uint8_t *b, int len) {
        pieces.push_back({1, QByteArray(reinterpret_cast<const char *>(b), len)});
    };
    refreshExpectations();
    const int content = framing::framePacket(p, n, &m_expect, sink);
    trace(QStringLiteral("收："), p, content, QStringLiteral("  "));
    m_replyLen = 0;
    for (const Piece &piece : pieces) {
        const auto *b = reinterpret_cast<const std::uint8_t *>(piece.bytes.constData());
        if (piece.kind == 0)
            decodeFramed(b, int(piece.bytes.size()), false);
        else
            countDiscarded(b, int(piece.bytes.size()), false);
    }
}

void Device::onHidData(const QByteArray &report) {
    if (m_transport != qm::TransportUsb) {
        // A report while another transport is chosen: nothing of it is taken; the decoder runs
        // over an empty reply (a trace line, no change).
        std::fill(m_reply.begin(), m_reply.begin() + qm::PacketSize, 0);
        m_replyLen = 0;
        decodeReply();
        return;
    }
    decodePacket(report.left(qm::PacketSize));
}
