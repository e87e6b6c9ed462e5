// Continuous reading and the log files through the main window, against the simulated
// instrument on loopback: the start and stop frames, the readings shown, the files written.

#include "support/SimBench.h"

#include "device/TQM720.h"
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

void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {
// Measuring modules on 2, 3 and 5, switch inputs on 6 and 8, outputs on 1 and 4.
qmsim::Config Instrument() {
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
const QString Running = QStringLiteral("终止");

QStringList LogFiles(const QString &folder, int channel) {
    return QDir(folder).entryList({QStringLiteral("ch%1_*.txt").arg(channel)}, QDir::Files, QDir::Name);
}
QStringList Lines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
int LineNo(const QString &line) {
    return line.section(QLatin1Char(' '), 0, 0).toInt();
}

class Continuous : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bench = new Bench(Instrument());
        ASSERT_TRUE(bench->Connected()) << qPrintable(bench->w.RzToolButton5->text());
    }
    static void TearDownTestSuite() {
        delete bench;
        bench = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(bench && bench->Connected());
        ASSERT_EQ(w().RzBitBtn18->text(), Idle);
        b().UntickAll();
        w().RzCheckBox4->setChecked(false); // choosing a range sends nothing
        w().Cjlwd->setChecked(false);
        w().RzNumericEdit2->setValue(50000);
        for (int n : {2, 3, 5, 6, 8})
            w().Device->Channels[n].LogFolder = folder.path();
        b().prompts.shown.clear();
        b().Mark();
    }
    void TearDown() override {
        if (w().RzBitBtn18->text() != Idle) w().RzBitBtn18->click();
        SetFolderChooser({});
        SetFolderOpener({});
    }
    static Bench &b() { return *bench; }
    static Tfmmain &w() { return bench->w; }
    static void Tick(int n, const QString &range) {
        b().Choose(n, range);
        b().Row(n).select->setChecked(true);
    }
    static Bench *bench;
    QTemporaryDir folder;
};
Bench *Continuous::bench = nullptr;

struct StartCase {
    const char *name;
    QList<QPair<int, QString>> ticked;
    QStringList blocks; // of the one start frame
};

