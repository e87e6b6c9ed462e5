#pragma once
// Framing of what the instrument sends: bytes in, whole replies out, and what could not be
// placed counted. The protocol has no header, length or checksum, so a reply is told by its own
// bytes and by what the device expects the instrument to send now (see ARCHITECTURE.md, "How
// replies are framed"). No decision looks at where a read ended: any cut of the same bytes into
// reads decodes the same, given the same expectations and the same pauses.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>

namespace framing {

// What the device expects the instrument to send now: the questions it asked that are still
// open and the channels it told to read continuously. A unit is taken only when it is expected.
struct Expectations {
    struct Channel {
        int module = 0;             // the module type fitted (0: none known)
        bool read = false;          // a single read is open: a reading of kind 10 answers it
        std::uint8_t readRange = 0; // the range code it asked in
        bool continuous = false;    // readings of kind 20 are expected
        // The range codes the run was started or switched in since (readings of either may be
        // on their way).
        std::array<std::uint8_t, 4> runRanges{};
        int runRangeCount = 0;
        bool name = false;         // the module name was asked for
        bool compensation = false; // the compensation temperature was asked for
    };
    std::array<Channel, 17> channels{}; // 1..16
    bool machineNumber = false;
    bool moduleTypes = false;
    bool netSettings = false;

    bool runRange(int channel, int code) const;
    void addRunRange(int channel, int code);
};

// Where framed bytes go. Each callback gets bytes that stay valid only during the call.
struct Sink {
    // One reply: a run of whole units of one kind (at most 160 bytes), or a machine number, or
    // the network settings.
    std::function<void(const std::uint8_t *bytes, int length)> reply;
    // Zero bytes between replies, and the bytes of a packet after its end block.
    std::function<void(const std::uint8_t *bytes, int length)> padding;
    // Bytes that cannot be placed as any reply the device expects.
    std::function<void(const std::uint8_t *bytes, int length)> discarded;
};

// The reading block's value lies within its range's limits widened by a quarter of the
// range's span on each side (an instrument shows some overrange; nothing that far beyond it is
// a reading of that range). `rangeByte` is byte 3 of the block, `value` bytes 4..7.
bool readingInRange(std::uint8_t rangeByte, const std::uint8_t *value);

// Frames the bytes of one connection. Over TCP the bytes are one stream; over serial they are
// packets of 64 bytes (a packet starts with its first reply and ends with its end block: a
// block that starts with two zero bytes; what follows that in the packet is not a reply). A
// USB report is framed as one packet on its own (framePacket).
class ReplyFramer {
public:
    enum class Mode { Stream, Packets };
    // `bound`: the most bytes the owner lets wait (it drops the oldest past it); the buffer is
    // sized for it once it grows large, so that growing never doubles it past the bound.
    explicit ReplyFramer(const Expectations *expected, Mode mode = Mode::Stream, qsizetype bound = 0)
        : m_expected(expected), m_mode(mode), m_bound(bound) {}
    void setBound(qsizetype bound) { m_bound = bound; }
    void setMode(Mode mode) { m_mode = mode; }

    // Bytes as they arrived.
    void append(const QByteArray &bytes);
    void append(const std::uint8_t *bytes, qsizetype n);
    // Frames what is waiting. Stops when `yield` returns true (checked between decisions) or
    // when nothing more can be decided without more bytes (or a pause). Safe against append()
    // and process() being called from inside the sink's callbacks.
    void process(const Sink &sink, const std::function<bool()> &yield = {});
    // No bytes came for a while: a unit that ends where the received bytes end is taken, a
    // machine number or a module-type reply ends there. Then frames as process() does.
    void pauseReached(const Sink &sink);
    // The same without framing now (the owner frames in slices of its own).
    void notePause() { m_paused = true; }
    // Bytes received and not yet framed.
    qsizetype waiting() const { return m_buf.size() - m_pos; }
    // The connection ended: what waits can never be completed. Returns it and starts afresh
    // (the next connection starts at a unit boundary).
    QByteArray takeRest();
    // Frames from the front, handing everything to `sink`, until at most `limit` bytes wait;
    // what cannot be framed yet is handed over as discarded bytes. For bounding a backlog.
    void discardOldest(qsizetype limit, const Sink &sink);

    // What the unit at an offset is: the parts of a decision, also for tests.
    enum class Shape {
        NeedMore, // too few bytes to tell yet
        Padding,  // one zero byte where no unit starts
        Junk,     // cannot start any reply of the instrument
        Unit,     // a reply's shape (expected or not: see placeable)
    };
    struct Unit {
        Shape shape = Shape::NeedMore;
        int length = 0;
        bool placeable = false; // expected now
        int runKey = 0;         // units of one key go to the decoder as one reply; 0: alone
    };

private:
    enum class Verdict { Yes, No, Unknown };
    Unit unitAt(qsizetype pos, qsizetype limit) const;
    int moduleTypesLength(qsizetype pos, qsizetype limit, bool moreMayCome, bool *decided) const;
    qsizetype windowEnd(qsizetype start) const;
    void leavePacketAt(qsizetype pos);
    Verdict convincing(qsizetype pos, qsizetype limit) const;
    bool endBlockAt(qsizetype pos, qsizetype limit) const;
    bool step(const Sink &sink);
    bool resync(const Sink &sink);
    void hand(const Sink &sink, qsizetype from, qsizetype to, int kind);
    void compact();

    const Expectations *m_expected;
    Mode m_mode;
    qsizetype m_bound = 0;
    QByteArray m_buf;
    qsizetype m_pos = 0;        // framed up to here
    bool m_synced = true;       // m_pos is where a unit is looked for
    bool m_candidate = false;   // searching, and m_pos itself is still a candidate
    bool m_paused = false;      // no bytes came since the last pause was reported
    qsizetype m_scan = 0;       // searching: offsets before this were found bad
    qsizetype m_alignedTry = 0; // searching: a bad block ends here; tried first
    qsizetype m_packetEnd = -1; // Packets: where the packet m_pos lies in ends (-1: between packets)
    bool m_packetOver = false;  // Packets: its end block came; the rest to m_packetEnd is no reply
    qsizetype m_nextPacket = 0; // Packets: where the next packet starts if nothing came between (-1: unknown)
    bool m_packetInPlace = false; // Packets: the current packet started there
    int m_depth = 0;            // process() calls running (compaction only at the outermost)
};

// One USB report (or a packet handed over whole): framed as one packet that is complete.
// Returns the length of its content (to the end of its last reply or set-aside byte), for the
// trace.
int framePacket(const std::uint8_t *p, int length, const Expectations *expected, const Sink &sink);

} // namespace framing
