// "qm724ctl serve" run as a user runs it (the program as a process, the simulated instrument
// inside it or behind a TCP port), with socket clients over loopback: the answers, the error
// queue, lines of several clients, hostile clients, what reaches the instrument during a run of
// continuous reading, the stop, a lost link; and PyVISA as a client no one here wrote.
#include "sim/SimHost.h"
#include "support/CtlProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The server as a process, on a free port it names on standard error.
class Server {
public:
    explicit Server(const QStringList &args, const QStringList &connection = {QStringLiteral("--sim")},
                    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
        p.setProcessEnvironment(env);
        p.start(ctlProgramPath(), connection +
                                      QStringList{QStringLiteral("serve"), QStringLiteral("--scpi"),
                                                  QStringLiteral("127.0.0.1:0")} +
                                      args);
        static const QRegularExpression listening(QStringLiteral("SCPI server on 127\\.0\\.0\\.1:(\\d+)"));
        waitFor(
            [&] {
                const auto m = listening.match(err());
                if (m.hasMatch()) port = quint16(m.captured(1).toUInt());
                return port != 0 || p.state() == QProcess::NotRunning;
            },
            60000);
    }
    ~Server() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    QString err() {
        m_err += QString::fromUtf8(p.readAllStandardError());
        return m_err;
    }
    // SIGTERM, then the exit code (-1: it did not end, or crashed).
    int stop() {
        p.terminate();
        if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) return -1;
        err();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    bool running() const { return p.state() == QProcess::Running; }

    QProcess p;
    quint16 port = 0;

private:
    QString m_err;
};

class Client {
public:
    explicit Client(quint16 port) {
        s.connectToHost(QHostAddress::LocalHost, port);
        connected = waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray &line) {
        s.write(line + '\n');
        s.flush();
    }
    // The next answer line, without its end; "<none>" when none came in time.
    QString answer(int ms = 10000) {
        if (!waitFor([&] { return s.canReadLine() || s.state() != QAbstractSocket::ConnectedState; }, ms) ||
            !s.canReadLine())
            return QStringLiteral("<none>");
        return QString::fromUtf8(s.readLine()).chopped(1);
    }
    QString ask(const QByteArray &line, int ms = 10000) {
        send(line);
        return answer(ms);
    }
    bool closedByServer(int ms = 10000) {
        return waitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    QTcpSocket s;
    bool connected = false;
};

class Serve : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<Server>(QStringList{});
        ASSERT_NE(server->port, 0) << server->err().toStdString();
    }
    std::unique_ptr<Server> server;
};

TEST_F(Serve, IdentifiesItselfAndKeepsAnErrorQueue) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    EXPECT_EQ(
        c.ask("*IDN?"),
        QStringLiteral("QM724 Development Group,QM724,72400001,%1").arg(QString::fromUtf8(QM724_VERSION)));
    EXPECT_EQ(c.ask("SYST:VERS?"), "1999.0");
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
    // Each error code the way it arises, in order, and the status bytes they set.
    c.send("*FOO");
    c.send("SOUR1:LEV");
    c.send("*IDN? 1");
    c.send(QByteArray("*IDN?\0junk", 10));
    c.send("MEAS? (@15)");
    c.send("SOUR1:LEV 2.5");     // no range chosen yet
    c.send("SOUR1:RANG \"9V\""); // no such range
    EXPECT_EQ(c.ask("SYST:ERR:COUN?"), "7");
    EXPECT_EQ(c.ask("*STB?"), "4"); // the queue is not empty
    EXPECT_EQ(c.ask("*ESR?"), QString::number((1 << 5) | (1 << 4) | (1 << 3)));
    const QStringList expected = {"-113,\"Undefined header;*FOO\"",
                                  "-109,\"Missing parameter;SOUR1:LEV\"",
                                  "-108,\"Parameter not allowed;*IDN?\"",
                                  "-101,",
                                  "202,\"No module on channel;channel 15 has no module\"",
                                  "-221,",
                                  "-224,",
                                  "0,\"No error\""};
    for (const QString &e : expected)
        EXPECT_TRUE(c.ask("SYST:ERR:NEXT?").startsWith(e)) << e.toStdString();
    // The queue is bounded: its last entry says it overflowed.
    for (int i = 0; i < 25; ++i)
        c.send("*FOO");
    EXPECT_EQ(c.ask("SYST:ERR:COUN?"), "20");
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("-113,")) << i;
    EXPECT_EQ(c.ask("SYST:ERR?"), "-350,\"Queue overflow\"");
    c.send("*FOO;*ESE 32");
    EXPECT_EQ(c.ask("*ESE?;*STB?"), "0;4"); // the line ended at the error: *ESE never ran
    c.send("*ESE 32;*FOO");
    EXPECT_EQ(c.ask("*ESE?;*STB?"), "32;36"); // error queue and event summary
    c.send("*SRE 36");
    EXPECT_EQ(c.ask("*SRE?;*STB?"), "36;100"); // and the master summary they enable
    c.send("*CLS;*OPC");
    EXPECT_EQ(c.ask("*ESR?;*OPC?;SYST:ERR:COUN?"), "1;1;0");
}

