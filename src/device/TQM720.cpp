#include "device/TQM720.h"

#include "link/Link.h"
#include "shell/publicfun.h"

#include <QElapsedTimer>

#include <algorithm>

TQM720::TQM720(DeviceView *view, QObject *parent) : QObject(parent) {
    SetView(view);
    tcpHold_.setSingleShot(true);
    connect(&tcpHold_, &QTimer::timeout, this, [this] { ProcessTcpPending(true); });
    logSplitTimer_.setSingleShot(true);
    logSplitTimer_.setTimerType(Qt::PreciseTimer);
    connect(&logSplitTimer_, &QTimer::timeout, this, [this] { FinishLogSplits(); });
    logFlushTimer_.setSingleShot(true);
    logFlushTimer_.setInterval(LogFlushMs);
    connect(&logFlushTimer_, &QTimer::timeout, this, [this] { FlushLogs(); });
    dropReportTimer_.setSingleShot(true);
    dropReportTimer_.setInterval(1000);
    connect(&dropReportTimer_, &QTimer::timeout, this, [this] { ReportDrops(); });
}

TQM720::~TQM720() {
    // Lines already taken must reach the disk, those of a split in progress included.
    destroying_ = true;
    for (int n = 1; n <= qm::ChannelCount; ++n) {
        FlushLog(n);
        FinishLogSplit(n, true);
        if (Channels[n].LogFile) Channels[n].LogFile->close();
    }
}

void TQM720::SetView(DeviceView *view) {
    view_ = view ? view : &defaultView_;
}

void TQM720::ClearFrame() {
    Frame.fill(0);
    FrameLen = 0;
}

void TQM720::ClearFrameBytes() {
    Frame.fill(0);
}

void TQM720::SendAndWait(int length, int ms) {
    FrameLen = length;
    SendFrame();
    DelayPumping(ms);
}

void TQM720::DetectReplyLength() {
    ReplyLen = 60;
    for (int i = 0; i < 6; ++i) {
        if (Reply[10 * i] == 0 && Reply[10 * i + 1] == 0) {
            ReplyLen = 10 * i;
            break;
        }
    }
}

QString FormatTraceBytes(const std::uint8_t *bytes, int count) {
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

void TQM720::Trace(const QString &prefix, const std::uint8_t *bytes, int count, const QString &after) {
    if (!view_->TraceOn()) return;
    view_->AddTraceLine(prefix + FormatTraceBytes(bytes, count));
    view_->AddTraceLine(after);
}

namespace {
QString NotOpenReason() {
    return QStringLiteral("与设备的连接未打开");
}
} // namespace

// Serial and USB carry six blocks per packet. A longer frame goes out as further packets,
// each starting 60 frame bytes after the one before, so no block is lost.
bool TQM720::SendPackets(QmLink *link, bool usb, QString *why) {
    bool sent = link != nullptr;
    if (!link && why) *why = NotOpenReason();
    const int len = std::clamp(FrameLen, 0, qm::BufferSize);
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
                p[1 + i] = pos < len ? Frame[pos] : 0;
            }
            if (link && sent) sent = link->send(packet, why);
            if (view_->TraceOn()) {
                usbText += FormatTraceBytes(p, qm::PacketSize - 1);
                view_->AddTraceLine(QStringLiteral("发：") + usbText);
                view_->AddTraceLine(QStringLiteral(" "));
            }
        } else {
            // The first packet is the first 64 frame bytes as they stand.
            for (int i = 0; i < qm::PacketSize; ++i) {
                const int pos = start + i;
                if (k == 0)
                    p[i] = Frame[pos];
                else
                    p[i] = pos < len ? Frame[pos] : 0;
            }
            if (link) {
                for (int i = 0; i < qm::PacketSize && sent; ++i) {
                    link->discardInput();
                    sent = link->send(packet.mid(i, 1), why);
                }
            }
            Trace(QStringLiteral("发："), p, qm::PacketSize, QStringLiteral(" "));
        }
    }
    return sent;
}

bool TQM720::SendFrame(QString *why) {
    switch (Transport) {
    case qm::TransportUsb:
        return SendPackets(usbLink_, true, why);
    case qm::TransportSerial:
        return SendPackets(comm_ && comm_->isOpen() ? comm_ : nullptr, false, why);
    default: {
        const int len = std::clamp(FrameLen, 0, qm::BufferSize);
        bool sent = len == 0; // nothing to send: nothing failed
        if (!socket_ || !socket_->isOpen()) {
            sent = false;
            if (why) *why = NotOpenReason();
        } else if (len > 0) {
            sent = socket_->send(QByteArray(reinterpret_cast<const char *>(Frame.data()), len), why);
        }
        Trace(QStringLiteral("发："), Frame.data(), std::min(len, qm::PacketSize), QStringLiteral(" "));
        DelayPumping(200);
        return sent;
    }
    }
}

