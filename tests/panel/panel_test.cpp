#include "device/TQM720.h"
#include "panel/ChannelPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {
// A device whose channel records say which modules are fitted (no link needed).
void Fit(TQM720 &d, int n, int type, const QString &name) {
    d.Channels[n].Present = true;
    d.Channels[n].ModuleType = type;
    d.Channels[n].ModuleName = name;
    BuildRangeList(d.Channels[n]);
}

void Choose(ChannelPanel &p, int n, const QString &rangeName) {
    QComboBox *box = p.Row(n).range;
    const int i = box->findText(rangeName);
    ASSERT_GE(i, 0) << qPrintable(rangeName);
    box->setCurrentIndex(i);
    emit box->activated(i);
}

// A control's own enabled state (the frame GroupBox1 around the rows is disabled until a
// connect, which Qt's isEnabled() would include).
bool On(const QWidget *w) {
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

template <class W> W *Named(QWidget &root, const QString &name) {
    return root.findChild<W *>(name);
}
} // namespace

TEST(RowNames, EveryControlOfTheSchemeExists) {
    ChannelPanel panel;
    struct Case {
        int n;
        const char *kind, *unit, *rangeLabel, *rangeBtn, *outputBtn, *openBtn, *firstSwitch, *lastSwitch;
    };
    const Case cases[] = {
        {1, "Label1", "Label2", "Label33", "RzBitBtn1", "RzBitBtns21", "RzBitBtn55", "rck011", "rck0116"},
        {3, "Label5", "Label6", "Label35", "RzBitBtn3", "RzBitBtns23", "RzBitBtn57", "rck031", "rck0316"},
        {12, "Label23", "Label24", "Label44", "RzBitBtn12", "RzBitBtns32", "RzBitBtn66", "rck121", "rck1216"},
        {13, "Label25", "Label87", "Label45", "RzBitBtn13", "RzBitBtns33", "RzBitBtn67", "rck131", "rck1316"},
        {14, "Label27", "Label94", "Label46", "RzBitBtn14", "RzBitBtns34", "RzBitBtn68", "rck141", "rck1416"},
        {15, "Label29", "Label101", "Label47", "RzBitBtn15", "RzBitBtns35", "RzBitBtn69", "rck151",
         "rck1516"},
        {16, "Label31", "Label108", "Label48", "RzBitBtn16", "RzBitBtns36", "RzBitBtn70", "rck161",
         "rck1616"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const QString n = QString::number(c.n);
        const ChannelRow &r = panel.Row(c.n);
        EXPECT_EQ(Named<QCheckBox>(panel, "CheckBox" + n), r.select);
        EXPECT_EQ(Named<QLabel>(panel, c.kind), r.kind);
        EXPECT_EQ(Named<QComboBox>(panel, "RzComboBox" + n), r.range);
        EXPECT_EQ(Named<QLineEdit>(panel, "RzEdit" + n), r.value);
        EXPECT_EQ(Named<QLabel>(panel, c.unit), r.unit);
        EXPECT_EQ(Named<QComboBox>(panel, "ccy" + n), r.rate);
        EXPECT_EQ(Named<QPushButton>(panel, c.rangeBtn), r.rangeButton);
        EXPECT_EQ(Named<QPushButton>(panel, c.outputBtn), r.outputButton);
        EXPECT_EQ(Named<QLabel>(panel, c.rangeLabel), r.rangeText);
        EXPECT_EQ(Named<QPushButton>(panel, "btc" + n), r.compButton);
        EXPECT_EQ(Named<QPushButton>(panel, "clear" + n), r.folderButton);
        EXPECT_EQ(Named<QPushButton>(panel, c.openBtn), r.openButton);
        EXPECT_EQ(Named<QLabel>(panel, "ljl" + n), r.recordNo);
        EXPECT_EQ(Named<QWidget>(panel, "pl" + n), r.switchPanel);
        EXPECT_EQ(Named<QWidget>(panel, "Panel" + n), r.panel);
        EXPECT_EQ(Named<QCheckBox>(panel, c.firstSwitch), r.switches[1]);
        EXPECT_EQ(Named<QCheckBox>(panel, c.lastSwitch), r.switches[16]);
    }
    // Names are unique across the 16 rows.
    QStringList names;
    for (QWidget *w : panel.findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) names << w->objectName();
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

TEST(RowNames, InitialStateIsTheFormsState) {
    ChannelPanel panel;
    EXPECT_EQ(panel.objectName(), "GroupBox1");
    EXPECT_FALSE(panel.isEnabled());
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        const ChannelRow &r = panel.Row(n);
        EXPECT_EQ(r.select->text(), QString("CH%1").arg(n));
        EXPECT_FALSE(r.select->isChecked());
        EXPECT_EQ(r.kind->text(), "输");
        EXPECT_EQ(r.range->count(), 0);
        EXPECT_TRUE(r.value->text().isEmpty());
        EXPECT_TRUE(r.unit->text().isEmpty());
        QStringList rates;
        for (int i = 0; i < r.rate->count(); ++i)
            rates << r.rate->itemText(i);
        EXPECT_EQ(rates, QStringList({"2.5", "5", "10", "20", "40", "80"}));
        EXPECT_EQ(r.rate->currentText(), "5");
        EXPECT_EQ(r.rangeButton->text(), "切档");
        EXPECT_EQ(r.outputButton->text(), "输出");
        EXPECT_EQ(r.compButton->text(), "补偿温度");
        EXPECT_EQ(r.folderButton->toolTip(), "选择记录存储目录");
        EXPECT_EQ(r.openButton->toolTip(), "打开记录保存目录");
        EXPECT_TRUE(r.compButton->isHidden());
        EXPECT_TRUE(r.folderButton->isHidden());
        EXPECT_TRUE(r.openButton->isHidden());
        EXPECT_TRUE(r.switchPanel->isHidden());
        EXPECT_TRUE(On(r.panel));
    }
}

TEST(Rebuild, RowsFollowTheModuleTypes) {
    TQM720 d;
    Fit(d, 1, 16, "OUT-01  ");
    Fit(d, 5, 48, "DO-05   ");
    Fit(d, 6, 64, "DI-06   ");
    Fit(d, 7, 33, "AI-07   ");
    Fit(d, 8, 32, "AI-08   ");
    ChannelPanel panel;
    panel.RebuildChannelPanel(d);

    struct Case {
        int n;
        const char *kind, *action;
        bool measure, rangeBtn, rate, comp, folders, pattern, patternEnabled;
        int entries;
    };
    const Case cases[] = {
        {1, "输", "输出", false, false, false, true, false, false, true, 27},
        {5, "输", "输出", false, false, false, false, false, true, true, 2},
        {6, "测", "读取", true, true, true, false, true, true, false, 2},
        {7, "测", "读取", true, true, true, false, true, false, true, 10},
        {8, "测", "读取", true, true, true, false, true, false, true, 3},
    };
    const QColor blue(0, 0, 255);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const ChannelRow &r = panel.Row(c.n);
        EXPECT_EQ(r.kind->text(), c.kind);
        EXPECT_EQ(r.outputButton->text(), c.action);
        EXPECT_EQ(r.rangeText->text(), d.Channels[c.n].ModuleName);
        EXPECT_EQ(!r.rangeButton->isHidden(), c.rangeBtn);
        EXPECT_EQ(!r.rate->isHidden(), c.rate);
        EXPECT_EQ(!r.compButton->isHidden(), c.comp);
        EXPECT_EQ(!r.folderButton->isHidden(), c.folders);
        EXPECT_EQ(!r.openButton->isHidden(), c.folders);
        EXPECT_EQ(!r.switchPanel->isHidden(), c.pattern);
        if (c.pattern) {
            EXPECT_EQ(On(r.switchPanel), c.patternEnabled);
        }
        EXPECT_EQ(r.value->isReadOnly(), c.measure);
        EXPECT_EQ(r.kind->palette().color(QPalette::WindowText), c.measure ? blue : QColor(Qt::black));
        EXPECT_EQ(r.select->palette().color(QPalette::WindowText), c.measure ? blue : QColor(Qt::black));
        EXPECT_EQ(r.value->palette().color(QPalette::Base),
                  c.measure ? QColor(0xFF, 0xFF, 0xC1) : QColor(Qt::white));
        ASSERT_EQ(r.range->count(), c.entries);
        EXPECT_EQ(r.range->currentIndex(), -1);
        EXPECT_EQ(r.range->itemText(0), d.Channels[c.n].Ranges[0].Name);
        EXPECT_TRUE(On(r.panel));
        EXPECT_TRUE(On(r.select));
    }
    // A channel without a module keeps only its disabled check box and its range label.
    const ChannelRow &empty = panel.Row(2);
    EXPECT_FALSE(On(empty.panel));
    EXPECT_FALSE(On(empty.select));
    for (QWidget *w : {(QWidget *)empty.kind, (QWidget *)empty.range, (QWidget *)empty.value,
                       (QWidget *)empty.rangeButton, (QWidget *)empty.outputButton, (QWidget *)empty.rate})
        EXPECT_TRUE(w->isHidden()) << qPrintable(w->objectName());
    EXPECT_FALSE(empty.select->isHidden());
    EXPECT_FALSE(empty.rangeText->isHidden());
}