TEST_F(Serve, OutputsAndReadsBackOnTheWiredChannel) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    EXPECT_EQ(c.ask("SYST:MOD?"), "16,16,16,16,48,64,33,33,33,33,32,32,16,16,0,0");
    EXPECT_EQ(c.ask("SYST:MOD:KIND? (@1,5:7,15)"), "OUTP,SOUT,SIN,MEAS,NONE");
    EXPECT_TRUE(c.ask("SYST:RANG:CAT? (@7)").contains(QString::fromUtf8("\"PM10V\",0,")));
    EXPECT_EQ(c.ask(QString::fromUtf8("SYST:RANG:INFO? (@7),\"±10V\"").toUtf8()),
              "0,-1.000000E+01,+1.000000E+01,\"V\"");
    for (double v : {2.5, 0.125, 7.0}) {
        c.send(QStringLiteral("SOUR1:RANG \"10V\";LEV %1").arg(v).toUtf8());
        EXPECT_NEAR(c.ask(QString::fromUtf8("MEAS? \"±10V\",(@7)").toUtf8()).toDouble(), v, 1e-2);
        EXPECT_EQ(c.ask("SOUR1:LEV?").toDouble(), v);
    }
    // CONFigure, then READ? of two channels: the second is not wired and reads about 0.
    c.send(QString::fromUtf8("CONF \"±10V\",(@7,8)").toUtf8());
    EXPECT_EQ(c.ask("CONF? (@7,8)"), QString::fromUtf8("\"VOLT +1.000000E+01\",\"VOLT +1.000000E+01\""));
    const QStringList two = c.ask("READ? (@7,8)").split(u',');
    ASSERT_EQ(two.size(), 2);
    EXPECT_NEAR(two[0].toDouble(), 7.0, 1e-2);
    // A switch pattern out on 5 comes back on the switch input 6, quoted.
    c.send(QString::fromUtf8("SOUR5:RANG \"开关(+24V)\";PATT \"1000000000000011\"").toUtf8());
    EXPECT_EQ(c.ask(QString::fromUtf8("MEAS? \"开关(无源)\",(@6)").toUtf8()), "\"1000000000000011\"");
    // The pulse output takes its peak voltage and count.
    c.send("SOUR1:PULS:VOLT 2.5;COUN 100;:SOUR1:RANG \"50000Hz\";LEV 1000");
    EXPECT_EQ(c.ask("SOUR1:PULS:VOLT?;COUN?;:SYST:ERR?"), "2.5;100;0,\"No error\"");
    const double comp = c.ask("SOUR1:COMP?").toDouble();
    EXPECT_TRUE(comp > 15 && comp < 35) << comp;
    EXPECT_EQ(c.ask("SYST:COMM:LAN?"), "\"192.168.1.225\",\"192.168.1.1\",\"255.255.255.0\"");
    // Refusals by module kind.
    c.send("SOUR7:COMP?");
    c.send("SOUR6:PATT \"1000000000000011\"");
    EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("204,"));
    EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("204,"));
}

int errorCode(Client &c) {
    return c.ask("SYST:ERR?").section(u',', 0, 0).toInt();
}

// CONFigure by function: a number chooses the smallest range of the module that covers it,
// AUTO, DEF and MAX the widest, MIN the narrowest; CONFigure? answers in the same words.
// A value no range covers, a wrong unit or a wrong module changes nothing.
TEST_F(Serve, ConfigureByFunctionChoosesTheSmallestCoveringRange) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    const struct {
        const char *line;
        int error;
        const char *configured; // CONF? (@7) afterwards
    } cases[] = {
        {"CONF:VOLT 10,(@7)", 0, "VOLT +1.000000E+01"},
        {"CONF:VOLT 0.5,(@7)", 0, "VOLT +1.000000E+00"},
        {"CONF:VOLT -1,(@7)", 0, "VOLT +1.000000E+00"},
        {"CONF:VOLT 1.0001,(@7)", 0, "VOLT +1.000000E+01"},
        {"CONF:VOLT:DC 50 mV,(@7)", 0, "VOLT +1.000000E-01"},
        {"CONF:VOLT 11,(@7)", 0, "VOLT +1.000000E+02"},
        {"CONF:VOLT MIN,(@7)", 0, "VOLT +1.000000E-01"},
        {"CONF:VOLT AUTO,(@7)", 0, "VOLT +1.000000E+02"},
        {"CONF:VOLT MIN,(@7);:CONF:VOLT DEF,(@7)", 0, "VOLT +1.000000E+02"},
        {"CONF:VOLT MIN,(@7);:CONF:VOLT MAX,(@7)", 0, "VOLT +1.000000E+02"},
        {"CONF:VOLT MIN,(@7);:CONF:VOLT (@7)", 0, "VOLT +1.000000E+02"},
        {"CONF:VOLT #H1,(@7)", 0, "VOLT +1.000000E+00"},
        {"CONF:CURR (@7)", 0, "CURR +2.500000E-02"},
        {"CONF:CURR:DC 20 mA,(@7)", 0, "CURR +2.500000E-02"},
        {"CONF:RES (@7)", 0, "RES +5.000000E+02"},
        {"CONF:FRES 0.1 kOHM,(@7)", 0, "FRES +5.000000E+02"},
        {"CONF:TEMP RTD,85,(@7)", 0, "TEMP RTD,85"},
        {"CONF:TEMP FRTD,(@7)", 0, "TEMP FRTD,85"},
        {"CONF:TEMP (@7)", 0, "TEMP RTD,85"},
        {"CONF \"PM1V\",(@7)", 0, "VOLT +1.000000E+00"}, // the ASCII name of a range
        // Refused: the choice before stays.
        {"CONF:VOLT 101,(@7)", -222, "VOLT +1.000000E+00"},
        {"CONF:CURR 30 mA,(@7)", -222, "VOLT +1.000000E+00"},
        {"CONF:RES 1 MOHM,(@7)", -222, "VOLT +1.000000E+00"},
        {"CONF:VOLT 1 A,(@7)", -138, "VOLT +1.000000E+00"},
        {"CONF:VOLT 1 FOO,(@7)", -131, "VOLT +1.000000E+00"},
        {"CONF:VOLT \"10\",(@7)", -104, "VOLT +1.000000E+00"},
        {"CONF:TEMP TC,(@7)", -224, "VOLT +1.000000E+00"},
        {"CONF:TEMP RTD,91,(@7)", -224, "VOLT +1.000000E+00"},
        {"CONF:VOLT 10,(@7,1)", 204, "VOLT +1.000000E+00"}, // an output module among them
        {"CONF:RES (@7,11)", 204, "VOLT +1.000000E+00"},    // 11 measures volts and amperes only
        {"CONF:VOLT 10,(@7,17)", -222, "VOLT +1.000000E+00"},
    };
    for (const auto &k : cases) {
        c.send(k.line);
        EXPECT_EQ(errorCode(c), k.error) << k.line;
        EXPECT_EQ(c.ask("CONF? (@7)"), u'"' + QLatin1String(k.configured) + u'"') << k.line;
    }
    // SENSe:<function>:RANGe switches the range, with a channel list too.
    c.send("SENS:VOLT:RANG 0.2,(@7,8)");
    EXPECT_EQ(c.ask("SENS:VOLT:RANG? (@7,8);:SENS7:RANG?;:SYST:ERR?"),
              "+1.000000E+00,+1.000000E+00;\"PM1V\";0,\"No error\"");
    c.send("SENS7:CURR:RANG?");
    EXPECT_EQ(errorCode(c), -221); // it measures volts
    // A query over a list that fails on one channel answers nothing for the list.
    EXPECT_EQ(c.ask("*OPC?;:SENS:VOLT:RANG? (@1,7);*OPC?"), "1;1");
    EXPECT_EQ(errorCode(c), -221);
    EXPECT_EQ(errorCode(c), 0);
}

