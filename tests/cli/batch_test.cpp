// qm724ctl batch: many commands over one connection, run as a user runs it (the program as a
// process) against the simulated instrument over TCP and a pseudo-terminal; and the splitting
// of a batch into lines and of a line into words.
#include "BatchLines.h"
#include "LineWords.h"
#include "support/CtlProcess.h"
#include "sim/SimHost.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

struct BatchRun {
    int exit = -1;
    QList<QJsonObject> objects; // standard output, one object a line
    QString err;
};

BatchRun runBatch(const QStringList &args) {
    const CtlProcessRun p = runCtlProcess(args, 120000);
    BatchRun r;
    r.exit = p.exit;
    r.err = p.err;
    for (const QByteArray &line : p.out.split('\n'))
        if (!line.isEmpty()) r.objects << QJsonDocument::fromJson(line).object();
    return r;
}

QString writeFile(const QTemporaryDir &dir, const QString &text) {
    const QString path = dir.filePath(QStringLiteral("rig.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

// A batch fed line by line through a pipe, as a script drives it.
class PipedBatch {
public:
    explicit PipedBatch(const QStringList &connection) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel); // errors show in the log
        m_process.start(ctlProgramPath(),
                        connection + QStringList{QStringLiteral("--json"), QStringLiteral("batch")});
    }
    ~PipedBatch() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The next object on standard output (empty after 30 s without one).
    QJsonObject next() {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30000)) return {};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    // Sends a line and returns its result (readings of a stream are passed over).
    QJsonObject send(const QString &line) {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten();
        for (QJsonObject o = next();; o = next()) {
            if (o.isEmpty()) ADD_FAILURE() << "no answer to " << line.toStdString() << ", state " << m_process.state();
            if (o.isEmpty() || o.contains(QStringLiteral("ok"))) return o;
        }
    }
    int finish() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

TEST(BatchLineWords, SplitAsAShellWould) {
    struct Case {
        QString line;
        QStringList words;
    } cases[] = {
        {"output 1 10V 2.5", {"output", "1", "10V", "2.5"}},
        {"  read\t7   \"±10V\"  ", {"read", "7", "±10V"}},
        {"read 8 \"±25mA 无源\"", {"read", "8", "±25mA 无源"}},
        {"read 8 '±25mA 无源'", {"read", "8", "±25mA 无源"}},
        {"read 8 ±25mA\\ 无源", {"read", "8", "±25mA 无源"}},
        {"a 'it'\"'\"'s' \"x\\\"y\\\\z\" 'a\\b'", {"a", "it's", "x\"y\\z", "a\\b"}}, // shlex.quote's form
        {"a \"\\n\" '' \"\"", {"a", "\\n", "", ""}},
        {"net get # read the settings back", {"net", "get"}},
        {"# a whole comment", {}},
        {"a b#c '#d'", {"a", "b#c", "#d"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const ctl::LineWords w = ctl::splitLine(c.line);
        EXPECT_TRUE(w.error.isEmpty()) << c.line.toStdString() << ": " << w.error.toStdString();
        EXPECT_EQ(w.words, c.words) << c.line.toStdString();
    }
    for (const char *bad : {"read 7 \"±10V", "read 7 '±10V", "read 7 \\"})
        EXPECT_FALSE(ctl::splitLine(QString::fromUtf8(bad)).error.isEmpty()) << bad;
}

// Bytes cut into lines the same way whatever the reads: only a line break ends a line; a NUL
// marks its line, a line past the bound is marked and not kept.
TEST(BatchLineWords, LinesAreCutOnLineBreaksOnly) {
    struct Line {
        QByteArray bytes;
        bool tooLong = false;
        bool hasNul = false;
    };
    const struct {
        QByteArray input;
        QList<Line> lines;
    } cases[] = {
        {"", {}},
        {"\n", {{""}}},
        {"a\nb", {{"a"}, {"b"}}},
        {"a\r\n\nb\n", {{"a\r"}, {""}, {"b"}}},
        {QByteArray("read 2\0\n5\n", 10), {{QByteArray("read 2\0", 7), false, true}, {"5"}}},
        {QByteArray("\0", 1), {{QByteArray("\0", 1), false, true}}},
        {"12345678\n123456789\nx", {{"12345678"}, {"", true}, {"x"}}},
        {QByteArray("123456789\0\n", 11), {{"", true, true}}},
    };
    for (const auto &c : cases)
        for (qsizetype readSize : {1, 2, 3, 7, 64}) {
            ctl::LineCutter cutter(8);
            QList<Line> got;
            ctl::RawLine line;
            for (qsizetype at = 0; at < c.input.size(); at += readSize) {
                cutter.feed(
                    QByteArrayView(c.input.constData() + at, std::min(readSize, c.input.size() - at)));
                while (cutter.take(&line))
                    got << Line{line.bytes, line.tooLong, line.hasNul};
            }
            cutter.end();
            while (cutter.take(&line))
                got << Line{line.bytes, line.tooLong, line.hasNul};
            ASSERT_EQ(got.size(), c.lines.size()) << c.input.toStdString() << " read by " << readSize;
            for (qsizetype i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].bytes, c.lines[i].bytes) << c.input.toStdString() << " line " << i;
                EXPECT_EQ(got[i].tooLong, c.lines[i].tooLong) << c.input.toStdString() << " line " << i;
                EXPECT_EQ(got[i].hasNul, c.lines[i].hasNul) << c.input.toStdString() << " line " << i;
            }
        }
}

class BatchOverTcp : public ::testing::Test {
protected:
    void SetUp() override {
        qmsim::Config config = qmsim::Config::defaults();
        config.noise = 0;
        sim = std::make_unique<qmsim::SimHost>(config);
        ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, 0)) << sim->errorString().toStdString();
        connection = {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort())};
    }
    std::unique_ptr<qmsim::SimHost> sim;
    QStringList connection;
    QTemporaryDir dir;
};

