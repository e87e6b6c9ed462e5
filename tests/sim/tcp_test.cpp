// The simulator over a real TCP connection on 127.0.0.1: a raw client sends the tool's frames
// and checks the bytes that come back and the state the instrument keeps.

#include "raw_client.h"
#include "sim/SimHost.h"

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace qmsim;

namespace {

Config exactConfig() {
    Config c = Config::defaults();
    c.noise = 0; // readings equal to the wired output, to the last digit
    return c;
}

class QmsimTcp : public ::testing::Test {
protected:
    void start(const Config &config = exactConfig()) {
        host = std::make_unique<SimHost>(config);
        ASSERT_TRUE(host->startTcp(QHostAddress::LocalHost, 0)) << host->errorString().toStdString();
        ASSERT_NE(host->tcpPort(), 0);
        ASSERT_TRUE(client.connectTo(host->tcpPort()));
    }
    // Returns once the instrument has handled everything sent before: it answers in order.
    void sync() {
        client.send(hex("0041000000000000000000000000"));
        ASSERT_EQ(client.take(14).left(2), hex("0041"));
    }
    std::unique_ptr<SimHost> host;
    RawClient client;
};

bool waitFor(const std::function<bool()> &condition, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(2);
    }
    return true;
}

QByteArray typeBlock(int channel, int type) {
    QByteArray b = hex("00550000000000000000");
    b[2] = char(channel);
    b[3] = char(type);
    return b;
}

} // namespace

TEST_F(QmsimTcp, HandshakeAnswersNumberThenTypesOnItsOwnThenNames) {
    start();
    client.send(hex("00300000000000000000"));
    EXPECT_EQ(client.take(10).toHex(), hex("00303732343030303031").toHex()); // "72400001"
    // The module types follow as a write of their own, one block per fitted channel.
    EXPECT_EQ(client.socket.bytesAvailable(), 0);
    const QByteArray types = client.take(140);
    ASSERT_EQ(types.size(), 140);
    const int expected[] = {16, 16, 16, 16, 48, 64, 33, 33, 33, 33, 32, 32, 16, 16};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(types.mid(i * 10, 10).toHex(), typeBlock(i + 1, expected[i]).toHex());

    // Names in the tool's three groups; channels 15 and 16 are empty and named by nobody.
    client.send(hex("0D300000000000000000") + hex("0E300000000000000000") + hex("0F300000000000000000"));
    const QByteArray names = client.take(20);
    EXPECT_EQ(names.mid(0, 2), hex("0D30"));
    EXPECT_EQ(names.mid(2, 8), Config::encodeName(QStringLiteral("输出卡13")));
    EXPECT_EQ(names.mid(10, 2), hex("0E30"));
    EXPECT_TRUE(client.collect(150).isEmpty());
}