// Sources in base units on the simulator's wired pairs (1-4 to 7-10), each range the smallest
// that holds the value; a value outside every range, or outside a range chosen by
// SOURce:RANGe, is refused with -222 and nothing is sent.
TEST_F(Serve, SourcesInBaseUnitsReadBackAndOutOfRangeSendsNothing) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    const struct {
        const char *source;
        const char *measure;
        double value;
        const char *range; // SOUR:RANG? of the output afterwards
    } cases[] = {
        {"SOUR:VOLT 2.5,(@1)", "MEAS:VOLT? (@7)", 2.5, "1:P10V"},
        {"SOUR:VOLT 1500 mV,(@1)", "MEAS:VOLT? 2,(@7)", 1.5, "1:P10V"},
        {"SOUR:VOLT -0.5,(@1)", "MEAS:VOLT? 1,(@7)", -0.5, "1:N1V"},
        {"SOUR:VOLT 50 mV,(@1)", "MEAS:VOLT? 0.1,(@7)", 0.05, "1:P100MV"},
        {"SOUR1:VOLT:LEV:IMM:AMPL 0.75", "MEAS:VOLT? (@7)", 0.75, "1:P1V"},
        {"SOUR:CURR 12.5 mA,(@2)", "MEAS:CURR? (@8)", 0.0125, "2:P25MA"},
        {"SOUR:CURR:MODE LOOP,(@2);:SOUR:CURR 0.02,(@2)", "MEAS:CURR? (@8)", 0.02, "2:P25MA_24V"},
        {"SOUR:RES 250 OHM,(@3)", "MEAS:RES? (@9)", 250, "3:R400"},
        {"SOUR:RES 0.03 kOHM,(@3)", "MEAS:FRES? (@9)", 30, "3:R40"},
        {"SOUR4:RANG \"RTD_PT100\";LEV 100", "MEAS:TEMP? RTD,85,(@10)", 100, "4:RTD_PT100"},
    };
    for (const auto &k : cases) {
        c.send(k.source);
        const QString got = c.ask(k.measure);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[+-]\\d\\.\\d{8}E[+-]\\d\\d$")).match(got).hasMatch())
            << k.measure << " -> " << got.toStdString();
        EXPECT_NEAR(got.toDouble(), k.value, std::abs(k.value) * 2e-3 + 1e-4) << k.source;
        const QString range = QLatin1String(k.range);
        EXPECT_EQ(c.ask(QStringLiteral("SOUR%1:RANG?").arg(range.section(u':', 0, 0)).toUtf8()),
                  u'"' + range.section(u':', 1) + u'"')
            << k.source;
        EXPECT_EQ(errorCode(c), 0) << k.source;
    }
    EXPECT_EQ(c.ask("SOUR:CURR? (@2);:SOUR:CURR:MODE? (@2);:SOUR:VOLT? (@1,2)"),
              "+2.00000000E-02;LOOP;+7.50000000E-01,+0.00000000E+00");

    c.send("SOUR:VOLT 2,(@1,2)");
    const struct {
        const char *line;
        int error;
    } refusals[] = {
        {"SOUR:VOLT 12,(@1)", -222},
        {"SOUR:VOLT -10.5 V,(@1)", -222},
        {"SOUR:VOLT 3,(@2,7)", 204}, // 7 is no output: 2 gets nothing either
        {"SOUR:VOLT 3,(@2,0)", -222},
        {"SOUR1:RANG \"P10V\";LEV 12", -222},
        {"SOUR1:RANG \"P10V\";LEV 11 V", -222},
        {"SOUR1:RANG \"P1V\";:SOUR:VOLT 3,(@1)", -222}, // within 10 V, not within the chosen range
        {"SOUR:CURR 30 mA,(@2)", -222},
        {"SOUR:VOLT 1 A,(@1)", -138},
        {"SOUR:RES 5 kOHM,(@3)", -222},
        {"SOUR:VOLT 3,(@7)", 204},
    };
    for (const auto &k : refusals) {
        c.send(k.line);
        EXPECT_EQ(errorCode(c), k.error) << k.line;
        EXPECT_NEAR(c.ask("MEAS:VOLT? (@7,8)").section(u',', 0, 0).toDouble(), 2, 1e-2) << k.line;
        EXPECT_NEAR(c.ask("MEAS:VOLT? (@8)").toDouble(), 2, 1e-2) << k.line;
    }
    // MIN, MAX and DEF stand for values; a switch output takes a number (bit 0 is switch 1).
    c.send("SOUR1:RANG \"P10V\";:SOUR:VOLT MAX,(@1)");
    EXPECT_NEAR(c.ask("MEAS:VOLT? (@7)").toDouble(), 10, 1e-2);
    c.send("SOUR:VOLT DEF,(@1)");
    EXPECT_NEAR(c.ask("MEAS:VOLT? (@7)").toDouble(), 0, 1e-2);
    c.send("SOUR:DIG:DATA #H8003,(@5)");
    EXPECT_EQ(c.ask("SOUR:DIG:DATA? (@5);:MEAS? \"SW_PASSIVE\",(@6)"), "32771;\"1100000000000001\"");
    EXPECT_EQ(errorCode(c), 0);
}