QmLink *TQM720::EnsureLink(int transport) {
    QmLink *&slot = transport == qm::TransportSerial ? comm_ : socket_;
    if (slot || !linkFactory_) return slot;
    slot = linkFactory_(transport, this);
    if (!slot) return nullptr;
    if (transport == qm::TransportSerial) {
        connect(slot, &QmLink::bytesReceived, this, &TQM720::OnCommData);
        connect(slot, &QmLink::errorOccurred, this, [this](const QString &why) { LinkError = why; });
    } else {
        connect(slot, &QmLink::bytesReceived, this, &TQM720::OnSocketRead);
        connect(slot, &QmLink::peerClosed, this, &TQM720::OnSocketDisconnect);
        connect(slot, &QmLink::errorOccurred, this, &TQM720::OnSocketError);
    }
    return slot;
}

bool TQM720::OpenSerial(const QString &port) {
    Transport = qm::TransportSerial;
    SerialPort = port;
    QmLink *link = EnsureLink(qm::TransportSerial);
    if (!link) {
        LinkError = tr("No serial link is available.");
        return false;
    }
    link->close(); // every serial connect reopens the port
    QString error;
    if (!link->open(port, &error)) {
        LinkError = error;
        return false;
    }
    return true;
}

void TQM720::OpenTcp() {
    QmLink *link = EnsureLink(qm::TransportTcp);
    if (!link) {
        OnSocketError(tr("No TCP link is available."));
        return;
    }
    QString error;
    tcpTarget_ = view_->HostText().trimmed();
    if (!link->open(tcpTarget_, &error)) OnSocketError(error);
}

void TQM720::Connect(const QString &serialPort) {
    LinkError.clear();
    if (!serialPort.isEmpty()) {
        if (!OpenSerial(serialPort)) {
            // The port did not open: no handshake.
            Connected = false;
            HideWaitPopup();
            return;
        }
        DelayPumping(50);
    }
    if (Transport == qm::TransportTcp) {
        OpenTcp();
        DelayPumping(600);
    }

    // A number left from an earlier connect must not count as an answer now.
    MachineNo.clear();
    ClearFrame();
    Frame[0] = 0;
    Frame[1] = qm::CmdIdent;
    SendAndWait(10, 1500);
    if (IsBlank(MachineNo)) {
        Connected = false;
        HideWaitPopup();
        return;
    }
    Connected = true;

    if (Transport != qm::TransportTcp) {
        ClearFrame();
        Frame[0] = 0;
        Frame[1] = qm::CmdModules;
        SendAndWait(10, 500);
    }

    static const int groups[3][2] = {{1, 6}, {7, 12}, {13, 16}};
    for (const auto &g : groups) {
        ClearFrameBytes();
        int n = 0;
        for (int c = g[0]; c <= g[1]; ++c) {
            if (!Channels[c].Present) continue;
            Frame[n] = std::uint8_t(c);
            Frame[n + 1] = qm::CmdIdent;
            n += 10;
        }
        SendAndWait(n, 500);
    }
}

// --- receive paths ---------------------------------------------------------------------

void TQM720::OnSocketDisconnect() {
    Connected = false;
    MachineNo.clear();
    view_->PeerClosed();
}

void TQM720::OnSocketError(const QString &reason) {
    Connected = false;
    MachineNo.clear();
    LinkError = reason;
}

void TQM720::OnSocketRead(const QByteArray &bytes) {
    tcpPending_.append(bytes);
    if (Transport != qm::TransportTcp) {
        // Bytes that arrive while another transport is chosen wait until TCP is chosen again
        // (bounded, the newest whole units kept); the reply buffer is not decoded a second time.
        DropOldestTcpUnits(1 << 20, false);
        return;
    }
    // The chosen transport loses nothing unless the backlog passes its (large) bound: then
    // the oldest whole blocks go, counted per channel and reported.
    if (tcpPending_.size() > tcpBacklogLimit_) DropOldestTcpUnits(tcpBacklogLimit_, true);
    ProcessTcpPending(false);
}

namespace {
// Blocks of one reply share their first two bytes' kind: instrument-level replies (channel
// byte 0) by their command byte, channel replies by theirs.
int KindKey(const std::uint8_t *b) {
    return (b[0] == 0 ? 0x100 : 0x200) | b[1];
}

// The length of the leading run of whole blocks of the same kind, at most `limit` bytes.
int SameKindRun(const std::uint8_t *p, int limit) {
    const int key = KindKey(p);
    int n = qm::BlockSize;
    while (n + qm::BlockSize <= limit && KindKey(p + n) == key)
        n += qm::BlockSize;
    return n;
}

// The stream is a run of 10-byte blocks, except the 14-byte network-settings reply.
int UnitLength(const std::uint8_t *p) {
    return p[0] == 0 && p[1] == qm::CmdNetRead ? 14 : qm::BlockSize;
}
} // namespace

quint64 TQM720::DroppedReadings() const {
    quint64 total = 0;
    for (int n = 1; n <= qm::ChannelCount; ++n)
        total += dropped_[n];
    return total;
}

