// The step panel of the main window against the simulated instrument on loopback: a short run
// outputs its steps, a manual step and "关闭并退出", and the archive buttons.

#include "shell/ShellTestSupport.h"
#include "support/Wait.h"

#include "device/Device.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "sim/SimHost.h"
#include "steps/StepPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include "steps/StepGridModel.h"

#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

template <class F> bool waitUntil(F done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 10)
        waitProcessingEvents(10);
    return done();
}

// One window connected over TCP to the standard simulated instrument (outputs on 1-4, 13, 14).
struct Bench {
    qmsim::SimHost sim;
    AnsweringPrompts prompts;
    MainWindow w;

    Bench() {
        testDesktop();
        w.setSerialPortLister([] { return QStringList(); });
        w.setAvailableArea(QRect(0, 0, 1920, 1040)); // a desktop's room, not the 800x600 offscreen screen
        w.show();
        if (!sim.startTcp(QHostAddress::LocalHost, 0)) return;
        w.tcpRadio()->click();
        w.hostEdit()->setText(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
        w.connectButton()->click();
        // The outcome is shown once the handshake ended ("联机" takes presses again).
        waitUntil([this] { return w.connectButton()->isEnabled() && !w.device->handshakeRunning(); }, 30000);
        waitProcessingEvents(0);
        w.flushView();
    }
    bool connected() const { return w.connectButton()->text().startsWith("机器编号："); }
    StepPanel &panel() { return w.stepPanel(); }
    void choose(int n, const QString &name) {
        QComboBox *box = w.row(n).range;
        const int i = box->findText(name);
        ASSERT_GE(i, 0) << qPrintable(name);
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    void setCell(int col, int row, const QString &text) { panel().setCellText(col, row, text); }
    QString cellText(int col, int row) { return panel().cellText(col, row); }
};

class StepWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bench = new Bench;
        ASSERT_TRUE(bench->connected()) << qPrintable(bench->w.connectButton()->text());
        bench->w.manualRangeBox()->setChecked(false); // choosing a range sends nothing
        bench->choose(1, "10V");
        bench->choose(2, "10V");
    }
    static void TearDownTestSuite() {
        StepPanel::setFileChooser({});
        delete bench;
        bench = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(bench && bench->connected());
        Bench &t = *bench;
        for (int n = 1; n <= 16; ++n)
            t.w.row(n).select->setChecked(n == 1 || n == 2);
        if (t.panel().isHidden()) t.w.stepsButton()->click();
        t.prompts.answer = true;
        t.prompts.shown.clear();
        for (int r = 1; r < t.panel().stepCells->rowCount(); ++r)
            for (int c = 1; c < t.panel().stepCells->columnCount(); ++c)
                t.setCell(c, r, QString());
    }
    void TearDown() override { StepPanel::setFileChooser({}); }
    static Bench *bench;
};
Bench *StepWindow::bench = nullptr;

} // namespace

