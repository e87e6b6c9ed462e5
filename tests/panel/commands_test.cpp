// The channel commands of the main window against the simulated instrument on loopback: the
// frames the instrument receives, what it holds afterwards, and what the rows show.

#include "shell/ShellTestSupport.h"
#include "support/Wait.h"
#include "support/SimBench.h"

#include "device/Device.h"
#include "panel/ChannelCommands.h"
#include "panel/ChannelPanel.h"
#include "panel/PulseParameterDialog.h"
#include "shell/MainWindow.h"
#include "sim/SimHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Readable failures: texts are printed as text.
void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {
// Types a rate into row n's rate box and confirms it with Enter, as the operator does.
void typeRate(Bench &t, int n, const char *text) {
    QLineEdit *edit = t.row(n).rate->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

template <class F> bool waitFor(F done, int ms = 2000) {
    for (int waited = 0; waited < ms && !done(); waited += 10)
        waitProcessingEvents(10);
    return done();
}

// One connected window for the tests of a suite; each test starts with nothing ticked, no
// dialog answer, switching by hand and compensation off.
class Commands : public BenchSuite<Commands> {
public:
    static qmsim::Config config() { return qmsim::Config::defaults(); }

protected:
    void SetUp() override {
        ASSERT_TRUE(bench && bench->connected());
        b().untickAll();
        b().w.manualRangeBox()->setChecked(false); // choosing a range sends nothing unless a test says so
        b().w.thermoCompensationBox()->setChecked(false);
        b().prompts.shown.clear();
        b().mark();
    }
    void TearDown() override { PulseParameterDialog::setModalRunner({}); }
};

enum class Via { Button, Enter, Group };

TEST_F(Commands, OutputsReachTheInstrumentAsEachCommandSendsThem) {
    struct Case {
        int n;
        const char *range, *value;
        std::initializer_list<int> switches;
        Via via;
        bool thermoCompensationBox;
        const char *block; // the one block of the frame, without its trailing zero bytes
        int simRange;      // -1: not an output module
        double simValue;
        bool simCompensation;
        const char *shown; // value edit afterwards; nullptr: the typed value stays
    };
    const Case cases[] = {
        {1, "10V", "2.5", {}, Via::Enter, false, "01 00 02 04 00 03 D0 90", 4, 2.5, false, nullptr},
        // A negative range: the row's button sends the magnitude, the group its sign.
        {1, "-10V", "-5", {}, Via::Button, false, "01 00 02 05 00 07 A1 20", 5, -5, false, nullptr},
        {1, "-10V", "-5", {}, Via::Group, false, "01 00 02 05 1F F8 5E E0", 5, -5, false, nullptr},
        {1, "10V", "20", {}, Via::Button, false, "01 00 02 04 00 1E 84 80", 4, 20, false, nullptr},
        // Thermocouple with and without the module's compensation; it keeps its sign both ways.
        {2, "TC-K", "-25.5", {}, Via::Button, true, "02 03 00 23 80 00 09 F6", 103, -25.5, true, nullptr},
        {2, "TC-K", "-25.5", {}, Via::Group, false, "02 03 00 03 80 00 09 F6", 103, -25.5, false, nullptr},
        {3, "RTD-Pt100", "100", {}, Via::Button, true, "03 03 01 00 00 00 27 10", 200, 100, false, nullptr},
        {4, "通道关", "0", {}, Via::Group, false, "04 00 02 1C 00 00 00 00", 28, 0, false, nullptr},
        {5,
         "开关(无源)",
         "",
         {1, 16},
         Via::Button,
         false,
         "05 00 00 01 01 80 00 00",
         -1,
         0,
         false,
         "1000000000000001"},
        {5,
         "开关(+24V)",
         "",
         {2, 9},
         Via::Group,
         false,
         "05 00 00 21 02 01 00 00",
         -1,
         0,
         false,
         "0100000010000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("CH%1 %2 %3").arg(c.n).arg(c.range, c.value).toStdString());
        Bench &t = b();
        ChannelRow &r = t.row(c.n);
        t.untickAll();
        t.w.thermoCompensationBox()->setChecked(c.thermoCompensationBox);
        t.choose(c.n, c.range);
        r.value->setText(c.value);
        t.setSwitches(c.n, c.switches);
        t.mark();
        switch (c.via) {
        case Via::Button:
            r.outputButton->click();
            break;
        case Via::Enter:
            QTest::keyClick(r.value, Qt::Key_Return);
            break;
        case Via::Group:
            r.select->setChecked(true);
            t.w.outputTickedButton()->click();
            break;
        }
        EXPECT_EQ(t.received(1), QStringList{block(c.block)});
        EXPECT_TRUE(t.prompts.shown.isEmpty()) << qPrintable(t.prompts.shown.join('|'));
        const qmsim::ChannelState held = t.sim.channel(c.n);
        if (c.simRange >= 0) {
            EXPECT_EQ(held.range, c.simRange);
            EXPECT_NEAR(held.value, c.simValue, 1e-9);
            EXPECT_EQ(held.compensation, c.simCompensation);
        } else {
            quint16 bits = 0;
            for (int k : c.switches)
                bits |= quint16(1u << (k - 1));
            EXPECT_EQ(held.switches, bits);
        }
        EXPECT_EQ(r.value->text(), c.shown ? QString(c.shown) : QString(c.value));
    }
}

TEST_F(Commands, FrequencyRowSendsThreeBlocksWhetherOrNotTheDialogWasConfirmed) {
    Bench &t = b();
    QStringList captions;
    bool confirm = true;
    PulseParameterDialog::setModalRunner([&](PulseParameterDialog &d) {
        captions << d.windowTitle();
        if (!confirm) {
            d.reject(); // closed without "开始"
            return d.result();
        }
        d.pulsesRadio->click();
        d.pulseCountEdit->setValue(1000);
        d.peakVoltageEdit->setValue(2.5);
        d.startButton->click();
        return d.result();
    });
    ChannelRow &r = t.row(1);
    t.choose(1, "50000Hz");
    r.value->setText("1000");
    const QString frame = "01 00 02 0C 00 0F 42 40 00 00 "
                          "01 00 02 0D 00 03 D0 90 00 00 "
                          "01 00 02 0E 00 00 03 E8 00 00";

    t.mark();
    r.outputButton->click();
    EXPECT_EQ(t.received(1), QStringList{frame});
    const qmsim::ChannelState held = t.sim.channel(1);
    EXPECT_EQ(held.range, 12);
    EXPECT_DOUBLE_EQ(held.value, 1000);
    EXPECT_DOUBLE_EQ(held.pulseVolt, 2.5);
    EXPECT_EQ(held.pulseCount, 1000);

    // Not confirmed: the last confirmed parameters go again, from the group command too.
    confirm = false;
    t.mark();
    r.select->setChecked(true);
    t.w.outputTickedButton()->click();
    EXPECT_EQ(t.received(1), QStringList{frame});
    EXPECT_EQ(captions, QStringList({"参数设置", "参数设置 通道：1"}));
}

TEST_F(Commands, RefusalsShowTheirMessageAndSendNothing) {
    Bench &t = b();
    struct Case {
        const char *message;
        std::function<void()> act;
    };
    auto enter = [&](int n) { QTest::keyClick(t.row(n).value, Qt::Key_Return); };
    const Case cases[] = {
        {"请选择正确的档位！", [&] { t.unchoose(1), enter(1); }},
        {"请输入有效的输出数字！", [&] { t.choose(1, "10V"), t.row(1).value->setText("abc"), enter(1); }},
        {"请输入有效的输出数字！", [&] { t.choose(1, "10V"), t.row(1).value->clear(), enter(1); }},
        {"CH3 请选择正确的档位！",
         [&] {
             t.choose(1, "10V"), t.row(1).value->setText("2.5"), t.unchoose(3);
             t.row(1).select->setChecked(true), t.row(3).select->setChecked(true);
             t.w.outputTickedButton()->click();
         }},
        {"CH3 请输入有效的输出数字！",
         [&] {
             t.choose(1, "10V"), t.row(1).value->setText("2.5");
             t.choose(3, "10V"), t.row(3).value->setText("");
             t.row(1).select->setChecked(true), t.row(3).select->setChecked(true);
             t.w.outputTickedButton()->click();
         }},
        {"请选择正确的档位！", [&] { t.unchoose(7), t.row(7).rangeButton->click(); }},
        {"CH7 请选择正确的档位！",
         [&] { t.unchoose(7), t.row(7).select->setChecked(true), t.w.switchTickedButton()->click(); }},
        {"请选择有效的档位！", [&] { t.unchoose(7), typeRate(t, 7, "10"); }},
        // A negative value on a range from 0 up is said, not sent as its magnitude.
        {"该档位不能输出负值！", [&] { t.choose(1, "10V"), t.row(1).value->setText("-3.5"), enter(1); }},
        {"该档位不能输出负值！",
         [&] { t.choose(1, "25mA 无源"), t.row(1).value->setText("-1"), t.row(1).outputButton->click(); }},
        {"CH1 该档位不能输出负值！",
         [&] {
             t.choose(1, "50000Hz"), t.row(1).value->setText("-1000"), t.row(1).select->setChecked(true);
             t.w.outputTickedButton()->click();
         }},
        {"请选择正确的采样次数！", [&] { t.choose(7, "±10V"), typeRate(t, 7, "50"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        t.untickAll();
        t.row(7).rate->setCurrentText("5");
        t.prompts.shown.clear();
        t.mark();
        const quint64 before = t.sim.framesReceived();
        c.act();
        waitProcessingEvents(100);
        EXPECT_EQ(t.prompts.shown, QStringList{c.message});
        EXPECT_EQ(t.sim.framesReceived(), before);
        EXPECT_TRUE(t.frames.isEmpty()) << qPrintable(t.frames.join('|'));
    }
}

// While a step is applied, a ticked row whose cell left no number outputs 0 instead of stopping.
TEST_F(Commands, StepRunSendsARowWithoutANumberAsZero) {
    Bench &t = b();
    t.choose(3, "10V");
    t.row(3).value->setText("2");
    t.row(3).outputButton->click();
    t.settle();
    ASSERT_DOUBLE_EQ(t.sim.outputValue(3), 2);
    t.row(3).value->clear();
    t.row(3).select->setChecked(true);
    t.mark();
    t.w.outputTickedRowsAsStep({});
    EXPECT_EQ(t.received(1), QStringList{block("03 00 02 04")});
    EXPECT_DOUBLE_EQ(t.sim.outputValue(3), 0);
    EXPECT_TRUE(t.prompts.shown.isEmpty());
}

// "选中输出" with rows whose value their range cannot take: the other ticked rows go out in
// their frame and the refused rows are named in one message. A step leaves the rows the run told
// of before it started out without a message.
TEST_F(Commands, ARefusedRowCostsOnlyItself) {
    Bench &t = b();
    const char *values[] = {"", "2.5", "-1", "1e6", "4"};
    for (int n = 1; n <= 4; ++n) {
        t.choose(n, "10V");
        t.row(n).value->setText(values[n]);
        t.row(n).select->setChecked(true);
    }
    const QString both = QStringLiteral("CH2 该档位不能输出负值！\nCH3 输出数值超出范围！");
    const struct {
        const char *what;
        std::function<void()> act;
        QStringList shown;
    } cases[] = {
        {"by hand", [&] { t.w.outputTickedButton()->click(); }, {both}},
        {"a step", [&] { t.w.outputTickedRowsAsStep({}); }, {both}},
        {"a step told of one", [&] { t.w.outputTickedRowsAsStep({3}); }, {"CH2 该档位不能输出负值！"}},
        {"a step told of both",
         [&] {
             t.w.outputTickedRowsAsStep({2, 3});
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        t.prompts.shown.clear();
        t.mark();
        c.act();
        EXPECT_EQ(t.received(1),
                  QStringList{block("01 00 02 04 00 03 D0 90") + u' ' + block("04 00 02 04 00 06 1A 80")});
        EXPECT_EQ(t.prompts.shown, c.shown);
        EXPECT_DOUBLE_EQ(t.sim.outputValue(1), 2.5);
        EXPECT_DOUBLE_EQ(t.sim.outputValue(4), 4);
    }
}

TEST_F(Commands, ReadingAMeasuringRowShowsTheOutputWiredToIt) {
    Bench &t = b();
    struct Case {
        int out;
        const char *outRange;
        double value;
        int in;
        const char *inRange;
    };
    const Case cases[] = {
        {1, "10V", 2.5, 7, "±10V"},
        {2, "25mA 无源", 12, 8, "±25mA 无源"},
        {3, "100mV", 42, 9, "±100mV"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        t.choose(c.out, c.outRange);
        t.row(c.out).value->setText(QString::number(c.value));
        t.row(c.out).outputButton->click();
        t.choose(c.in, c.inRange);
        const int code = t.row(c.in).range->currentData().value<RangeItem>().code;
        t.mark();
        t.row(c.in).outputButton->click(); // "读取"
        EXPECT_EQ(t.received(1), QStringList{QString("%1 00 10 %2 00 00 00 00 00 00")
                                                 .arg(c.in, 2, 16, QChar('0'))
                                                 .arg(code, 2, 16, QChar('0'))
                                                 .toUpper()});
        bool isNumber = false;
        const double shown = t.row(c.in).value->text().toDouble(&isNumber);
        ASSERT_TRUE(isNumber) << qPrintable(t.row(c.in).value->text());
        EXPECT_NEAR(shown, c.value, std::abs(c.value) * 0.01);
    }
}

TEST_F(Commands, ReadingASwitchInputTicksItsBoxesAndShowsTheSwitchText) {
    Bench &t = b();
    t.choose(5, "开关(无源)");
    t.setSwitches(5, {1, 3, 16});
    t.row(5).outputButton->click();
    t.choose(6, "开关(无源)");
    t.mark();
    t.row(6).outputButton->click(); // "读取"
    EXPECT_EQ(t.received(1), QStringList{"06 00 10 01 FF FF 00 00 00 00"});
    EXPECT_EQ(t.row(6).value->text(), "1010000000000001");
    t.w.flushView();
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(t.row(6).switches[k]->isChecked(), k == 1 || k == 3 || k == 16) << k;
    EXPECT_EQ(t.row(6).value->text(), "1010000000000001");
}

TEST_F(Commands, RangeSwitchingFrames) {
    Bench &t = b();
    t.w.manualRangeBox()->setChecked(true);
    struct Case {
        int n;
        const char *range;
        bool byButton; // "切档" instead of the change of the signal box
        const char *block;
        int simRange; // -1: not checked
        bool sim24V;
    };
    const Case cases[] = {
        {6, "开关(+24V)", false, "06 00 00 21 FF FF", -1, true},
        {6, "开关(无源)", true, "06 00 00 01 FF FF", -1, false},
        // A switch-output row changed by its signal box: empty pattern, never the +24V flag.
        {5, "开关(+24V)", false, "05 00 00 01 00 00", -1, false},
        {7, "±1V", true, "07 00 00 04 00 00", 4, false},
        {8, "±25mA 无源", false, "08 00 00 02 00 00", 2, false},
        // An output row sends the chosen code in a plain block: "通道关" switches it off at once.
        {1, "通道关", false, "01 00 02 1C 00 00", 28, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("CH%1 %2").arg(c.n).arg(c.range).toStdString());
        if (c.byButton) {
            t.w.manualRangeBox()->setChecked(false);
            t.choose(c.n, c.range);
            t.w.manualRangeBox()->setChecked(true);
            t.mark();
            t.row(c.n).rangeButton->click();
        } else {
            t.mark();
            t.choose(c.n, c.range);
        }
        EXPECT_EQ(t.received(1), QStringList{block(c.block)});
        if (c.simRange >= 0) {
            EXPECT_EQ(t.sim.rangeCode(c.n), c.simRange);
        }
        EXPECT_EQ(t.sim.channel(c.n).plus24V, c.sim24V);
    }
    EXPECT_EQ(t.sim.switches(5), 0);

    // Without switching by hand a change of signal sends nothing.
    t.w.manualRangeBox()->setChecked(false);
    t.mark();
    t.choose(7, "±10V");
    EXPECT_TRUE(t.received(0).isEmpty());
}

TEST_F(Commands, SelectAllBoxesAndSwitchingTheTickedRows) {
    Bench &t = b();
    for (int n = 6; n <= 12; ++n)
        t.choose(n, n == 6 ? "开关(+24V)" : "±25mA 无源");
    t.w.selectAllOutputsBox()->click(); // "输出全选": outputs 1-5, 13, 14; not the empty slots 15, 16
    for (int n = 1; n <= 16; ++n)
        EXPECT_EQ(t.row(n).select->isChecked(), n <= 5 || n == 13 || n == 14) << n;
    t.w.selectAllOutputsBox()->click();
    t.w.selectAllMeasuringBox()->click(); // "测量全选": measurement rows 6-12
    for (int n = 1; n <= 16; ++n)
        EXPECT_EQ(t.row(n).select->isChecked(), n >= 6 && n <= 12) << n;

    t.mark();
    t.w.switchTickedButton()->click(); // "选中切档": one frame, one block per row in channel order
    QString frame = "06 00 00 21 FF FF 00 00 00 00";
    for (int n = 7; n <= 12; ++n)
        frame += QString(" %1 00 00 02 00 00 00 00 00 00").arg(n, 2, 16, QChar('0')).toUpper();
    EXPECT_EQ(t.received(1), QStringList{frame});
    for (int n = 7; n <= 12; ++n)
        EXPECT_EQ(t.sim.rangeCode(n), 2) << n;
    t.w.selectAllMeasuringBox()->click();
    for (int n = 1; n <= 16; ++n)
        EXPECT_FALSE(t.row(n).select->isChecked()) << n;

    // Nothing ticked: nothing sent.
    t.mark();
    t.w.switchTickedButton()->click();
    t.w.outputTickedButton()->click();
    EXPECT_TRUE(t.received(0).isEmpty());
    EXPECT_TRUE(t.prompts.shown.isEmpty());
}

// A rate goes out once, when chosen from the list or confirmed (Enter, the focus leaving the
// box), never per keystroke; a typed text that is not one of the instrument's rates gets a
// message, nothing is sent and the box shows the rate that holds again.
TEST_F(Commands, RateSentOnceWhenChosenOrConfirmed) {
    Bench &t = b();
    QWidget *elsewhere = t.w.selectAllOutputsBox(); // enabled whatever earlier tests left in the rows
    const struct Case {
        const char *what;
        int channel;
        const char *range;
        std::function<void(QComboBox *)> act;
        QStringList frames;
        QString message; // the prompt shown, if any
        QString boxAfter;
        double simRate; // readings/s the instrument holds afterwards
    } cases[] = {
        {"typed 100, Enter",
         7,
         "±10V",
         [](QComboBox *box) {
             QTest::keyClicks(box->lineEdit(), "100");
             EXPECT_TRUE(b().received(0).isEmpty()) << "nothing per keystroke";
             QTest::keyClick(box->lineEdit(), Qt::Key_Return);
         },
         {"07 50 01 0B 00 00 00 00 00 00"},
         {},
         "100",
         100},
        {"typed 2000, focus leaves",
         7,
         "±10V",
         [elsewhere](QComboBox *box) {
             QTest::keyClicks(box->lineEdit(), "2000");
             EXPECT_TRUE(b().received(0).isEmpty()) << "nothing per keystroke";
             elsewhere->setFocus();
             EXPECT_TRUE(elsewhere->hasFocus());
         },
         {"07 50 01 12 00 00 00 00 00 00"},
         {},
         "2000",
         2000},
        {"chosen from the list",
         8,
         "±25mA 无源",
         [](QComboBox *box) {
             const int i = box->findText("80");
             box->setCurrentIndex(i);
             emit box->activated(i);
         },
         {"08 50 02 05 00 00 00 00 00 00"},
         {},
         "80",
         80},
        {"typed 50, Enter",
         7,
         "±10V",
         [](QComboBox *box) {
             QTest::keyClicks(box->lineEdit(), "50");
             QTest::keyClick(box->lineEdit(), Qt::Key_Return);
         },
         {},
         "请选择正确的采样次数！",
         "5",
         5},
        {"typed 7.5, focus leaves",
         7,
         "±10V",
         [elsewhere](QComboBox *box) {
             QTest::keyClicks(box->lineEdit(), "7.5");
             elsewhere->setFocus();
         },
         {},
         "请选择正确的采样次数！",
         "5",
         5},
    };
    t.w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.w));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t.choose(c.channel, c.range);
        QComboBox *box = t.row(c.channel).rate;
        // Start from 5 readings/s, sent.
        box->setCurrentIndex(box->findText("10"));
        emit box->activated(box->currentIndex());
        box->setCurrentIndex(box->findText("5"));
        emit box->activated(box->currentIndex());
        box->lineEdit()->setFocus();
        box->lineEdit()->clear();
        t.prompts.shown.clear();
        t.mark();
        c.act(box);
        EXPECT_EQ(t.received(int(c.frames.size())), c.frames);
        EXPECT_EQ(t.prompts.shown, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(box->currentText(), c.boxAfter);
        EXPECT_DOUBLE_EQ(t.sim.sampleRate(c.channel), c.simRate);
        // Confirming the same text again sends nothing more.
        t.mark();
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        elsewhere->setFocus();
        EXPECT_TRUE(t.received(0).isEmpty());
    }
}

TEST_F(Commands, CompensationTemperatureInTheRowLabel) {
    Bench &t = b();
    t.mark();
    t.row(2).compButton->click();
    EXPECT_EQ(t.received(1), QStringList{"02 02 01 00 00 00 00 00 00 00"});
    const QString shown = t.row(2).recordNo->text();
    EXPECT_EQ(shown, floatToText(t.w.device->channel(2).compTemp));
    EXPECT_NEAR(shown.toDouble(), t.sim.instrument()->config().roomTemperature, 1.0) << qPrintable(shown);
}

// "选中输出" over an instrument with 16 output modules: plain rows fill one frame of 16 blocks;
// frequency rows keep their three blocks together and no frame grows beyond 16 blocks.
TEST(GroupOutput, SixteenBlocksAtMostPerFrame) {
    qmsim::Config config = qmsim::Config::defaults();
    config.modules.fill(qmsim::OutputModule);
    config.names = {};
    config.wiring.clear();
    config.completeNames();
    Bench t(config);
    ASSERT_TRUE(t.connected());
    t.w.manualRangeBox()->setChecked(false); // choosing the ranges sends nothing
    PulseParameterDialog::setModalRunner([](PulseParameterDialog &d) {
        d.startButton->click();
        return d.result();
    });
    for (int n = 1; n <= 16; ++n) {
        t.choose(n, "10V");
        t.row(n).value->setText(QString::number(n));
    }
    t.w.selectAllOutputsBox()->click();
    t.mark();
    t.w.outputTickedButton()->click();
    QStringList got = t.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].size(), 16 * 30 - 1);
    for (int n = 1; n <= 16; ++n)
        EXPECT_DOUBLE_EQ(t.sim.outputValue(n), n) << n;

    // Rows 5 and 15 at "50000Hz": 4 + 3 + 9 blocks, then row 15's three with row 16.
    t.choose(5, "50000Hz");
    t.choose(15, "50000Hz");
    t.mark();
    t.w.outputTickedButton()->click();
    got = t.received(2);
    ASSERT_EQ(got.size(), 2);
    auto channels = [](const QString &frame) {
        QList<int> list;
        const QStringList bytes = frame.split(' ');
        for (int i = 0; i < bytes.size(); i += 10)
            list << bytes[i].toInt(nullptr, 16);
        return list;
    };
    EXPECT_EQ(channels(got[0]), QList<int>({1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(channels(got[1]), QList<int>({15, 15, 15, 16}));
    EXPECT_EQ(t.sim.channel(15).range, 12);
    EXPECT_DOUBLE_EQ(t.sim.channel(15).pulseVolt, 5);
    PulseParameterDialog::setModalRunner({});
}

TEST(PulseDialog, StartStateAndFields) {
    PulseParameterDialog d;
    EXPECT_EQ(d.objectName(), "fmsz");
    EXPECT_EQ(d.windowTitle(), "参数设置");
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(d.pages->count(), 1);
    EXPECT_EQ(d.pages->tabText(0), "参数设定");
    EXPECT_EQ(d.frequencyRadio->text(), "频率");
    EXPECT_EQ(d.pulsesRadio->text(), "脉冲");
    EXPECT_TRUE(d.frequencyRadio->isChecked());
    EXPECT_FALSE(d.pulsesRadio->isChecked());
    EXPECT_DOUBLE_EQ(d.peakVoltageEdit->value(), 5);
    EXPECT_EQ(d.peakVoltageEdit->decimals(), 2);
    EXPECT_DOUBLE_EQ(d.peakVoltageEdit->singleStep(), 0.1);
    EXPECT_DOUBLE_EQ(d.peakVoltageEdit->minimum(), 0);
    EXPECT_DOUBLE_EQ(d.peakVoltageEdit->maximum(), 9.9);
    EXPECT_EQ(d.pulseCountEdit->value(), 0);
    EXPECT_EQ(d.pulseCountEdit->minimum(), 0);
    EXPECT_EQ(d.pulseCountEdit->maximum(), 999999);
    EXPECT_FALSE(d.pulseCountEdit->isEnabled());
    EXPECT_EQ(d.startButton->text(), "开始");
    QStringList labels;
    for (const QLabel *l : d.findChildren<QLabel *>())
        labels << l->text();
    for (const char *text : {"输出信号", "峰值电压", "0.1-9.9 V", "脉冲数量", "0－999999", "0为频率"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;

    // "脉冲" opens the count; "频率" closes it again and sets it back to 0.
    d.pulsesRadio->click();
    EXPECT_TRUE(d.pulseCountEdit->isEnabled());
    d.pulseCountEdit->setValue(250);
    d.frequencyRadio->click();
    EXPECT_FALSE(d.pulseCountEdit->isEnabled());
    EXPECT_EQ(d.pulseCountEdit->value(), 0);

    // Typed values stay within the limits.
    d.pulsesRadio->click();
    for (QAbstractSpinBox *box :
         {static_cast<QAbstractSpinBox *>(d.peakVoltageEdit), static_cast<QAbstractSpinBox *>(d.pulseCountEdit)}) {
        box->selectAll();
        QTest::keyClicks(box, "12345678");
        box->interpretText();
    }
    EXPECT_LE(d.peakVoltageEdit->value(), 9.9);
    EXPECT_LE(d.pulseCountEdit->value(), 999999);
}

// The real modal loop: the dialog is found as the active modal widget and answered.
TEST(PulseDialog, ModalDialogAnswersThePulseParameters) {
    struct Case {
        bool start;
        int count;
    };
    for (const Case c : {Case{true, 7}, Case{false, 7}}) {
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *d = qobject_cast<PulseParameterDialog *>(QApplication::activeModalWidget());
            if (!d) return;
            answer.stop();
            EXPECT_TRUE(d->isVisible());
            d->pulsesRadio->click();
            d->pulseCountEdit->setValue(c.count);
            if (c.start)
                d->startButton->click();
            else // "取消": the box has no title bar to close it by
                d->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        });
        answer.start();
        const std::optional<ops::PulseParams> p = askPulseParams(nullptr, 3, false);
        EXPECT_EQ(p.has_value(), c.start);
        if (p) {
            EXPECT_DOUBLE_EQ(p->volts, 5);
            EXPECT_EQ(p->count, c.count);
        }
    }
}
} // namespace