// Drops whole units from the front (which always starts a unit) until at most `limit` bytes
// wait; a unit still arriving at the end is never cut.
void TQM720::DropOldestTcpUnits(qint64 limit, bool count) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(tcpPending_.constData());
    const qint64 size = tcpPending_.size();
    qint64 pos = 0;
    while (size - pos > limit && size - pos >= 2) {
        const int len = UnitLength(p + pos);
        if (size - pos < len) break;
        if (count) {
            const int ch = p[pos];
            const bool reading = p[pos + 1] == qm::CmdChannel && ch >= 1 && ch <= qm::ChannelCount;
            ++dropped_[reading ? ch : 0];
        }
        pos += len;
    }
    if (pos == 0) return;
    tcpPending_.remove(0, pos);
    if (count && !dropReportTimer_.isActive()) ReportDrops();
}

// Tells the view of every channel whose count grew, then waits a second before telling again.
void TQM720::ReportDrops() {
    bool any = false;
    for (int n = 0; n <= qm::ChannelCount; ++n) {
        if (dropped_[n] == droppedReported_[n]) continue;
        droppedReported_[n] = dropped_[n];
        view_->ReadingsDropped(n, dropped_[n]);
        any = true;
    }
    if (any) dropReportTimer_.start();
}

// TCP is a byte stream: a reply may arrive split across reads, or several replies in one.
// Whole blocks are decoded at once (in chunks that fit the reply buffer, split where the
// kind of reply changes); the 14-byte network-settings reply is taken whole; a trailing
// part of a block waits briefly for the rest and is decoded as it is if nothing follows.
// Decoding hands control back to the event loop every DecodeSliceMs, so the window stays
// responsive while a backlog is worked off; bytes arriving meanwhile join the backlog.
void TQM720::ProcessTcpPending(bool flushPartial) {
    tcpHold_.stop();
    if (tcpDecoding_) return; // the slice running below this call takes the new bytes too
    tcpDecoding_ = true;
    QElapsedTimer slice;
    slice.start();
    bool yielded = false;
    while (!tcpPending_.isEmpty() && Transport == qm::TransportTcp) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(tcpPending_.constData());
        const int n = int(std::min<qsizetype>(tcpPending_.size(), qm::BufferSize));
        int take = 0;
        if (n >= 2 && p[0] == 0 && p[1] == qm::CmdNetRead) {
            if (n >= 14)
                take = 14;
            else if (flushPartial)
                take = n;
        } else if (n >= qm::BlockSize) {
            take = SameKindRun(p, std::min(n / qm::BlockSize, qm::MaxFrameBlocks) * qm::BlockSize);
        } else if (flushPartial) {
            take = n;
        }
        if (take == 0) break;
        // Into the reply buffer and off the backlog before decoding: the decoder may dispatch
        // events, and bytes received then are appended (or, past the bound, dropped) meanwhile.
        Reply.fill(0);
        std::copy(p, p + take, Reply.begin());
        ReplyLen = take;
        tcpPending_.remove(0, take);
        DecodeReply();
        if (slice.elapsed() >= DecodeSliceMs && !tcpPending_.isEmpty()) {
            yielded = true;
            if (!tcpResumePosted_) {
                tcpResumePosted_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        tcpResumePosted_ = false;
                        ProcessTcpPending(false);
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
    }
    tcpDecoding_ = false;
    if (tcpPending_.isEmpty() && tcpPending_.capacity() > (4 << 20)) tcpPending_ = QByteArray(); // give back a worked-off backlog
    if (!yielded && !tcpPending_.isEmpty() && Transport == qm::TransportTcp) tcpHold_.start(TcpPartialHoldMs);
}

// Serial: the first byte starts a short gathering wait so that the rest of the packet
// arrives; then everything waiting is decoded as packets of at most 64 bytes, in order.
void TQM720::OnCommData(const QByteArray &bytes) {
    serialPending_.append(bytes);
    if (serialGathering_) return; // the running handler takes these too
    serialGathering_ = true;
    DelayPumping(SerialGatherMs);
    ProcessSerialPending();
    serialGathering_ = false;
}

void TQM720::ProcessSerialPending() {
    bool waitedForTail = false;
    while (!serialPending_.isEmpty()) {
        if (serialPending_.size() < qm::PacketSize && !waitedForTail) {
            // A packet still on the line: give it one more gathering period.
            waitedForTail = true;
            DelayPumping(SerialGatherMs);
            continue;
        }
        waitedForTail = false;
        const int take = int(std::min<qsizetype>(qm::PacketSize, serialPending_.size()));
        std::fill(Reply.begin(), Reply.begin() + qm::PacketSize, 0);
        std::copy(serialPending_.constData(), serialPending_.constData() + take, Reply.begin());
        serialPending_.remove(0, take);
        DetectReplyLength();
        DecodeReply();
    }
}

void TQM720::OnHidData(const QByteArray &report) {
    std::fill(Reply.begin(), Reply.begin() + qm::PacketSize, 0);
    if (Transport == qm::TransportUsb) {
        const int n = int(std::min<qsizetype>(report.size(), qm::BufferSize));
        std::copy(report.constData(), report.constData() + n, Reply.begin());
    }
    DetectReplyLength();
    DecodeReply();
}