TEST_F(Continuous, StartSendsOneFrameStopEndsIt) {
    const QList<StartCase> cases = {
        {"measuring", {{2, "±1V"}, {5, "±10V"}}, {Block("02 00 20 04"), Block("05 00 20 00")}},
        {"switch inputs",
         {{6, "开关(+24V)"}, {8, "开关(无源)"}},
         {Block("06 00 20 21 FF FF"), Block("08 00 20 01 FF FF")}},
        {"output rows left out", {{1, "10V"}, {3, "±25mA 无源"}, {4, "1V"}}, {Block("03 00 20 02")}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        b().UntickAll();
        for (const auto &[n, range] : c.ticked)
            Tick(n, range);
        b().Mark();
        w().RzBitBtn18->click();
        EXPECT_EQ(b().Received(1), QStringList{c.blocks.join(QLatin1Char(' '))});
        EXPECT_EQ(w().RzBitBtn18->text(), Running);
        EXPECT_TRUE(w().clianxu->isChecked());
        EXPECT_FALSE(w().Cjlwd->isEnabled());
        EXPECT_FALSE(w().rtc->isEnabled());
        for (const QString &block : c.blocks)
            EXPECT_TRUE(b().sim.continuous(block.left(2).toInt(nullptr, 16))) << qPrintable(block);

        b().Mark();
        w().RzBitBtn18->click(); // "终止": the range-select frame of the same rows
        ASSERT_EQ(b().Received(1).size(), 1);
        EXPECT_EQ(b().frames[0].size(), c.blocks.join(QLatin1Char(' ')).size());
        EXPECT_EQ(w().RzBitBtn18->text(), Idle);
        EXPECT_FALSE(w().clianxu->isChecked());
        EXPECT_TRUE(w().Cjlwd->isEnabled());
        EXPECT_TRUE(w().rtc->isEnabled());
        for (const QString &block : c.blocks)
            EXPECT_FALSE(b().sim.continuous(block.left(2).toInt(nullptr, 16))) << qPrintable(block);
    }
    EXPECT_TRUE(b().prompts.shown.isEmpty());
}

TEST_F(Continuous, ReadingsAreShownWithoutLogging) {
    Tick(2, "±10V");
    w().RzBitBtn18->click();
    const quint64 before = b().sim.readingsSent(2);
    ASSERT_TRUE(WaitFor([&] { return b().sim.readingsSent(2) >= before + 3; }));
    DelayPumping(100);
    w().FlushView();
    bool number = false;
    b().Row(2).value->text().toDouble(&number);
    EXPECT_TRUE(number) << qPrintable(b().Row(2).value->text());
    EXPECT_EQ(b().Row(2).recordNo->text(), "1"); // not logged: the counter stays at 1
    EXPECT_TRUE(LogFiles(folder.path(), 2).isEmpty());
}

TEST_F(Continuous, RowWithoutRangeRefusesTheStart) {
    Tick(2, "±10V");
    b().Unchoose(3);
    b().Row(3).select->setChecked(true);
    w().Cjlwd->setChecked(true);
    b().Mark();
    w().RzBitBtn18->click();
    EXPECT_TRUE(b().Received(0).isEmpty());
    EXPECT_EQ(b().prompts.shown, QStringList{"CH3 请选择正确的档位！"});
    EXPECT_EQ(w().RzBitBtn18->text(), Idle);
    EXPECT_FALSE(w().clianxu->isChecked());
    EXPECT_TRUE(w().Cjlwd->isEnabled());
    EXPECT_TRUE(w().rtc->isEnabled());
    EXPECT_TRUE(LogFiles(folder.path(), 2).isEmpty()); // checked before any log is opened
    EXPECT_FALSE(w().Device->Channels[2].LogOpen);
    EXPECT_FALSE(b().sim.continuous(2));

    // With the range chosen the same press starts.
    b().Choose(3, QStringLiteral("±10V"));
    w().RzBitBtn18->click();
    EXPECT_EQ(b().Received(1).size(), 1);
    EXPECT_EQ(w().RzBitBtn18->text(), Running);
    EXPECT_TRUE(b().sim.continuous(2));
    EXPECT_TRUE(b().sim.continuous(3));
}

TEST_F(Continuous, LogFileThatCannotBeMadeIsNamedAndNothingIsSent) {
    Tick(2, "±10V");
    Tick(3, "±10V");
    w().Cjlwd->setChecked(true);
    w().Device->Channels[3].LogFolder = folder.filePath(QStringLiteral("missing"));
    b().Mark();
    w().RzBitBtn18->click();
    EXPECT_TRUE(b().Received(0).isEmpty());
    EXPECT_EQ(w().RzBitBtn18->text(), Idle);
    EXPECT_TRUE(w().Cjlwd->isEnabled());
    EXPECT_FALSE(w().Device->Channels[2].LogOpen); // opened before channel 3 failed: closed again
    ASSERT_EQ(b().prompts.shown.size(), 1);
    EXPECT_TRUE(b().prompts.shown[0].startsWith(QStringLiteral("CH3 记录文件无法创建：")));
    EXPECT_TRUE(b().prompts.shown[0].contains(QStringLiteral("missing"))) << qPrintable(b().prompts.shown[0]);
}

TEST_F(Continuous, LogsSplitIntoFilesOfRecordsPerFile) {
    Tick(2, "±10V");
    b().Row(2).outputButton->click(); // an unlogged single reading: the next file starts at 1
    ASSERT_TRUE(WaitFor([&] { return w().Device->Channels[2].RecordNo == 1; }));
    // A new file is created in the next second after a split; 2.5 readings a second fill one.
    b().Row(2).rate->setCurrentText(QStringLiteral("2.5"));
    w().SetSamplingRate(2);
    w().Cjlwd->setChecked(true);
    w().RzNumericEdit2->setValue(3);
    w().RzBitBtn18->click();
    ASSERT_TRUE(WaitFor([&] {
        const QStringList files = LogFiles(folder.path(), 2);
        return files.size() >= 2 && Lines(folder.filePath(files[1])).size() >= 1;
    }));
    w().RzBitBtn18->click();

    const QStringList files = LogFiles(folder.path(), 2);
    const QStringList first = Lines(folder.filePath(files[0]));
    ASSERT_EQ(first.size(), 3);
    const QRegularExpression format(QStringLiteral(R"(^\d+   \t\d\d:\d\d:\d\d:\d\d\d   \t-?[0-9.E+-]+$)"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(LineNo(first[i]), i + 1);
        EXPECT_TRUE(format.match(first[i]).hasMatch()) << qPrintable(first[i]);
    }
    EXPECT_EQ(LineNo(Lines(folder.filePath(files[1])).value(0)), 1);
    // Names carry the second of creation; the next file is made in a later second.
    const auto created = [](const QString &name) {
        return QDateTime::fromString(name.section(QLatin1Char('_'), 1).left(14),
                                     QStringLiteral("yyyyMMddhhmmss"));
    };
    EXPECT_GE(created(files[0]).secsTo(created(files[1])), 1);
    EXPECT_FALSE(w().Device->Channels[2].LogOpen);
}

TEST_F(Continuous, FailedLogWriteIsShownWithoutABox) {
    QTemporaryDir doomed;
    Tick(2, "±10V");
    w().Device->Channels[2].LogFolder = doomed.path();
    w().Cjlwd->setChecked(true);
    w().RzNumericEdit2->setValue(3);
    w().RzBitBtn18->click();
    ASSERT_TRUE(w().Device->Channels[2].LogOpen);
    doomed.remove(); // the first split cannot create its next file
    ASSERT_TRUE(WaitFor(
        [&] { return w().TraceLines().join('\n').contains(QStringLiteral("CH2 记录文件写入失败")); }));
    EXPECT_TRUE(b().prompts.shown.isEmpty());
    EXPECT_FALSE(b().Row(2).recordNo->toolTip().isEmpty());
    EXPECT_TRUE(b().sim.continuous(2)); // the readings keep coming
}

TEST_F(Continuous, StopEndsEveryStartedChannel) {
    Tick(2, "±1V");
    Tick(3, "±10V");
    Tick(5, "±10V");
    w().Cjlwd->setChecked(true);
    w().RzBitBtn18->click();
    ASSERT_TRUE(WaitFor([&] { return w().Device->Channels[2].RecordNo >= 2; }));
    for (int n : {2, 3, 5})
        ASSERT_TRUE(b().sim.continuous(n)) << n;

    // During the run: 2 deselected (and its range changed), 3 given another range, 5 left
    // without one, and 6 (never started) ticked without a range.
    b().Row(2).select->setChecked(false);
    b().Choose(2, QStringLiteral("±10V"));
    b().Choose(3, QStringLiteral("±1V"));
    b().Unchoose(5);
    b().Unchoose(6);
    b().Row(6).select->setChecked(true);
    b().Mark();
    w().RzBitBtn18->click();
    // One frame: 2 and 5 in the ranges they were started in, 3 in the range its row shows now.
    const QStringList stopBlocks = {Block("02 00 00 04"), Block("03 00 00 04"), Block("05 00 00 00")};
    EXPECT_EQ(b().Received(1), QStringList{stopBlocks.join(' ')});
    EXPECT_EQ(b().prompts.shown, QStringList{"CH5 请选择正确的档位！"}); // the first row without a range
    EXPECT_EQ(w().RzBitBtn18->text(), Idle);
    for (int n : {2, 3, 5})
        EXPECT_FALSE(b().sim.continuous(n)) << n;
    const quint64 sent = b().sim.readingsSent(2);
    DelayPumping(300);
    EXPECT_EQ(b().sim.readingsSent(2), sent); // the deselected channel really stopped

    // Its log is closed with every line on disk.
    EXPECT_FALSE(w().Device->Channels[2].LogOpen);
    EXPECT_EQ(w().Device->Channels[2].RecordNo, 1);
    const QString file = folder.filePath(LogFiles(folder.path(), 2).value(0));
    EXPECT_GE(Lines(file).size(), 1);

    // The next start and stop cover only what is ticked then.
    b().UntickAll();
    Tick(8, "开关(无源)");
    b().Mark();
    w().RzBitBtn18->click();
    w().RzBitBtn18->click();
    const QStringList frames = b().Received(2);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1], Block("08 00 00 01 FF FF"));
}

