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
constexpr int KeyReadings = 0x200;
constexpr int KeyNames = 0x230;
constexpr int KeyModuleTypes = 0x155;

bool readingPlaceable(int module, std::uint8_t rangeByte) {
    if (module == qm::ModuleSwitchIn) return true;
    if (!qm::measuresValues(module)) return false;
    // Range codes a measuring module reports its readings in: the codes the decoder can scale.
    return readingScale(readingRangeCode(rangeByte)).has_value();
}

bool allZero(const std::uint8_t *p, qsizetype n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}
} // namespace

Unit recogniseUnit(const std::uint8_t *p, qsizetype available, bool afterModuleTypes, const ModuleLookup &modules) {
    Unit u;
    if (available < 1) return u;
    const std::uint8_t b0 = p[0];
    if (b0 > qm::ChannelCount) {
        u.kind = UnitKind::Junk;
        return u;
    }
    if (available < 2) return u;
    const std::uint8_t b1 = p[1];
    if (b0 == 0) {
        if (afterModuleTypes && b1 == 0) {
            if (available < 4) return u;
            if (p[2] >= 1 && p[2] <= qm::ChannelCount && qm::isKnownModule(p[3])) {
                if (available < qm::BlockSize) return u;
                return Unit{UnitKind::ModuleTypes, qm::BlockSize, true, KeyModuleTypes};
            }
        }
        switch (b1) {
        case qm::CmdModules:
            if (available < qm::BlockSize) return u;
            return Unit{UnitKind::ModuleTypes, qm::BlockSize, true, KeyModuleTypes};
        case qm::CmdNetRead:
            if (available < NetSettingsLength) return u;
            return Unit{UnitKind::NetSettings, NetSettingsLength, true, 0};
        case qm::CmdIdent: {
            if (available < qm::BlockSize) return u;
            // The text runs on past the block while characters follow (no unit starts with a
            // byte above 32), up to 14 characters; it ends where the received data does.
            int len = qm::BlockSize;
            while (len < MachineNumberMax && len < available && p[len - 1] > 32 && p[len] > 32)
                ++len;
            return Unit{UnitKind::MachineNumber, len, true, 0};
        }
        default:
            u.kind = UnitKind::Padding;
            u.length = 1;
            u.placeable = true;
            return u;
        }
    }
    if (b1 != qm::CmdChannel && b1 != qm::CmdIdent && b1 != qm::CmdParam) {
        u.kind = UnitKind::Junk;
        return u;
    }
    if (available < qm::BlockSize) return u;
    const int module = modules ? modules(b0) : 0;
    u.kind = UnitKind::ChannelBlock;
    u.length = qm::BlockSize;
    if (b1 == qm::CmdChannel) {
        u.placeable = readingPlaceable(module, p[3]);
        u.runKey = KeyReadings;
    } else {
        // A parameter reply of a sub-code the decoder does not know is a block all the same (it
        // is ignored), but nothing to frame by.
        u.placeable = module != 0 && (b1 == qm::CmdIdent || p[2] <= 3);
        // A parameter reply with sub-code 2 counts once, by its first block: it stands alone.
        u.runKey = b1 == qm::CmdIdent ? KeyNames : (p[2] == 2 ? 0 : 0x300 | p[2]);
    }
    return u;
}

// --- the TCP stream ---------------------------------------------------------------------

void StreamFramer::append(const QByteArray &read) {
    if (read.isEmpty()) return;
    const qsizetype need = m_buf.size() + read.size();
    if (m_bound > 0 && need > m_buf.capacity() && need > (1 << 20))
        m_buf.reserve(std::max(need, m_bound + (1 << 20))); // one allocation for a whole backlog
    m_buf.append(read);
    m_hints.push_back(m_base + m_buf.size());
    // Hints only help; a decoder far behind on tiny reads keeps the newest ones.
    constexpr std::size_t MaxHints = 1 << 16;
    while (m_hints.size() > MaxHints)
        m_hints.pop_front();
}

qsizetype StreamFramer::nextHintAfter(qsizetype pos) const {
    const qint64 at = m_base + pos;
    auto it = std::upper_bound(m_hints.begin(), m_hints.end(), at);
    if (it == m_hints.end()) return m_buf.size(); // the data's end is where the last read ended
    return qsizetype(*it - m_base);
}

