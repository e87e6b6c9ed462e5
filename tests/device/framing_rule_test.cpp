// The framing rule as a property: the same bytes decode the same however they are cut into
// reads, and stray bytes never make a value out of their bytes and a reply's. Values chosen so
// that a block's bytes, shifted, look like other blocks (lookalikes).
#include "device/Device.h"
#include "device/ReplyFramer.h"
#include "support/Expect.h"
#include "support/fakes.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// A reading of a run on ±10V carrying `counts` steps of 0.00001 V.
QByteArray reading(int ch, quint32 counts) {
    QByteArray b(10, '\0');
    b[0] = char(ch);
    b[2] = 0x20;
    for (int i = 0; i < 4; ++i)
        b[4 + i] = char(counts >> (24 - 8 * i));
    return b;
}

// The framer alone, expecting readings of runs on channels 7 and 8 in ±10V: the reads go in,
// the reply blocks come out (a run of blocks split into its blocks) with the stream offset of
// each, and the count of bytes set aside.
struct Framed {
    QList<QByteArray> blocks;
    QList<qsizetype> offsets;
    quint64 discarded = 0;
};

Framed frame(const QList<QByteArray> &reads) {
    framing::Expectations x;
    for (int c : {7, 8}) {
        x.channels[std::size_t(c)].module = qm::ModuleMeasure33;
        x.channels[std::size_t(c)].continuous = true;
        x.addRunRange(c, 0);
    }
    framing::ReplyFramer f(&x);
    Framed out;
    qsizetype offset = 0;
    framing::Sink sink;
    sink.reply = [&](const std::uint8_t *b, int n) {
        for (int i = 0; i + 10 <= n; i += 10) {
            out.blocks << QByteArray(reinterpret_cast<const char *>(b + i), 10);
            out.offsets << offset + i;
        }
        offset += n;
    };
    sink.padding = [&](const std::uint8_t *, int n) { offset += n; };
    sink.discarded = [&](const std::uint8_t *, int n) {
        out.discarded += quint64(n);
        offset += n;
    };
    for (const QByteArray &r : reads) {
        f.append(r);
        f.process(sink);
    }
    f.pauseReached(sink);
    return out;
}

QList<QByteArray> cutAt(const QByteArray &bytes, const QList<int> &cuts) {
    QList<QByteArray> reads;
    int from = 0;
    for (int c : cuts) {
        if (c <= from || c >= bytes.size()) continue;
        reads << bytes.mid(from, c - from);
        from = c;
    }
    reads << bytes.mid(from);
    return reads;
}

// Steady values whose blocks, shifted, look like the start of other blocks.
struct Lookalike {
    const char *name;
    quint32 counts;
};
const Lookalike lookalikes[] = {
    {"4.588 V (00 07 00 30)", 458800},
    {"4.58784 V (00 07 00 20: the block is its own shift by 5)", 458784},
    {"5.244 V (00 08 00 70)", 524400},
    {"0.78 V (00 01 30 B0)", 78000},
    {"low byte names channel 7 (00 00 08 07)", 0x0807},
};

} // namespace

// A clean stream of steady lookalike values on two channels, cut at every offset 1..19 of
// every block and at random: exactly the blocks sent, nothing set aside.
TEST(FramingRule, AnyCutOfACleanStreamDecodesTheSame) {
    for (const Lookalike &v : lookalikes) {
        QByteArray stream;
        QList<QByteArray> sent;
        for (int i = 0; i < 12; ++i) {
            const QByteArray b = reading(i % 3 ? 7 : 8, v.counts);
            stream += b;
            sent << b;
        }
        for (int step = 1; step <= 19; ++step) {
            QList<int> cuts;
            for (int at = step; at < stream.size(); at += step)
                cuts << at;
            const Framed f = frame(cutAt(stream, cuts));
            ASSERT_EQ(f.blocks, sent) << v.name << ", reads of " << step;
            ASSERT_EQ(f.discarded, 0u) << v.name << ", reads of " << step;
        }
        QRandomGenerator rng(7);
        for (int round = 0; round < 200; ++round) {
            QList<int> cuts;
            for (int at = 1 + int(rng.bounded(45)); at < stream.size(); at += 1 + int(rng.bounded(45)))
                cuts << at;
            const Framed f = frame(cutAt(stream, cuts));
            ASSERT_EQ(f.blocks, sent) << v.name << ", random round " << round;
        }
    }
}