TEST_F(StepWindow, TheButtonOpensThePanelLabelledForTheOutputModules) {
    Bench &t = *bench;
    StepPanel &p = t.panel();
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(t.w.width(), MainWindow::WideWidth);
    EXPECT_EQ(t.w.windowButtons()->x(), 824);
    ASSERT_EQ(p.stepCells->rowCount(), 8);
    ASSERT_EQ(p.stepCells->columnCount(), 11);
    const QStringList labels = {"通道", "延时s", "CH1", "CH2", "CH3", "CH4", "CH13", "CH14"};
    for (int r = 0; r < labels.size(); ++r)
        EXPECT_EQ(t.cellText(0, r), labels[r]);
    EXPECT_EQ(t.cellText(10, 0), "数据10");
    EXPECT_FALSE(p.stepCells->flags(p.stepCells->index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_FALSE(p.stepCells->flags(p.stepCells->index(3, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(p.stepCells->flags(p.stepCells->index(3, 3)) & Qt::ItemIsEditable);
    // The panel lies inside the window and leaves the ticks, ranges and values of the rows free.
    EXPECT_TRUE(t.w.rect().contains(p.geometry()));
    const QRect value = t.w.row(16).value->geometry().translated(t.w.channelPanel()->mapTo(&t.w, QPoint(0, 0)));
    EXPECT_LT(value.right(), p.x());
    EXPECT_EQ(p.runImageIndex(), StepPanel::IdleImage);

    t.w.stepsButton()->click();
    EXPECT_TRUE(p.isHidden());
    t.w.stepsButton()->click();
    EXPECT_TRUE(p.isVisible());
}

// Two timed steps of 1 s go out to the instrument; the empty third step sends the channels to 0.
TEST_F(StepWindow, AShortRunOutputsItsSteps) {
    Bench &t = *bench;
    StepPanel &p = t.panel();
    t.setCell(1, 1, "1");
    t.setCell(2, 1, "1");
    t.setCell(1, 2, "1.5");
    t.setCell(2, 2, "2.5");
    t.setCell(1, 3, "3");
    t.setCell(2, 3, "4");
    p.runButton->click();
    EXPECT_EQ(p.runImageIndex(), StepPanel::RunningImage);
    EXPECT_EQ(p.runButton->text(), "中止步级");
    EXPECT_TRUE(waitUntil([&] { return t.sim.outputValue(1) == 1.5 && t.sim.outputValue(2) == 3; }, 1000));
    EXPECT_TRUE(waitUntil([&] { return t.sim.outputValue(1) == 2.5 && t.sim.outputValue(2) == 4; }, 2000));
    EXPECT_EQ(p.cellColour(2, 2), StepPanel::AppliedColour);
    EXPECT_EQ(p.cellColour(3, 2), QColor(Qt::white));
    EXPECT_TRUE(waitUntil([&] { return t.prompts.shown.contains(steps::msgDone()); }, 2000));
    EXPECT_EQ(t.prompts.shown, QStringList{steps::msgDone()});
    waitProcessingEvents(100);
    EXPECT_DOUBLE_EQ(t.sim.outputValue(1), 0);
    EXPECT_DOUBLE_EQ(t.sim.outputValue(2), 0);
    EXPECT_EQ(p.runImageIndex(), StepPanel::IdleImage);
    EXPECT_EQ(p.runButton->text(), "执行步级");
    EXPECT_FALSE(t.w.stepTimer()->isActive());
}

// An empty delay makes the next step wait for the operator; a negative one holds the run
// until "关闭并退出", which leaves the outputs as they are.
TEST_F(StepWindow, AManualStepThenCloseAndQuit) {
    Bench &t = *bench;
    StepPanel &p = t.panel();
    t.setCell(2, 1, "-1");
    t.setCell(1, 2, "1");
    t.setCell(2, 2, "2");
    t.setCell(1, 3, "5");
    t.setCell(2, 3, "6");
    p.runButton->click();
    EXPECT_TRUE(waitUntil([&] { return t.prompts.shown.contains(steps::msgConfirm()); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return t.sim.outputValue(1) == 2 && t.sim.outputValue(2) == 6; }, 1000));
    EXPECT_TRUE(t.w.stepTimer()->isActive());
    t.w.stepsButton()->click(); // hiding the panel does not stop the run
    EXPECT_TRUE(p.isHidden());
    EXPECT_TRUE(t.w.stepTimer()->isActive());
    t.w.stepsButton()->click();
    p.closeButton->click();
    EXPECT_TRUE(p.isHidden());
    EXPECT_FALSE(t.w.stepTimer()->isActive());
    EXPECT_EQ(p.runImageIndex(), StepPanel::IdleImage);
    waitProcessingEvents(300);
    EXPECT_DOUBLE_EQ(t.sim.outputValue(1), 2);
    EXPECT_EQ(t.prompts.shown, QStringList{steps::msgConfirm()});
}

TEST_F(StepWindow, StartIsRefusedWithoutAUsableChannel) {
    Bench &t = *bench;
    StepPanel &p = t.panel();
    t.w.row(1).select->setChecked(false);
    t.w.row(2).select->setChecked(false);
    t.w.row(7).select->setChecked(true); // a measuring row does not count
    p.runButton->click();
    t.w.row(7).select->setChecked(false);
    t.w.row(3).select->setChecked(true); // an output row without a range
    p.runButton->click();
    EXPECT_EQ(t.prompts.shown, (QStringList{steps::msgNoChannel(), steps::msgNoRange()}));
    EXPECT_EQ(p.runImageIndex(), StepPanel::IdleImage);
    EXPECT_FALSE(t.w.stepTimer()->isActive());
}

TEST_F(StepWindow, ArchiveButtons) {
    Bench &t = *bench;
    StepPanel &p = t.panel();
    QTemporaryDir dir;
    QString chosen, offered;
    bool askedToSave = false;
    StepPanel::setFileChooser([&](QWidget *, bool save, const QString &folder) {
        askedToSave = save;
        offered = folder;
        return chosen;
    });
    t.setCell(1, 1, "2");
    t.setCell(3, 2, "a,\"b\"");
    t.setCell(10, 7, "9.75");

    chosen = QDir(dir.path()).filePath("steps.csv");
    p.saveButton->click();
    EXPECT_TRUE(askedToSave);
    EXPECT_TRUE(QFile::exists(chosen + ".CSV"));
    // The next dialog for step archives opens where this one was saved.
    const QString saved = chosen;
    chosen.clear();
    p.loadButton->click();
    EXPECT_FALSE(askedToSave);
    EXPECT_EQ(offered, QFileInfo(dir.path()).absoluteFilePath());
    chosen = saved;

    t.prompts.answer = false;
    p.clearButton->click();
    EXPECT_EQ(t.cellText(3, 2), "a,\"b\"");
    t.prompts.answer = true;
    p.clearButton->click();
    EXPECT_EQ(t.cellText(3, 2), "");
    EXPECT_EQ(t.cellText(0, 2), "CH1");
    EXPECT_EQ(t.prompts.shown, QStringList(2, "确定要清除表格数据吗？"));

    chosen += ".CSV";
    p.loadButton->click();
    EXPECT_FALSE(askedToSave);
    EXPECT_EQ(t.cellText(1, 1), "2");
    EXPECT_EQ(t.cellText(3, 2), "a,\"b\"");
    EXPECT_EQ(t.cellText(10, 7), "9.75");

    // A file that is not an archive: a message, the table as it was.
    chosen = QDir(dir.path()).filePath("bad.CSV");
    QFile bad(chosen);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("a,\"b\r\n");
    bad.close();
    t.prompts.shown.clear();
    p.loadButton->click();
    ASSERT_EQ(t.prompts.shown.size(), 1);
    EXPECT_TRUE(t.prompts.shown[0].contains("bad.CSV"));
    EXPECT_EQ(t.cellText(10, 7), "9.75");
    EXPECT_EQ(p.stepCells->rowCount(), 8);

    chosen.clear(); // cancelled dialogs do nothing
    t.prompts.shown.clear();
    p.saveButton->click();
    p.loadButton->click();
    EXPECT_TRUE(t.prompts.shown.isEmpty());
}

// A cell takes at most steps::MaxCellChars characters: a longer edit is refused with a message
// (after the edit has ended) and the cell keeps its text; an archive with a longer cell is
// refused as a whole before the grid takes it.
TEST_F(StepWindow, ACellLongerThanACellTakesIsRefused) {
    Bench &t = *bench;
    StepPanel &p = t.panel();
    t.setCell(2, 2, "1.5");
    const QString longest(steps::MaxCellChars, u'7');
    EXPECT_TRUE(p.stepCells->setData(p.stepCells->index(3, 2), longest));
    EXPECT_EQ(t.cellText(2, 3), longest);
    EXPECT_FALSE(p.stepCells->setData(p.stepCells->index(2, 2), longest + "7"));
    EXPECT_EQ(t.cellText(2, 2), "1.5");
    t.setCell(2, 2, QString(1 << 20, u'1'));
    EXPECT_EQ(t.cellText(2, 2), "1.5");
    EXPECT_TRUE(t.prompts.shown.isEmpty()); // not inside the edit
    waitUntil([&] { return t.prompts.shown.size() == 2; }, 1000);
    ASSERT_EQ(t.prompts.shown.size(), 2);
    EXPECT_EQ(t.prompts.shown[0], "第3行第3列的内容有 1025 个字符，步级表格的单元格最多 1024 个字符。");
    EXPECT_TRUE(t.prompts.shown[1].contains("1048576 个字符")) << qPrintable(t.prompts.shown[1]);

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("long.CSV");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("通道,数据1\r\n延时s," + QByteArray(12 << 20, '5') + "\r\n");
    f.close();
    StepPanel::setFileChooser([&](QWidget *, bool, const QString &) { return path; });
    const steps::StepTable before = p.gridTable();
    t.prompts.shown.clear();
    p.loadButton->click();
    ASSERT_EQ(t.prompts.shown.size(), 1);
    EXPECT_TRUE(t.prompts.shown[0].contains("long.CSV")) << qPrintable(t.prompts.shown[0]);
    EXPECT_TRUE(t.prompts.shown[0].contains("第2行第2列的内容有 12582912 个字符"))
        << qPrintable(t.prompts.shown[0]);
    EXPECT_EQ(p.gridTable(), before);
}

// A cell whose value the range of its row cannot take is named before the run, and the
// operator answers through the prompt service: cancelled, nothing starts; going on, its step
// outputs the other channel and leaves that one as it was, with no message at the step.
TEST_F(StepWindow, ARefusedCellIsNamedBeforeTheRunAndCostsOnlyItsChannel) {
    Bench &t = *bench;
    StepPanel &p = t.panel();
    t.w.row(2).value->setText("7");
    t.w.row(2).outputButton->click();
    ASSERT_TRUE(waitUntil([&] { return t.sim.outputValue(2) == 7; }, 5000));
    t.setCell(1, 1, "1");
    t.setCell(2, 1, "1");
    t.setCell(1, 2, "1.5");
    t.setCell(1, 3, "-2"); // step 1, CH2 on 10V
    t.setCell(2, 2, "2.5");
    t.setCell(2, 3, "4");
    const QString notice = steps::msgRefusedCells({steps::refusedCellLine(1, 2, "该档位不能输出负值！")});
    EXPECT_TRUE(notice.contains("步1 CH2：该档位不能输出负值！")) << qPrintable(notice);

    QStringList frames;
    QObject sink;
    QObject::connect(t.sim.instrument(), &qmsim::Instrument::frameReceived, &sink,
                     [&frames](qmsim::Port, const QByteArray &frame) {
                         frames << QString::fromLatin1(frame.toHex(' ').toUpper());
                     });
    t.prompts.answer = false;
    p.runButton->click();
    EXPECT_EQ(t.prompts.shown, QStringList{notice});
    EXPECT_EQ(p.runImageIndex(), StepPanel::IdleImage);
    EXPECT_FALSE(t.w.stepTimer()->isActive());
    waitProcessingEvents(100);
    EXPECT_TRUE(frames.isEmpty()) << qPrintable(frames.join('|'));

    t.prompts.answer = true;
    t.prompts.shown.clear();
    p.runButton->click();
    EXPECT_EQ(t.prompts.shown, QStringList{notice});
    EXPECT_EQ(p.runImageIndex(), StepPanel::RunningImage);
    EXPECT_TRUE(waitUntil([&] { return t.prompts.shown.contains(steps::msgDone()); }, 20000));
    EXPECT_EQ(t.prompts.shown, (QStringList{notice, steps::msgDone()}));
    // Step 1 without CH2, step 2 with both, the empty step 3 sends both to 0.
    ASSERT_EQ(frames.size(), 3) << qPrintable(frames.join('|'));
    EXPECT_EQ(frames[0], "01 00 02 04 00 02 49 F0 00 00");
    EXPECT_EQ(frames[1], "01 00 02 04 00 03 D0 90 00 00 02 00 02 04 00 06 1A 80 00 00");
    EXPECT_EQ(frames[2], "01 00 02 04 00 00 00 00 00 00 02 00 02 04 00 00 00 00 00 00");
}
