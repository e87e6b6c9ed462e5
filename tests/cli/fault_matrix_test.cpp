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
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
        Row{"StrayWritesWhileStreaming",
            Over::Tcp,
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