TEST_F(Continuous, FolderButtons) {
    QString offered;
    QString answer;
    SetFolderChooser([&](QWidget *, const QString &current) {
        offered = current;
        return answer;
    });
    w().Device->Channels[14].LogFolder = QStringLiteral("/data/old");
    answer = folder.path();
    w().ChooseLogFolder(14);
    EXPECT_EQ(offered, "/data/old");
    EXPECT_EQ(w().Device->Channels[14].LogFolder, folder.path());
    EXPECT_EQ(b().Row(14).folderButton->toolTip(), folder.path());

    answer.clear(); // cancelled: the folder stays, the hint still names it
    b().Row(14).folderButton->setToolTip(QString());
    w().ChooseLogFolder(14);
    EXPECT_EQ(w().Device->Channels[14].LogFolder, folder.path());
    EXPECT_EQ(b().Row(14).folderButton->toolTip(), folder.path());

    QStringList opened;
    SetFolderOpener([&](const QString &path) { opened << path; });
    w().Device->Channels[15].LogFolder = QStringLiteral("  ");
    w().OpenLogFolder(14);
    w().OpenLogFolder(15);
    EXPECT_EQ(opened, QStringList({folder.path(), ExeDir()}));
    EXPECT_EQ(w().Device->Channels[15].LogFolder, ExeDir());
}

TEST_F(Continuous, RecordsPerFileBoxFollowsTheCheckBox) {
    w().Cjlwd->click();
    EXPECT_TRUE(w().pjlwd->isVisible());
    w().Cjlwd->click();
    EXPECT_FALSE(w().pjlwd->isVisible());
}
} // namespace

namespace {
// The records-per-file box goes far beyond the range of int: 3 000 000 000 means one file for
// the whole run, not a negative limit that starts a file at every reading.
TEST_F(Continuous, HugeRecordsPerFileMeansOneFile) {
    w().Cjlwd->setChecked(true);
    w().RzNumericEdit2->setValue(3e9);
    EXPECT_EQ(w().RecordsPerFile(), 3000000000LL);
    Tick(2, "±10V");
    b().Row(2).rate->setCurrentText(QStringLiteral("20"));
    w().SetSamplingRate(2);
    w().RzBitBtn18->click();
    ASSERT_TRUE(WaitFor([&] { return w().Device->Channels[2].RecordNo >= 8; }));
    DelayPumping(1100); // a split would have made the next file by now
    w().RzBitBtn18->click();
    const QStringList files = LogFiles(folder.path(), 2);
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(' '));
    EXPECT_GE(Lines(folder.filePath(files[0])).size(), 8);
}
} // namespace