// Every answer and error text is 7-bit ASCII unless the client asks for UTF-8.
TEST_F(Serve, AnswersAreAsciiUnlessAClientAsksForUtf8) {
    Client c(server->port), other(server->port);
    ASSERT_TRUE(c.connected && other.connected);
    const auto ascii = [](const QString &text) {
        return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; });
    };
    const QByteArray lines[] = {
        "SYST:MOD:NAME? (@1:16)",
        "SYST:RANG? (@1);:SYST:RANG? (@5);:SYST:RANG? (@7)",
        "SYST:RANG:INFO? (@1),\"RTD_PT100\";INFO? (@3),\"R4000\";INFO? (@1),\"OFF\"",
        "CONF 99,(@7);:SYST:ERR?",
        QString::fromUtf8("SOUR1:RANG \"九V\";:SYST:ERR?").toUtf8(),
        QString::fromUtf8("CONF \"开关(无源)\",(@6);:CONF? (@6);:SENS6:RANG?").toUtf8(),
        "SOUR1:RANG \"25mA 无源\";RANG?",
    };
    for (const QByteArray &line : lines) {
        const QString answer = c.ask(line);
        EXPECT_NE(answer, "<none>") << line.toStdString();
        EXPECT_TRUE(ascii(answer)) << line.toStdString() << " -> " << answer.toStdString();
    }
    EXPECT_EQ(c.ask("SYST:RANG:INFO? (@1),\"P25MA\""), "7,+0.000000E+00,+2.500000E-02,\"A\"");
    c.send("SYST:LANG \"UTF8\"");
    EXPECT_TRUE(c.ask("SYST:RANG? (@7)").contains(QString::fromUtf8("\"±10V\",0")));
    EXPECT_EQ(c.ask(QString::fromUtf8("SYST:RANG:INFO? (@7),\"±100mV\"").toUtf8()), "6,-100,100,\"mV\"");
    EXPECT_EQ(c.ask("SYST:LANG?"), "\"UTF8\"");
    EXPECT_EQ(other.ask("SYST:LANG?"), "\"ASCII\""); // per client
    EXPECT_TRUE(other.ask("SYST:RANG? (@7)").contains("\"PM10V\",0"));
    c.send("SYST:LANG \"KLINGON\"");
    EXPECT_EQ(errorCode(c), -224);
}

// *RST forgets what the server was told (ranges, pulse settings, the language) and stops
// continuous reading; the outputs keep what they drive.
TEST_F(Serve, ResetForgetsTheServersSettingsOutputsStay) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    c.send("SOUR:VOLT 2.5,(@1);:CONF:VOLT 10,(@7,8);:SOUR1:PULS:VOLT 2;:SYST:LANG \"UTF8\";:INIT (@8)");
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_TRUE(waitFor([&] { return c.ask("FETC:COUN? (@8)").toInt() > 0; }, 10000));
    EXPECT_EQ(c.ask("*RST;*CLS;SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(c.ask("CONF? (@7,8);:SOUR1:PULS:VOLT?;:SOUR1:RANG?;:SYST:LANG?"), "\"\",\"\";5;\"\";\"ASCII\"");
    c.send("INIT (@7)"); // no range chosen any more
    EXPECT_EQ(errorCode(c), -221);
    c.send("CONF:VOLT 10,(@8);:INIT (@8)"); // continuous reading had stopped: it starts again
    EXPECT_EQ(errorCode(c), 0);
    c.send("ABOR");
    EXPECT_NEAR(c.ask("MEAS:VOLT? (@7)").toDouble(), 2.5, 1e-2);
    EXPECT_EQ(c.ask("SOUR:VOLT? (@1)"), "+2.50000000E+00");
}

// Continuous reading with a buffered read: every reading once, in order, numbered per channel.
TEST_F(Serve, BufferedReadsLoseNothing) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    c.send(QString::fromUtf8("SENS7:RANG \"±10V\";RATE 400;:SENS8:RANG \"±1V\";RATE 400").toUtf8());
    c.send("INIT (@7,8)");
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
    std::array<qint64, 17> last{};
    qint64 total = 0;
    const auto drain = [&] {
        const QStringList f = c.ask("FETC:BUFF?").split(u',');
        ASSERT_GE(f.size(), 2);
        EXPECT_EQ(f[0], "0"); // nothing dropped
        ASSERT_EQ(f.size(), 2 + 3 * f[1].toInt());
        for (int i = 2; i + 2 < f.size(); i += 3) {
            const int ch = f[i].toInt();
            ASSERT_TRUE(ch == 7 || ch == 8) << ch;
            EXPECT_EQ(f[i + 1].toLongLong(), last[ch] + 1) << "channel " << ch;
            last[ch] = f[i + 1].toLongLong();
            ++total;
        }
    };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000) {
        drain();
        QThread::msleep(100);
    }
    c.send("ABOR");
    drain();
    EXPECT_EQ(c.ask("FETC:COUN? (@7,8)"), QStringLiteral("%1,%2").arg(last[7]).arg(last[8]));
    EXPECT_GT(last[7], 300);
    EXPECT_GT(last[8], 300);
    EXPECT_EQ(c.ask("FETC:DROP?"), "0");
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_NE(c.ask("FETC? (@7)"), "\"\"");
}

// A client's line runs whole and in order (its read answers its own output), and the lines of
// two clients interleave: a query that needs no instrument is answered while another client's
// read still waits for the instrument.
TEST(ServeClients, ALineRunsInOrderAndNobodyWaitsBehindAnotherClientsRead) {
    qmsim::Config config = qmsim::Config::defaults();
    config.noise = 0;
    config.faults.delayMs = 1500; // every reply held back: a read takes that long
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    Server server({}, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort())});
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    Client a(server.port), b(server.port);
    ASSERT_TRUE(a.connected && b.connected);
    a.send(QString::fromUtf8("SOUR1:RANG \"10V\";LEV 1.5;:MEAS? \"±10V\",(@7)").toUtf8());
    EXPECT_TRUE(b.ask("*IDN?", 20000).contains("72400001"));
    EXPECT_FALSE(a.s.canReadLine()) << "the read was answered before the instrument's reply came";
    EXPECT_NEAR(a.answer(20000).toDouble(), 1.5, 1e-2);
    EXPECT_EQ(a.ask("SYST:ERR?"), "0,\"No error\"");
}

