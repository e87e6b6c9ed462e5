// The writer between the instrument and its transports, on its own: writes cut into pieces and
// stray bytes put where the fault options say, and nothing else changed. Every case hands a few
// writes to a ReplyWriter and checks each piece that comes out.

#include "sim/ReplyWriter.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>

using namespace qmsim;
using Place = Faults::Stray::Place;

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

const QByteArray reading7 = hex("07002000000000050000");
const QByteArray reading8 = hex("08002000000000060000");
const QByteArray nameBlock = hex("07305BEC4B2CD0740000");
const QByteArray netReply = hex("0041C0A801E1C0A80101FFFFFF00");

struct Written {
    QList<QList<QByteArray>> writes; // the pieces of each write, as the transport got them
    int strayBytes = 0;              // as the writer reported them
};

struct Input {
    QByteArray bytes;
    qsizetype content = -1;
};

// Hands `inputs` to a writer and waits until it wrote them all.
Written writeAll(const Faults &faults, const QList<Input> &inputs) {
    Written out;
    QList<QByteArray> pieces;
    ReplyWriter writer(faults, 11, [&](const QByteArray &bytes, bool last) {
        pieces.append(bytes);
        if (!last) return;
        out.writes.append(pieces);
        pieces.clear();
    });
    QObject::connect(&writer, &ReplyWriter::strayBytesWritten, [&](int n) { out.strayBytes += n; });
    for (const Input &in : inputs)
        writer.enqueue(in.bytes, in.content);
    if (!writer.isIdle()) {
        QEventLoop loop;
        QObject::connect(&writer, &ReplyWriter::drained, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit); // a safety net, not a wait
        loop.exec();
    }
    EXPECT_TRUE(writer.isIdle());
    EXPECT_TRUE(pieces.isEmpty()) << "a piece after the last one of a write";
    return out;
}

// The offsets from `low` to `high` at which `length` bytes inserted into `original` give `joined`
// (more than one when the stray bytes look like their neighbours).
QList<qsizetype> strayOffsets(const QByteArray &joined, const QByteArray &original, int length, qsizetype low,
                              qsizetype high) {
    QList<qsizetype> found;
    if (joined.size() != original.size() + length) return found;
    for (qsizetype at = low; at <= high; ++at)
        if (joined.left(at) == original.left(at) && joined.mid(at + length) == original.mid(at))
            found.append(at);
    return found;
}

// The piece boundaries of a write, as offsets in its joined bytes.
QList<qsizetype> boundaries(const QList<QByteArray> &pieces) {
    QList<qsizetype> at{0};
    for (const QByteArray &p : pieces)
        at.append(at.last() + p.size());
    return at;
}

struct Case {
    const char *name;
    void (*set)(Faults &);
    QList<Input> inputs;
    QList<int> withStray; // which writes carry stray bytes
    int cut = 0;          // pieces of this many bytes (the last of a write shorter); CutRandom: 1-45
};

} // namespace