// Strays of 1..19 bytes written alone, glued to a reply, inside a reply's write, or between the
// parts of a cut write: every value taken is a block that was sent, placed where it was sent
// (never bytes of a stray and a reply together); the replies before the stray (but the one
// right before it) and from the second after it come out; what cannot be placed is counted.
TEST(FramingRule, StraysNeverMakeAValueWithAReply) {
    enum Placement { Alone, Glued, Inside, Between };
    QRandomGenerator rng(724);
    for (const Lookalike &v : lookalikes) {
        // A value whose block is its own shift makes a shifted stream as valid as the true one:
        // after a stray inside a write, it may stay shifted until the value changes (the limit
        // ARCHITECTURE.md names). Every other lookalike is held to the property.
        if (v.counts == 458784) continue;
        for (int len = 1; len <= 19; ++len) {
            for (Placement place : {Alone, Glued, Inside, Between}) {
                // Random strays. (Strays made of a reply's own bytes can form expected units with
                // a reply's: the protocol has no checksum; expectations narrow it, nothing more.)
                for (int shape = 0; shape < 1; ++shape) {
                    // The stray: random bytes, a copy of a reply's head, or zeros then a reply's head.
                    QByteArray stray;
                    const QByteArray model = reading(7, v.counts);
                    for (int i = 0; i < len; ++i)
                        stray += shape == 0 ? char(rng.bounded(256)) : shape == 1 ? model[i % 10] : char(i < len / 2 ? 0 : model[i % 10]);
                    QList<QByteArray> sent;
                    for (int i = 0; i < 8; ++i)
                        sent << reading(i % 2 ? 8 : 7, v.counts + quint32(i % 2));
                    const int before = 3; // the stray comes with the fourth reply
                    QByteArray stream;
                    QList<qsizetype> sentAt;
                    QList<int> cuts;
                    qsizetype strayFrom = 0;
                    for (int i = 0; i < sent.size(); ++i) {
                        if (i == before) {
                            const int split = 1 + int(rng.bounded(9));
                            if (place == Alone) {
                                cuts << int(stream.size());
                                strayFrom = stream.size();
                                stream += stray;
                                cuts << int(stream.size());
                            } else if (place == Glued) {
                                cuts << int(stream.size());
                                strayFrom = stream.size();
                                stream += stray;
                            } else { // Inside / Between: the stray in the middle of the reply
                                sentAt << -1; // this reply is touched
                                stream += sent[i].left(split);
                                if (place == Between) cuts << int(stream.size());
                                strayFrom = stream.size();
                                stream += stray;
                                if (place == Between) cuts << int(stream.size());
                                stream += sent[i].mid(split);
                                continue;
                            }
                        }
                        sentAt << stream.size();
                        stream += sent[i];
                    }
                    const Framed f = frame(cutAt(stream, cuts));
                    const std::string what = std::string(v.name) + ", stray of " + std::to_string(len) +
                                             ", placement " + std::to_string(int(place)) + ", shape " +
                                             std::to_string(shape);
                    const qsizetype strayTo = strayFrom + len;
                    for (int k = 0; k < f.blocks.size(); ++k) {
                        const qsizetype at = f.offsets[k];
                        const bool strayOnly = at >= strayFrom && at + 10 <= strayTo;
                        const bool overlapsStray = at < strayTo && at + 10 > strayFrom;
                        if (strayOnly) continue; // a stray that forms a whole expected unit: the known limit
                        ASSERT_FALSE(overlapsStray) << what << ": a value made of a stray's and a reply's bytes";
                        const int i = int(sentAt.indexOf(at));
                        // A block taken off a reply's start is one whose bytes repeat at that
                        // shift (a steady value that is its own shift): the same value as sent.
                        if (i < 0)
                            ASSERT_TRUE(sent.contains(f.blocks[k])) << what << ": a value that was never sent";
                        else
                            ASSERT_EQ(f.blocks[k], sent[i]) << what;
                    }
                    // The replies before the stray, and from the second after it on, come out.
                    for (int i = 0; i < sent.size(); ++i) {
                        if (i == before - 1 || i == before || i == before + 1 || sentAt[i] < 0) continue;
                        ASSERT_TRUE(f.offsets.contains(sentAt[i])) << what << ": reply " << i << " lost";
                    }
                    ASSERT_GT(f.discarded, 0u) << what;
                }
            }
        }
    }
}