// The instrument goes away and comes back while a client stays connected: its commands fail
// with 201 meanwhile, *IDN? keeps the machine number of the instrument served, and once a
// handshake found it again its reads run again.
TEST(ServeClients, TheInstrumentGoingAwayAndComingBackIsServedAgain) {
    qmsim::Config config = qmsim::Config::defaults();
    config.noise = 0;
    auto sim = std::make_unique<qmsim::SimHost>(config);
    ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, 0));
    const quint16 port = sim->tcpPort();
    Server server({}, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    Client c(server.port);
    ASSERT_TRUE(c.connected);
    const QByteArray read = QString::fromUtf8("MEAS? \"±10V\",(@7)").toUtf8();
    bool number = false;
    c.ask(read).toDouble(&number);
    EXPECT_TRUE(number);

    sim.reset(); // the instrument goes away
    ASSERT_TRUE(waitFor([&] { return server.err().contains("until the instrument answers again"); }, 10000))
        << server.err().toStdString();
    EXPECT_TRUE(c.ask("*IDN?").contains("72400001"));
    c.send(read);
    EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("201,")) << "a read without the instrument is an error";

    sim = std::make_unique<qmsim::SimHost>(config);
    ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, port)) << sim->errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return server.err().contains("instrument commands run again"); }, 40000)) << server.err().toStdString();
    // The loss was told to every client: its queue is read empty.
    for (int i = 0; i < 25 && c.ask("SYST:ERR?") != QStringLiteral("0,\"No error\""); ++i) {
    }
    const QString again = c.ask(read);
    again.toDouble(&number);
    EXPECT_TRUE(number) << again.toStdString() << "\n" << server.err().toStdString();
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_TRUE(server.running());
}

TEST_F(Serve, HostileInputGetsErrorsAndTheServerGoesOn) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    // A line past the bound is dropped whole, with one error; the next line runs.
    c.send(QByteArray(10000, 'A') + "*IDN?");
    EXPECT_EQ(c.ask("SYST:ERR?"), "-223,\"Too much data;line longer than 4096 bytes: dropped\"");
    // Binary junk: an error, nothing else.
    c.send(QByteArray("\x00\x01\x02\xff\xfe junk", 10));
    c.send(QByteArray("SOUR1:PATT \"\xff\"", 15));
    EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("-101,"));
    EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("-151,"));
    // CR LF line ends and a flood of queries, all answered in order.
    QByteArray flood;
    for (int i = 0; i < 3000; ++i)
        flood += "*OPC?;SYST:ERR:COUN?\r\n";
    c.s.write(flood);
    for (int i = 0; i < 3000; ++i) {
        const QString a = c.answer();
        if (a != "1;0") {
            ADD_FAILURE() << "answer " << i << ": " << a.toStdString();
            break;
        }
    }
    EXPECT_TRUE(c.ask("*IDN?").contains("QM724"));
}

TEST_F(Serve, AClientGoneMidCommandHarmsNoOne) {
    {
        Client gone(server->port);
        ASSERT_TRUE(gone.connected);
        gone.send(QString::fromUtf8("MEAS? \"±10V\",(@7,8,9);:SOUR1:RANG \"10V\";LEV 3").toUtf8());
        QThread::msleep(50);
        gone.s.abort();
    }
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    EXPECT_TRUE(c.ask("*IDN?").contains("QM724"));
    EXPECT_TRUE(waitFor([&] { return server->err().contains("disconnected"); }, 10000))
        << server->err().toStdString();
    EXPECT_EQ(c.ask("SOUR1:LEV?"), "0"); // the rest of its line did not run
    EXPECT_TRUE(server->running());
}

TEST(ServeLimits, ClientsPastTheBoundAreClosed) {
    Server server({QStringLiteral("--max-clients"), QStringLiteral("1")});
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    Client first(server.port);
    ASSERT_TRUE(first.connected);
    EXPECT_TRUE(first.ask("*IDN?").contains("QM724"));
    Client second(server.port);
    EXPECT_TRUE(second.closedByServer());
    EXPECT_TRUE(waitFor([&] { return server.err().contains("1 clients are connected already"); }, 5000))
        << server.err().toStdString();
    EXPECT_TRUE(first.ask("*IDN?").contains("QM724"));
}

// The scan buffer's commands, formats and refusals (the PyVISA script runs a whole scan).
TEST_F(Serve, TheScanBufferFormatsAndRefusals) {
    Client c(server->port);
    ASSERT_TRUE(c.connected);
    const struct {
        const char *line;
        int error;
    } cases[] = {
        {"INIT", -221},             // no scan list yet
        {"ROUT:SCAN (@7,7)", -224}, // a channel twice
        {"ROUT:SCAN (@7,17)", -222},
        {"TRIG:COUN 0", -222},
        {"TRIG:COUN 2.5", -222},
        {"TRIG:COUN \"10\"", -104},
        {"DATA:REM? 1", -222}, // the buffer is empty
        {"FORM:READ:TIME MAYBE", -224},
        {"FORM:READ:TIME:TYPE UTC", -224},
        {"R? 0", -222},
    };
    for (const auto &k : cases) {
        c.send(k.line);
        EXPECT_EQ(errorCode(c), k.error) << k.line;
    }
    EXPECT_EQ(c.ask("R?;:FETC?;:DATA:POIN?;:TRIG:COUN?"), "#10;;0;9.9E+37");
    c.send("ROUT:SCAN (@8,6);:TRIG:COUN MIN;:FORM:READ:UNIT ON;:FORM:READ:TIME:TYPE ABS;:FORM:READ:TIME 1");
    c.send("CONF:VOLT 10,(@8);:CONF \"SW_PASSIVE\",(@6);:SOUR:VOLT 1,(@2);:SOUR:DIG:DATA 3,(@5)");
    EXPECT_EQ(c.ask("ROUT:SCAN?;:TRIG:COUN?;:FORM:READ:UNIT?;TIME?;TIME:TYPE?;:FORM:READ:CHAN?;:SYST:ERR?"),
              "(@8,6);1;1;1;ABS;0;0,\"No error\"");
    c.send("INIT");
    EXPECT_TRUE(waitFor([&] { return c.ask("DATA:POIN?") == "2"; }, 20000));
    const QStringList fields = c.ask("FETC?").split(u',');
    ASSERT_EQ(fields.size(), 6) << fields.join(u',').toStdString();
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    for (int k = 0; k < 2; ++k) {
        const bool volts = fields[3 * k + 1] == "V";
        if (volts)
            EXPECT_NEAR(fields[3 * k].toDouble(), 1, 1e-2);
        else
            EXPECT_EQ(fields[3 * k] + fields[3 * k + 1], "\"1100000000000000\"DIG");
        EXPECT_TRUE(stamp.match(fields[3 * k + 2]).hasMatch()) << fields[3 * k + 2].toStdString();
    }
    EXPECT_EQ(c.ask("DATA:REM? 1;:DATA:POIN?").section(u';', 1), "1");
    EXPECT_EQ(errorCode(c), 0);
}