// Whether the read starting at `from` frames cleanly on its own: it starts with a unit (not
// padding), every unit is placeable, and the last one ends exactly where the read ends (zero
// padding may close it). Unknown while no byte of that read has arrived.
StreamFramer::Verdict StreamFramer::cleanRead(qsizetype from) const {
    const qsizetype end = m_buf.size();
    if (from >= end) return Verdict::Unknown;
    const qsizetype readEnd = nextHintAfter(from);
    const auto *b = reinterpret_cast<const std::uint8_t *>(m_buf.constData());
    qsizetype q = from;
    bool afterTypes = false;
    int units = 0;
    while (q < readEnd) {
        const Unit u = recogniseUnit(b + q, readEnd - q, afterTypes, m_modules);
        if (u.kind == UnitKind::Padding) {
            if (units == 0) return Verdict::Fails;
            ++q;
            afterTypes = false;
            continue;
        }
        if (u.kind == UnitKind::NeedMore || u.kind == UnitKind::Junk || !u.placeable) return Verdict::Fails;
        ++units;
        afterTypes = u.kind == UnitKind::ModuleTypes;
        q += u.length;
    }
    return units > 0 ? Verdict::Clean : Verdict::Fails;
}

// Whether units framed from `from` (junk not allowed) end exactly at `to`.
bool StreamFramer::exactTo(qsizetype from, qsizetype to) const {
    const auto *b = reinterpret_cast<const std::uint8_t *>(m_buf.constData());
    qsizetype q = from;
    bool afterTypes = m_afterModuleTypes;
    while (q < to) {
        const Unit u = recogniseUnit(b + q, to - q, afterTypes, m_modules);
        if (u.kind == UnitKind::NeedMore || u.kind == UnitKind::Junk) return false;
        afterTypes = u.kind == UnitKind::ModuleTypes;
        q += u.length;
    }
    return q == to;
}

// Whether framing may start again at `from` after bytes that could not be placed: placeable
// units from there to the end of a read, six of them in a row, or `goodBeforeJunk` of them
// followed by bytes that cannot start a unit. Unknown while the bytes run out before any of these.
StreamFramer::Verdict StreamFramer::convincing(qsizetype from, int goodBeforeJunk, bool paddingCloses) const {
    const qsizetype end = m_buf.size();
    const auto *b = reinterpret_cast<const std::uint8_t *>(m_buf.constData());
    qsizetype q = from;
    qsizetype readEnd = nextHintAfter(from);
    bool afterTypes = false;
    int units = 0;
    for (;;) {
        if (q == readEnd && units > 0) return Verdict::Clean;
        if (q >= end) return Verdict::Unknown;
        if (q > readEnd) readEnd = nextHintAfter(q - 1);
        const Unit u = recogniseUnit(b + q, end - q, afterTypes, m_modules);
        if (u.kind == UnitKind::NeedMore) return Verdict::Unknown;
        // Two good units and then bad bytes again: the good ones are placed; the bad ones get
        // their own search.
        if (u.kind == UnitKind::Junk) return units >= goodBeforeJunk ? Verdict::Clean : Verdict::Fails;
        if (u.kind == UnitKind::Padding) {
            if (units == 0 || !paddingCloses) return Verdict::Fails;
            ++q;
            afterTypes = false;
            continue;
        }
        // A unit the device cannot place yet (a reading of a channel whose module type is in the
        // look-ahead, not yet decoded) ends the look-ahead like bad bytes do.
        if (!u.placeable) return units >= goodBeforeJunk ? Verdict::Clean : Verdict::Fails;
        if (++units >= 6) return Verdict::Clean;
        afterTypes = u.kind == UnitKind::ModuleTypes;
        q += u.length;
        if (q > readEnd) readEnd = nextHintAfter(q - 1);
    }
}

void StreamFramer::consume(qsizetype to) {
    m_pos = to;
    const qint64 at = m_base + m_pos;
    while (!m_hints.empty() && m_hints.front() <= at)
        m_hints.pop_front();
}

void StreamFramer::compact() {
    if (m_depth > 0) return;
    if (m_pos >= m_buf.size()) {
        m_base += m_buf.size();
        m_pos = 0;
        if (m_buf.capacity() > (4 << 20))
            m_buf = QByteArray(); // give back a worked-off backlog
        else
            m_buf.clear();
        return;
    }
    if (m_pos > (1 << 16) && m_pos > m_buf.size() / 2) {
        m_buf.remove(0, m_pos);
        m_base += m_pos;
        m_pos = 0;
    }
}

