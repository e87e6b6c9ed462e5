// Falling behind: a peer streaming far faster than the tool decodes, and a tool held still for
// a while. Readings count up per channel (the simulator's counting mode), so every log line
// can be checked: below the backlog bound nothing is lost, repeated or reordered; past it whole
// blocks are dropped, counted per channel and reported. And log lines gathered for the disk
// are there even when the tool is killed.

#include "device/ChannelOps.h"
#include "support/Wait.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "link/TcpLink.h"
#include "base/Helpers.h"
#include "sim/SimHost.h"
#include "support/fakes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

namespace {
constexpr int channels[] = {7, 8, 9, 10};

qmsim::Config counting(double rate) {
    qmsim::Config c = qmsim::Config::defaults();
    c.streamRate = rate;
    c.countingReadings = true;
    return c;
}

// Every line of a channel's log files, in file order: (line number, value in steps of the ±10V range, 0.00001).
std::vector<std::pair<qint64, qint64>> logLines(const QString &folder, int channel, bool *wellFormed) {
    std::vector<std::pair<qint64, qint64>> out;
    *wellFormed = true;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("ch%1_*.txt").arg(channel)}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray all = f.readAll();
        if (!all.isEmpty() && !all.endsWith("\r\n")) *wellFormed = false; // a line cut short
        for (const QByteArray &line : all.split('\n')) {
            if (line.isEmpty()) continue;
            const QList<QByteArray> parts = line.trimmed().split('\t');
            if (parts.size() != 3) {
                *wellFormed = false;
                continue;
            }
            out.push_back({parts[0].trimmed().toLongLong(), qRound64(parts[2].trimmed().toDouble() * 1e5)});
        }
    }
    return out;
}

struct Streaming {
    qmsim::SimHost sim;
    RecordingView view;
    Device d{&view};
    QTemporaryDir logs;
    QList<ops::RowInput> rows;
    std::array<RangeItem, 17> ranges;

    explicit Streaming(double rate) : sim(counting(rate)) {
        d.setLinkFactory([](int, QObject *parent) { return new TcpLink(parent); });
        if (!sim.startTcp(QHostAddress::LocalHost, 0)) return;
        view.host = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
        awaitFinished(d.connectInstrument());
    }
    bool start() {
        for (int n : channels) {
            const auto &list = d.channel(n).ranges;
            const auto it = std::find_if(list.begin(), list.end(), [](const RangeItem &r) { return r.name == "±10V"; });
            if (it == list.end()) return false;
            ranges[n] = *it;
            ops::RowInput row;
            row.channel = n;
            row.range = &ranges[n];
            row.rangeText = ranges[n].name;
            row.output = false;
            row.ticked = true;
            rows << row;
        }
        d.setContinuousRun(true);
        return finished(ops::startContinuous(d, rows, [&](int n) {
                   d.channel(n).logFolder = logs.path();
                   return d.openChannelLog(n);
               })).ok();
    }
    // Ends continuous measurement, lets every byte on the way arrive, closes the logs.
    void stop() {
        finished(ops::switchSelected(d, rows));
        quint64 last = ~0ull;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300) {
            waitProcessingEvents(50);
            quint64 now = d.tcpBacklog();
            for (int n : channels)
                now += sim.readingsSent(n) + d.channel(n).recordNo;
            if (now != last) quiet.restart();
            last = now;
        }
        d.setContinuousRun(false);
        for (int n : channels)
            d.closeChannelLog(n);
    }
};