TEST_F(QmsimTcp, OutputsAreKeptAndReadBackThroughTheWiring) {
    start();
    struct Case {
        const char *output; // frame to an output channel (1-4 are wired to 7-10)
        int channel;
        int range; // what the instrument keeps
        double value;
        const char *readCmd; // single read of the wired measuring channel
        const char *reading; // the reply
    };
    const Case cases[] = {
        // 2.5 V on "10V" read on "±10V": 250000 × 0.00001
        {"0100020400 03D090 0000", 1, 4, 2.5, "07001000000000000000", "0700100000 03D090 0000"},
        // "-10V" given the magnitude 1: -1 V, read as the odd code 1
        {"0100020500 0186A0 0000", 1, 5, -1, "07001000000000000000", "0700100100 0186A0 0000"},
        // 50 mV on "100mV" read on "±100mV": 500000 × 0.0001 mV
        {"020002000007A1200000", 2, 0, 50, "08001006000000000000", "080010060007A1200000"},
        // 12 mA read on "±25mA 无源"
        {"0200020700 01D4C0 0000", 2, 7, 12, "08001002000000000000", "0800100200 01D4C0 0000"},
        // 100 Ω on "400Ω" read on "500Ω4线"
        {"030002 0A 000186A0 0000", 3, 10, 100, "0900100B000000000000", "0900100B000186A00000"},
        // RTD-Pt100 at -10 °C read on "RTD-Pt100 3线"
        {"04030100800003E80000", 4, 200, -10, "0A0010C8000000000000", "0A0010C8800003E80000"},
        // thermocouple output with compensation: nothing wired reads it as Pt100
        {"0403002380 0009F6 0000", 4, 103, -25.5, "", ""},
    };
    for (const Case &c : cases) {
        client.send(hex(c.output));
        if (*c.readCmd) {
            client.send(hex(c.readCmd));
            EXPECT_EQ(client.take(10).toHex(), hex(c.reading).toHex()) << c.output;
        } else {
            sync();
        }
        EXPECT_EQ(host->rangeCode(c.channel), c.range) << c.output;
        EXPECT_DOUBLE_EQ(host->outputValue(c.channel), c.value) << c.output;
    }
    EXPECT_TRUE(host->channel(4).compensation);

    // Switch pattern 1000000000000001 on the switch output, read on the wired switch input.
    client.send(hex("05000001018000000000"));
    client.send(hex("06001001FFFF00000000"));
    EXPECT_EQ(client.take(10).toHex(), hex("06001001800100000000").toHex());

    // Pulse parameters travel after the frequency block in the same frame.
    client.send(hex("0100020C02FAF0800000") + hex("0100020D0007A1200000") + hex("0100020E000003E80000"));
    sync();
    const ChannelState ch1 = host->channel(1);
    EXPECT_EQ(ch1.range, 12);
    EXPECT_DOUBLE_EQ(ch1.value, 50000);
    EXPECT_DOUBLE_EQ(ch1.pulseVolt, 5);
    EXPECT_EQ(ch1.pulseCount, 1000);
}

TEST_F(QmsimTcp, CompensationAndNetworkSettings) {
    start();
    client.send(hex("0D020100000000000000"));
    const QByteArray comp = client.take(10);
    ASSERT_EQ(comp.left(4), hex("0D020100"));
    const double celsius = (quint8(comp[4]) << 8 | quint8(comp[5])) * 0.01;
    EXPECT_NEAR(celsius, 23.0, 1.0);
    client.send(hex("07020100000000000000")); // a measuring module has no compensation
    EXPECT_TRUE(client.collect(150).isEmpty());

    client.send(hex("0041000000000000000000000000"));
    EXPECT_EQ(client.take(14).toHex(), hex("0041C0A801E1C0A80101FFFFFF00").toHex());
    client.send(hex("0001C0A8000AC0A80001FFFF0000"));
    client.send(hex("0041000000000000000000000000"));
    EXPECT_EQ(client.take(14).toHex(), hex("0041C0A8000AC0A80001FFFF0000").toHex());
    EXPECT_EQ(host->netSettings().mask, (std::array<quint8, 4>{255, 255, 0, 0}));
}

TEST_F(QmsimTcp, FramesSplitOrMergedInTheStreamAreCutIntoBlocks) {
    start();
    // A network read-back, a machine-number query and a name query, delivered in pieces that
    // cut through the blocks.
    const QByteArray stream =
        hex("0041000000000000000000000000") + hex("00300000000000000000") + hex("01300000000000000000");
    for (qsizetype at = 0; at < stream.size(); at += 7) {
        client.send(stream.mid(at, 7));
        QThread::msleep(5);
    }
    const QByteArray replies = client.take(14 + 10 + 10 + 140);
    EXPECT_EQ(replies.left(14), hex("0041C0A801E1C0A80101FFFFFF00"));
    EXPECT_TRUE(replies.contains(hex("00303732343030303031")));
    EXPECT_TRUE(replies.contains(hex("0130") + Config::encodeName(QStringLiteral("输出卡01"))));
    EXPECT_TRUE(replies.contains(typeBlock(14, 16)));
}

