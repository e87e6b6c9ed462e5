#pragma once
// Framing of what the instrument sends: bytes in, whole replies out, and what could not be
// placed counted. The protocol has no header, length or checksum, so a reply is told by its
// own bytes (see ARCHITECTURE.md, "How replies are framed"):
//  - a unit starts with a channel byte of 0 (the instrument) or 1..16 and a command byte the
//    instrument sends: 00 55 module types, 00 41 network settings (14 bytes), 00 30 machine
//    number (10 bytes, its text running on to at most 14 characters), and for a channel 00
//    reading, 30 module name, 02 parameter (any sub-code; 0..3 are decoded);
//  - a zero byte where a unit could start is padding (replies travel zero-padded in serial
//    packets and USB reports, and may come so over TCP too);
//  - a block 00 00 c t right behind module types, c a channel and t a module type, carries one
//    more module (the instrument does not repeat the kind in later blocks);
//  - anything else cannot be placed: it is handed over as discarded bytes, never decoded.
// A reading is placeable only for a channel known to carry a measuring or switch-input module,
// in a range code that module reports. Read boundaries are hints: an instrument writes a reply
// at once, so a read that parses cleanly from its start to its end outweighs a part left over
// from before it (a stray write), while a reply cut by TCP anywhere is joined again.

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>

namespace framing {

// The module fitted in a channel (1..16) as the device knows it; 0 when none is known.
using ModuleLookup = std::function<int(int channel)>;

// Where framed bytes go. Each callback gets bytes that stay valid only during the call.
struct Sink {
    // A run of whole units of one kind (at most 160 bytes): what the decoder takes as one reply.
    std::function<void(const std::uint8_t *bytes, int length)> reply;
    // Zero bytes between replies.
    std::function<void(const std::uint8_t *bytes, int length)> padding;
    // Bytes that cannot be placed as any reply.
    std::function<void(const std::uint8_t *bytes, int length)> discarded;
};

// How much the first bytes of `p` say about a unit starting there.
enum class UnitKind {
    NeedMore,      // too few bytes to tell yet
    Padding,       // one zero byte
    Junk,          // cannot start a unit
    ModuleTypes,   // 00 55 block, or a 00 00 continuation block right after one
    NetSettings,   // 00 41 + 12 bytes
    MachineNumber, // 00 30 + text
    ChannelBlock,  // reading, module name or parameter of a channel
};

struct Unit {
    UnitKind kind = UnitKind::NeedMore;
    int length = 0;
    // Readings: the channel carries a module that measures and the range code is one it
    // reports. Other blocks: their channel is known to carry a module. Instrument replies: always.
    bool placeable = false;
    int runKey = 0;        // units of one key form one reply; 0: a reply on its own
};

// Recognises the unit at `p` (`available` bytes there). `afterModuleTypes`: the unit right
// before was a module-types block. A machine number's text ends where the `available` bytes do.
Unit recogniseUnit(const std::uint8_t *p, qsizetype available, bool afterModuleTypes, const ModuleLookup &modules);

// The byte stream of a TCP connection. Reads are appended as they arrive; process() frames
// from the front and hands over replies until it must wait for more bytes or is told to pause.
class StreamFramer {
public:
    // `bound`: the most bytes the owner lets wait (it drops the oldest past it); the buffer is
    // sized for it once it grows large, so that growing never doubles it past the bound.
    explicit StreamFramer(ModuleLookup modules, qsizetype bound = 0)
        : m_modules(std::move(modules)), m_bound(bound) {}
    void setBound(qsizetype bound) { m_bound = bound; }

    // One read, as it arrived. Its end is remembered as a hint of where a write ended.
    void append(const QByteArray &read);
    // Frames what is waiting. Stops when `pause` returns true (checked between replies) or when
    // nothing more can be decided without more bytes. Safe against append() and process()
    // being called from inside the sink's callbacks.
    void process(const Sink &sink, const std::function<bool()> &pause = {});
    // Bytes received and not yet framed.
    qsizetype waiting() const { return m_buf.size() - m_pos; }
    // The connection ended: what waits can never be completed. Returns it and starts afresh
    // (the next connection starts at a unit boundary).
    QByteArray takeRest();
    // Frames from the front, handing everything to `sink`, until at most `limit` bytes wait;
    // what cannot be framed yet is handed over as discarded bytes. For bounding a backlog.
    void discardOldest(qsizetype limit, const Sink &sink);

private:
    enum class Verdict { Clean, Fails, Unknown };
    Verdict cleanRead(qsizetype from) const;
    bool exactTo(qsizetype from, qsizetype to) const;
    Verdict convincing(qsizetype from, int goodBeforeJunk, bool paddingCloses) const;
    qsizetype nextHintAfter(qsizetype pos) const;
    void consume(qsizetype to);
    void compact();
    void discard(const Sink &sink, qsizetype from, qsizetype to);
    bool step(const Sink &sink);

    ModuleLookup m_modules;
    qsizetype m_bound = 0;
    QByteArray m_buf;
    qsizetype m_pos = 0;            // framed up to here
    qint64 m_base = 0;              // stream offset of m_buf[0]
    std::deque<qint64> m_hints;     // stream offsets where a read ended, ascending
    bool m_synced = true;           // m_pos is a unit boundary
    bool m_candidate = false;       // not synced, and m_pos itself may still be one
    bool m_afterModuleTypes = false;
    int m_depth = 0;                // process() calls running (compaction only at the outermost)
};

// One serial packet or USB report: framed on its own (it starts at a unit boundary and ends
// with zero padding). Returns the length of its content (to the end of the last non-padding
// byte's unit), for the trace.
int framePacket(const std::uint8_t *p, int length, const ModuleLookup &modules, const Sink &sink);

} // namespace framing