// When every place is taken, a client that has sent no complete line for the stated time
// gives its place to a new one; clients that send lines keep theirs.
TEST(ServeLimits, AnIdleClientGivesItsPlaceToANewOne) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM724_SCPI_IDLE_MS"), QStringLiteral("2000"));
    Server server({QStringLiteral("--max-clients"), QStringLiteral("2")}, {QStringLiteral("--sim")}, env);
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    Client idle(server.port), busy(server.port);
    ASSERT_TRUE(idle.connected && busy.connected);
    idle.s.write("*IDN?"); // half a line counts as none
    idle.s.flush();
    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() > 2300; }, 10000); // the idle time passes
    EXPECT_TRUE(busy.ask("*IDN?").contains("QM724"));
    Client newcomer(server.port);
    ASSERT_TRUE(newcomer.connected);
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_TRUE(newcomer.ask("*IDN?").contains("QM724"));
    EXPECT_TRUE(busy.ask("*IDN?").contains("QM724"));
    EXPECT_TRUE(server.err().contains("no complete line for")) << server.err().toStdString();
    // Both places are held by clients that sent lines just now: one more is closed.
    Client late(server.port);
    EXPECT_TRUE(late.closedByServer());
    EXPECT_TRUE(newcomer.ask("*IDN?").contains("QM724"));
}

// The readings of continuous reading are kept once for every client: each fetches all of them,
// from where it last fetched.
TEST(ServeLimits, EveryClientFetchesEveryReadingFromOneStore) {
    Server server({});
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    Client a(server.port), b(server.port);
    ASSERT_TRUE(a.connected && b.connected);
    a.send("SOUR:VOLT 50 mV,(@1);:CONF:VOLT 0.1,(@7);:SENS7:RATE 400;:INIT (@7)");
    EXPECT_TRUE(waitFor([&] { return a.ask("FETC:COUN? (@7)").toInt() >= 100; }, 20000));
    // a fetches part of the readings before the stop, the rest after it; b all of them after it.
    QStringList seen[2];
    const auto drain = [](Client &c, QStringList *values, int most) {
        const QStringList f =
            c.ask(most ? QByteArray("FETC:BUFF? ") + QByteArray::number(most) : "FETC:BUFF?").split(u',');
        EXPECT_EQ(f.value(0), "0"); // none lost
        for (int k = 2; k + 2 < f.size(); k += 3) {
            EXPECT_EQ(f[k], "7");
            values->append(f[k + 1] + u'=' + f[k + 2]);
        }
    };
    drain(a, &seen[0], 50);
    EXPECT_EQ(seen[0].size(), 50);
    a.send("ABOR");
    // Readings on their way when the stop went out still come: fetch until both have the same.
    EXPECT_TRUE(waitFor(
        [&] {
            drain(a, &seen[0], 0);
            drain(b, &seen[1], 0);
            return seen[0].size() == seen[1].size();
        },
        20000));
    EXPECT_EQ(seen[0], seen[1]);
    for (qsizetype k = 0; k < seen[1].size(); ++k) {
        EXPECT_EQ(seen[1][k].section(u'=', 0, 0).toInt(), k + 1);
        EXPECT_NEAR(seen[1][k].section(u'=', 1).toDouble(), 0.05, 1e-3) << seen[1][k].toStdString();
    }
}

TEST(ServeLimits, AClientThatDoesNotReadIsClosed) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM724_SCPI_OUTPUT_LIMIT"), QStringLiteral("65536"));
    Server server({}, {QStringLiteral("--sim")}, env);
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    // A plain socket with a small receive buffer that is never read.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    QByteArray line = "SYST:RANG:CAT? (@7)";
    for (int i = 0; i < 200; ++i)
        line += ";CAT? (@7)";
    line += '\n';
    bool refused = false;
    for (int i = 0; i < 2000 && !refused; ++i)
        refused = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) < 0;
    EXPECT_TRUE(waitFor([&] { return server.err().contains("does not read its answers"); }, 30000))
        << server.err().toStdString();
    ::close(fd);
    Client c(server.port);
    ASSERT_TRUE(c.connected);
    EXPECT_TRUE(c.ask("*IDN?").contains("QM724"));
}

TEST(ServeStop, SigtermEndsContinuousReadingAndExitsZero) {
    Server server({});
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    Client c(server.port);
    ASSERT_TRUE(c.connected);
    c.send(QString::fromUtf8("CONF \"±10V\",(@7);:INIT (@7)").toUtf8());
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(server.err().contains("stopped by SIGTERM")) << server.err().toStdString();
    EXPECT_TRUE(c.closedByServer());
}

TEST(ServeStop, ALostLinkGivesErrorsAndExitCodeOne) {
    qmsim::Config config = qmsim::Config::defaults();
    config.noise = 0;
    auto sim = std::make_unique<qmsim::SimHost>(config);
    ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, 0)) << sim->errorString().toStdString();
    Server server({}, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort())});
    ASSERT_NE(server.port, 0) << server.err().toStdString();
    Client c(server.port);
    ASSERT_TRUE(c.connected);
    c.send("SOUR1:RANG \"10V\";LEV 2");
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
    sim->stop();
    EXPECT_TRUE(waitFor([&] { return server.err().contains("link lost"); }, 10000))
        << server.err().toStdString();
    EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("201,"));
    c.send("SOUR1:LEV 3");
    EXPECT_TRUE(c.ask("SYST:ERR?").startsWith("201,"));
    EXPECT_TRUE(c.ask("*IDN?").contains("QM724")); // what needs no instrument still answers
    EXPECT_EQ(server.stop(), 1);
}

