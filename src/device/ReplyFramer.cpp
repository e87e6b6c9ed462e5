#include "device/ReplyFramer.h"

#include "device/Protocol.h"
#include "device/RangeCatalog.h"

#include <algorithm>
#include <array>

namespace framing {

namespace {
constexpr int MachineNumberMax = 16; // 00 30 and at most 14 characters
constexpr int NetSettingsLength = 14;
constexpr int RunLimit = qm::MaxFrameBlocks * qm::BlockSize; // what one reply buffer takes
// Readings of a run go to the decoder together; every other unit alone, because decoding it
// may close what it answered (a unit after it is decided with that closed).
constexpr int KeyRunReadings = 0x220;
constexpr std::uint8_t KindSingle = 0x10;
constexpr std::uint8_t KindContinuous = 0x20;

enum Piece { PieceReply, PiecePadding, PieceDiscarded };

// A range code as a channel is told it: the odd codes below 10 are the negative halves of the
// even code below them and travel only in readings.
int rangeFamily(int code) {
    return code < 10 ? (code & ~1) : code;
}

std::uint32_t bigEndian32(const std::uint8_t *p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The largest magnitude a reading may carry in each range code, on its positive and its
// negative side (0 where the range has no scale): the range's limits widened by a quarter of
// its span.
struct Bounds {
    std::array<std::uint32_t, 256> positive{};
    std::array<std::uint32_t, 256> negative{};
};

const Bounds &readingBounds() {
    static const Bounds b = [] {
        Bounds t;
        const auto magnitude = [](double v, int decimals) {
            double tens = 1;
            for (int i = 0; i < decimals; ++i)
                tens *= 10;
            return std::uint32_t(std::min(v * tens, double(0x7FFFFFFF)));
        };
        for (const RangeItem &item : rangeCatalog(qm::ModuleMeasure33)) {
            if (item.decimals < 0 || item.code < 0 || item.code > 255) continue;
            const double margin = 0.25 * (item.high - item.low);
            const std::uint32_t pos = magnitude(std::max(0.0, item.high + margin), item.decimals);
            const std::uint32_t neg = magnitude(std::max(0.0, -(item.low - margin)), item.decimals);
            if (item.code < 10) {
                // The even code carries the positive half, the odd one the negative half.
                t.positive[std::size_t(item.code)] = pos;
                t.negative[std::size_t(item.code + 1)] = neg;
            } else {
                t.positive[std::size_t(item.code)] = pos;
                t.negative[std::size_t(item.code)] = neg;
            }
        }
        return t;
    }();
    return b;
}

bool readingExpected(const Expectations &x, const std::uint8_t *p) {
    const int c = p[0];
    const Expectations::Channel &ch = x.channels[std::size_t(c)];
    const std::uint8_t kindByte = p[2];
    if ((kindByte & 0x0E) != 0) return false; // bit 0 may echo the request's; nothing else
    const std::uint8_t kind = kindByte & 0xF0;
    if (kind != KindSingle && kind != KindContinuous) return false;
    if (ch.module == qm::ModuleSwitchIn) {
        if ((p[3] & 0x1F) != 1) return false; // the switch modules' one range code
        return kind == KindSingle ? ch.read : ch.continuous;
    }
    if (!qm::measuresValues(ch.module)) return false;
    const int family = rangeFamily(readingRangeCode(p[3]));
    if (kind == KindSingle) {
        if (!ch.read || family != rangeFamily(ch.readRange)) return false;
    } else if (!ch.continuous || !x.runRange(c, family)) {
        return false;
    }
    return readingInRange(p[3], p + 4);
}

bool isSlotChannel(int c) {
    return c >= 1 && c <= qm::ChannelCount;
}

// A module-type slot: 00 55 or 00 00, then a channel and a module type, or 0 for a slot
// without a module.
bool isSlot(const std::uint8_t *p, bool first) {
    if (p[0] != 0 || (p[1] != qm::CmdModules && (first || p[1] != 0))) return false;
    if (p[2] == 0) return true;
    return isSlotChannel(p[2]) && qm::isKnownModule(p[3]);
}
bool isEmptySlot(const std::uint8_t *p) {
    return p[0] == 0 && (p[1] == 0 || p[1] == qm::CmdModules) && p[2] == 0;
}
} // namespace

bool Expectations::runRange(int channel, int code) const {
    const Channel &ch = channels[std::size_t(channel)];
    for (int i = 0; i < ch.runRangeCount; ++i)
        if (ch.runRanges[std::size_t(i)] == code) return true;
    return false;
}

void Expectations::addRunRange(int channel, int code) {
    Channel &ch = channels[std::size_t(channel)];
    code = rangeFamily(code);
    if (code < 0 || code > 255 || runRange(channel, code)) return;
    if (ch.runRangeCount == int(ch.runRanges.size())) {
        // The oldest goes: its readings are long past.
        std::rotate(ch.runRanges.begin(), ch.runRanges.begin() + 1, ch.runRanges.end());
        --ch.runRangeCount;
    }
    ch.runRanges[std::size_t(ch.runRangeCount++)] = std::uint8_t(code);
}

bool readingInRange(std::uint8_t rangeByte, const std::uint8_t *value) {
    const int code = readingRangeCode(rangeByte);
    if (code < 0 || code > 255) return false;
    const bool negFlag = (value[0] & 0x80) != 0;
    const std::uint32_t mag = bigEndian32(value) & 0x7FFFFFFFu;
    const Bounds &b = readingBounds();
    bool negative = false;
    if (code < 10)
        negative = (code & 1) != 0;
    else if (code >= 200)
        negative = negFlag;
    // Codes without a scale have no limits: nothing is a reading of them.
    const std::uint32_t limit = negative ? b.negative[std::size_t(code)] : b.positive[std::size_t(code)];
    return limit > 0 && mag <= limit;
}

// --- units ---------------------------------------------------------------------------------

void ReplyFramer::append(const QByteArray &bytes) {
    append(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size());
}

void ReplyFramer::append(const std::uint8_t *bytes, qsizetype n) {
    if (n <= 0) return;
    const qsizetype need = m_buf.size() + n;
    if (m_bound > 0 && need > m_buf.capacity() && need > (1 << 20))
        m_buf.reserve(std::max(need, m_bound + (1 << 20))); // one allocation for a whole backlog
    m_buf.append(reinterpret_cast<const char *>(bytes), n);
    m_paused = false;
}

qsizetype ReplyFramer::windowEnd(qsizetype start) const {
    if (m_mode != Mode::Packets) return m_buf.size();
    if (m_packetEnd >= 0 && start < m_packetEnd) return m_packetEnd;
    return start + qm::PacketSize;
}

// The module-type reply at pos: its first block and the slots after it, up to the first bytes
// that cannot be a slot. Slots without a module are part of it only when a slot with one
// follows (zero blocks at its end are padding). `decided` false: the bytes ran out first.
int ReplyFramer::moduleTypesLength(qsizetype pos, qsizetype limit, bool moreMayCome, bool *decided) const {
    const auto *b = reinterpret_cast<const std::uint8_t *>(m_buf.constData());
    *decided = true;
    int len = qm::BlockSize;
    int pendingEmpty = 0; // empty slots not yet known to be followed by a module
    while (len + (pendingEmpty + 1) * qm::BlockSize <= RunLimit) {
        const qsizetype q = pos + len + pendingEmpty * qm::BlockSize;
        if (q + qm::BlockSize > limit) {
            if (!moreMayCome) break; // at a pause or a packet's end the reply ends too
            *decided = false;
            return 0;
        }
        const std::uint8_t *s = b + q;
        if (isEmptySlot(s)) {
            ++pendingEmpty;
            continue;
        }
        if (!isSlot(s, false)) break;
        len += (pendingEmpty + 1) * qm::BlockSize;
        pendingEmpty = 0;
    }
    return len;
}

ReplyFramer::Unit ReplyFramer::unitAt(qsizetype pos, qsizetype limit) const {
    Unit u;
    const qsizetype available = limit - pos;
    if (available < 1) return u;
    const auto *p = reinterpret_cast<const std::uint8_t *>(m_buf.constData()) + pos;
    const Expectations &x = *m_expected;
    const std::uint8_t b0 = p[0];
    if (b0 > qm::ChannelCount) {
        u.shape = Shape::Junk;
        return u;
    }
    // Whether more bytes may still come for a unit that runs on (the buffer's end, not a
    // packet's, and no pause).
    const bool moreMayCome = !m_paused && limit == m_buf.size() &&
                             !(m_mode == Mode::Packets && limit == windowEnd(pos));
    if (available < 2) return u; // a last zero may still start a unit of the instrument
    const std::uint8_t b1 = p[1];
    if (b0 == 0) {
        switch (b1) {
        case qm::CmdIdent: {
            if (available < qm::BlockSize) return u;
            u.shape = Shape::Unit;
            u.length = qm::BlockSize;
            if (!x.machineNumber) return u;
            // The text runs on past the block while characters follow (no unit starts with a
            // byte above 32), up to 14 characters.
            int len = qm::BlockSize;
            while (len < MachineNumberMax && p[len - 1] > 32) {
                if (len >= available) {
                    if (moreMayCome) return Unit{};
                    break;
                }
                if (p[len] <= 32) break;
                ++len;
            }
            u.length = len;
            u.placeable = true;
            return u;
        }
        case qm::CmdModules: {
            if (available < qm::BlockSize) return u;
            u.shape = Shape::Unit;
            u.length = qm::BlockSize;
            if (!x.moduleTypes || !isSlot(p, true)) return u;
            bool decided = true;
            const int len = moduleTypesLength(pos, limit, moreMayCome, &decided);
            if (!decided) return Unit{};
            u.length = len;
            u.placeable = true;
            return u;
        }
        case qm::CmdNetRead:
            if (available < NetSettingsLength) return u;
            return Unit{Shape::Unit, NetSettingsLength, x.netSettings, 0};
        default:
            return Unit{Shape::Padding, 1, false, 0};
        }
    }
    if (b1 != qm::CmdChannel && b1 != qm::CmdIdent && b1 != qm::CmdParam) {
        u.shape = Shape::Junk;
        return u;
    }
    if (available < qm::BlockSize) return u;
    u.shape = Shape::Unit;
    u.length = qm::BlockSize;
    const Expectations::Channel &ch = x.channels[b0];
    switch (b1) {
    case qm::CmdChannel:
        u.placeable = readingExpected(x, p);
        u.runKey = (p[2] & 0xF0) == KindContinuous ? KeyRunReadings : 0;
        break;
    case qm::CmdIdent:
        u.placeable = ch.name && ch.module != 0;
        break;
    default: // parameters: the compensation temperature is the one the tool asks for
        u.placeable = p[2] == 1 && ch.compensation;
        break;
    }
    return u;
}

// A packet's end block at pos: two zero bytes where a unit would start.
bool ReplyFramer::endBlockAt(qsizetype pos, qsizetype limit) const {
    if (pos + 2 > limit) return false;
    return m_buf[pos] == 0 && m_buf[pos + 1] == 0;
}

// Whether a unit at pos is taken (in place, or as where framing starts again): it is placeable,
// and the unit after it is placeable too, or it ends where the received bytes end at a pause, or
// zero padding or its packet's end follows it. A unit followed by bytes that cannot be placed
// is not taken: a stray inside a reply's bytes makes a unit just like the reply's own, and only
// what follows can tell them apart.
ReplyFramer::Verdict ReplyFramer::convincing(qsizetype pos, qsizetype limit) const {
    const Unit u = unitAt(pos, limit);
    if (u.shape == Shape::NeedMore) return m_paused ? Verdict::No : Verdict::Unknown;
    if (u.shape != Shape::Unit || !u.placeable) return Verdict::No;
    const qsizetype e = pos + u.length;
    if (m_mode == Mode::Packets) {
        const qsizetype w = windowEnd(pos);
        if (e == w) return Verdict::Yes;
        if (e < w && endBlockAt(e, limit)) {
            // In a packet that starts where the last one ended, a block of zeros ends it: bytes
            // after that are no reply (left from an earlier one). In a packet found after bad
            // bytes, zeros must follow to the packet's end (a stray's bytes or a reply's closing
            // zeros can look like the start of an end block).
            const auto *b = m_buf.constData();
            const auto zeros = [b](qsizetype from, qsizetype to) {
                return std::all_of(b + from, b + to, [](char c) { return c == 0; });
            };
            const bool inPlace = m_packetEnd >= 0 && pos < m_packetEnd ? m_packetInPlace : pos == m_nextPacket;
            const qsizetype block = std::min(e + qm::BlockSize, w);
            if (inPlace && block <= limit && zeros(e, block)) return Verdict::Yes;
            if (limit < w && !m_paused) return Verdict::Unknown;
            if (zeros(e, std::min(w, limit))) return Verdict::Yes;
        }
    }
    const Unit next = unitAt(e, limit);
    if (next.shape == Shape::Unit && next.placeable) return Verdict::Yes;
    if (next.shape == Shape::NeedMore) {
        if (!m_paused) return Verdict::Unknown;
        if (e == limit) return Verdict::Yes;
        // At a pause, a unit cut short behind it may still get its rest (TCP cuts anywhere,
        // however late the rest comes), unless an expected unit ends right where the bytes end
        // (then the bytes before it were a stray, and waiting would hold up its answer).
        for (qsizetype y = pos + 1; y + qm::BlockSize <= limit; ++y) {
            const Unit t = unitAt(y, limit);
            if (t.shape == Shape::Unit && t.placeable && y + t.length == limit) return Verdict::No;
        }
        return Verdict::Unknown;
    }
    // A reply written zero-padded: zeros to where the bytes end, at a pause; over TCP, for one of
    // the instrument's own replies (machine number, module types, network settings), also four
    // or more zeros and an expected unit after them. (Not for a channel's block: a stray inside a
    // reading's write leaves the reading's closing zeros right behind a block made of both.)
    if (next.shape == Shape::Padding) {
        const auto *b = m_buf.constData();
        qsizetype z = e;
        while (z < limit && b[z] == 0)
            ++z;
        if (z == limit) return m_paused ? Verdict::Yes : Verdict::Unknown;
        if (z - e >= 4 && m_mode == Mode::Stream && b[pos] == 0) {
            const Unit after = unitAt(z, limit);
            if (after.shape == Shape::Unit && after.placeable) return Verdict::Yes;
            if (after.shape == Shape::NeedMore && !m_paused) return Verdict::Unknown;
        }
    }
    return Verdict::No;
}

void ReplyFramer::hand(const Sink &sink, qsizetype from, qsizetype to, int kind) {
    if (to <= from) return;
    m_pos = to;
    const auto &fn = kind == PieceReply ? sink.reply : kind == PiecePadding ? sink.padding : sink.discarded;
    if (!fn) return;
    if (kind == PieceReply) {
        std::array<std::uint8_t, RunLimit + qm::BlockSize> run;
        const int len = int(std::min<qsizetype>(to - from, qsizetype(run.size())));
        std::copy_n(reinterpret_cast<const std::uint8_t *>(m_buf.constData()) + from, len, run.begin());
        fn(run.data(), len);
        return;
    }
    const QByteArray bytes = m_buf.mid(from, to - from);
    fn(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
}

// Packets: a position at or past the packet's end is between packets.
void ReplyFramer::leavePacketAt(qsizetype pos) {
    if (m_mode == Mode::Packets && m_packetEnd >= 0 && pos >= m_packetEnd) {
        m_nextPacket = m_packetEnd;
        m_packetEnd = -1;
        m_packetOver = false;
    }
}

// Searching for where framing starts again after bytes that could not be placed. The bad bytes
// are held until the search ends, so that they are set aside as one piece however they came
// (past HoldLimit they go as they are).
bool ReplyFramer::resync(const Sink &sink) {
    constexpr qsizetype HoldLimit = 4096;
    const qsizetype end = m_buf.size();
    const qsizetype p = m_pos;
    const auto limitFor = [&](qsizetype y) {
        return m_mode == Mode::Packets ? std::min(end, windowEnd(y)) : end;
    };
    const auto found = [&](qsizetype y) {
        leavePacketAt(y);
        hand(sink, p, y, PieceDiscarded);
        m_pos = y;
        m_synced = true;
        m_candidate = false;
        m_scan = 0;
        m_alignedTry = 0;
        return true;
    };
    // A bad block among good units: set aside alone, the alignment kept, when the unit right
    // after it is placeable and taken by the rule for a unit in place.
    if (m_alignedTry > p) {
        const Verdict v = convincing(m_alignedTry, limitFor(m_alignedTry));
        if (v == Verdict::Unknown) return false;
        if (v == Verdict::Yes) return found(m_alignedTry);
        m_alignedTry = 0;
    }
    for (qsizetype y = std::max(m_scan, m_candidate ? p : p + 1); y < end; ++y) {
        const Verdict v = convincing(y, limitFor(y));
        if (v == Verdict::No) continue;
        if (v == Verdict::Yes) return found(y);
        // y decides when more bytes come.
        m_scan = y;
        if (y - p > HoldLimit) {
            hand(sink, p, y, PieceDiscarded);
            m_pos = y;
            m_candidate = true;
            m_scan = 0;
        }
        return false;
    }
    m_scan = end;
    if (m_paused || end - p > HoldLimit) {
        leavePacketAt(end);
        hand(sink, p, end, PieceDiscarded);
        m_pos = end;
        m_candidate = true;
        m_scan = 0;
    }
    return false;
}

// One decision: hands over one reply, one padding run or one discarded piece and returns true,
// or returns false when it has to wait for more bytes.
bool ReplyFramer::step(const Sink &sink) {
    const qsizetype end = m_buf.size();
    if (m_pos >= end) return false;
    if (!m_synced) return resync(sink);

    qsizetype limit = end;
    if (m_mode == Mode::Packets) {
        leavePacketAt(m_pos);
        if (m_packetEnd >= 0) {
            limit = std::min(end, m_packetEnd);
            // The end block, or too little room for another unit: the packet's rest holds no
            // reply (zeros, or bytes left from an earlier one).
            if (!m_packetOver && end - m_pos < 2) return false;
            if (!m_packetOver && (m_packetEnd - m_pos < qm::BlockSize || endBlockAt(m_pos, limit)))
                m_packetOver = true;
            if (m_packetOver) {
                const qsizetype to = limit;
                if (to >= m_packetEnd) {
                    m_nextPacket = m_packetEnd;
                    m_packetEnd = -1;
                    m_packetOver = false;
                }
                if (to <= m_pos) return m_packetEnd < 0;
                hand(sink, m_pos, to, PiecePadding);
                return true;
            }
        }
    }

    const Unit u = unitAt(m_pos, limit);
    switch (u.shape) {
    case Shape::NeedMore:
        return false;
    case Shape::Padding: {
        qsizetype e = m_pos + 1;
        while (e < limit && unitAt(e, limit).shape == Shape::Padding)
            ++e;
        hand(sink, m_pos, e, PiecePadding);
        return true;
    }
    case Shape::Junk:
        m_synced = false;
        m_candidate = false;
        m_scan = 0;
        m_alignedTry = m_pos + qm::BlockSize;
        return resync(sink) || true;
    case Shape::Unit:
        break;
    }
    if (!u.placeable) {
        // A whole reply the device does not expect now (a late answer, an unasked one): set
        // aside alone when what follows it is taken (resync tries that first).
        m_synced = false;
        m_candidate = false;
        m_scan = 0;
        m_alignedTry = m_pos + u.length;
        return resync(sink) || true;
    }
    const Verdict c = convincing(m_pos, limit);
    if (c == Verdict::Unknown) return false;
    if (c == Verdict::No) {
        // Another offset within it starts placeable units: it is a stray's bytes joined with
        // a reply's.
        m_synced = false;
        m_candidate = false;
        m_scan = 0;
        m_alignedTry = 0;
        return resync(sink) || true;
    }
    if (m_mode == Mode::Packets && m_packetEnd < 0) {
        m_packetEnd = m_pos + qm::PacketSize;
        m_packetInPlace = m_pos == m_nextPacket;
    }
    // Units of one kind that follow, each with a placeable unit after it, join the reply.
    qsizetype e = m_pos + u.length;
    if (u.runKey != 0) {
        for (;;) {
            const Unit next = unitAt(e, limit);
            if (next.shape != Shape::Unit || !next.placeable || next.runKey != u.runKey ||
                e + next.length - m_pos > RunLimit)
                break;
            const Unit after = unitAt(e + next.length, limit);
            if (!(after.shape == Shape::Unit && after.placeable)) break;
            e += next.length;
        }
    }
    hand(sink, m_pos, e, PieceReply);
    return true;
}

void ReplyFramer::compact() {
    if (m_depth > 0) return;
    const auto shift = [this](qsizetype by) {
        if (m_packetEnd >= 0) m_packetEnd -= by;
        m_nextPacket = m_nextPacket >= by ? m_nextPacket - by : -1;
        m_scan = std::max<qsizetype>(0, m_scan - by);
        m_alignedTry = std::max<qsizetype>(0, m_alignedTry - by);
    };
    if (m_pos >= m_buf.size()) {
        shift(m_pos);
        m_pos = 0;
        if (m_buf.capacity() > (4 << 20))
            m_buf = QByteArray(); // give back a worked-off backlog
        else
            m_buf.clear();
        return;
    }
    if (m_pos > (1 << 16) && m_pos > m_buf.size() / 2) {
        m_buf.remove(0, m_pos);
        shift(m_pos);
        m_pos = 0;
    }
}

void ReplyFramer::process(const Sink &sink, const std::function<bool()> &yield) {
    ++m_depth;
    while (step(sink)) {
        if (yield && yield()) break;
    }
    --m_depth;
    compact();
}

void ReplyFramer::pauseReached(const Sink &sink) {
    notePause();
    process(sink);
}

void ReplyFramer::discardOldest(qsizetype limit, const Sink &sink) {
    ++m_depth;
    while (waiting() > limit) {
        if (step(sink)) continue;
        // Nothing can be decided without more bytes, yet too many wait: they go unframed.
        hand(sink, m_pos, m_buf.size() - limit, PieceDiscarded);
        m_synced = false;
        m_candidate = true;
        m_scan = 0;
        m_alignedTry = 0;
        m_packetEnd = -1;
        m_packetOver = false;
        m_nextPacket = -1; // packets are found again after bytes dropped unframed
    }
    --m_depth;
    compact();
}

QByteArray ReplyFramer::takeRest() {
    QByteArray rest = m_buf.mid(m_pos);
    m_buf.clear();
    m_pos = 0;
    m_synced = true;
    m_candidate = false;
    m_paused = false;
    m_packetEnd = -1;
    m_packetOver = false;
    m_nextPacket = 0; // a new connection starts with a packet
    m_scan = 0;
    m_alignedTry = 0;
    return rest;
}

// --- USB reports --------------------------------------------------------------------------------

int framePacket(const std::uint8_t *p, int length, const Expectations *expected, const Sink &sink) {
    ReplyFramer framer(expected, ReplyFramer::Mode::Packets);
    int offset = 0, content = 0;
    Sink counted;
    counted.reply = [&](const std::uint8_t *b, int n) {
        offset += n;
        content = offset;
        if (sink.reply) sink.reply(b, n);
    };
    counted.padding = [&](const std::uint8_t *b, int n) {
        offset += n;
        if (sink.padding) sink.padding(b, n);
    };
    counted.discarded = [&](const std::uint8_t *b, int n) {
        // Zero bytes at the report's end are its padding, not set aside.
        int last = n;
        if (offset + n >= length)
            while (last > 0 && b[last - 1] == 0)
                --last;
        if (last > 0) {
            content = offset + last;
            if (sink.discarded) sink.discarded(b, last);
        }
        if (last < n && sink.padding) sink.padding(b + last, n - last);
        offset += n;
    };
    framer.append(p, length);
    framer.pauseReached(counted); // a report is whole: nothing more comes for it
    framer.discardOldest(0, counted);
    return content;
}

} // namespace framing
