// Faults of the instrument, the link and the command line, one row each: qm724ctl started as a
// process against the simulated instrument over loopback TCP or a pseudo-terminal, with the
// simulator's fault options. Every row asserts an honest exit code and message, a bounded run
// time, and (for streams) that every reading printed was logged exactly once.
#include "sim/SimHost.h"
#include "support/CtlProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

enum class Over { Tcp, Pty, None };

struct Row {
    const char *name;
    Over over;
    std::function<void(qmsim::Config &)> fault;
    QStringList args; // after the connection
    int exit;
    const char *message; // in standard error ("" when none is asked for)
    int maxMs;           // the run ends within this
};

void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

// CPU seconds of the children this process reaped so far.
double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int logLines(const QString &dir, int channel) {
    int lines = 0;
    for (const QString &name :
         QDir(dir).entryList({QStringLiteral("ch%1_*.txt").arg(channel)}, QDir::Files)) {
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::ReadOnly)) lines += int(f.readAll().count("\r\n"));
    }
    return lines;
}

int printedLines(const QByteArray &out, int channel) {
    int n = 0;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(QByteArray::number(channel) + ' ')) ++n;
    return n;
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, EndsHonestly) {
    const Row &row = GetParam();
    qmsim::Config config = qmsim::Config::defaults();
    config.noise = 0;
    if (row.fault) row.fault(config);
    qmsim::SimHost sim(config);
    QStringList args;
    if (row.over == Over::Tcp) {
        ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
        args << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
    } else if (row.over == Over::Pty) {
        ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
        args << "--serial" << sim.ptyPath();
    }
    QTemporaryDir logs;
    for (const QString &a : row.args)
        args << (a == QLatin1String("LOGS") ? logs.path() : a);

    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer t;
    t.start();
    const CtlProcessRun r = runCtlProcess(args, row.maxMs + 5000);
    const qint64 ms = t.elapsed();
    const double cpu = childrenCpuSeconds() - cpuBefore;

    EXPECT_EQ(r.exit, row.exit) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(row.message))) << r.err.toStdString();
    EXPECT_LT(ms, row.maxMs) << "the run took too long";
    // No busy loop: a run spends far less processor time than it takes.
    EXPECT_LT(cpu, 0.25 * double(ms) / 1000.0 + 0.3) << "cpu " << cpu << " s in " << ms << " ms";
    if (QByteArray(row.name).contains("FullFlow")) {
        EXPECT_GT(printedLines(r.out, 7), 3) << "readings came before the loss";
    }
    if (QByteArray(row.name).startsWith("Stray")) {
        // The simulator counts: the k-th reading of a channel carries k steps of 0.00001. Every
        // printed reading is the right one, none missing or repeated, whatever came in between.
        for (int ch : {7, 8}) {
            qint64 expected = 1;
            for (const QByteArray &line : r.out.split('\n')) {
                if (!line.startsWith(QByteArray::number(ch) + ' ')) continue;
                EXPECT_EQ(qRound64(line.mid(line.indexOf(' ') + 1).toDouble() * 1e5), expected)
                    << "channel " << ch << ": " << line.constData();
                ++expected;
            }
            EXPECT_GT(expected, 3) << "channel " << ch;
        }
    }
    if (args.contains("--log") && row.exit != 2) {
        for (int ch : {7, 8})
            EXPECT_EQ(logLines(logs.path(), ch), printedLines(r.out, ch)) << "channel " << ch;
    }
    if (row.exit == 2) {
        EXPECT_EQ(sim.framesReceived(), 0u) << "a usage error sends nothing";
    }
}

const QStringList streamArgs{"stream", "7", "±10V", "8", "±10V", "--seconds", "6", "--log", "LOGS"};