// "serve" on a simulated instrument of this process over loopback TCP, every 10-byte block the
// instrument receives recorded in hexadecimal, and one client; channels 7 and 8 are in
// continuous reading (±10V, 100 readings a second), 9 is measuring in ±10V outside the run.
class ServeRun : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<qmsim::SimHost>(qmsim::Config::defaults());
        ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, 0)) << sim->errorString().toStdString();
        QObject::connect(sim->instrument(), &qmsim::Instrument::frameReceived, &sink,
                         [this](qmsim::Port, const QByteArray &frame) {
                             for (qsizetype at = 0; at + 10 <= frame.size(); at += 10)
                                 blocks << QString::fromLatin1(frame.mid(at, 10).toHex(' ').toUpper());
                         });
        server = std::make_unique<Server>(
            QStringList{},
            QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort())});
        ASSERT_NE(server->port, 0) << server->err().toStdString();
        c = std::make_unique<Client>(server->port);
        ASSERT_TRUE(c->connected);
        c->send(QString::fromUtf8("SENS7:RANG \"±10V\";RATE 100;:SENS8:RANG \"±10V\";RATE 100;"
                                  ":CONF \"±10V\",(@9);:INIT (@7,8)")
                    .toUtf8());
        ASSERT_EQ(c->ask("SYST:ERR?"), "0,\"No error\"");
        ASSERT_TRUE(waitFor([&] { return sim->continuous(7) && sim->continuous(8); }, 10000));
    }
    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->stop(), 0) << server->err().toStdString();
        }
    }

    // What one line did: its answer lines, the first entry of the error queue after it, and the
    // blocks the instrument received for it. A compensation query of output channel 1 (no other
    // command here goes to channel 1) goes before and after the line: once the block of the
    // second has arrived, so has whatever the line sent.
    struct LineOutcome {
        QStringList answers;
        QString error;
        QStringList blocks;
    };
    LineOutcome run(const QByteArray &line, int answers) {
        LineOutcome o;
        settle();
        const qsizetype from = blocks.size();
        c->send(line);
        for (int i = 0; i < answers; ++i)
            o.answers << c->answer(20000);
        o.error = c->ask("SYST:ERR?");
        settle();
        o.blocks = blocks.mid(from, blocks.size() - from - 1); // without the closing query
        return o;
    }
    void settle() {
        ++queriesSent;
        const QString temperature = c->ask("SOUR1:COMP?");
        EXPECT_GT(temperature.toDouble(), 0) << temperature.toStdString();
        const auto queriesSeen = [&] {
            return int(blocks.count(QStringLiteral("01 02 01 00 00 00 00 00 00 00")));
        };
        EXPECT_TRUE(waitFor([&] { return queriesSeen() == queriesSent; }, 10000)) << "compensation queries";
    }
    // The readings of the run in this client's buffer until each of `channels` brought at least
    // one more; false when they stopped coming. Every reading is of a channel of the run.
    bool readingsGoOn(std::initializer_list<int> channels) {
        std::set<int> waiting(channels);
        return waitFor(
            [&] {
                const QStringList f = c->ask("FETC:BUFF?").split(u',');
                for (int i = 2; i + 2 < f.size(); i += 3) {
                    const int ch = f[i].toInt();
                    EXPECT_TRUE(ch == 7 || ch == 8) << "a reading of channel " << ch << " in the buffer";
                    waiting.erase(ch);
                }
                return waiting.empty();
            },
            20000);
    }

    std::unique_ptr<qmsim::SimHost> sim;
    QObject sink;
    QStringList blocks;
    int queriesSent = 0;
    std::unique_ptr<Server> server;
    std::unique_ptr<Client> c;
};

// What would switch, re-rate or read a channel of the run is refused (-221) and sends nothing,
// in every spelling and in lists that hold such a channel; the run goes on. The same commands
// on a channel outside the run still work during it, and a single read there does not turn up
// among the run's readings.
TEST_F(ServeRun, CommandsOnARunningChannelAreRefusedOthersStillWork) {
    const struct {
        const char *line;
        int refusedChannel; // 0: the command runs (on channel 9)
        bool query;
    } cases[] = {
        {"MEAS? (@8)", 8, true},
        {"MEASure:SCALar? \"±1V\",(@8)", 8, true},
        {"meas:scal? \"±10V\",(@9,7)", 7, true},
        {"READ? (@8)", 8, true},
        {"READ? (@9,8)", 8, true},
        {"SENS8:RANG \"±1V\"", 8, false},
        {"SENSe7:RANGe \"±1V\"", 7, false},
        {"sens8:rang 4", 8, false},
        {"SENS8:RATE 400", 8, false},
        {"SENSe7:RATE 2000", 7, false},
        {"MEAS? (@9)", 0, true},
        {"MEASure:SCALar? \"±10V\",(@9)", 0, true},
        {"READ? (@9)", 0, true},
        {"SENSe9:RANGe \"±1V\"", 0, false},
        {"SENS9:RATE 400", 0, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line);
        const LineOutcome o = run(QString::fromUtf8(k.line).toUtf8(), k.refusedChannel || !k.query ? 0 : 1);
        if (k.refusedChannel) {
            EXPECT_EQ(o.error, QStringLiteral("-221,\"Settings conflict;channel %1 is in continuous "
                                              "reading: ABORt it first\"")
                                   .arg(k.refusedChannel));
            EXPECT_EQ(o.blocks, QStringList());
        } else {
            EXPECT_EQ(o.error, "0,\"No error\"");
            ASSERT_FALSE(o.blocks.isEmpty());
            for (const QString &b : o.blocks)
                EXPECT_TRUE(b.startsWith(QLatin1String("09 "))) << b.toStdString();
            if (k.query) {
                bool number = false;
                o.answers.value(0).toDouble(&number);
                EXPECT_TRUE(number) << o.answers.value(0).toStdString();
            }
        }
        // The run goes on in its ranges and at its rate, as it was started.
        EXPECT_TRUE(sim->continuous(7) && sim->continuous(8));
        EXPECT_EQ(sim->rangeCode(7), 0);
        EXPECT_EQ(sim->rangeCode(8), 0);
        EXPECT_EQ(sim->sampleRate(7), 100);
        EXPECT_EQ(sim->sampleRate(8), 100);
        EXPECT_TRUE(readingsGoOn({7, 8}));
    }
    // The refused MEASure? with a range configured nothing either.
    EXPECT_EQ(c->ask("CONF? (@7,8,9)"),
              QString::fromUtf8("\"VOLT +1.000000E+01\",\"VOLT +1.000000E+01\",\"VOLT +1.000000E+00\""));
    EXPECT_EQ(c->ask("FETC:COUN? (@9)"), "0");
}

