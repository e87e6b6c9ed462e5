// Continuous reading and the log files through the main window, against the simulated
// instrument on loopback: the start and stop frames, the readings shown, the files written.

#include "support/SimBench.h"
#include "support/Wait.h"

#include "device/Device.h"
#include "base/UserPlaces.h"
#include "recording/LogFolders.h"

#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <sys/mount.h>
#include <sys/resource.h>

void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {
// Measuring modules on 2, 3 and 5, switch inputs on 6 and 8, outputs on 1 and 4.
qmsim::Config instrumentConfig() {
    qmsim::Config c;
    c.modules = {
        qmsim::OutputModule,    qmsim::MeasuringModule,   qmsim::MeasuringModule, qmsim::OutputModule,
        qmsim::MeasuringModule, qmsim::SwitchInputModule, qmsim::NoModule,        qmsim::SwitchInputModule,
        qmsim::NoModule,        qmsim::NoModule,          qmsim::NoModule,        qmsim::NoModule,
        qmsim::NoModule,        qmsim::NoModule,          qmsim::NoModule,        qmsim::NoModule};
    c.completeNames();
    return c;
}

const QString Idle = QStringLiteral("选中连续读取");
const QString running = QStringLiteral("终止");

QStringList logFiles(const QString &folder, int channel) {
    return QDir(folder).entryList({QStringLiteral("ch%1_*.txt").arg(channel)}, QDir::Files, QDir::Name);
}
QStringList lines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
int lineNo(const QString &line) {
    return line.section(QLatin1Char(' '), 0, 0).toInt();
}

class Continuous : public BenchSuite<Continuous> {
public:
    static qmsim::Config config() { return instrumentConfig(); }

protected:
    void SetUp() override {
        ASSERT_TRUE(bench && bench->connected());
        ASSERT_EQ(w().continuousButton()->text(), Idle);
        b().untickAll();
        w().manualRangeBox()->setChecked(false); // choosing a range sends nothing
        w().splitLogsBox()->setChecked(false);
        w().recordsPerFileEdit()->setValue(50000);
        for (int n : {2, 3, 5, 6, 8})
            w().device->channel(n).logFolder = folder.path();
        b().prompts.shown.clear();
        b().mark();
    }
    void TearDown() override {
        if (w().continuousButton()->text() != Idle) press();
        setFolderChooser({});
        setFolderOpener({});
    }
    // "选中连续读取" / "终止", and what it started ended: its frame out, a stop's logs closed and
    // its messages shown ("终止" takes clicks again).
    static void press() {
        w().continuousButton()->click();
        b().settle();
        waitUntil([] { return w().continuousButton()->isEnabled(); }, 30000);
        waitProcessingEvents(0);
    }
    static void tick(int n, const QString &range) {
        b().choose(n, range);
        b().row(n).select->setChecked(true);
    }
    QTemporaryDir folder;
};

struct StartCase {
    const char *name;
    QList<QPair<int, QString>> ticked;
    QStringList blocks; // of the one start frame
};

TEST_F(Continuous, StartSendsOneFrameStopEndsIt) {
    const QList<StartCase> cases = {
        {"measuring", {{2, "±1V"}, {5, "±10V"}}, {block("02 00 20 04"), block("05 00 20 00")}},
        {"switch inputs",
         {{6, "开关(+24V)"}, {8, "开关(无源)"}},
         {block("06 00 20 21 FF FF"), block("08 00 20 01 FF FF")}},
        {"output rows left out", {{1, "10V"}, {3, "±25mA 无源"}, {4, "1V"}}, {block("03 00 20 02")}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        b().untickAll();
        for (const auto &[n, range] : c.ticked)
            tick(n, range);
        b().mark();
        press();
        EXPECT_EQ(b().received(1), QStringList{c.blocks.join(QLatin1Char(' '))});
        EXPECT_EQ(w().continuousButton()->text(), running);
        EXPECT_TRUE(w().continuousRunningMark()->isChecked());
        EXPECT_FALSE(w().splitLogsBox()->isEnabled());
        EXPECT_FALSE(w().thermoCompensationBox()->isEnabled());
        for (const QString &block : c.blocks)
            EXPECT_TRUE(b().sim.continuous(block.left(2).toInt(nullptr, 16))) << qPrintable(block);

        b().mark();
        press(); // "终止": the range-select frame of the same rows
        ASSERT_EQ(b().received(1).size(), 1);
        EXPECT_EQ(b().frames[0].size(), c.blocks.join(QLatin1Char(' ')).size());
        EXPECT_EQ(w().continuousButton()->text(), Idle);
        EXPECT_FALSE(w().continuousRunningMark()->isChecked());
        EXPECT_TRUE(w().splitLogsBox()->isEnabled());
        EXPECT_TRUE(w().thermoCompensationBox()->isEnabled());
        for (const QString &block : c.blocks)
            EXPECT_FALSE(b().sim.continuous(block.left(2).toInt(nullptr, 16))) << qPrintable(block);
    }
    EXPECT_TRUE(b().prompts.shown.isEmpty());
}

TEST_F(Continuous, ReadingsAreShownWithoutLogging) {
    tick(2, "±10V");
    press();
    const quint64 before = b().sim.readingsSent(2);
    ASSERT_TRUE(waitFor([&] { return b().sim.readingsSent(2) >= before + 3; }));
    waitProcessingEvents(100);
    w().flushView();
    bool number = false;
    b().row(2).value->text().toDouble(&number);
    EXPECT_TRUE(number) << qPrintable(b().row(2).value->text());
    EXPECT_EQ(b().row(2).recordNo->text(), "1"); // not logged: the counter stays at 1
    EXPECT_TRUE(logFiles(folder.path(), 2).isEmpty());
}

// The start says whether the readings go to files and where: each folder with its channels
// and the rows a file takes, or that the box is not ticked.
TEST_F(Continuous, TheStartSaysWhetherAndWhereItLogs) {
    const QString other = folder.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    tick(2, "±10V");
    tick(3, "±10V");
    tick(5, "±10V");
    w().device->channel(3).logFolder = other;
    struct Case {
        bool logging;
        QString said;
    };
    const Case cases[] = {
        {false, QStringLiteral("连续读取已开始：CH2、CH3、CH5；读数不记录到文件（“记录分文档存储”未勾选）")},
        {true, QStringLiteral("连续读取已开始，记录到文件（每个文件 300 行）：CH2、CH5 → %1；CH3 → %2")
                   .arg(QDir::toNativeSeparators(folder.path()), QDir::toNativeSeparators(other))},
    };
    w().recordsPerFileEdit()->setValue(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logging);
        w().splitLogsBox()->setChecked(c.logging);
        press();
        ASSERT_EQ(w().continuousButton()->text(), running);
        EXPECT_TRUE(waitFor([&] { return w().traceLines().contains(c.said); })) << qPrintable(w().traceLines().join('\n'));
        press();
    }
    w().splitLogsBox()->setChecked(false);
    w().recordsPerFileEdit()->setValue(50000);
    EXPECT_TRUE(b().prompts.shown.isEmpty()) << qPrintable(b().prompts.shown.join('\n'));
}

TEST_F(Continuous, RowWithoutRangeRefusesTheStart) {
    tick(2, "±10V");
    b().unchoose(3);
    b().row(3).select->setChecked(true);
    w().splitLogsBox()->setChecked(true);
    b().mark();
    press();
    EXPECT_TRUE(b().received(0).isEmpty());
    EXPECT_EQ(b().prompts.shown, QStringList{"CH3 请选择正确的档位！"});
    EXPECT_EQ(w().continuousButton()->text(), Idle);
    EXPECT_FALSE(w().continuousRunningMark()->isChecked());
    EXPECT_TRUE(w().splitLogsBox()->isEnabled());
    EXPECT_TRUE(w().thermoCompensationBox()->isEnabled());
    EXPECT_TRUE(logFiles(folder.path(), 2).isEmpty()); // checked before any log is opened
    EXPECT_FALSE(w().device->channel(2).logOpen);
    EXPECT_FALSE(b().sim.continuous(2));

    // With the range chosen the same press starts.
    b().choose(3, QStringLiteral("±10V"));
    press();
    EXPECT_EQ(b().received(1).size(), 1);
    EXPECT_EQ(w().continuousButton()->text(), running);
    EXPECT_TRUE(b().sim.continuous(2));
    EXPECT_TRUE(b().sim.continuous(3));
}

TEST_F(Continuous, LogFileThatCannotBeMadeIsNamedAndNothingIsSent) {
    tick(2, "±10V");
    tick(3, "±10V");
    w().splitLogsBox()->setChecked(true);
    w().device->channel(3).logFolder = folder.filePath(QStringLiteral("missing"));
    b().mark();
    press();
    EXPECT_TRUE(b().received(0).isEmpty());
    EXPECT_EQ(w().continuousButton()->text(), Idle);
    EXPECT_TRUE(w().splitLogsBox()->isEnabled());
    EXPECT_FALSE(w().device->channel(2).logOpen); // opened before channel 3 failed: closed again
    ASSERT_EQ(b().prompts.shown.size(), 1);
    EXPECT_TRUE(b().prompts.shown[0].startsWith(QStringLiteral("CH3 记录文件无法创建：")));
    EXPECT_TRUE(b().prompts.shown[0].contains(QStringLiteral("missing"))) << qPrintable(b().prompts.shown[0]);
}

TEST_F(Continuous, LogsSplitIntoFilesOfRecordsPerFile) {
    tick(2, "±10V");
    b().row(2).outputButton->click(); // an unlogged single reading: the next file starts at 1
    ASSERT_TRUE(waitFor([&] { return w().device->channel(2).recordNo == 1; }));
    // A new file is created in the next second after a split; 2.5 readings a second fill one.
    b().row(2).rate->setCurrentText(QStringLiteral("2.5"));
    w().setSamplingRate(2);
    w().splitLogsBox()->setChecked(true);
    w().recordsPerFileEdit()->setValue(3);
    press();
    ASSERT_TRUE(waitFor([&] {
        const QStringList files = logFiles(folder.path(), 2);
        return files.size() >= 2 && lines(folder.filePath(files[1])).size() >= 1;
    }));
    press();

    const QStringList files = logFiles(folder.path(), 2);
    const QStringList first = lines(folder.filePath(files[0]));
    ASSERT_EQ(first.size(), 3);
    const QRegularExpression format(QStringLiteral(R"(^\d+   \t\d\d:\d\d:\d\d:\d\d\d   \t-?[0-9.E+-]+$)"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lineNo(first[i]), i + 1);
        EXPECT_TRUE(format.match(first[i]).hasMatch()) << qPrintable(first[i]);
    }
    EXPECT_EQ(lineNo(lines(folder.filePath(files[1])).value(0)), 1);
    // Names carry the second of creation; the next file is made in a later second.
    const auto created = [](const QString &name) {
        return QDateTime::fromString(name.section(QLatin1Char('_'), 1).left(14),
                                     QStringLiteral("yyyyMMddhhmmss"));
    };
    EXPECT_GE(created(files[0]).secsTo(created(files[1])), 1);
    EXPECT_FALSE(w().device->channel(2).logOpen);
}

TEST_F(Continuous, FailedLogWriteIsShownWithoutABox) {
    QTemporaryDir doomed;
    tick(2, "±10V");
    w().device->channel(2).logFolder = doomed.path();
    w().splitLogsBox()->setChecked(true);
    w().recordsPerFileEdit()->setValue(3);
    press();
    ASSERT_TRUE(w().device->channel(2).logOpen);
    // The folder goes and a file takes its place: the first split can neither find the folder
    // nor make it again.
    const QString place = doomed.path();
    doomed.remove();
    QFile blocker(place);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(waitFor(
        [&] { return w().traceLines().join('\n').contains(QStringLiteral("CH2 记录文件写入失败")); }));
    EXPECT_TRUE(b().prompts.shown.isEmpty());
    EXPECT_FALSE(b().row(2).recordNo->toolTip().isEmpty());
    EXPECT_TRUE(b().sim.continuous(2)); // the readings keep coming
}

// The log folder is removed while readings stream: the window says so in the trace and on the
// row's counter (no box while readings stream), the folder is made again and the readings after
// the removal are in a new file there; the stop tells what happened.
TEST_F(Continuous, ARemovedLogFolderIsMadeAgainAndTheStopSaysSo) {
    const QString logs = folder.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    tick(2, "±10V");
    w().device->channel(2).logFolder = logs;
    w().splitLogsBox()->setChecked(true);
    press();
    ASSERT_TRUE(waitFor([&] { return w().device->channel(2).recordNo >= 3; }));
    ASSERT_TRUE(QDir(logs).removeRecursively());
    const qint64 numberAtRemoval = w().device->channel(2).recordNo;
    ASSERT_TRUE(waitFor([&] { return w().traceLines().join('\n').contains(QStringLiteral("已不在原处")); }));
    EXPECT_TRUE(b().prompts.shown.isEmpty());
    EXPECT_TRUE(b().row(2).recordNo->toolTip().contains(logs)) << qPrintable(b().row(2).recordNo->toolTip());
    ASSERT_TRUE(waitFor([&] { return w().device->channel(2).recordNo >= numberAtRemoval + 3; }));
    press();

    const QStringList files = logFiles(logs, 2);
    ASSERT_EQ(files.size(), 1);
    const QStringList written = lines(QDir(logs).filePath(files[0]));
    ASSERT_GE(written.size(), 3);
    EXPECT_LE(lineNo(written[0]), numberAtRemoval); // nothing after the removal is missing
    for (int i = 1; i < written.size(); ++i)
        EXPECT_EQ(lineNo(written[i]), lineNo(written[i - 1]) + 1);
    ASSERT_EQ(b().prompts.shown.size(), 1);
    EXPECT_TRUE(b().prompts.shown[0].contains(QStringLiteral("CH2 记录文件"))) << qPrintable(b().prompts.shown[0]);
    EXPECT_TRUE(b().prompts.shown[0].contains(QStringLiteral("在运行中被删除"))) << qPrintable(b().prompts.shown[0]);
    EXPECT_TRUE(b().prompts.shown[0].contains(QDir::toNativeSeparators(QDir(logs).filePath(files[0]))));
}

// A log file that cannot grow (a file size limit stands in for a full disk): the trace and the
// row's counter give the system's reason at once, the file ends with a whole line, and the
// stop says how many readings are not in it.
TEST_F(Continuous, ALogThatCannotGrowSaysWhyAndCountsWhatIsMissing) {
    tick(2, "±10V");
    w().splitLogsBox()->setChecked(true);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 101; // a few lines, then a cut one
    press();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    const bool failed = waitFor([&] { return w().traceLines().join('\n').contains(QStringLiteral("CH2 记录文件写入失败：") + reason); });
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(b().prompts.shown.isEmpty());
    ASSERT_TRUE(waitFor([&] { return w().device->logTrouble(2).unlogged >= 3; }));
    press();

    const QStringList files = logFiles(folder.path(), 2);
    ASSERT_EQ(files.size(), 1);
    QFile file(folder.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "a cut line at the end";
    EXPECT_LE(bytes.size(), 101);
    ASSERT_EQ(b().prompts.shown.size(), 1);
    const QString said = b().prompts.shown[0];
    EXPECT_TRUE(said.contains(reason)) << qPrintable(said);
    EXPECT_TRUE(said.contains(QStringLiteral("%1 个读数未能记录").arg(w().device->logTrouble(2).unlogged))) << qPrintable(said);
}

// A log folder on a read-only file system: the start names the channel and the system's reason
// and sends nothing. Mounting needs the right to: skipped without it.
TEST_F(Continuous, AReadOnlyLogFolderRefusesTheStartBeforeAnythingIsSent) {
    const QString ro = folder.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(ro));
    if (::mount("tmpfs", QFile::encodeName(ro).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    tick(2, "±10V");
    tick(3, "±10V");
    w().device->channel(3).logFolder = ro;
    w().splitLogsBox()->setChecked(true);
    b().mark();
    press();
    ::umount2(QFile::encodeName(ro).constData(), MNT_DETACH);
    EXPECT_TRUE(b().received(0).isEmpty());
    EXPECT_FALSE(b().sim.continuous(2));
    EXPECT_EQ(w().continuousButton()->text(), Idle);
    EXPECT_FALSE(w().device->channel(2).logOpen);
    ASSERT_EQ(b().prompts.shown.size(), 1);
    EXPECT_TRUE(b().prompts.shown[0].startsWith(QStringLiteral("CH3 记录文件无法创建："))) << qPrintable(b().prompts.shown[0]);
    EXPECT_TRUE(b().prompts.shown[0].contains(QString::fromLocal8Bit(std::strerror(EROFS)))) << qPrintable(b().prompts.shown[0]);
}

TEST_F(Continuous, StopEndsEveryStartedChannel) {
    tick(2, "±1V");
    tick(3, "±10V");
    tick(5, "±10V");
    w().splitLogsBox()->setChecked(true);
    press();
    ASSERT_TRUE(waitFor([&] { return w().device->channel(2).recordNo >= 2; }));
    for (int n : {2, 3, 5})
        ASSERT_TRUE(b().sim.continuous(n)) << n;

    // During the run: 2 deselected (and its range changed), 3 given another range, 5 left
    // without one, and 6 (never started) ticked without a range.
    b().row(2).select->setChecked(false);
    b().choose(2, QStringLiteral("±10V"));
    b().choose(3, QStringLiteral("±1V"));
    b().unchoose(5);
    b().unchoose(6);
    b().row(6).select->setChecked(true);
    b().mark();
    press();
    // One frame: 2 and 5 in the ranges they were started in, 3 in the range its row shows now.
    const QStringList stopBlocks = {block("02 00 00 04"), block("03 00 00 04"), block("05 00 00 00")};
    EXPECT_EQ(b().received(1), QStringList{stopBlocks.join(' ')});
    EXPECT_EQ(b().prompts.shown, QStringList{"CH5 请选择正确的档位！"}); // the first row without a range
    EXPECT_EQ(w().continuousButton()->text(), Idle);
    for (int n : {2, 3, 5})
        EXPECT_FALSE(b().sim.continuous(n)) << n;
    const quint64 sent = b().sim.readingsSent(2);
    waitProcessingEvents(300);
    EXPECT_EQ(b().sim.readingsSent(2), sent); // the deselected channel really stopped

    // Its log is closed with every line on disk.
    EXPECT_FALSE(w().device->channel(2).logOpen);
    EXPECT_EQ(w().device->channel(2).recordNo, 1);
    const QString file = folder.filePath(logFiles(folder.path(), 2).value(0));
    EXPECT_GE(lines(file).size(), 1);

    // The next start and stop cover only what is ticked then.
    b().untickAll();
    tick(8, "开关(无源)");
    b().mark();
    press();
    press();
    const QStringList frames = b().received(2);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1], block("08 00 00 01 FF FF"));
}

// A started channel is deselected and told another range during the run. The stop leaves it in
// that range, which its row shows, and its readings really end.
TEST_F(Continuous, TheStopKeepsTheRangeAChannelWasToldDuringTheRun) {
    struct Case {
        const char *name;
        std::function<void()> tell; // what reaches channel 2 in "±1V" during the run
        bool streamsAfterIt;        // channel 2 still measures continuously afterwards
        QStringList stopBlocks;
    };
    const QList<Case> cases = {
        // A range switch ends continuous measurement itself: the stop has nothing to add.
        {"range switch", [] { w().switchRange(2); }, false, {block("03 00 00 00")}},
        // A single read changes the range and the instrument goes on streaming in it.
        {"single read", [] { w().outputChannel(2); }, true, {block("02 00 00 04"), block("03 00 00 00")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        b().untickAll();
        tick(2, "±10V");
        tick(3, "±10V");
        w().splitLogsBox()->setChecked(true);
        press();
        ASSERT_TRUE(waitFor([&] { return w().device->channel(2).recordNo >= 2; }));
        ASSERT_EQ(b().sim.rangeCode(2), 0);

        b().row(2).select->setChecked(false);
        b().choose(2, QStringLiteral("±1V")); // sends nothing: switching by hand is off
        ASSERT_EQ(b().sim.rangeCode(2), 0);
        c.tell();
        ASSERT_TRUE(waitFor([&] { return b().sim.rangeCode(2) == 4; }));
        EXPECT_EQ(b().sim.continuous(2), c.streamsAfterIt);

        b().mark();
        press();
        EXPECT_EQ(b().received(1), QStringList{c.stopBlocks.join(' ')});
        const int shown = b().row(2).range->currentData().value<RangeItem>().code;
        EXPECT_EQ(b().sim.rangeCode(2), shown) << "the instrument measures in the range the row shows";
        EXPECT_FALSE(b().sim.continuous(2));
        EXPECT_FALSE(b().sim.continuous(3));
        const quint64 sent = b().sim.readingsSent(2);
        waitProcessingEvents(300);
        EXPECT_EQ(b().sim.readingsSent(2), sent) << "channel 2 really stopped";
        EXPECT_FALSE(w().device->channel(2).logOpen);
        EXPECT_EQ(w().device->channel(2).recordNo, 1);
        EXPECT_TRUE(b().prompts.shown.isEmpty()) << qPrintable(b().prompts.shown.join('\n'));
    }
}

TEST_F(Continuous, FolderButtons) {
    QString offered;
    QString answer;
    setFolderChooser([&](QWidget *, const QString &current) {
        offered = current;
        return answer;
    });
    w().device->channel(14).logFolder = QStringLiteral("/data/old");
    answer = folder.path();
    w().chooseLogFolder(14);
    EXPECT_EQ(offered, "/data/old");
    EXPECT_EQ(w().device->channel(14).logFolder, folder.path());
    EXPECT_EQ(b().row(14).folderButton->toolTip(), folder.path());

    answer.clear(); // cancelled: the folder stays, the hint still names it
    b().row(14).folderButton->setToolTip(QString());
    w().chooseLogFolder(14);
    EXPECT_EQ(w().device->channel(14).logFolder, folder.path());
    EXPECT_EQ(b().row(14).folderButton->toolTip(), folder.path());

    QStringList opened;
    setFolderOpener([&](const QString &path) { opened << path; });
    w().device->channel(15).logFolder = QStringLiteral("  ");
    w().openLogFolder(14);
    w().openLogFolder(15);
    EXPECT_EQ(opened, QStringList({folder.path(), defaultLogFolder()}));
    EXPECT_EQ(w().device->channel(15).logFolder, defaultLogFolder());
}

TEST_F(Continuous, RecordsPerFileBoxFollowsTheCheckBox) {
    w().splitLogsBox()->click();
    EXPECT_TRUE(w().recordsPerFilePanel()->isVisible());
    w().splitLogsBox()->click();
    EXPECT_FALSE(w().recordsPerFilePanel()->isVisible());
}
} // namespace

namespace {
// The records-per-file box goes far beyond the range of int: 3 000 000 000 means one file for
// the whole run, not a negative limit that starts a file at every reading.
TEST_F(Continuous, HugeRecordsPerFileMeansOneFile) {
    w().splitLogsBox()->setChecked(true);
    w().recordsPerFileEdit()->setValue(3e9);
    EXPECT_EQ(w().recordsPerFile(), 3000000000LL);
    tick(2, "±10V");
    b().row(2).rate->setCurrentText(QStringLiteral("20"));
    w().setSamplingRate(2);
    press();
    ASSERT_TRUE(waitFor([&] { return w().device->channel(2).recordNo >= 8; }));
    waitProcessingEvents(1100); // a split would have made the next file by now
    press();
    const QStringList files = logFiles(folder.path(), 2);
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(' '));
    EXPECT_GE(lines(folder.filePath(files[0])).size(), 8);
}
} // namespace