void StreamFramer::discard(const Sink &sink, qsizetype from, qsizetype to) {
    if (to <= from) return;
    const QByteArray bytes = m_buf.mid(from, to - from);
    consume(to);
    if (sink.discarded) sink.discarded(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
}

// One decision: hands over one reply, one padding run or one discarded piece and returns true,
// or returns false when it has to wait for more bytes.
bool StreamFramer::step(const Sink &sink) {
    const qsizetype end = m_buf.size();
    if (m_pos >= end) return false;
    const auto *b = reinterpret_cast<const std::uint8_t *>(m_buf.constData());

    if (!m_synced) {
        // Searching for the next unit boundary after bytes that could not be placed.
        m_afterModuleTypes = false;
        const qsizetype readEnd = nextHintAfter(m_pos);
        // A read starting within the bad block that frames cleanly: the bad bytes were a write
        // of their own.
        if (readEnd < end && readEnd <= m_pos + qm::BlockSize && cleanRead(readEnd) == Verdict::Clean) {
            discard(sink, m_pos, readEnd);
            m_synced = true;
            m_candidate = false;
            return true;
        }
        // A bad block of ten bytes among good units goes alone: ten bytes on keeps the alignment
        // the stream had, and is tried first (one good unit is enough there).
        const qsizetype aligned = m_candidate ? -1 : m_pos + qm::BlockSize;
        if (aligned > 0) {
            const Verdict v = convincing(aligned, 1, true);
            if (v == Verdict::Unknown) return false;
            if (v == Verdict::Clean) {
                discard(sink, m_pos, aligned);
                m_synced = true;
                return true;
            }
        }
        // Otherwise the first offset from which framing is convincing.
        for (qsizetype y = m_candidate ? m_pos : m_pos + 1; y < end; ++y) {
            if (y == aligned) continue;
            // Off the alignment, zero padding may not make a read end come out right: the zero
            // bytes that close most blocks would make a shifted start look whole too often.
            const Verdict v = convincing(y, 2, false);
            if (v == Verdict::Fails) continue;
            if (v == Verdict::Unknown) return false; // wait for the bytes that decide y
            discard(sink, m_pos, y);
            m_candidate = false;
            m_synced = true;
            return true;
        }
        // Nothing here can start a unit. A bad block still arriving waits for its rest (it goes
        // as one piece); otherwise the next read's start is the first candidate.
        if (end < m_pos + qm::BlockSize && !m_candidate) return false;
        discard(sink, m_pos, end);
        m_candidate = true;
        return false;
    }

    Unit u = recogniseUnit(b + m_pos, end - m_pos, m_afterModuleTypes, m_modules);
    if (u.kind == UnitKind::NeedMore) return false;
    if (u.kind == UnitKind::Junk) {
        m_synced = false;
        m_candidate = false;
        return true;
    }
    if (u.kind == UnitKind::Padding) {
        qsizetype e = m_pos + 1;
        while (e < end) {
            const Unit next = recogniseUnit(b + e, end - e, false, m_modules);
            if (next.kind != UnitKind::Padding) break;
            ++e;
        }
        m_afterModuleTypes = false;
        const QByteArray bytes = m_buf.mid(m_pos, e - m_pos);
        consume(e);
        if (sink.padding) sink.padding(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
        return true;
    }
    // A unit cut by a read boundary: joined as TCP cut it, unless the read after the cut frames
    // cleanly on its own while the joined bytes do not end with that read (the part before the
    // cut was a stray write).
    for (qsizetype h = nextHintAfter(m_pos); h < m_pos + u.length; h = nextHintAfter(h)) {
        if (cleanRead(h) == Verdict::Clean && !exactTo(m_pos, nextHintAfter(h))) {
            discard(sink, m_pos, h);
            m_afterModuleTypes = false;
            return true;
        }
    }
    // A run of units of one kind within this read, as one reply.
    const qsizetype readEnd = nextHintAfter(m_pos);
    qsizetype e = m_pos + u.length;
    bool afterTypes = u.kind == UnitKind::ModuleTypes;
    if (u.runKey != 0) {
        while (e < readEnd) {
            const Unit next = recogniseUnit(b + e, end - e, afterTypes, m_modules);
            if (next.kind == UnitKind::NeedMore || next.runKey != u.runKey || e + next.length > readEnd ||
                e + next.length - m_pos > RunLimit)
                break;
            afterTypes = next.kind == UnitKind::ModuleTypes;
            e += next.length;
        }
    }
    m_afterModuleTypes = afterTypes;
    std::array<std::uint8_t, RunLimit> run;
    const int len = int(e - m_pos);
    std::copy(b + m_pos, b + e, run.begin());
    consume(e);
    if (sink.reply) sink.reply(run.data(), len);
    return true;
}

void StreamFramer::process(const Sink &sink, const std::function<bool()> &pause) {
    ++m_depth;
    while (step(sink)) {
        if (pause && pause()) break;
    }
    --m_depth;
    compact();
}

void StreamFramer::discardOldest(qsizetype limit, const Sink &sink) {
    ++m_depth;
    while (waiting() > limit) {
        if (step(sink)) continue;
        // Nothing can be decided without more bytes, yet too many wait: they go unframed.
        discard(sink, m_pos, m_buf.size() - limit);
        m_synced = false;
        m_candidate = true;
    }
    --m_depth;
    compact();
}

QByteArray StreamFramer::takeRest() {
    QByteArray rest = m_buf.mid(m_pos);
    m_base += m_buf.size();
    m_buf.clear();
    m_pos = 0;
    m_hints.clear();
    m_synced = true;
    m_candidate = false;
    m_afterModuleTypes = false;
    return rest;
}

// --- serial packets and USB reports ---------------------------------------------------------

namespace {
// Whether framing may start again at p after bytes that could not be placed: placeable units
// from there up to the packet's end (zero padding may close it) or up to the next bytes that
// cannot start a unit, at least one of them.
bool packetTailFrames(const std::uint8_t *p, qsizetype n, const ModuleLookup &modules) {
    qsizetype q = 0;
    bool afterTypes = false;
    int units = 0;
    while (q < n) {
        const Unit u = recogniseUnit(p + q, n - q, afterTypes, modules);
        if (u.kind == UnitKind::Padding || (u.kind == UnitKind::NeedMore && allZero(p + q, n - q))) {
            if (units == 0) return false;
            ++q;
            afterTypes = false;
            continue;
        }
        if (u.kind == UnitKind::Junk) return units > 0;
        if (u.kind == UnitKind::NeedMore || !u.placeable) return false;
        ++units;
        afterTypes = u.kind == UnitKind::ModuleTypes;
        q += u.length;
    }
    return units > 0;
}
} // namespace

int framePacket(const std::uint8_t *p, int length, const ModuleLookup &modules, const Sink &sink) {
    int content = 0;
    int q = 0;
    bool afterTypes = false;
    const auto discard = [&](int from, int to) {
        if (to > from && sink.discarded) sink.discarded(p + from, to - from);
    };
    while (q < length) {
        const Unit u = recogniseUnit(p + q, length - q, afterTypes, modules);
        if (u.kind == UnitKind::Padding || (u.kind == UnitKind::NeedMore && allZero(p + q, length - q))) {
            int e = q + 1;
            while (e < length) {
                const Unit n = recogniseUnit(p + e, length - e, false, modules);
                if (!(n.kind == UnitKind::Padding || (n.kind == UnitKind::NeedMore && p[e] == 0))) break;
                ++e;
            }
            if (sink.padding) sink.padding(p + q, e - q);
            q = e;
            afterTypes = false;
            continue;
        }
        // The packet's rest set aside, to its last non-zero byte.
        const auto discardRest = [&] {
            int last = length;
            while (last > q && p[last - 1] == 0)
                --last;
            discard(q, last);
            content = last;
        };
        if (u.kind == UnitKind::NeedMore) { // a unit cut by the packet's end
            discardRest();
            break;
        }
        if (u.kind == UnitKind::Junk) {
            afterTypes = false;
            // Ten bytes on (a bad block among good ones keeps the alignment) or the first offset
            // from which the packet frames; when both frame, differently, the packet cannot be
            // placed with confidence and its rest is set aside.
            const int aligned = q + qm::BlockSize;
            const bool alignedFrames = aligned < length && packetTailFrames(p + aligned, length - aligned, modules);
            int y = q + 1;
            while (y < length && !packetTailFrames(p + y, length - y, modules))
                ++y;
            if (alignedFrames && y < aligned) y = length;
            else if (alignedFrames) y = aligned;
            if (y < length) {
                discard(q, y);
                q = content = y;
                continue;
            }
            discardRest();
            break;
        }
        int e = q + u.length;
        bool types = u.kind == UnitKind::ModuleTypes;
        if (u.runKey != 0) {
            while (e < length) {
                const Unit n = recogniseUnit(p + e, length - e, types, modules);
                if (n.kind == UnitKind::NeedMore || n.runKey != u.runKey || e + n.length - q > RunLimit) break;
                types = n.kind == UnitKind::ModuleTypes;
                e += n.length;
            }
        }
        afterTypes = types;
        if (sink.reply) sink.reply(p + q, e - q);
        q = content = e;
    }
    return content;
}

} // namespace framing