TEST_F(QmsimTcp, ContinuousReadingRunsAtTheRateUntilABlockWithoutReadBit) {
    start();
    client.send(hex("07500112000000000000")); // rate code 18: 2000 per second
    client.send(hex("08500105000000000000")); // rate code 5: 80 per second
    EXPECT_TRUE(waitFor([&] { return host->sampleRate(7) == 2000 && host->sampleRate(8) == 80; }));
    client.send(hex("07002000000000000000") + hex("08002006000000000000") + hex("06002001FFFF00000000"));
    EXPECT_TRUE(waitFor([&] { return host->continuous(7) && host->continuous(8) && host->continuous(6); }));
    QByteArray received = client.collect(400);
    client.send(hex("07000000000000000000") + hex("08000006000000000000") + hex("06000001FFFF00000000"));
    EXPECT_TRUE(
        waitFor([&] { return !host->continuous(7) && !host->continuous(8) && !host->continuous(6); }));
    received += client.collect(200);
    EXPECT_TRUE(client.collect(100).isEmpty()) << "readings after the stop";

    // Every reading sent arrived, as whole blocks, and the rates are in proportion.
    ASSERT_EQ(received.size() % 10, 0);
    std::map<int, quint64> perChannel;
    for (qsizetype i = 0; i < received.size(); i += 10) {
        EXPECT_EQ(quint8(received[i + 1]), 0);
        EXPECT_EQ(quint8(received[i + 2]), 0x20);
        ++perChannel[received[i]];
    }
    for (int ch : {6, 7, 8})
        EXPECT_EQ(perChannel[ch], host->readingsSent(ch)) << ch;
    EXPECT_GT(perChannel[7], 10 * perChannel[8]);
    EXPECT_GT(perChannel[8], 5u);
}

TEST_F(QmsimTcp, ANewClientReplacesTheOldOne) {
    start();
    client.send(hex("07002000000000000000"));
    EXPECT_FALSE(client.take(10).isEmpty());
    RawClient second;
    ASSERT_TRUE(second.connectTo(host->tcpPort()));
    client.collect(300); // the old connection ends
    EXPECT_NE(client.socket.state(), QAbstractSocket::ConnectedState);
    // Its continuous reading ends with it (the host notices on its own thread).
    EXPECT_TRUE(waitFor([&] { return !host->continuous(7); }));
    second.send(hex("00300000000000000000"));
    EXPECT_EQ(second.take(10).left(2), hex("0030"));
}

