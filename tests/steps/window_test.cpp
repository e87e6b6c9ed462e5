// The step panel of the main window against the simulated instrument on loopback: a short run
// outputs its steps, a manual step and "关闭并退出", and the archive buttons.

#include "shell/ShellTestSupport.h"

#include "device/TQM720.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "sim/SimHost.h"
#include "steps/StepPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

template <class F> bool WaitUntil(F done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 10)
        DelayPumping(10);
    return done();
}

// One window connected over TCP to the standard simulated instrument (outputs on 1-4, 13, 14).
struct Bench {
    qmsim::SimHost sim;
    AnsweringPrompts prompts;
    Tfmmain w;

    Bench() {
        TestDesktop();
        w.SetSerialPortLister([] { return QStringList(); });
        w.show();
        if (!sim.startTcp(QHostAddress::LocalHost, 0)) return;
        w.RzRadioButton2->click();
        w.RzEdit133->setText(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
        w.RzToolButton5->click();
        w.FlushView();
        DelayPumping(100);
    }
    bool Connected() const { return w.RzToolButton5->text().startsWith("机器编号："); }
    StepPanel &Panel() { return StepPanelOf(w); }
    void Choose(int n, const QString &name) {
        QComboBox *box = w.Row(n).range;
        const int i = box->findText(name);
        ASSERT_GE(i, 0) << qPrintable(name);
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    void SetCell(int col, int row, const QString &text) { Panel().advs1->item(row, col)->setText(text); }
    QString CellText(int col, int row) { return Panel().advs1->item(row, col)->text(); }
};

class StepWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bench = new Bench;
        ASSERT_TRUE(bench->Connected()) << qPrintable(bench->w.RzToolButton5->text());
        bench->w.RzCheckBox4->setChecked(false); // choosing a range sends nothing
        bench->Choose(1, "10V");
        bench->Choose(2, "10V");
    }
    static void TearDownTestSuite() {
        StepPanel::SetFileChooser({});
        delete bench;
        bench = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(bench && bench->Connected());
        Bench &t = *bench;
        for (int n = 1; n <= 16; ++n)
            t.w.Row(n).select->setChecked(n == 1 || n == 2);
        if (t.Panel().isHidden()) t.w.RzBitBtn21->click();
        t.prompts.answer = true;
        t.prompts.shown.clear();
        for (int r = 1; r < t.Panel().advs1->rowCount(); ++r)
            for (int c = 1; c < t.Panel().advs1->columnCount(); ++c)
                t.SetCell(c, r, QString());
    }
    void TearDown() override { StepPanel::SetFileChooser({}); }
    static Bench *bench;
};
Bench *StepWindow::bench = nullptr;

} // namespace

