// qm724ctl as a user runs it: the program started as a process, against the simulated
// instrument over TCP on 127.0.0.1 (and a pseudo-terminal), and with its own --sim.
#include "sim/SimHost.h"
#include "support/CtlProcess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Result of one run of the program. json() parses the whole standard output as one JSON object;
// plain-text output or several lines give an empty object, so value() then falls back to its
// default.
struct CtlRun {
    int exit = -1;
    QString out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Each call starts a fresh process with a 60 s limit. Standard output is decoded from UTF-8 here;
// the error text is passed through as runCtlProcess gives it.
CtlRun ctl(const QStringList &args) {
    const CtlProcessRun p = runCtlProcess(args, 60000);
    return CtlRun{p.exit, QString::fromUtf8(p.out), p.err};
}

// A simulated instrument with exact readings, served on an ephemeral port.
class CtlOverTcp : public ::testing::Test {
protected:
    // Noise 0 makes readings equal the set outputs, which lets the tests below compare values
    // exactly or within 1e-3. Port 0 lets the system pick a free port; tcpPort() gives the one
    // chosen. A failed start ends the test in SetUp.
    void SetUp() override {
        qmsim::Config config = qmsim::Config::defaults();
        config.noise = 0;
        sim = std::make_unique<qmsim::SimHost>(config);
        ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, 0)) << sim->errorString().toStdString();
        target = QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort());
    }
    CtlRun runOverTcp(QStringList args) {
        args.prepend(target);
        args.prepend(QStringLiteral("--tcp"));
        return ctl(args);
    }
    // EXPECT instead of ASSERT lets the helper still return a number. -1e9 stands in when "value"
    // is missing or not a number, so the caller's comparison fails visibly instead of matching 0.
    double readValue(const QStringList &args) {
        const CtlRun r = runOverTcp(QStringList{QStringLiteral("--json"), QStringLiteral("read")} + args);
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        return r.json().value(QStringLiteral("value")).toDouble(-1e9);
    }

    std::unique_ptr<qmsim::SimHost> sim;
    QString target;
};