TEST(Overload, NothingIsLostBelowTheBoundWhileTheToolIsHeldStill) {
    Streaming s(40000); // 4 channels x 40 000 readings/s: 1.6 MB/s
    ASSERT_EQ(s.d.machineNumber(), "72400001");
    ASSERT_TRUE(s.start());
    for (int i = 0; i < 3; ++i) {
        waitProcessingEvents(200);
        QThread::msleep(700); // the tool does nothing at all meanwhile: over 1 MB waits
    }
    s.stop();
    EXPECT_EQ(s.d.droppedReadings(), 0u);
    EXPECT_TRUE(s.view.dropped.empty());
    for (int n : channels) {
        bool wellFormed = false;
        const auto lines = logLines(s.logs.path(), n, &wellFormed);
        EXPECT_TRUE(wellFormed) << n;
        ASSERT_EQ(lines.size(), s.sim.readingsSent(n)) << "channel " << n;
        ASSERT_GT(lines.size(), 10000u);
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].first, lines[0].first + qint64(i)) << n; // 0 or 1 first
            ASSERT_EQ(lines[i].second, qint64(i + 1)) << n; // value k of the k-th reading
        }
    }
}

TEST(Overload, PastTheBoundWholeBlocksAreDroppedCountedAndReported) {
    Streaming s(20000);
    ASSERT_EQ(s.d.machineNumber(), "72400001");
    s.d.setTcpBacklogLimit(4096); // far below one read of a tool held still
    ASSERT_TRUE(s.start());
    for (int i = 0; i < 2; ++i) {
        waitProcessingEvents(200);
        QThread::msleep(300);
    }
    s.stop();
    waitProcessingEvents(1200); // the counts are told at most once a second: the last ones by now
    ASSERT_GT(s.d.droppedReadings(), 0u);
    for (int n : channels) {
        bool wellFormed = false;
        const auto lines = logLines(s.logs.path(), n, &wellFormed);
        EXPECT_TRUE(wellFormed) << n;
        // Every reading sent is either in the log or counted as dropped, and what is logged
        // keeps its order: the values rise, line numbers stay consecutive.
        EXPECT_EQ(lines.size() + s.d.droppedBlocks(n), s.sim.readingsSent(n)) << "channel " << n;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].first, lines[0].first + qint64(i));
            if (i > 0) {
                ASSERT_GT(lines[i].second, lines[i - 1].second);
            }
        }
        if (s.d.droppedBlocks(n) > 0) {
            EXPECT_EQ(s.view.dropped[n], s.d.droppedBlocks(n)) << n;
        }
    }
    EXPECT_EQ(s.d.droppedBlocks(0), 0u); // nothing but readings came
}

// The operator stops while a backlog waits (the tool was held still under a flood): the stop
// decodes and logs what was received before it, or counts it as dropped. For every channel the
// lines logged and the readings dropped add up to the readings the instrument sent.
TEST(Overload, TheStopAccountsForEverythingReceived) {
    for (qint64 bound : {qint64(0), qint64(64) << 10}) {
        Streaming s(40000);
        ASSERT_EQ(s.d.machineNumber(), "72400001");
        if (bound > 0) s.d.setTcpBacklogLimit(bound);
        ASSERT_TRUE(s.start());
        waitProcessingEvents(300);
        QThread::msleep(2500); // the tool does nothing at all: several MB wait for it
        // The stop right away, as "终止" does it: the frame (it goes out at once: nothing else is
        // queued), then the logs closed.
        finished(ops::stopContinuous(s.d, s.rows, {}));
        const qint64 waitingAtTheStop = s.d.tcpBacklog();
        s.d.decodeReceived();
        EXPECT_EQ(s.d.tcpBacklog(), 0);
        s.d.setContinuousRun(false);
        for (int n : channels)
            s.d.closeChannelLog(n);
        // Whatever was still on its way (sent before the instrument had the stop) arrives now:
        // shown, not logged, and counted here as such.
        std::map<int, qint64> shownBefore;
        for (const auto &[ch, text] : s.view.readings)
            ++shownBefore[ch];
        waitProcessingEvents(1000);
        std::map<int, qint64> shownAfter;
        for (const auto &[ch, text] : s.view.readings)
            ++shownAfter[ch];
        (void)waitingAtTheStop; // how much waited depends on how the link paced its reads
        for (int n : channels) {
            bool wellFormed = false;
            const auto lines = logLines(s.logs.path(), n, &wellFormed);
            EXPECT_TRUE(wellFormed) << n;
            const qint64 arrivedLater = shownAfter[n] - shownBefore[n];
            EXPECT_EQ(qint64(lines.size() + s.d.droppedBlocks(n)) + arrivedLater, qint64(s.sim.readingsSent(n)))
                << "channel " << n << " bound " << bound;
            EXPECT_EQ(qint64(lines.size()), shownBefore[n]) << "a reading decoded during the run was not logged";
            if (bound == 0) {
                EXPECT_EQ(s.d.droppedBlocks(n), 0u);
            }
        }
    }
}