TEST(Rebuild, SlotThatNoLongerHoldsASwitchModuleLosesThePattern) {
    TQM720 d;
    Fit(d, 4, 64, "DI-04   ");
    ChannelPanel panel;
    panel.RebuildChannelPanel(d);
    EXPECT_FALSE(panel.Row(4).switchPanel->isHidden());
    Fit(d, 4, 48, "DO-04   ");
    panel.RebuildChannelPanel(d);
    EXPECT_FALSE(panel.Row(4).switchPanel->isHidden());
    EXPECT_TRUE(On(panel.Row(4).switchPanel)) << "a switch-output pattern must be usable";
    Fit(d, 4, 33, "AI-04   ");
    panel.RebuildChannelPanel(d);
    EXPECT_TRUE(panel.Row(4).switchPanel->isHidden());
}

TEST(ChosenRange, ShowsLimitsUnitAndChannelOff) {
    TQM720 d;
    Fit(d, 1, 16, "OUT-01  ");
    Fit(d, 7, 33, "AI-07   ");
    Fit(d, 13, 16, "OUT-13  ");
    Fit(d, 16, 33, "AI-16   ");
    ChannelPanel panel;
    panel.RebuildChannelPanel(d);
    QObject::connect(&panel, &ChannelPanel::rangeChosen, &panel, &ChannelPanel::ShowChosenRange);

    struct Case {
        int n;
        const char *range, *limits, *unit, *unitLabel;
    };
    const Case cases[] = {
        {1, "100mV", "0～100 mV", "mV", "Label2"},
        {1, "-10V", "-10～0 V", "V", "Label2"},
        {1, "TC-J", "-200～1200 ℃", "℃", "Label2"},
        {7, "±10V", "-10～10 V", "V", "Label14"},
        {7, "500Ω4线", "0～500 Ω", "Ω", "Label14"},
        {13, "4000Ω", "0～4000 Ω", "Ω", "Label87"},
        {16, "RTD-Pt100 4线", "-200～850 ℃", "℃", "Label108"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        Choose(panel, c.n, c.range);
        const ChannelRow &r = panel.Row(c.n);
        EXPECT_EQ(r.rangeText->text(), c.limits);
        EXPECT_EQ(panel.findChild<QLabel *>(c.unitLabel)->text(), c.unit);
        EXPECT_TRUE(On(r.value));
        EXPECT_TRUE(On(r.select));
        EXPECT_TRUE(On(r.rangeButton));
        EXPECT_TRUE(On(r.outputButton));
    }

    // "通道关": limits cleared, unit "－", the row's value, box and buttons disabled.
    Choose(panel, 7, "通道关");
    const ChannelRow &r = panel.Row(7);
    EXPECT_TRUE(r.rangeText->text().isEmpty());
    EXPECT_EQ(r.unit->text(), "－");
    EXPECT_FALSE(On(r.value));
    EXPECT_FALSE(On(r.select));
    EXPECT_FALSE(On(r.rangeButton));
    EXPECT_FALSE(On(r.outputButton));
    // Another range brings them back.
    Choose(panel, 7, "±1V");
    EXPECT_TRUE(On(r.value) && On(r.select) && On(r.outputButton));

    // After a rebuild nothing is chosen: the output/read button is disabled by the next show.
    panel.RebuildChannelPanel(d);
    panel.ShowChosenRange(7);
    EXPECT_FALSE(On(r.outputButton));
    EXPECT_TRUE(r.rangeText->text().isEmpty());
    TQm720dw item;
    EXPECT_EQ(panel.ChosenRange(7, &item), nullptr);
}

TEST(RangeButtons, FollowManualSwitchingUntilARangeIsChosen) {
    TQM720 d;
    Fit(d, 7, 33, "AI-07   ");
    ChannelPanel panel;
    panel.RebuildChannelPanel(d);
    panel.UpdateRangeButtons(false);
    for (int n = 1; n <= 16; ++n)
        EXPECT_FALSE(On(panel.Row(n).rangeButton)) << n;
    QObject::connect(&panel, &ChannelPanel::rangeChosen, &panel, &ChannelPanel::ShowChosenRange);
    Choose(panel, 7, "±10V");
    EXPECT_TRUE(On(panel.Row(7).rangeButton));
    EXPECT_FALSE(On(panel.Row(8).rangeButton));
    panel.UpdateRangeButtons(false);
    EXPECT_FALSE(On(panel.Row(7).rangeButton));
    panel.UpdateRangeButtons(true);
    for (int n = 1; n <= 16; ++n)
        EXPECT_TRUE(On(panel.Row(n).rangeButton)) << n;
}

TEST(RowSignals, EachControlPassesItsChannelNumber) {
    ChannelPanel panel;
    panel.setEnabled(true); // as after a connect
    QList<std::pair<QString, int>> got;
    auto record = [&](const char *what) { return [&got, what](int n) { got.append({what, n}); }; };
    QObject::connect(&panel, &ChannelPanel::outputClicked, record("output"));
    QObject::connect(&panel, &ChannelPanel::rangeSwitchClicked, record("switch"));
    QObject::connect(&panel, &ChannelPanel::rateChanged, record("rate"));
    QObject::connect(&panel, &ChannelPanel::compensationClicked, record("comp"));
    QObject::connect(&panel, &ChannelPanel::chooseFolderClicked, record("choose"));
    QObject::connect(&panel, &ChannelPanel::openFolderClicked, record("open"));
    panel.findChild<QPushButton *>("RzBitBtns36")->click();
    emit panel.findChild<QLineEdit *>("RzEdit4")->returnPressed();
    panel.findChild<QPushButton *>("RzBitBtn9")->click();
    panel.findChild<QComboBox *>("ccy11")->setCurrentText("80");
    panel.findChild<QPushButton *>("btc2")->click();
    panel.findChild<QPushButton *>("clear14")->click();
    panel.findChild<QPushButton *>("RzBitBtn70")->click();
    const QList<std::pair<QString, int>> want = {{"output", 16}, {"output", 4},  {"switch", 9}, {"rate", 11},
                                                 {"comp", 2},    {"choose", 14}, {"open", 16}};
    EXPECT_EQ(got, want);
}