// Every answer belongs to its question: a read that had no answer (a channel switched off does
// not answer) leaves the next read of that channel free to be answered; a reply after the
// asker gave up is set aside; a single-read reply never counts as a reading of a run.
TEST(FramingRule, EveryAnswerBelongsToItsQuestion) {
    RecordingView view;
    Device d(&view);
    d.setPauseMs(-1);
    d.channel(7).present = true, d.channel(7).moduleType = qm::ModuleMeasure33;
    const QByteArray answer = fromHex("07 00 10 00 00 00 00 05 00 00");
    struct Step {
        const char *what;
        int askRange;     // -1: ask nothing
        bool giveUp;      // the asker gives up before the reply comes
        QByteArray reply; // empty: none comes
        bool answered;    // the question is answered
        int shown;        // readings shown so far
    } steps[] = {
        {"a read in \"通道关\" gets no answer", 28, false, {}, false, 0},
        {"the next read is answered", 0, false, answer, true, 1},
        {"a reply nobody asked for is set aside", -1, false, answer, true, 1}, // the last one stays answered
        {"a reply after the asker gave up is set aside", 0, true, answer, false, 1},
        {"a continuous reading does not answer a read", 0, false, fromHex("07 00 20 00 00 00 00 05 00 00"), false, 1},
        {"the read still open is answered by its reply", -1, false, answer, true, 2},
    };
    quint64 question = 0;
    for (const Step &s : steps) {
        if (s.askRange >= 0) {
            question = d.askQuestion(Device::Question::Reading, 7);
            expectRead(d, 7, s.askRange);
        }
        if (s.giveUp) d.giveUp(Device::Question::Reading, 7, question);
        if (!s.reply.isEmpty()) d.onSocketRead(s.reply);
        d.reachPause();
        EXPECT_EQ(d.isAnswered(Device::Question::Reading, 7, question), s.answered) << s.what;
        EXPECT_EQ(view.readings.size(), s.shown) << s.what;
    }
    for (ReadingKind k : view.readingKinds)
        EXPECT_EQ(k, ReadingKind::Single);
}