TEST(QmsimFaults, EachFaultShowsOnTheWire) {
    const QByteArray query = hex("0041000000000000000000000000");
    const QByteArray answer = hex("0041C0A801E1C0A80101FFFFFF00");
    struct Case {
        const char *name;
        void (*set)(Faults &);
        void (*check)(RawClient &, const QByteArray &query, const QByteArray &answer);
        const char *stray = nullptr; // the stray bytes of one write, in hex, as they arrive
    };
    const Case cases[] = {
        {"silent", [](Faults &f) { f.silent = true; },
         [](RawClient &c, const QByteArray &q, const QByteArray &) {
             c.send(q);
             EXPECT_TRUE(c.collect(300).isEmpty());
         }},
        {"close after 2 frames", [](Faults &f) { f.closeAfter = 2; },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_EQ(c.take(14), a);
             c.send(q);
             EXPECT_EQ(c.collect(500), a);
             EXPECT_NE(c.socket.state(), QAbstractSocket::ConnectedState);
         }},
        {"garbage", [](Faults &f) { f.garbage = true; },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             const QByteArray got = c.take(14);
             EXPECT_EQ(got.size(), 14);
             EXPECT_NE(got, a);
         }},
        {"truncate 5", [](Faults &f) { f.truncate = 5; },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_EQ(c.collect(300), a.left(9));
         }},
        {"split",
         [](Faults &f) {
             f.split = true;
             f.splitGapMs = 20;
         },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_EQ(c.collect(400), a);
             EXPECT_GE(c.reads.size(), 2);
         }},
        {"delay 300 ms", [](Faults &f) { f.delayMs = 300; },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_TRUE(c.collect(150).isEmpty());
             EXPECT_EQ(c.take(14), a);
         }},
        {"cut into pieces of 5",
         [](Faults &f) {
             f.cutWrites = 5;
             f.splitGapMs = 20;
         },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_EQ(c.collect(400), a);
             EXPECT_GE(c.reads.size(), 2);
             for (const QByteArray &r : c.reads) // a read ends where a piece does
                 EXPECT_TRUE(r.size() % 5 == 0 || r.endsWith(a.right(4))) << r.toHex().constData();
         }},
        {"cut into random pieces",
         [](Faults &f) {
             f.cutWrites = Faults::CutRandom;
             f.splitGapMs = 20;
         },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q + q + q);
             EXPECT_EQ(c.collect(600), a + a + a);
             EXPECT_GE(c.reads.size(), 2);
         }},
        {"5 stray bytes alone",
         [](Faults &f) {
             f.stray.every = 1;
             f.splitGapMs = 20;
         },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_EQ(c.collect(400), hex("0700000000") + a);
         },
         "0700000000"},
        {"3 stray bytes glued in front",
         [](Faults &f) {
             f.stray = {1, 3, hex("AB"), Faults::Stray::Place::Glued};
         },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_EQ(c.collect(300), hex("ABABAB") + a);
         },
         "ABABAB"},
        {"7 stray bytes inside",
         [](Faults &f) {
             f.stray = {1, 7, hex("EE"), Faults::Stray::Place::Inside};
         },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             const QByteArray got = c.collect(300);
             const qsizetype at = got.indexOf(QByteArray(7, '\xEE'));
             EXPECT_TRUE(at >= 1 && at <= a.size() - 1) << got.toHex().constData();
             EXPECT_EQ(got.left(at) + got.mid(at + 7), a);
         },
         "EEEEEEEEEEEEEE"},
        {"stray bytes between the halves, only with continuous readings",
         [](Faults &f) {
             f.stray = {1, 4, hex("EE"), Faults::Stray::Place::Between, true};
         },
         [](RawClient &c, const QByteArray &q, const QByteArray &a) {
             c.send(q);
             EXPECT_EQ(c.take(14), a); // no stray bytes with other replies
             c.send(hex("07002000000000000000"));
             const QByteArray got = c.take(14);
             const qsizetype at = got.indexOf(hex("EEEEEEEE"));
             EXPECT_TRUE(at >= 1 && at <= 9) << got.toHex().constData();
             const QByteArray reading = got.left(at) + got.mid(at + 4);
             EXPECT_EQ(reading.left(4), hex("07002000"));
             c.send(hex("07000000000000000000")); // stop
         },
         "EEEEEEEE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config config = Config::defaults();
        c.set(config.faults);
        SimHost host(config);
        ASSERT_TRUE(host.startTcp());
        RawClient client;
        ASSERT_TRUE(client.connectTo(host.tcpPort()));
        c.check(client, query, answer);
        // The instrument counts every stray byte it wrote, and only those.
        if (c.stray) client.collect(200);
        const QByteArray stray = c.stray ? hex(c.stray) : QByteArray();
        const qint64 seen = stray.isEmpty() ? 0 : client.reads.join().count(stray) * stray.size();
        EXPECT_EQ(seen > 0, c.stray != nullptr);
        EXPECT_TRUE(waitFor([&] { return host.strayBytes() == quint64(seen); }))
            << host.strayBytes() << " stray bytes counted, " << seen << " seen";
        EXPECT_EQ(host.stats().value("stray_bytes").toInteger(), seen);
    }
}