// qm724ctl stream with a tiny bound (the test knob of qm724ctl): the run fails and says how
// many readings of which channel were dropped.
TEST(Overload, StreamCommandFailsWithTheCounts) {
    // The readings of 100 ms travel in one write (40 kB per channel): every read brings far more
    // than the bound, however fast the tool is, so the bound is passed by the bytes themselves.
    qmsim::Config config = counting(40000);
    config.streamTickMs = 100;
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    QTemporaryDir logs;
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM724_TCP_BACKLOG_LIMIT"), QStringLiteral("2000"));
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(QM724_TEST_BIN_DIR "/qm724ctl"),
              {QStringLiteral("--json"), QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()),
               QStringLiteral("stream"), QStringLiteral("7"), QStringLiteral("±10V"), QStringLiteral("8"),
               QStringLiteral("±10V"), QStringLiteral("--seconds"), QStringLiteral("1.5"), QStringLiteral("--log"),
               logs.path()});
    ASSERT_TRUE(ctl.waitForFinished(30000));
    const QByteArray out = ctl.readAllStandardOutput();
    EXPECT_EQ(ctl.exitCode(), 1) << out.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    EXPECT_FALSE(o.value("ok").toBool(true));
    const QJsonObject dropped = o.value("dropped").toObject();
    ASSERT_FALSE(dropped.isEmpty()) << out.toStdString();
    qint64 total = 0;
    for (const QString &key : {QStringLiteral("7"), QStringLiteral("8")}) {
        total += dropped.value(key).toInteger();
        const qint64 got = o.value("readings").toObject().value(key).toInteger();
        EXPECT_LE(got + dropped.value(key).toInteger(), qint64(sim.readingsSent(key.toInt())));
    }
    EXPECT_GT(total, 0);
    EXPECT_TRUE(ctl.readAllStandardError().contains("dropped"));
}

// Lines gathered for the disk are handed to the system at a short cadence: a tool killed
// outright keeps on disk every line of the readings it took in before the last hand-over.
TEST(Overload, LinesAreOnDiskWhenTheToolIsKilled) {
    qmsim::SimHost sim(counting(2000));
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    QTemporaryDir logs;
    QProcess ctl;
    ctl.start(QStringLiteral(QM724_TEST_BIN_DIR "/qm724ctl"),
              {QStringLiteral("--json"), QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()),
               QStringLiteral("stream"), QStringLiteral("7"), QStringLiteral("±10V"), QStringLiteral("--seconds"),
               QStringLiteral("60"), QStringLiteral("--log"), logs.path()});
    ASSERT_TRUE(ctl.waitForStarted());
    QElapsedTimer t;
    t.start();
    while (sim.readingsSent(7) < 3000 && t.elapsed() < 20000)
        QThread::msleep(20);
    ASSERT_GE(sim.readingsSent(7), 3000u);
    const quint64 sent = sim.readingsSent(7);
    QThread::msleep(150); // past one hand-over after those readings
    ctl.kill();           // SIGKILL: nothing runs at exit
    ASSERT_TRUE(ctl.waitForFinished(5000));
    bool wellFormed = false;
    const auto lines = logLines(logs.path(), 7, &wellFormed);
    EXPECT_TRUE(wellFormed);
    EXPECT_GE(lines.size(), sent - 2000 / 20); // at most a few tens of ms of readings still in transit
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].first, lines[0].first + qint64(i));
        ASSERT_EQ(lines[i].second, qint64(i + 1));
    }
}
} // namespace