TEST_F(StepWindow, TheButtonOpensThePanelLabelledForTheOutputModules) {
    Bench &t = *bench;
    StepPanel &p = t.Panel();
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(t.w.width(), Tfmmain::WideWidth);
    EXPECT_EQ(t.w.RzPanel1->x(), 824);
    ASSERT_EQ(p.advs1->rowCount(), 8);
    ASSERT_EQ(p.advs1->columnCount(), 11);
    const QStringList labels = {"通道", "延时s", "CH1", "CH2", "CH3", "CH4", "CH13", "CH14"};
    for (int r = 0; r < labels.size(); ++r)
        EXPECT_EQ(t.CellText(0, r), labels[r]);
    EXPECT_EQ(t.CellText(10, 0), "数据10");
    EXPECT_FALSE(p.advs1->item(0, 3)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(p.advs1->item(3, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(p.advs1->item(3, 3)->flags() & Qt::ItemIsEditable);
    // The panel lies inside the window and leaves the ticks, ranges and values of the rows free.
    EXPECT_TRUE(t.w.rect().contains(p.geometry()));
    const QRect value = t.w.Row(16).value->geometry().translated(t.w.GroupBox1->pos());
    EXPECT_LT(value.right(), p.x());
    EXPECT_EQ(p.RunImageIndex(), StepPanel::IdleImage);

    t.w.RzBitBtn21->click();
    EXPECT_TRUE(p.isHidden());
    t.w.RzBitBtn21->click();
    EXPECT_TRUE(p.isVisible());
}

// Two timed steps of 1 s go out to the instrument; the empty third step sends the channels to 0.
TEST_F(StepWindow, AShortRunOutputsItsSteps) {
    Bench &t = *bench;
    StepPanel &p = t.Panel();
    t.SetCell(1, 1, "1");
    t.SetCell(2, 1, "1");
    t.SetCell(1, 2, "1.5");
    t.SetCell(2, 2, "2.5");
    t.SetCell(1, 3, "3");
    t.SetCell(2, 3, "4");
    p.RzBitBtn25->click();
    EXPECT_EQ(p.RunImageIndex(), StepPanel::RunningImage);
    EXPECT_EQ(p.RzBitBtn25->text(), "中止步级");
    EXPECT_TRUE(WaitUntil([&] { return t.sim.outputValue(1) == 1.5 && t.sim.outputValue(2) == 3; }, 1000));
    EXPECT_TRUE(WaitUntil([&] { return t.sim.outputValue(1) == 2.5 && t.sim.outputValue(2) == 4; }, 2000));
    EXPECT_EQ(p.CellColour(2, 2), StepPanel::AppliedColour);
    EXPECT_EQ(p.CellColour(3, 2), QColor(Qt::white));
    EXPECT_TRUE(WaitUntil([&] { return t.prompts.shown.contains(steps::MsgDone); }, 2000));
    EXPECT_EQ(t.prompts.shown, QStringList{steps::MsgDone});
    DelayPumping(100);
    EXPECT_DOUBLE_EQ(t.sim.outputValue(1), 0);
    EXPECT_DOUBLE_EQ(t.sim.outputValue(2), 0);
    EXPECT_EQ(p.RunImageIndex(), StepPanel::IdleImage);
    EXPECT_EQ(p.RzBitBtn25->text(), "执行步级");
    EXPECT_FALSE(t.w.Timer2->isActive());
}

// An empty delay makes the next step wait for the operator; a negative one holds the run
// until "关闭并退出", which leaves the outputs as they are.
TEST_F(StepWindow, AManualStepThenCloseAndQuit) {
    Bench &t = *bench;
    StepPanel &p = t.Panel();
    t.SetCell(2, 1, "-1");
    t.SetCell(1, 2, "1");
    t.SetCell(2, 2, "2");
    t.SetCell(1, 3, "5");
    t.SetCell(2, 3, "6");
    p.RzBitBtn25->click();
    EXPECT_TRUE(WaitUntil([&] { return t.prompts.shown.contains(steps::MsgConfirm); }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return t.sim.outputValue(1) == 2 && t.sim.outputValue(2) == 6; }, 1000));
    EXPECT_TRUE(t.w.Timer2->isActive());
    t.w.RzBitBtn21->click(); // hiding the panel does not stop the run
    EXPECT_TRUE(p.isHidden());
    EXPECT_TRUE(t.w.Timer2->isActive());
    t.w.RzBitBtn21->click();
    p.RzBitBtn26->click();
    EXPECT_TRUE(p.isHidden());
    EXPECT_FALSE(t.w.Timer2->isActive());
    EXPECT_EQ(p.RunImageIndex(), StepPanel::IdleImage);
    DelayPumping(300);
    EXPECT_DOUBLE_EQ(t.sim.outputValue(1), 2);
    EXPECT_EQ(t.prompts.shown, QStringList{steps::MsgConfirm});
}

TEST_F(StepWindow, StartIsRefusedWithoutAUsableChannel) {
    Bench &t = *bench;
    StepPanel &p = t.Panel();
    t.w.Row(1).select->setChecked(false);
    t.w.Row(2).select->setChecked(false);
    t.w.Row(7).select->setChecked(true); // a measuring row does not count
    p.RzBitBtn25->click();
    t.w.Row(7).select->setChecked(false);
    t.w.Row(3).select->setChecked(true); // an output row without a range
    p.RzBitBtn25->click();
    EXPECT_EQ(t.prompts.shown, (QStringList{steps::MsgNoChannel, steps::MsgNoRange}));
    EXPECT_EQ(p.RunImageIndex(), StepPanel::IdleImage);
    EXPECT_FALSE(t.w.Timer2->isActive());
}

TEST_F(StepWindow, ArchiveButtons) {
    Bench &t = *bench;
    StepPanel &p = t.Panel();
    QTemporaryDir dir;
    QString chosen;
    bool askedToSave = false;
    StepPanel::SetFileChooser([&](QWidget *, bool save, const QString &) {
        askedToSave = save;
        return chosen;
    });
    t.SetCell(1, 1, "2");
    t.SetCell(3, 2, "a,\"b\"");
    t.SetCell(10, 7, "9.75");

    chosen = QDir(dir.path()).filePath("steps.csv");
    p.RzBitBtn22->click();
    EXPECT_TRUE(askedToSave);
    EXPECT_TRUE(QFile::exists(chosen + ".CSV"));

    t.prompts.answer = false;
    p.RzBitBtn24->click();
    EXPECT_EQ(t.CellText(3, 2), "a,\"b\"");
    t.prompts.answer = true;
    p.RzBitBtn24->click();
    EXPECT_EQ(t.CellText(3, 2), "");
    EXPECT_EQ(t.CellText(0, 2), "CH1");
    EXPECT_EQ(t.prompts.shown, QStringList(2, "确定要清除表格数据吗？"));

    chosen += ".CSV";
    p.RzBitBtn23->click();
    EXPECT_FALSE(askedToSave);
    EXPECT_EQ(t.CellText(1, 1), "2");
    EXPECT_EQ(t.CellText(3, 2), "a,\"b\"");
    EXPECT_EQ(t.CellText(10, 7), "9.75");

    // A file that is not an archive: a message, the table as it was.
    chosen = QDir(dir.path()).filePath("bad.CSV");
    QFile bad(chosen);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("a,\"b\r\n");
    bad.close();
    t.prompts.shown.clear();
    p.RzBitBtn23->click();
    ASSERT_EQ(t.prompts.shown.size(), 1);
    EXPECT_TRUE(t.prompts.shown[0].contains("bad.CSV"));
    EXPECT_EQ(t.CellText(10, 7), "9.75");
    EXPECT_EQ(p.advs1->rowCount(), 8);

    chosen.clear(); // cancelled dialogs do nothing
    t.prompts.shown.clear();
    p.RzBitBtn22->click();
    p.RzBitBtn23->click();
    EXPECT_TRUE(t.prompts.shown.isEmpty());
}