// Channels are numbered from 1, so channel n's type is modules[n - 1].
TEST_F(CtlOverTcp, InfoListsTheInstrumentsLayout) {
    const CtlRun r = runOverTcp({"--json", "info"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value("machine").toString(), "72400001");
    const QJsonArray channels = o.value("channels").toArray();
    const qmsim::Config layout = qmsim::Config::defaults();
    QList<int> seen;
    for (const QJsonValue &v : channels) {
        const QJsonObject ch = v.toObject();
        const int n = ch.value("channel").toInt();
        seen << n;
        EXPECT_EQ(ch.value("type").toInt(), layout.modules[n - 1]) << n;
        EXPECT_FALSE(ch.value("name").toString().isEmpty()) << n;
    }
    // Only channels 1 to 14 are listed, in ascending order; UsageErrorsSendNothing shows that 15
    // has no module. channels[6] below is therefore channel 7.
    EXPECT_EQ(seen, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // A measuring module's ranges with codes, limits and units.
    const QJsonArray ranges = channels[6].toObject().value("ranges").toArray();
    ASSERT_GE(ranges.size(), 2);
    EXPECT_EQ(ranges[1].toObject(),
              QJsonObject({{"code", 0}, {"name", "±10V"}, {"low", -10}, {"high", 10}, {"unit", "V"}}));

    // The plain-text form of the same command: a machine line first, then one line per channel.
    const CtlRun text = runOverTcp({"info"});
    EXPECT_TRUE(text.out.startsWith("machine 72400001\n"));
    EXPECT_TRUE(text.out.contains("CH6  type 64 (switch input)"));
}

// Each case writes an output channel, then reads the measuring channel wired to it. The third case
// names the range by its code: 0 is "±10V", as the info test shows.
TEST_F(CtlOverTcp, OutputThenReadOnWiredChannels) {
    // Outputs 1-4 are wired to the measuring channels 7-10.
    struct Case {
        QStringList output, read;
        double expected;
    } cases[] = {
        {{"1", "10V", "2.5"}, {"7", "±10V"}, 2.5},
        {{"2", "25mA+24V", "12.5"}, {"8", "±25mA 无源"}, 12.5},
        {{"3", "-10V", "-5"}, {"9", "0"}, -5}, // the range by its code
        {{"4", "RTD-Pt100", "100"}, {"10", "RTD-Pt100 3线"}, 100},
    };
    for (const Case &c : cases) {
        const CtlRun out = runOverTcp(QStringList{"output"} + c.output);
        ASSERT_EQ(out.exit, 0) << out.err.toStdString();
        // A tolerance of 1e-3 allows for any rounding in the protocol's value encoding.
        EXPECT_NEAR(readValue(c.read), c.expected, 1e-3) << c.output.join(' ').toStdString();
    }
    // The plain read prints what the row shows.
    EXPECT_EQ(runOverTcp({"read", "7", "±10V"}).out, "2.5\n");
}

// The simulator records what the instrument received: the range code, the value, the compensation
// flag and, for the frequency range, the pulse volts and count.
TEST_F(CtlOverTcp, ThermocoupleAndFrequencyOutputsReachTheInstrument) {
    ASSERT_EQ(runOverTcp({"output", "4", "TC-K", "-25.5"}).exit, 0);
    qmsim::ChannelState s = sim->channel(4);
    EXPECT_EQ(s.range, 103);
    EXPECT_DOUBLE_EQ(s.value, -25.5);
    EXPECT_FALSE(s.compensation);

    // --volts and --pulses only belong to the 50000Hz range; on other ranges they are a usage
    // error, as UsageErrorsSendNothing checks.
    const CtlRun r = runOverTcp({"--json", "output", "1", "50000Hz", "1000", "--volts", "2.5", "--pulses", "100"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    s = sim->channel(1);
    EXPECT_EQ(s.range, 12);
    EXPECT_DOUBLE_EQ(s.value, 1000);
    EXPECT_DOUBLE_EQ(s.pulseVolt, 2.5);
    EXPECT_EQ(s.pulseCount, 100);
    EXPECT_EQ(r.json().value("pulses").toInt(), 100);
}

// Character k of the pattern is switch k, stored as bit k-1. In "1000000000000011", characters 1,
// 15 and 16 are set, giving 0x0001 + 0x4000 + 0x8000 = 0xC001. Output 5 is wired to input 6, so
// the same pattern reads back.
TEST_F(CtlOverTcp, SwitchPatternReadBackOnTheWiredInput) {
    ASSERT_EQ(runOverTcp({"output", "5", "开关(+24V)", "1000000000000011"}).exit, 0);
    EXPECT_EQ(sim->switches(5), 0xC001); // bit k-1 is switch k
    EXPECT_TRUE(sim->channel(5).plus24V);
    const CtlRun r = runOverTcp({"read", "6", "开关(无源)"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "1000000000000011\n");
}

// A rate is stored as its index in the list of rates (2.5 5 10 20 40 80 ...): 80 is index 5. The
// JSON result reports the same code.
TEST_F(CtlOverTcp, RangeRateAndCompensation) {
    ASSERT_EQ(runOverTcp({"range", "7", "±1V"}).exit, 0);
    EXPECT_EQ(sim->rangeCode(7), 4);
    const CtlRun rate = runOverTcp({"--json", "rate", "11", "±25mA 无源", "80"});
    ASSERT_EQ(rate.exit, 0) << rate.err.toStdString();
    EXPECT_EQ(sim->channel(11).rateCode, 5);
    EXPECT_EQ(rate.json().value("rateCode").toInt(), 5);

    const CtlRun comp = runOverTcp({"comp", "1"});
    ASSERT_EQ(comp.exit, 0) << comp.err.toStdString();
    EXPECT_NEAR(comp.out.trimmed().toDouble(), 23.0, 1.0); // the simulator's room temperature
}

// The gateway is not checked in the simulator's settings; net get checks it through the program
// instead.
TEST_F(CtlOverTcp, NetSetThenNetGet) {
    const CtlRun set = runOverTcp({"net", "set", "10.1.2.3", "10.1.2.1", "255.255.0.0"});
    ASSERT_EQ(set.exit, 0) << set.err.toStdString();
    const qmsim::NetSettings net = sim->netSettings();
    EXPECT_EQ(net.ip, (std::array<quint8, 4>{10, 1, 2, 3}));
    EXPECT_EQ(net.mask, (std::array<quint8, 4>{255, 255, 0, 0}));

    const CtlRun get = runOverTcp({"--json", "net", "get"});
    ASSERT_EQ(get.exit, 0) << get.err.toStdString();
    EXPECT_EQ(get.json(), QJsonObject({{"ok", true},
                                       {"command", "net get"},
                                       {"ip", "10.1.2.3"},
                                       {"gateway", "10.1.2.1"},
                                       {"mask", "255.255.0.0"}}));
}

// A valid output first puts channel 1 at 3 on range 10V, which is code 4. Every case after it must
// exit 2 with its message and the usage text. The checks at the end prove no refused command
// changed the instrument.
TEST_F(CtlOverTcp, UsageErrorsSendNothing) {
    ASSERT_EQ(runOverTcp({"output", "1", "10V", "3"}).exit, 0);
    struct Case {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"read", "17", "±10V"}, "unknown channel \"17\""},
        {{"read", "15", "±10V"}, "channel 15 has no module"},
        {{"read", "7", "±11V"}, "unknown range \"±11V\""},
        {{"read", "1", "10V"}, "channel 1 is an output channel"},
        {{"output", "1", "10V", "1e6"}, "VALUE 1e6 is outside range 10V: 0 to 10 V"},
        {{"output", "1", "TC-K", "-3e7"}, "VALUE -3e7 is outside range TC-K: -240 to 1372"},
        {{"output", "1", "10V", "10.5"}, "VALUE 10.5 is outside range 10V: 0 to 10 V, nothing sent"},
        {{"output", "1", "-1V", "-1.25"}, "VALUE -1.25 is outside range -1V: -1 to 0 V"},
        {{"output", "1", "10V", "abc"}, "neither a number nor"},
        {{"output", "5", "开关(无源)", "101"}, "VALUE is a pattern of 16 characters"},
        {{"output", "1", "10V", "1", "--pulses", "5"}, "belong to the 50000Hz range"},
        {{"net", "set", "1.2.3", "1.2.3.4", "255.0.0.0"}, "IP address \"1.2.3\""},
        {{"output", "1", "10V", "-3.5"}, "VALUE -3.5 is negative: range 10V outputs from 0 to 10 V only"},
        {{"output", "1", "25mA 无源", "-0.001"},
         "VALUE -0.001 is negative: range 25mA 无源 outputs from 0 to 25 mA"},
        {{"output", "1", "50000Hz", "-1"}, "VALUE -1 is negative: range 50000Hz"},
        {{"rate", "7", "±10V", "50"},
         "TEXT \"50\" is not one of the rates 2.5 5 10 20 40 80 100 400 800 1000 2000"},
        {{"rate", "7", "±10V", "100.0"}, "TEXT \"100.0\" is not one of the rates"},
        {{"frob"}, "unknown command \"frob\""},
    };
    // Messages are UTF-8 literals, so they are decoded before the search, since several contain
    // range names in Chinese.
    for (const Case &c : cases) {
        const CtlRun r = runOverTcp(c.args);
        EXPECT_EQ(r.exit, 2) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("usage: qm724ctl")) << r.err.toStdString();
    }
    // Channel 7 still has its starting rate code 1. A rate must match the text of a listed rate
    // exactly, so "100.0" is refused although 100 is in the list.
    EXPECT_DOUBLE_EQ(sim->outputValue(1), 3); // no refused output reached the instrument
    EXPECT_EQ(sim->rangeCode(1), 4);
    EXPECT_EQ(sim->channel(7).rateCode, 1); // no refused rate either
}

// Listening on port 0 and then closing frees a port that most likely has no listener, so the
// connection is refused. A link failure exits 1, where a usage error exits 2.
TEST(CtlErrors, DeadHostAndMissingConnection) {
    QTcpServer probe; // a port that was free a moment ago and has no listener now
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const CtlRun dead = ctl({"--json", "--tcp", QStringLiteral("127.0.0.1:%1").arg(port), "info"});
    EXPECT_EQ(dead.exit, 1);
    EXPECT_TRUE(dead.err.startsWith("qm724ctl: cannot reach 127.0.0.1:")) << dead.err.toStdString();
    // Even with --json, the error goes to standard error as a single line, while standard output
    // still carries an object with the exit code.
    EXPECT_EQ(dead.err.count('\n'), 1); // one line
    EXPECT_EQ(dead.json().value("exit").toInt(), 1);

    // A command without --tcp, --serial or --sim is a usage error.
    const CtlRun none = ctl({"info"});
    EXPECT_EQ(none.exit, 2);
    EXPECT_TRUE(none.err.contains("no connection")) << none.err.toStdString();
}

// The tool's help must list each command at the start of a line indented by two spaces. Each
// command's own --help must contain an example line.
TEST(CtlHelp, ToolAndEveryCommandHaveHelpWithAnExample) {
    const CtlRun tool = ctl({"--help"});
    EXPECT_EQ(tool.exit, 0);
    for (const char *cmd : {"info", "output", "read", "range", "rate", "comp", "net", "batch"}) {
        EXPECT_TRUE(tool.out.contains(QStringLiteral("\n  %1").arg(cmd))) << cmd;
        const CtlRun help = ctl({cmd, "--help"});
        EXPECT_EQ(help.exit, 0) << cmd;
        EXPECT_TRUE(help.out.contains(QStringLiteral("Example:\n  qm724ctl "))) << cmd;
    }
}

// This takes the block after "Commands:" up to the first blank line. Each line must start with
// exactly two spaces.
TEST(CtlHelp, LongSynopsisPutsItsSummaryOnTheNextLine) {
    const CtlRun tool = ctl({"--help"});
    ASSERT_EQ(tool.exit, 0);
    const QString commands =
        tool.out.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    const QStringList lines = commands.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << tool.out.toStdString();
    // Each command is "  SYNOPSIS  SUMMARY" with at least two spaces between, or "  SYNOPSIS"
    // with the summary on the next line, starting in the summaries' column.
    int column = -1;
    int rows = 0;
    // When a line holds no double space after the indent, its summary sits on the next line, and
    // that line's indent is the summary column. For a column of 24, a 30-character synopsis needs
    // 30 + 2 > 24, so only a synopsis that would reach the column may move its summary.
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        ASSERT_TRUE(line.startsWith(QStringLiteral("  ")) && line[2] != QLatin1Char(' '))
            << line.toStdString();
        const int gap = line.indexOf(QStringLiteral("  "), 2);
        int at = -1;
        if (gap > 0) {
            at = gap;
            while (at < line.size() && line[at] == QLatin1Char(' '))
                ++at;
        } else {
            ASSERT_LT(i + 1, lines.size()) << line.toStdString();
            const QString &next = lines[++i];
            at = int(next.size() - next.trimmed().size());
            EXPECT_GT(line.size() + 2, at) << line.toStdString(); // only a synopsis too long moves it
        }
        if (column < 0) column = at;
        EXPECT_EQ(at, column) << line.toStdString();
        ++rows;
    }
    // All ten command rows must share one summary column. The three long synopses checked below
    // must end their line, with the summary moved.
    EXPECT_EQ(rows, 10);
    EXPECT_TRUE(tool.out.contains(QStringLiteral("[--pulses N]\n"))) << tool.out.toStdString();
    EXPECT_TRUE(tool.out.contains(QStringLiteral("[--max-clients N]\n"))) << tool.out.toStdString();
    EXPECT_TRUE(tool.out.contains(QStringLiteral("[--log DIR]\n"))) << tool.out.toStdString();
}

// --sim needs no connection option. --trace writes each frame to standard error as hex bytes,
// prefixed by the send or receive mark, while standard output keeps the plain result.
TEST(CtlSim, BuiltInSimulatedInstrument) {
    const CtlRun info = ctl({"--sim", "--json", "info"});
    ASSERT_EQ(info.exit, 0) << info.err.toStdString();
    EXPECT_EQ(info.json().value("channels").toArray().size(), 14);

    const CtlRun out = ctl({"--sim", "--trace", "output", "1", "10V", "2.5"});
    ASSERT_EQ(out.exit, 0) << out.err.toStdString();
    EXPECT_EQ(out.out, "CH1 10V 2.5\n");
    EXPECT_TRUE(out.err.contains("发：01 00 02 04 00 03 D0 90 00 00")) << out.err.toStdString();
    EXPECT_TRUE(out.err.contains("收：00 30 37 32 34")); // the machine number's reply
}

#ifdef QM724_TEST_SERIAL
// Two separate processes open the same pseudo-terminal one after the other. The simulator keeps
// its state between them, so the read sees the earlier output within 1e-4.
TEST(CtlSerial, OutputThenReadOverAPseudoTerminal) {
    qmsim::Config config = qmsim::Config::defaults();
    config.noise = 0;
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
    const CtlRun out = ctl({"--serial", sim.ptyPath(), "output", "2", "1V", "0.75"});
    ASSERT_EQ(out.exit, 0) << out.err.toStdString();
    EXPECT_DOUBLE_EQ(sim.outputValue(2), 0.75);
    const CtlRun read = ctl({"--serial", sim.ptyPath(), "--json", "read", "8", "±1V"});
    ASSERT_EQ(read.exit, 0) << read.err.toStdString();
    EXPECT_NEAR(read.json().value("value").toDouble(), 0.75, 1e-4);
}
#endif

} // namespace