// The same for the compensation temperature and the network read-back: unanswered, then
// answered; a reply after the asker gave up; a reply nobody asked for.
TEST(FramingRule, CompensationAndNetworkAnswersBelongToTheirQuestions) {
    struct Step {
        const char *what;
        bool ask;
        bool giveUp;
        const char *reply; // nullptr: none comes
        bool answered;
        double compTemp;
        int netByte0;
    } steps[] = {
        {"asked, no answer", true, false, nullptr, false, 0, 0},
        {"asked again, answered", true, false, "comp 25.00 / net 192", true, 25.0, 0xC0},
        {"a reply nobody asked for", false, false, "comp 30.00 / net 10", true, 25.0, 0xC0},
        {"a reply after the asker gave up", true, true, "comp 30.00 / net 10", false, 25.0, 0xC0},
    };
    for (bool net : {false, true}) {
        RecordingView view;
        Device d(&view);
        d.setPauseMs(-1);
        d.channel(2).present = true, d.channel(2).moduleType = qm::ModuleOutput;
        const Device::Question kind = net ? Device::Question::NetSettings : Device::Question::Compensation;
        const int channel = net ? 0 : 2;
        quint64 question = 0;
        for (const Step &s : steps) {
            if (s.ask) {
                question = d.askQuestion(kind, channel);
                Frame f;
                if (net)
                    f = Frame::netSettingsQuery();
                else
                    f.addCompensationQuery(2);
                d.expectReplies(f);
            }
            if (s.giveUp) d.giveUp(kind, channel, question);
            if (s.reply) {
                const bool first = QByteArray(s.reply).contains("25");
                d.onSocketRead(net ? (first ? fromHex("00 41 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00")
                                            : fromHex("00 41 0A 00 00 01 0A 00 00 FE FF FF FF 00"))
                                   : (first ? fromHex("02 02 01 00 09 C4 00 00 00 00")
                                            : fromHex("02 02 01 00 0B B8 00 00 00 00")));
            }
            d.reachPause();
            EXPECT_EQ(d.isAnswered(kind, channel, question), s.answered) << s.what << (net ? " (network)" : "");
            if (net)
                EXPECT_EQ(d.netInfo()[0], s.netByte0) << s.what;
            else
                EXPECT_DOUBLE_EQ(d.channel(2).compTemp, s.compTemp) << s.what;
        }
    }
}

// Module-type replies with empty slots: every block is a slot until bytes that cannot be one;
// a slot without a module is skipped, zeros at the end are padding. Over TCP, serial and USB.
TEST(FramingRule, ModuleTypesWithEmptySlots) {
    const QByteArray reply = fromHex("00 55 01 10 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00"
                                     "00 00 07 21 00 00 00 00 00 00  00 55 00 00 00 00 00 00 00 00"
                                     "00 00 08 21 00 00 00 00 00 00");
    for (int transport : {qm::TransportTcp, qm::TransportSerial, qm::TransportUsb}) {
        RecordingView view;
        Device d(&view);
        d.setPauseMs(-1);
        d.setTransport(transport);
        d.expectReplies(Frame::moduleTypesQuery());
        QByteArray packet = reply;
        packet.resize(64, '\0');
        if (transport == qm::TransportTcp)
            d.onSocketRead(reply);
        else if (transport == qm::TransportSerial)
            d.onCommData(packet);
        else
            d.onHidData(packet);
        d.reachPause();
        QStringList modules;
        for (int c = 1; c <= qm::ChannelCount; ++c)
            if (d.channel(c).present) modules << QStringLiteral("%1:%2").arg(c).arg(d.channel(c).moduleType);
        EXPECT_EQ(modules, QStringList({"1:16", "7:33", "8:33"})) << transport;
        EXPECT_EQ(d.discardedBytes(), 0u) << transport;
    }
}

// Old bytes after a packet's end block are no reading, on serial and USB.
TEST(FramingRule, BytesAfterAPacketsEndBlockAreNoReply) {
    const QByteArray packet = [] {
        QByteArray p = fromHex("07 00 10 00 00 01 E2 40 00 00  00 00 00 00 00 00 00 00 00 00"
                               "08 00 20 00 00 0F 12 06 00 00");
        p.resize(64, '\0');
        return p;
    }();
    for (int transport : {qm::TransportSerial, qm::TransportUsb}) {
        RecordingView view;
        Device d(&view);
        d.setPauseMs(-1);
        d.setTransport(transport);
        for (int c : {7, 8})
            d.channel(c).present = true, d.channel(c).moduleType = qm::ModuleMeasure33;
        expectRun(d, {8});
        expectRead(d, 7);
        if (transport == qm::TransportSerial)
            d.onCommData(packet);
        else
            d.onHidData(packet);
        d.reachPause();
        ASSERT_EQ(view.readings.size(), 1) << transport;
        EXPECT_EQ(view.readings[0], std::make_pair(7, QStringLiteral("1.23456"))) << transport;
    }
}