INSTANTIATE_TEST_SUITE_P(
    Cli, FaultMatrix,
    ::testing::Values(
        // The instrument says nothing: the first step is named.
        Row{"SilentTcp",
            Over::Tcp,
            [](qmsim::Config &c) { c.faults.silent = true; },
            {"info"},
            1,
            "no answer to the machine-number query",
            8000},
        Row{"SilentSerial",
            Over::Pty,
            [](qmsim::Config &c) { c.faults.silent = true; },
            {"info"},
            1,
            "no answer to the machine-number query",
            8000},
        // Replies of random bytes are no machine number.
        Row{"GarbageTcp",
            Over::Tcp,
            [](qmsim::Config &c) { c.faults.garbage = true; },
            {"info"},
            1,
            "no answer to the machine-number query",
            8000},
        // The link goes at each step of the handshake.
        Row{"TcpClosesAfterTheNumber",
            Over::Tcp,
            [](qmsim::Config &c) { c.faults.closeAfter = 1; },
            {"info"},
            1,
            "link lost (127.0.0.1:",
            8000},
        Row{"SerialGoesAfterTheNumber",
            Over::Pty,
            [](qmsim::Config &c) { c.faults.closeAfter = 1; },
            {"info"},
            1,
            "after the machine number: no answer to the module-type query",
            8000},
        Row{"SerialGoesAfterTheTypes",
            Over::Pty,
            [](qmsim::Config &c) { c.faults.closeAfter = 2; },
            {"info"},
            1,
            "after the machine number: no answer to the module-name query of channels 1-6",
            8000},
        Row{"SerialGoesInTheNames",
            Over::Pty,
            [](qmsim::Config &c) { c.faults.closeAfter = 4; },
            {"info"},
            1,
            "no answer to the module-name query of channels 13-16",
            8000},
        Row{"TcpClosesInTheNames",
            Over::Tcp,
            [](qmsim::Config &c) { c.faults.closeAfter = 2; },
            {"info"},
            1,
            "no answer to the module-name query of channels 7-12",
            8000},
        // Late replies and replies in pieces still make a whole instrument.
        Row{"LateReplies",
            Over::Tcp,
            [](qmsim::Config &c) { c.faults.delayMs = 300; },
            {"info"},
            0,
            "",
            10000},
        Row{"RepliesInPieces",
            Over::Tcp,
            [](qmsim::Config &c) {
                c.faults.split = true;
                c.faults.splitGapMs = 2;
            },
            {"info"},
            0,
            "",
            10000},
        // The link goes during continuous reading: noticed at once, every reading that came logged.
        Row{"SerialPortVanishesWhileStreaming", Over::Pty, [](qmsim::Config &c) { c.faults.closeAfter = 6; },
            streamArgs, 1, "link lost", 8000},
        // The instrument writes 5 stray bytes on their own before every third reply (from the
        // handshake on): they cost only themselves, every reading is logged and right.
        Row{"StrayWritesWhileStreaming", Over::Tcp,
            [](qmsim::Config &c) {
                c.countingReadings = true;
                c.faults.stray.every = 3;
                c.faults.splitGapMs = 20;
            },
            streamArgs, 0, "could not be placed", 14000},
        Row{"TcpPeerClosesWhileStreaming", Over::Tcp, [](qmsim::Config &c) { c.faults.closeAfter = 5; },
            streamArgs, 1, "link lost", 9000},
        // The same in full flow: the link goes 1.5 s into the stream (the handshake takes
        // about 4.4 s over TCP and 3.5 s over serial).
        Row{"TcpPeerClosesInFullFlow", Over::Tcp, [](qmsim::Config &c) { c.faults.closeAfterMs = 5900; },
            streamArgs, 1, "link lost", 9000},
        Row{"SerialPortVanishesInFullFlow", Over::Pty, [](qmsim::Config &c) { c.faults.closeAfterMs = 5000; },
            streamArgs, 1, "link lost", 9000},
        // A flood of readings: all printed and logged once.
        Row{"Flood",
            Over::Tcp,
            [](qmsim::Config &c) {
                c.streamRate = 5000;
                c.countingReadings = true;
            },
            {"stream", "7", "±10V", "8", "±10V", "--seconds", "2", "--log", "LOGS"},
            0,
            "",
            12000},
        // Usage errors: nothing is sent, not even the handshake.
        Row{"LogFolderThatTakesNoFiles",
            Over::Tcp,
            {},
            {"stream", "7", "±10V", "--seconds", "1", "--log", "/proc"},
            2,
            "--log: cannot write in \"/proc\"",
            3000},
        Row{"PortOutOfRange",
            Over::None,
            {},
            {"--tcp", "127.0.0.1:65536", "info"},
            2,
            "--tcp: \"127.0.0.1:65536\"",
            3000},
        Row{"PortMissing", Over::None, {}, {"--tcp", "127.0.0.1:", "info"}, 2, "is not an address", 3000},
        Row{"PortNotANumber",
            Over::None,
            {},
            {"--tcp", "127.0.0.1:80a", "info"},
            2,
            "is not an address",
            3000},
        Row{"HostWithASpace", Over::None, {}, {"--tcp", "my host", "info"}, 2, "is not an address", 3000},
        Row{"HostFiveNumbers", Over::None, {}, {"--tcp", "1.2.3.4.5", "info"}, 2, "is not an address", 3000},
        Row{"HostJunk", Over::None, {}, {"--tcp", "a:b:c", "info"}, 2, "is not an address", 3000},
        Row{"EmptySerial", Over::None, {}, {"--serial", "", "info"}, 2, "--serial needs the name", 3000}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// Readings while the instrument's writes are cut anywhere (TCP segments, serial-to-Ethernet
// bridges) or stray bytes of any length come among them: "stream 7 ±10V --log" run as a
// process. Any cut of the same bytes decodes the same, and stray bytes are set aside and
// counted, never decoded: every value printed and logged is one the instrument sent, and no
// other channel shows up. The readings either count (the k-th carries k steps of 0.00001, so
// a wrong, repeated or reordered one shows) or hold one value whose bytes look like the start
// of other blocks (4.588 V is 00 07 00 30 on ±10 V, 5.244 V 00 08 00 70, 0.78 V 00 01 30 B0).
struct StreamRow {
    const char *name;
    Over over;
    // The faults, and the pace of the readings when not StreamRate a second in writes of their own.
    std::function<void(qmsim::Config &)> setup;
    // The value output on channel 1 ("10V") and read back on channel 7 through the wiring, as
    // printed; nullptr: counting readings.
    const char *steady;
    // Counting readings: none may go missing (1, 2, 3, ...). Stray bytes inside a reply's
    // bytes break that reply; then values need only increase.
    bool lossless;
};

void PrintTo(const StreamRow &row, std::ostream *os) {
    *os << row.name;
}

constexpr int StreamRate = 20; // readings a second on channel 7
constexpr int StreamSeconds = 4;

// The values of a channel's log files, in the order of the files' names and their lines.
QStringList loggedValues(const QString &dir, int channel) {
    QStringList values;
    for (const QString &name :
         QDir(dir).entryList({QStringLiteral("ch%1_*.txt").arg(channel)}, QDir::Files, QDir::Name)) {
        QFile f(QDir(dir).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                values << QString::fromLatin1(line.trimmed().split('\t').last().trimmed());
    }
    return values;
}

// The largest count of bytes the tool said it discarded (0 when it said none).
qint64 discardedBytes(const QString &err) {
    static const QRegularExpression said(
        QStringLiteral("(\\d+) bytes from the instrument could not be placed"));
    qint64 most = 0;
    for (auto it = said.globalMatch(err); it.hasNext();)
        most = std::max(most, it.next().captured(1).toLongLong());
    return most;
}

class StreamFaults : public ::testing::TestWithParam<StreamRow> {};

TEST_P(StreamFaults, EveryValuePrintedAndLoggedWasSent) {
    const StreamRow &row = GetParam();
    qmsim::Config config = qmsim::Config::defaults();
    config.noise = 0;
    config.streamRate = StreamRate;
    config.countingReadings = row.steady == nullptr;
    row.setup(config);
    const qmsim::Faults::Stray &stray = config.faults.stray;
    qmsim::SimHost sim(config);
    QStringList args;
    if (row.over == Over::Tcp) {
        ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
        args << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
    } else {
        ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
        args << "--serial" << sim.ptyPath();
    }
    QTemporaryDir logs, work;
    const QStringList stream{"stream", "7",        "±10V", "--seconds", QString::number(StreamSeconds),
                             "--log",  logs.path()};
    if (row.steady) {
        // One connection: the output first, then the stream.
        QFile batch(work.filePath(QStringLiteral("commands.txt")));
        ASSERT_TRUE(batch.open(QIODevice::WriteOnly));
        batch.write("output 1 10V " + QByteArray(row.steady) + '\n' + stream.join(' ').toUtf8() + '\n');
        batch.close();
        args << "batch" << batch.fileName();
    } else {
        args << stream;
    }

    QElapsedTimer t;
    t.start();
    const CtlProcessRun r = runCtlProcess(args, 40000);
    EXPECT_LT(t.elapsed(), 30000) << "the run took too long";
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();

    // Only channel 7 prints, only what was sent.
    QStringList printed, strange;
    for (const QByteArray &line : r.out.split('\n')) {
        if (line.isEmpty() || (row.steady && line == "CH1 10V " + QByteArray(row.steady))) continue;
        if (line.startsWith("7 "))
            printed << QString::fromLatin1(line.mid(2));
        else
            strange << QString::fromUtf8(line);
    }
    EXPECT_TRUE(strange.isEmpty()) << strange.size() << " lines of other channels or unexpected, the first: "
                                   << strange.mid(0, 5).join(" | ").toStdString();
    EXPECT_GT(printed.size(), config.streamRate) << "readings came for a second at least";
    QStringList wrong;
    if (row.steady) {
        for (const QString &v : printed)
            if (v != QLatin1String(row.steady)) wrong << v;
    } else {
        const qint64 sent = qint64(sim.readingsSent(7));
        qint64 before = 0;
        for (const QString &v : printed) {
            const qint64 k = qRound64(v.toDouble() * 1e5);
            if (k <= before || k > sent || (row.lossless && k != before + 1))
                wrong << QStringLiteral("%1 after %2").arg(v).arg(double(before) * 1e-5);
            before = k;
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " of " << printed.size()
                                 << " values never sent or out of order, the first: "
                                 << wrong.mid(0, 5).join(" | ").toStdString();

    // The logs hold what was printed, line for line, and nothing of other channels.
    const QStringList logged = loggedValues(logs.path(), 7);
    EXPECT_EQ(logged.size(), printed.size());
    for (qsizetype i = 0; i < std::min(logged.size(), printed.size()); ++i)
        if (logged[i] != printed[i]) {
            ADD_FAILURE() << "line " << i + 1 << ": logged " << logged[i].toStdString() << ", printed "
                          << printed[i].toStdString();
            break;
        }
    EXPECT_EQ(QDir(logs.path()).entryList({QStringLiteral("ch*")}, QDir::Files),
              QDir(logs.path()).entryList({QStringLiteral("ch7_*")}, QDir::Files));

    // Stray bytes are reported as discarded: all of them, but for those of the last two
    // seconds, whose report may come after the run's end or never leave the line. Nothing
    // of a stream that was only cut is discarded.
    const qint64 discarded = discardedBytes(r.err);
    if (stray.every > 0) {
        const qint64 written = qint64(sim.strayBytes());
        const qint64 lastSeconds = qint64(stray.length) * (qint64(2 * config.streamRate) / stray.every + 1);
        EXPECT_GT(written, 0);
        EXPECT_GE(discarded, 1) << r.err.toStdString();
        EXPECT_GE(discarded, written - lastSeconds) << written << " stray bytes written";
    } else {
        EXPECT_EQ(discarded, 0) << r.err.toStdString();
    }
}

using Place = qmsim::Faults::Stray::Place;

// Writes cut into pieces of `bytes` (or random), `gapMs` apart; `rate` readings a second, those
// due within `tickMs` in one write.
void cutWrites(qmsim::Config &c, int bytes, int gapMs, double rate, int tickMs) {
    c.faults.cutWrites = bytes;
    c.faults.splitGapMs = gapMs;
    c.streamRate = rate;
    c.streamTickMs = tickMs;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, StreamFaults,
    ::testing::Values(
        // Every write cut into pieces of 5 bytes, 1 ms apart: a cut in the middle of every block.
        // 200 readings a second, those of 20 ms in one write.
        StreamRow{"CutFiveTcp", Over::Tcp, [](qmsim::Config &c) { cutWrites(c, 5, 1, 200, 20); }, nullptr,
                  true},
        // The halves of 07 00 20 00 00 07 00 30 00 00 (4.588 V) both look like the start of a
        // reading of channel 7.
        StreamRow{"CutFiveLookalikeTcp", Over::Tcp, [](qmsim::Config &c) { cutWrites(c, 5, 1, 200, 20); },
                  "4.588", true},
        // Pieces of 1 to 45 random bytes.
        StreamRow{"CutRandomTcp", Over::Tcp,
                  [](qmsim::Config &c) { cutWrites(c, qmsim::Faults::CutRandom, 1, 200, 20); }, nullptr,
                  true},
        StreamRow{"CutRandomLookalikeTcp", Over::Tcp,
                  [](qmsim::Config &c) { cutWrites(c, qmsim::Faults::CutRandom, 1, 200, 20); }, "4.588",
                  true},
        // Over serial the bytes of every packet are cut.
        StreamRow{"CutFiveSerial", Over::Pty, [](qmsim::Config &c) { cutWrites(c, 5, 1, StreamRate, 1); },
                  nullptr, true},
        StreamRow{"CutRandomLookalikeSerial", Over::Pty,
                  [](qmsim::Config &c) { cutWrites(c, qmsim::Faults::CutRandom, 1, StreamRate, 1); }, "4.588",
                  true},
        // A packet's pieces 12 ms apart (a USB serial adapter's latency): a packet takes 150 ms.
        StreamRow{"CutSlowSerial", Over::Pty, [](qmsim::Config &c) { cutWrites(c, 5, 12, 3, 1); }, nullptr,
                  true},
        // Stray bytes with every second write of readings: the start of a reading of channel 7,
        // a write of its own.
        StreamRow{"StrayAloneTcp", Over::Tcp,
                  [](qmsim::Config &c) {
                      c.faults.stray = {2, 3, QByteArray::fromHex("070020"), Place::Alone, true};
                  },
                  nullptr, true},
        // 07 00 00 00 00 on the line in front of a packet.
        StreamRow{"StrayAloneSerial", Over::Pty,
                  [](qmsim::Config &c) {
                      c.faults.stray = {2, 5, QByteArray::fromHex("0700000000"), Place::Alone, true};
                  },
                  nullptr, true},
        // In front of the readings, in the same write: 07 00 20 00 00 07 00.
        StreamRow{"StrayGluedTcp", Over::Tcp,
                  [](qmsim::Config &c) {
                      c.faults.stray = {2, 7, QByteArray::fromHex("0700200000"), Place::Glued, true};
                  },
                  nullptr, true},
        // 07 00 20 00 00 in front of 07 00 20 00 00 08 00 70 00 00 (5.244 V): shifted by five
        // bytes the stream reads as readings of channel 8 for ever.
        StreamRow{"StrayGluedLookalikeTcp", Over::Tcp,
                  [](qmsim::Config &c) {
                      c.faults.stray = {3, 5, QByteArray::fromHex("0700200000"), Place::Glued, true};
                  },
                  "5.244", true},
        // 11 random bytes in front of a packet, in the same write; readings of 0.78 V carry a
        // module-name block's start (01 30).
        StreamRow{"StrayGluedLookalikeSerial", Over::Pty,
                  [](qmsim::Config &c) {
                      c.faults.stray = {2, 11, {}, Place::Glued, true};
                  },
                  "0.78", true},
        // 13 random bytes inside a reading.
        StreamRow{"StrayInsideTcp", Over::Tcp,
                  [](qmsim::Config &c) {
                      c.faults.stray = {2, 13, {}, Place::Inside, true};
                  },
                  nullptr, false},
        // Three zero bytes inside a packet's reading: zeros look like padding.
        StreamRow{"StrayInsideSerial", Over::Pty,
                  [](qmsim::Config &c) {
                      c.faults.stray = {2, 3, QByteArray::fromHex("000000"), Place::Inside, true};
                  },
                  nullptr, false},
        // A reading cut in two with 19 bytes between its halves, 08 00 20 00 00 repeated: the
        // start of readings of channel 8, which is not streaming.
        StreamRow{"StrayBetweenTcp", Over::Tcp,
                  [](qmsim::Config &c) {
                      c.faults.stray = {2, 19, QByteArray::fromHex("0800200000"), Place::Between, true};
                  },
                  nullptr, false},
        StreamRow{"StrayBetweenSerial", Over::Pty,
                  [](qmsim::Config &c) {
                      // The start of a reading of channel 8, which is not read. (Nine bytes
                      // of channel 7's own reading would make, with the reply's first zero byte,
                      // a whole reading of the running channel: a stray no rule can tell from
                      // a reading the instrument sent.)
                      c.faults.stray = {3, 9, QByteArray::fromHex("0800200000"), Place::Between, true};
                  },
                  nullptr, false}),
    [](const ::testing::TestParamInfo<StreamRow> &info) { return std::string(info.param.name); });

// Ctrl+C and SIGTERM during a stream: the stop frame goes out, everything printed is logged,
// the exit is 0 (the operator's stop) and says so.
TEST(Interrupt, StreamStopsInOrder) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        qmsim::Config config = qmsim::Config::defaults();
        qmsim::SimHost sim(config);
        ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
        QTemporaryDir logs;
        QProcess ctl;
        ctl.start(ctlProgramPath(), {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "stream",
                                     "7", "±10V", "--seconds", "60", "--log", logs.path()});
        ASSERT_TRUE(ctl.waitForStarted());
        QElapsedTimer t;
        t.start();
        // Output to a pipe arrives line by line while the run goes on.
        while (t.elapsed() < 15000 && !sim.continuous(7))
            QThread::msleep(20);
        ASSERT_TRUE(sim.continuous(7));
        ASSERT_TRUE(ctl.waitForReadyRead(3000)) << "no line reached the pipe during the run";
        ::kill(pid_t(ctl.processId()), signal);
        ASSERT_TRUE(ctl.waitForFinished(5000));
        const QByteArray out = ctl.readAllStandardOutput();
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        EXPECT_EQ(ctl.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ctl.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains(signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"))
            << err.toStdString();
        EXPECT_FALSE(sim.continuous(7)) << "the stop frame was sent";
        EXPECT_GT(printedLines(out, 7), 0);
        EXPECT_EQ(logLines(logs.path(), 7), printedLines(out, 7)) << "every reading printed is logged";
    }
}

} // namespace