TEST(QmsimWriter, CutsAndStrayBytesGoWhereTold) {
    const QByteArray packet = (reading7 + reading8).leftJustified(64, '\0');
    const QByteArray types = QByteArray(140, '\x55'); // a long write
    const Case cases[] = {
        {"pieces of 5: every block cut in its middle",
         [](Faults &f) { f.cutWrites = 5; },
         {{reading7 + reading8}, {nameBlock}, {netReply}},
         {},
         5},
        {"pieces of 3: the last piece of a write shorter",
         [](Faults &f) { f.cutWrites = 3; },
         {{reading7}, {netReply}},
         {},
         3},
        {"random pieces of 1 to 45 bytes",
         [](Faults &f) { f.cutWrites = Faults::CutRandom; },
         {{types}, {types}, {types}, {reading7}, {netReply}},
         {},
         Faults::CutRandom},
        {"a serial packet cut into pieces of 7, padding and all",
         [](Faults &f) { f.cutWrites = 7; },
         {{packet, 20}, {packet, 20}},
         {},
         7},
        {"the classic stray: 07 00 00 00 00 alone in front of every third write",
         [](Faults &f) { f.stray.every = 3; },
         {{reading7}, {reading8}, {nameBlock}, {reading7}, {netReply}, {reading8}, {reading7}},
         {2, 5}},
        {"glued: a pattern repeated to 7 bytes in front, in the same write",
         [](Faults &f) {
             f.stray = {1, 7, hex("ABCD"), Place::Glued};
         },
         {{reading7}, {reading7 + reading8}},
         {0, 1}},
        {"inside: 13 random bytes at an offset among the replies",
         [](Faults &f) {
             f.stray = {1, 13, {}, Place::Inside};
         },
         {{reading7}, {reading7 + reading8}, {netReply}, {reading8}},
         {0, 1, 2, 3}},
        {"between: the write cut in two, 19 bytes alone between its halves",
         [](Faults &f) {
             f.stray = {2, 19, hex("EE"), Place::Between};
         },
         {{reading7}, {reading7 + reading8}, {nameBlock}, {netReply}},
         {1, 3}},
        {"inside a serial packet: among its blocks, never in its padding",
         [](Faults &f) {
             f.stray = {1, 4, hex("FFFFFFFF"), Place::Inside};
         },
         {{packet, 20}, {packet, 20}, {packet, 20}, {packet, 20}, {packet, 20}, {packet, 20}},
         {0, 1, 2, 3, 4, 5}},
        {"between in a serial packet: the cut among its blocks",
         [](Faults &f) {
             f.stray = {1, 9, hex("0700200000"), Place::Between};
         },
         {{packet, 20}, {packet, 20}, {packet, 20}},
         {0, 1, 2}},
        {"only writes of continuous readings count, every second of them",
         [](Faults &f) {
             f.stray = {2, 3, hex("EE"), Place::Glued, true};
         },
         {{nameBlock},
          {reading7},
          {reading8},
          {netReply},
          {hex("07001000000000050000")}, // a single read is no continuous reading
          {reading7},
          {reading8 + reading7}},
         {2, 6}},
        {"pieces of 4 with glued stray bytes: the stray bytes are cut too",
         [](Faults &f) {
             f.cutWrites = 4;
             f.stray = {1, 6, hex("EE"), Place::Glued};
         },
         {{reading7}, {netReply}},
         {0, 1},
         4},
        {"pieces of 5 with stray bytes alone: the stray write is cut too",
         [](Faults &f) {
             f.cutWrites = 5;
             f.stray = {1, 7, hex("07002000"), Place::Alone};
         },
         {{reading7}, {reading7 + reading8}},
         {0, 1},
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Faults faults;
        faults.splitGapMs = 1;
        c.set(faults);
        const Faults::Stray &stray = faults.stray;
        const Written out = writeAll(faults, c.inputs);
        ASSERT_EQ(out.writes.size(), c.inputs.size()) << "one last piece per write";

        int strayTotal = 0;
        QList<int> pieceLengths;
        for (int i = 0; i < c.inputs.size(); ++i) {
            SCOPED_TRACE(i);
            const QByteArray &original = c.inputs[i].bytes;
            const qsizetype content = c.inputs[i].content < 0 ? original.size() : c.inputs[i].content;
            const QList<QByteArray> &pieces = out.writes[i];
            const QByteArray joined = pieces.join();
            const QList<qsizetype> cuts = boundaries(pieces);
            for (const QByteArray &p : pieces)
                pieceLengths.append(int(p.size()));

            // Where the stray bytes went, and the writes that came of the instrument's write:
            // stray bytes alone or between the halves are a write of their own.
            const bool withStray = c.withStray.contains(i);
            QList<qsizetype> writeEnds{joined.size()};
            if (!withStray) {
                EXPECT_EQ(joined.toHex(), original.toHex()) << "nothing added, nothing lost";
            } else {
                strayTotal += stray.length;
                const bool atStart = stray.place == Place::Alone || stray.place == Place::Glued;
                QByteArray expected(stray.length, '\0');
                for (int k = 0; k < stray.length && !stray.bytes.isEmpty(); ++k)
                    expected[k] = stray.bytes[k % stray.bytes.size()];
                // The place: in front, or among the replies (never in a packet's padding); the
                // bytes told; a write of their own when alone or between.
                qsizetype at = -1;
                for (qsizetype candidate : strayOffsets(joined, original, stray.length, atStart ? 0 : 1,
                                                        atStart ? 0 : content - 1)) {
                    if (!stray.bytes.isEmpty() && joined.mid(candidate, stray.length) != expected) continue;
                    if ((stray.place == Place::Alone || stray.place == Place::Between) &&
                        !(cuts.contains(candidate) && cuts.contains(candidate + stray.length)))
                        continue;
                    at = candidate;
                    break;
                }
                ASSERT_GE(at, 0) << "stray bytes not at their place: " << joined.toHex().constData();
                if (stray.place == Place::Alone) writeEnds = {stray.length, joined.size()};
                if (stray.place == Place::Between) writeEnds = {at, at + stray.length, joined.size()};
            }

            // The pieces: each write whole, or cut from its start into pieces of the set length,
            // or of random lengths.
            QList<qsizetype> expectedCuts{0};
            for (qsizetype end : writeEnds) {
                for (qsizetype p = expectedCuts.last() + std::max(c.cut, 0); c.cut > 0 && p < end; p += c.cut)
                    expectedCuts.append(p);
                expectedCuts.append(end);
            }
            if (c.cut == Faults::CutRandom) {
                for (const QByteArray &p : pieces)
                    EXPECT_TRUE(p.size() >= 1 && p.size() <= Faults::CutRandomMax) << p.size();
                for (qsizetype end : writeEnds)
                    EXPECT_TRUE(cuts.contains(end));
            } else {
                EXPECT_EQ(cuts, expectedCuts);
            }
        }
        EXPECT_EQ(out.strayBytes, strayTotal) << "every stray byte written is counted";
        if (c.cut == Faults::CutRandom) {
            // Random lengths: more than one length among the pieces of the long writes.
            EXPECT_GT(std::set<int>(pieceLengths.begin(), pieceLengths.end()).size(), 3u);
        }
    }
}

// Random pieces and random stray bytes come from the seed: the same seed cuts the same way.
TEST(QmsimWriter, RandomCutsAndStrayBytesFollowTheSeed) {
    Faults faults;
    faults.splitGapMs = 1;
    faults.cutWrites = Faults::CutRandom;
    faults.stray = {1, 11, {}, Place::Inside};
    const QList<Input> inputs{{QByteArray(200, '\x07')}, {reading7 + reading8}, {netReply}};
    const Written a = writeAll(faults, inputs);
    const Written b = writeAll(faults, inputs);
    EXPECT_EQ(a.writes, b.writes);
    EXPECT_EQ(a.strayBytes, 33);
}