// ABORt ends the run as the window's stop does: every channel of the start in the range its
// module was last told. A refused range switch and a CONFigure (which sends nothing) during the
// run leave channel 8 last told its start range; channel 9, switched during the run outside it,
// gets no stop block and keeps the range it was switched to.
TEST_F(ServeRun, AbortEndsTheRunInTheRangesLastTold) {
    c->send(QString::fromUtf8("SENS8:RANG \"±1V\"").toUtf8());
    EXPECT_TRUE(c->ask("SYST:ERR?").startsWith("-221,"));
    c->send(QString::fromUtf8("CONF \"±1V\",(@8);:SENS9:RANG \"±1V\"").toUtf8());
    EXPECT_EQ(c->ask("SYST:ERR?"), "0,\"No error\"");
    ASSERT_EQ(sim->rangeCode(9), 4);

    const LineOutcome o = run("ABOR", 0);
    EXPECT_EQ(o.error, "0,\"No error\"");
    EXPECT_EQ(o.blocks, (QStringList{"07 00 00 00 00 00 00 00 00 00", "08 00 00 00 00 00 00 00 00 00"}));
    EXPECT_FALSE(sim->continuous(7));
    EXPECT_FALSE(sim->continuous(8));
    EXPECT_EQ(sim->rangeCode(8), 0);
    EXPECT_EQ(sim->rangeCode(9), 4);
    // The readings that came before the stop are still handed out; none after it, though some
    // were on their way when it went out.
    EXPECT_GT(c->ask("FETC:BUFF?").split(u',').value(1).toInt(), 0);
    const QString counts = c->ask("FETC:COUN? (@7,8)");
    settle();
    EXPECT_EQ(c->ask("FETC:BUFF?"), "0,0");
    EXPECT_EQ(c->ask("FETC:COUN? (@7,8)"), counts);
}

TEST(ServeLimits, UsageErrorsSendNothing) {
    QTemporaryDir dir;
    const QString rig = dir.filePath(QStringLiteral("rig.txt"));
    QFile f(rig);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("serve\n");
    f.close();
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"--sim", "serve", "--scpi", "70000"}, "--scpi takes [ADDRESS:]PORT"},
        {{"--sim", "serve", "--scpi", "nohost:5025"}, "--scpi takes [ADDRESS:]PORT"},
        {{"--sim", "serve", "--max-clients", "0"}, "--max-clients takes a number from 1 to 64"},
        {{"--sim", "serve", "extra"}, "wrong number of arguments"},
        {{"--sim", "batch", rig}, "a batch cannot serve"},
        {{"--sim", "serve", "--scpi", "0:5025"}, "--scpi takes [ADDRESS:]PORT"},
        {{"--sim", "serve", "--scpi", "0.0:5025"}, "--scpi takes [ADDRESS:]PORT"},
        {{"--sim", "serve", "--scpi", "0x0:5025"}, "--scpi takes [ADDRESS:]PORT"},
        {{"--sim", "serve", "--scpi", "127.0.0.256:5025"}, "--scpi takes [ADDRESS:]PORT"},
        {{"--sim", "serve", "--scpi", "[127.0.0.1]:5025"}, "--scpi takes [ADDRESS:]PORT"},
        {{"--sim", "serve", "--scpi", "127.0.0.1:+5"}, "--scpi takes [ADDRESS:]PORT"},
        // qm724ctl refuses a value outside the range as the server does, before anything is sent.
        {{"--sim", "output", "1", "10V", "12"}, "VALUE 12 is outside range 10V: 0 to 10 V"},
        {{"--sim", "output", "1", "-10V", "-10.5"}, "VALUE -10.5 is outside range -10V"},
    };
    for (const auto &c : cases) {
        const CtlProcessRun r = runCtlProcess(c.args, 60000);
        EXPECT_EQ(r.exit, 2) << c.args.join(u' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    }
}

// PyVISA with its pure-Python backend, a VISA client no one here wrote: the buffered read at
// the full rate (UTF-8 answers asked for), and a data-acquisition script with PyVISA's default
// ASCII encoding that also drives the Python module's SCPI mode.
TEST(ServePyVisa, DrivesTheServerAsAVisaInstrument) {
    // The first python3 on the path, or the system's, whichever has PyVISA (Debian installs it
    // for the system's).
    QString python;
    for (const QString &candidate :
         {QStandardPaths::findExecutable(QStringLiteral("python3")), QStringLiteral("/usr/bin/python3")}) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isExecutable()) continue;
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import pyvisa, pyvisa_py")});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            python = candidate;
            break;
        }
    }
    if (python.isEmpty())
        GTEST_SKIP() << "PyVISA is not installed (Debian: python3-pyvisa python3-pyvisa-py; "
                        "scripts/setup.sh installs them): the server is not tested with it";
    for (const char *script : {"scpi_pyvisa.py", "scpi_pyvisa_daq.py"}) {
        Server server({});
        ASSERT_NE(server.port, 0) << server.err().toStdString();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(python, {QStringLiteral(QM724_TEST_SOURCE_DIR "/tests/cli/") + QLatin1String(script),
                         QString::number(server.port), QStringLiteral(QM724_TEST_SOURCE_DIR "/python")});
        ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 180000)) << script;
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << script << out.toStdString() << server.err().toStdString();
        EXPECT_TRUE(out.contains("all good")) << script << out.toStdString();
        std::fputs(out.toUtf8().constData(), stdout);
        EXPECT_EQ(server.stop(), 0) << script;
    }
}

} // namespace
