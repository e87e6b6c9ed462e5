// The TCP receive path against the simulated instrument over loopback, with the faults of a
// hostile peer: a reply cut inside a block whose rest comes long after (far beyond any short
// hold), and junk blocks travelling in the same write as good readings. qm724ctl is run as a
// user runs it; readings count up per channel, so every printed reading can be checked.

#include "sim/SimHost.h"
#include "support/CtlProcess.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

qmsim::Config withFaults(int splitAt, int gapMs, int junkEvery) {
    qmsim::Config c = qmsim::Config::defaults();
    c.countingReadings = true;
    c.faults.splitAt = splitAt;
    c.faults.splitGapMs = gapMs;
    c.faults.junkEvery = junkEvery;
    return c;
}

QStringList run(const qmsim::SimHost &sim, QStringList args, CtlProcessRun *result) {
    args.prepend(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
    args.prepend(QStringLiteral("--tcp"));
    *result = runCtlProcess(args, 60000);
    return QString::fromUtf8(result->out).split('\n', Qt::SkipEmptyParts);
}

// Printed readings of channel 7 must count 1, 2, 3, ... (steps of 0.00001 on ±10V): nothing
// of another channel, nothing lost, repeated or out of order.
void expectCountingReadings(const QStringList &lines, int atLeast) {
    qint64 expected = 1;
    for (const QString &line : lines) {
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        ASSERT_EQ(parts[0], "7") << line.toStdString();
        ASSERT_EQ(qRound64(parts[1].toDouble() * 1e5), expected) << line.toStdString();
        ++expected;
    }
    EXPECT_GE(expected - 1, atLeast);
}

// The machine number reply cut after its 3rd or 7th byte ("7" / "72400" if the part were taken
// as it is), the rest 100 ms later with the module types right behind it.
TEST(TcpFraming, HandshakeRepliesCutInsideABlock) {
    for (int cut : {3, 7}) {
        qmsim::SimHost sim(withFaults(cut, 100, 0));
        ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
        CtlProcessRun r;
        const QStringList lines = run(sim, {QStringLiteral("info")}, &r);
        ASSERT_EQ(r.exit, 0) << cut << " " << r.err.toStdString();
        EXPECT_EQ(lines.value(0), "machine 72400001") << cut;
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^CH\\d+ "))).size(), 14) << cut;
        EXPECT_EQ(lines.filter(QStringLiteral("CH7 ")).size(), 1) << cut;
    }
}

// Continuous reading whose every write is cut inside its first block, the rest 60 ms later.
TEST(TcpFraming, ReadingsCutInsideABlockStayAligned) {
    qmsim::SimHost sim(withFaults(4, 60, 0));
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    CtlProcessRun r;
    const QStringList lines = run(sim,
                                  {QStringLiteral("stream"), QStringLiteral("7"), QStringLiteral("±10V"),
                                   QStringLiteral("--seconds"), QStringLiteral("2.5")},
                                  &r);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    expectCountingReadings(lines, 3);
}

// A junk block (channel byte 0xEE) in front of every write: the readings beside it all come out.
TEST(TcpFraming, JunkBlockDropsNoNeighbour) {
    qmsim::SimHost sim(withFaults(0, 5, 1));
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    CtlProcessRun r;
    const QStringList lines = run(sim,
                                  {QStringLiteral("stream"), QStringLiteral("7"), QStringLiteral("±10V"),
                                   QStringLiteral("--seconds"), QStringLiteral("1.5")},
                                  &r);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    expectCountingReadings(lines, 3);
    // The tool saw the instrument's modules although every reply came with junk in front.
    CtlProcessRun info;
    const QStringList infoLines = run(sim, {QStringLiteral("--trace"), QStringLiteral("info")}, &info);
    ASSERT_EQ(info.exit, 0) << info.err.toStdString();
    EXPECT_EQ(infoLines.value(0), "machine 72400001");
    EXPECT_EQ(infoLines.filter(QRegularExpression(QStringLiteral("^CH\\d+ "))).size(), 14);
    EXPECT_TRUE((QString::fromUtf8(info.out) + info.err).contains(QStringLiteral("EE 00 00 00 00 00 00 00 09 00")));
}

} // namespace