const char *const RigWithAFailingLine = R"(# a rig
output 1 10V 2.5
read 7 "±10V"
read 15 "±10V"
output 2 1V 0.75   # goes on after the failure
read 8 '±1V'

net get
)";

TEST_F(BatchOverTcp, ResultsInOrderAndAFailingLineInTheMiddle) {
    const QString file = writeFile(dir, QString::fromUtf8(RigWithAFailingLine));
    const BatchRun r = runBatch(connection + QStringList{"--json", "batch", file});
    EXPECT_EQ(r.exit, 2) << r.err.toStdString(); // a line was a usage error (no module in 15)
    ASSERT_EQ(r.objects.size(), 7) << r.err.toStdString();
    QList<int> lines;
    for (const QJsonObject &o : r.objects)
        lines << o.value("line").toInt(-1);
    EXPECT_EQ(lines, QList<int>({0, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(r.objects[0].value("command"), "connect");
    EXPECT_EQ(r.objects[0].value("machine"), "72400001");
    EXPECT_EQ(r.objects[1], QJsonObject({{"ok", true}, {"command", "output"}, {"line", 2}, {"channel", 1},
                                         {"range", "10V"}, {"code", 4}, {"value", 2.5}}));
    EXPECT_TRUE(r.objects[2].value("value").isDouble());
    EXPECT_DOUBLE_EQ(r.objects[2].value("value").toDouble(), 2.5);
    EXPECT_EQ(r.objects[3].value("ok"), false);
    EXPECT_EQ(r.objects[3].value("exit"), 2);
    EXPECT_TRUE(r.objects[3].value("error").toString().contains("channel 15 has no module"));
    EXPECT_DOUBLE_EQ(r.objects[5].value("value").toDouble(), 0.75);
    EXPECT_EQ(r.objects[6].value("command"), "net get");
    EXPECT_EQ(r.objects[6].value("ip"), "192.168.1.225");
    EXPECT_TRUE(r.err.contains("qm724ctl: line 4: channel 15 has no module")) << r.err.toStdString();

    // --stop-on-error ends the batch at the failing line: channel 2 keeps its value.
    ASSERT_EQ(runBatch(connection + QStringList{"output", "2", "1V", "0.25"}).exit, 0);
    const BatchRun stopped = runBatch(connection + QStringList{"--json", "batch", file, "--stop-on-error"});
    EXPECT_EQ(stopped.exit, 2);
    EXPECT_EQ(stopped.objects.size(), 4);
    EXPECT_DOUBLE_EQ(sim->outputValue(2), 0.25);

    // Plain text: the results as the single commands print them.
    const BatchRun text = runBatch(connection + QStringList{"batch", file});
    EXPECT_EQ(text.exit, 2);
}

TEST_F(BatchOverTcp, UsageErrorsInAFileAreFoundBeforeAnythingIsSent) {
    const QString file = writeFile(dir, QStringLiteral("output 1 10V 3\n"
                                                       "read 7 \"±10V\n"          // quote not closed
                                                       "frob 1\n"                 // unknown command
                                                       "read 17 ±10V\n"           // no such channel
                                                       "output 1 10V 1 --tcp x\n" // a connection in a line
                                                       "net get\n"
                                                       "rate 7 ±10V 50\n")); // not a rate of the instrument
    const BatchRun r = runBatch(connection + QStringList{"--json", "batch", file});
    EXPECT_EQ(r.exit, 2);
    QList<int> lines;
    for (const QJsonObject &o : r.objects) {
        lines << o.value("line").toInt();
        EXPECT_EQ(o.value("exit"), 2);
    }
    EXPECT_EQ(lines, QList<int>({2, 3, 4, 5, 7}));
    EXPECT_TRUE(r.err.contains("line 3: unknown command \"frob\"")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("line 7: TEXT \"50\" is not one of the rates")) << r.err.toStdString();
    EXPECT_EQ(sim->framesReceived(), 0u); // not even the handshake
    EXPECT_DOUBLE_EQ(sim->outputValue(1), 0);

    const BatchRun missing = runBatch(connection + QStringList{"batch", dir.filePath("none.txt")});
    EXPECT_EQ(missing.exit, 2);
    EXPECT_TRUE(missing.err.contains("cannot read")) << missing.err.toStdString();
}

TEST_F(BatchOverTcp, LineByLineThroughAPipeAndALinkLostMidBatch) {
    PipedBatch batch(connection);
    EXPECT_EQ(batch.next().value("command"), "connect");
    // Each result arrives before the next line is written.
    EXPECT_EQ(batch.send("output 3 -10V -4").value("ok"), true);
    EXPECT_DOUBLE_EQ(sim->outputValue(3), -4);
    EXPECT_DOUBLE_EQ(batch.send("read 9 ±10V").value("value").toDouble(), -4);
    const QJsonObject streamed = batch.send("stream 9 ±10V --seconds 0.2");
    EXPECT_GT(streamed.value("readings").toObject().value("9").toInt(), 0);
    EXPECT_EQ(batch.send("read 9 '±1V' --log x").value("exit"), 2); // a usage error on a line
    // A negative value on a range from 0 up is refused when the line runs; nothing is sent.
    const QJsonObject negative = batch.send("output 3 10V -4");
    EXPECT_EQ(negative.value("exit"), 2);
    EXPECT_TRUE(negative.value("error").toString().contains("VALUE -4 is negative"))
        << negative.value("error").toString().toStdString();
    EXPECT_DOUBLE_EQ(sim->outputValue(3), -4);

    sim->stop(); // the instrument goes away between two lines
    const QJsonObject met = batch.send("read 9 ±10V");
    EXPECT_EQ(met.value("ok"), false);
    EXPECT_EQ(met.value("exit"), 1);
    const QString reason = met.value("error").toString();
    EXPECT_TRUE(reason.contains("lost")) << reason.toStdString();
    const QJsonObject later = batch.send("output 3 -10V -2");
    EXPECT_EQ(later.value("error").toString(), reason); // fails fast with the same reason
    EXPECT_EQ(later.value("line"), 7);
    const QJsonObject again = batch.send("reconnect");
    EXPECT_EQ(again.value("ok"), false);
    EXPECT_EQ(again.value("exit"), 1);
    EXPECT_EQ(batch.finish(), 2); // a usage error outranks the link failures
}

TEST_F(BatchOverTcp, ReconnectRunsTheHandshakeAgain) {
    const QString file = writeFile(dir, QStringLiteral("output 1 10V 1\nreconnect\nread 7 ±10V\n"));
    const BatchRun r = runBatch(connection + QStringList{"--json", "batch", file});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_EQ(r.objects.size(), 4);
    EXPECT_EQ(r.objects[2], QJsonObject({{"ok", true}, {"command", "reconnect"}, {"line", 2},
                                         {"machine", "72400001"}}));
    EXPECT_DOUBLE_EQ(r.objects[3].value("value").toDouble(), 1);
}

// Bytes on standard input, read to the end: every line break ends a line, a NUL in a line
// refuses that line (it is not text) instead of joining it with the next one.
TEST_F(BatchOverTcp, ALineWithANulIsRefusedAndJoinsNothing) {
    const QByteArray input("output 1 10V 2\0\n5\noutput 2 10V 1.5\n", 34);
    QProcess p;
    p.start(ctlProgramPath(), connection + QStringList{"--json", "batch"});
    p.write(input);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(err.contains("line 1: the line holds a NUL byte")) << err.toStdString();
    EXPECT_TRUE(err.contains("line 2: unknown command \"5\"")) << err.toStdString();
    EXPECT_DOUBLE_EQ(sim->outputValue(1), 0); // neither 2 nor 25
    EXPECT_DOUBLE_EQ(sim->outputValue(2), 1.5);

    // The same bytes in a file: found when the file is checked, so nothing is sent.
    QFile f(dir.filePath("nul.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(input);
    f.close();
    const quint64 framesBefore = sim->framesReceived();
    const BatchRun r = runBatch(connection + QStringList{"batch", f.fileName()});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("line 1: the line holds a NUL byte")) << r.err.toStdString();
    EXPECT_EQ(sim->framesReceived(), framesBefore);
}

// A batch FILE that is not a regular file is refused at once (a named pipe with no writer
// would hold the program in its open for ever); standard input stays the way to pipe lines.
TEST_F(BatchOverTcp, ABatchFileMustBeARegularFile) {
    const QString fifo = dir.filePath("lines.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {fifo, dir.path()}) {
        const CtlProcessRun r = runCtlProcess(connection + QStringList{"batch", path}, 20000);
        EXPECT_EQ(r.exit, 2) << path.toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("not a regular file")) << r.err.toStdString();
    }
    EXPECT_EQ(sim->framesReceived(), 0u);
}

// Ctrl+C or SIGTERM in the middle of a stream ends the stream in order (stop frame, summary)
// and the whole batch with it: the lines after it are not run. The operator's stop with
// nothing lost exits 0.
TEST_F(BatchOverTcp, ASignalDuringAStreamEndsTheWholeBatch) {
    const QString file = writeFile(dir, QStringLiteral("output 1 10V 1\n"
                                                       "stream 9 ±10V --seconds 60\n"
                                                       "output 1 10V 3\n"));
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "batch FILE" : "standard input");
        QProcess p;
        p.start(ctlProgramPath(),
                connection + QStringList{"--json", "batch", fromFile ? file : QStringLiteral("-")});
        if (!fromFile) p.write("output 1 10V 1\nstream 9 ±10V --seconds 60\noutput 1 10V 3\n");
        QList<QJsonObject> objects;
        auto readObjects = [&] {
            while (p.canReadLine())
                objects << QJsonDocument::fromJson(p.readLine()).object();
        };
        // Wait for the first reading of the stream.
        auto streaming = [&] {
            readObjects();
            for (const QJsonObject &o : objects)
                if (o.value("reading").toBool()) return true;
            return false;
        };
        while (!streaming())
            ASSERT_TRUE(p.waitForReadyRead(30000)) << "no reading came";
        const char *const signalName = fromFile ? "SIGTERM" : "SIGINT"; // Ctrl+C on a pipe
        ::kill(pid_t(p.processId()), fromFile ? SIGTERM : SIGINT);
        ASSERT_TRUE(p.waitForFinished(20000));
        readObjects();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        for (int waited = 0; sim->continuous(9) && waited < 3000; waited += 10)
            QThread::msleep(10);
        EXPECT_FALSE(sim->continuous(9));         // the stream's stop frame went out
        EXPECT_DOUBLE_EQ(sim->outputValue(1), 1); // line 3 never ran
        QList<QJsonObject> results;
        for (const QJsonObject &o : objects)
            if (!o.value("reading").toBool()) results << o;
        ASSERT_EQ(results.size(), 4) << err.toStdString();
        EXPECT_EQ(results[2].value("command"), "stream");
        EXPECT_EQ(results[2].value("ok"), true);
        EXPECT_EQ(results[2].value("stoppedBy"), signalName);
        EXPECT_EQ(results[3],
                  QJsonObject({{"command", "batch"}, {"line", 2}, {"stoppedBy", signalName}, {"exit", 0}}));
        EXPECT_TRUE(err.contains(QStringLiteral("batch stopped by %1 after line 2").arg(signalName)))
            << err.toStdString();
        if (!fromFile) p.closeWriteChannel();
    }
}

#ifdef QM724_TEST_SERIAL
TEST(BatchOverSerial, OutputsAndReadsOverAPseudoTerminal) {
    qmsim::Config config = qmsim::Config::defaults();
    config.noise = 0;
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
    PipedBatch batch({QStringLiteral("--serial"), sim.ptyPath()});
    EXPECT_EQ(batch.next().value("ok"), true);
    const double values[] = {0.75, 0.5, 0.125}; // the 1V range outputs magnitudes
    for (double v : values) {
        EXPECT_EQ(batch.send(QStringLiteral("output 2 1V %1").arg(v)).value("ok"), true);
        EXPECT_NEAR(batch.send(QStringLiteral("read 8 \"±1V\"")).value("value").toDouble(), v, 1e-4);
    }
    EXPECT_EQ(batch.send("read 1 10V").value("exit"), 2); // an output channel cannot be read
    EXPECT_EQ(batch.send("net get").value("mask"), "255.255.255.0");
    sim.stop(); // the pseudo-terminal closes
    const QJsonObject met = batch.send("read 8 ±1V");
    EXPECT_EQ(met.value("exit"), 1);
    const QJsonObject later = batch.send("output 2 1V 0.5");
    EXPECT_EQ(later.value("exit"), 1);
    EXPECT_EQ(later.value("error"), met.value("error"));
    EXPECT_EQ(batch.finish(), 2);
}
#endif

// The Python class, driven against the simulated instrument, when python3 is installed.
TEST_F(BatchOverTcp, PythonClassDrivesTheInstrument) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 not found: the Python class is not tested";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(python, {QStringLiteral(QM724_TEST_SOURCE_DIR "/tests/cli/python_driver.py"),
                     QStringLiteral(QM724_TEST_SOURCE_DIR "/python"), ctlProgramPath(),
                     connection[1]});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("all good")) << out.toStdString();
    EXPECT_DOUBLE_EQ(sim->outputValue(4), 100);
}

} // namespace
