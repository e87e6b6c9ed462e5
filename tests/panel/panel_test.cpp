/*
 * Tests ChannelPanel against its 16-row scheme. It checks each row's widget object names and the
 * panel's initial state, and how rebuildChannelPanel reshapes rows from a Device's channel
 * records. It also checks how a chosen range shows its limits and unit or switches a channel off,
 * how range buttons are enabled, and which channel number each row control passes in its signal.
 * The helpers fill channel records directly, so no device link is needed. They drive a combo box
 * as a user would, and read a control's own disabled flag apart from its parents'.
 */
#include "device/Device.h"
#include "panel/ChannelPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {
// A device whose channel records say which modules are fitted (no link needed).
void fit(Device &d, int n, int type, const QString &name) {
    // The fields are set first and buildRangeList runs last, so the range list is built from the
    // fitted record; the Rebuild test expects entry counts that differ by module type.
    d.channel(n).present = true;
    d.channel(n).moduleType = type;
    d.channel(n).moduleName = name;
    buildRangeList(d.channel(n));
}

// Selects a range by its exact text, as a user would, and fires the panel's handler.
void choose(ChannelPanel &p, int n, const QString &rangeName) {
    QComboBox *box = p.row(n).range;
    const int i = box->findText(rangeName);
    // An ASSERT failure inside this void helper returns only from choose, so the calling test goes
    // on; the range name is printed to show which lookup failed.
    ASSERT_GE(i, 0) << qPrintable(rangeName);
    box->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so it is
    // emitted here by hand; the panel reacts to activated.
    emit box->activated(i);
}

// A control's own enabled state (the frame channelPanel around the rows is disabled until a
// connect, which Qt's isEnabled() would include).
bool on(const QWidget *w) {
    // setEnabled(false) on the widget itself sets WA_ForceDisabled, so this ignores a disabled
    // parent such as the whole panel before a connect.
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

template <class W> W *named(QWidget &root, const QString &name) {
    // findChild searches recursively and gives nullptr when no child of type W has that name, so
    // comparing with a row pointer catches both a missing name and one bound to the wrong widget.
    return root.findChild<W *>(name);
}
} // namespace

TEST(RowNames, EveryControlOfTheSchemeExists) {
    ChannelPanel panel;
    struct Case {
        int n;
        const char *kind, *unit, *rangeLabel, *rangeBtn, *outputBtn, *openBtn, *firstSwitch, *lastSwitch;
    };
    // Names that do not follow the channel number are listed per row; for example, row 12's unit
    // label is Label24 but row 13's is Label87. Names built as prefix plus number, such as
    // "CheckBox" + n, are derived in the loop.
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
        const ChannelRow &r = panel.row(c.n);
        EXPECT_EQ(named<QCheckBox>(panel, "CheckBox" + n), r.select);
        EXPECT_EQ(named<QLabel>(panel, c.kind), r.kind);
        EXPECT_EQ(named<QComboBox>(panel, "RzComboBox" + n), r.range);
        EXPECT_EQ(named<QLineEdit>(panel, "RzEdit" + n), r.value);
        EXPECT_EQ(named<QLabel>(panel, c.unit), r.unit);
        EXPECT_EQ(named<QComboBox>(panel, "ccy" + n), r.rate);
        EXPECT_EQ(named<QPushButton>(panel, c.rangeBtn), r.rangeButton);
        EXPECT_EQ(named<QPushButton>(panel, c.outputBtn), r.outputButton);
        EXPECT_EQ(named<QLabel>(panel, c.rangeLabel), r.rangeText);
        EXPECT_EQ(named<QPushButton>(panel, "btc" + n), r.compButton);
        EXPECT_EQ(named<QPushButton>(panel, "clear" + n), r.folderButton);
        EXPECT_EQ(named<QPushButton>(panel, c.openBtn), r.openButton);
        EXPECT_EQ(named<QLabel>(panel, "ljl" + n), r.recordNo);
        EXPECT_EQ(named<QWidget>(panel, "pl" + n), r.switchPanel);
        EXPECT_EQ(named<QWidget>(panel, "Panel" + n), r.panel);
        // switches is indexed from 1 to 16, so only the two ends are checked by name.
        EXPECT_EQ(named<QCheckBox>(panel, c.firstSwitch), r.switches[1]);
        EXPECT_EQ(named<QCheckBox>(panel, c.lastSwitch), r.switches[16]);
    }
    // Names are unique across the 16 rows.
    QStringList names;
    // Empty names and Qt's internal "qt_" children are skipped; the set is smaller than the list
    // exactly when some name repeats.
    for (QWidget *w : panel.findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) names << w->objectName();
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

TEST(RowNames, InitialStateIsTheFormsState) {
    ChannelPanel panel;
    EXPECT_EQ(panel.objectName(), "GroupBox1");
    // The panel as a whole starts disabled, while each row's own panel is not force-disabled.
    EXPECT_FALSE(panel.isEnabled());
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        const ChannelRow &r = panel.row(n);
        EXPECT_EQ(r.select->text(), QString("CH%1").arg(n));
        EXPECT_FALSE(r.select->isChecked());
        EXPECT_EQ(r.kind->text(), "输");
        EXPECT_EQ(r.range->count(), 0);
        EXPECT_TRUE(r.value->text().isEmpty());
        EXPECT_TRUE(r.unit->text().isEmpty());
        QStringList rates;
        for (int i = 0; i < r.rate->count(); ++i)
            rates << r.rate->itemText(i);
        // The order matters, and the default "5" is the second entry.
        EXPECT_EQ(rates,
                  QStringList({"2.5", "5", "10", "20", "40", "80", "100", "400", "800", "1000", "2000"}));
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
        EXPECT_TRUE(on(r.panel));
    }
}

// Module types are fitted to rows 1 and 5 to 8 only, so every other row stays empty and serves for
// the unfitted case below.
TEST(Rebuild, RowsFollowTheModuleTypes) {
    Device d;
    fit(d, 1, 16, "OUT-01  ");
    fit(d, 5, 48, "DO-05   ");
    fit(d, 6, 64, "DI-06   ");
    fit(d, 7, 33, "AI-07   ");
    fit(d, 8, 32, "AI-08   ");
    ChannelPanel panel;
    panel.rebuildChannelPanel(d);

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
    // Measuring rows get blue text on the kind label and check box and a light yellow value field;
    // other rows keep black text on white.
    const QColor blue(0, 0, 255);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const ChannelRow &r = panel.row(c.n);
        EXPECT_EQ(r.kind->text(), c.kind);
        EXPECT_EQ(r.outputButton->text(), c.action);
        EXPECT_EQ(r.rangeText->text(), d.channel(c.n).moduleName);
        EXPECT_EQ(!r.rangeButton->isHidden(), c.rangeBtn);
        EXPECT_EQ(!r.rate->isHidden(), c.rate);
        EXPECT_EQ(!r.compButton->isHidden(), c.comp);
        EXPECT_EQ(!r.folderButton->isHidden(), c.folders);
        EXPECT_EQ(!r.openButton->isHidden(), c.folders);
        EXPECT_EQ(!r.switchPanel->isHidden(), c.pattern);
        if (c.pattern) {
            EXPECT_EQ(on(r.switchPanel), c.patternEnabled);
        }
        EXPECT_EQ(r.value->isReadOnly(), c.measure);
        EXPECT_EQ(r.kind->palette().color(QPalette::WindowText), c.measure ? blue : QColor(Qt::black));
        EXPECT_EQ(r.select->palette().color(QPalette::WindowText), c.measure ? blue : QColor(Qt::black));
        EXPECT_EQ(r.value->palette().color(QPalette::Base),
                  c.measure ? QColor(0xFF, 0xFF, 0xC1) : QColor(Qt::white));
        ASSERT_EQ(r.range->count(), c.entries);
        // The first entry is filled in, but a rebuild leaves nothing selected.
        EXPECT_EQ(r.range->currentIndex(), -1);
        EXPECT_EQ(r.range->itemText(0), d.channel(c.n).ranges[0].name);
        EXPECT_TRUE(on(r.panel));
        EXPECT_TRUE(on(r.select));
    }
    // A channel without a module keeps only its disabled check box and its range label.
    const ChannelRow &empty = panel.row(2);
    EXPECT_FALSE(on(empty.panel));
    EXPECT_FALSE(on(empty.select));
    for (QWidget *w : {(QWidget *)empty.kind, (QWidget *)empty.range, (QWidget *)empty.value,
                       (QWidget *)empty.rangeButton, (QWidget *)empty.outputButton, (QWidget *)empty.rate})
        EXPECT_TRUE(w->isHidden()) << qPrintable(w->objectName());
    EXPECT_FALSE(empty.select->isHidden());
    EXPECT_FALSE(empty.rangeText->isHidden());
}

// Rebuilds the same slot three times with different module types to check that the pattern panel
// follows the latest type.
TEST(Rebuild, SlotThatNoLongerHoldsASwitchModuleLosesThePattern) {
    Device d;
    fit(d, 4, 64, "DI-04   ");
    ChannelPanel panel;
    panel.rebuildChannelPanel(d);
    EXPECT_FALSE(panel.row(4).switchPanel->isHidden());
    fit(d, 4, 48, "DO-04   ");
    panel.rebuildChannelPanel(d);
    // After switching from type 64 to type 48 the pattern stays visible and must also lose the
    // disabled state it had as a measuring row.
    EXPECT_FALSE(panel.row(4).switchPanel->isHidden());
    EXPECT_TRUE(on(panel.row(4).switchPanel)) << "a switch-output pattern must be usable";
    fit(d, 4, 33, "AI-04   ");
    panel.rebuildChannelPanel(d);
    EXPECT_TRUE(panel.row(4).switchPanel->isHidden());
}

TEST(ChosenRange, ShowsLimitsUnitAndChannelOff) {
    Device d;
    fit(d, 1, 16, "OUT-01  ");
    fit(d, 7, 33, "AI-07   ");
    fit(d, 13, 16, "OUT-13  ");
    fit(d, 16, 33, "AI-16   ");
    ChannelPanel panel;
    panel.rebuildChannelPanel(d);
    // The test wires rangeChosen to showChosenRange itself, so choosing a range updates the row's
    // display.
    QObject::connect(&panel, &ChannelPanel::rangeChosen, &panel, &ChannelPanel::showChosenRange);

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
        choose(panel, c.n, c.range);
        const ChannelRow &r = panel.row(c.n);
        EXPECT_EQ(r.rangeText->text(), c.limits);
        EXPECT_EQ(panel.findChild<QLabel *>(c.unitLabel)->text(), c.unit);
        EXPECT_TRUE(on(r.value));
        EXPECT_TRUE(on(r.select));
        EXPECT_TRUE(on(r.rangeButton));
        EXPECT_TRUE(on(r.outputButton));
    }

    // "通道关": limits cleared, unit "－", the row's value, box and buttons disabled.
    choose(panel, 7, "通道关");
    const ChannelRow &r = panel.row(7);
    EXPECT_TRUE(r.rangeText->text().isEmpty());
    EXPECT_EQ(r.unit->text(), "－");
    EXPECT_FALSE(on(r.value));
    EXPECT_FALSE(on(r.select));
    EXPECT_FALSE(on(r.rangeButton));
    EXPECT_FALSE(on(r.outputButton));
    // Another range brings them back.
    choose(panel, 7, "±1V");
    EXPECT_TRUE(on(r.value) && on(r.select) && on(r.outputButton));

    // After a rebuild nothing is chosen: the output/read button is disabled by the next show.
    panel.rebuildChannelPanel(d);
    panel.showChosenRange(7);
    EXPECT_FALSE(on(r.outputButton));
    EXPECT_TRUE(r.rangeText->text().isEmpty());
    RangeItem item;
    EXPECT_EQ(panel.chosenRange(7, &item), nullptr);
}

TEST(RangeButtons, FollowManualSwitchingUntilARangeIsChosen) {
    Device d;
    fit(d, 7, 33, "AI-07   ");
    ChannelPanel panel;
    panel.rebuildChannelPanel(d);
    // With manual switching off, every range button is disabled, fitted or not.
    panel.updateRangeButtons(false);
    for (int n = 1; n <= 16; ++n)
        EXPECT_FALSE(on(panel.row(n).rangeButton)) << n;
    QObject::connect(&panel, &ChannelPanel::rangeChosen, &panel, &ChannelPanel::showChosenRange);
    // Choosing a range enables only that row's button; a later updateRangeButtons(false) disables
    // it again, and true enables all 16.
    choose(panel, 7, "±10V");
    EXPECT_TRUE(on(panel.row(7).rangeButton));
    EXPECT_FALSE(on(panel.row(8).rangeButton));
    panel.updateRangeButtons(false);
    EXPECT_FALSE(on(panel.row(7).rangeButton));
    panel.updateRangeButtons(true);
    for (int n = 1; n <= 16; ++n)
        EXPECT_TRUE(on(panel.row(n).rangeButton)) << n;
}

TEST(RowSignals, EachControlPassesItsChannelNumber) {
    ChannelPanel panel;
    // QAbstractButton::click does nothing on a disabled button, and the panel starts disabled, so
    // it is enabled first.
    panel.setEnabled(true); // as after a connect
    QList<std::pair<QString, int>> got;
    // Each inner lambda keeps its own copy of the label and appends to the shared list, so got
    // records the events in the order they fire.
    auto record = [&](const char *what) { return [&got, what](int n) { got.append({what, n}); }; };
    QObject::connect(&panel, &ChannelPanel::outputClicked, record("output"));
    QObject::connect(&panel, &ChannelPanel::rangeSwitchClicked, record("switch"));
    QObject::connect(&panel, &ChannelPanel::rateChanged, record("rate"));
    QObject::connect(&panel, &ChannelPanel::compensationClicked, record("comp"));
    QObject::connect(&panel, &ChannelPanel::chooseFolderClicked, record("choose"));
    QObject::connect(&panel, &ChannelPanel::openFolderClicked, record("open"));
    // RzBitBtns36 is row 16's output button, and pressing Return in RzEdit4 also counts as output
    // for row 4.
    panel.findChild<QPushButton *>("RzBitBtns36")->click();
    emit panel.findChild<QLineEdit *>("RzEdit4")->returnPressed();
    // RzBitBtn plus n is row n's range-switch button.
    panel.findChild<QPushButton *>("RzBitBtn9")->click();
    QComboBox *rate = panel.findChild<QComboBox *>("ccy11");
    rate->setCurrentText("80"); // a change of the text alone sends nothing
    emit rate->activated(rate->findText("80"));
    panel.findChild<QPushButton *>("btc2")->click();
    panel.findChild<QPushButton *>("clear14")->click();
    panel.findChild<QPushButton *>("RzBitBtn70")->click();
    // The order of want follows the order of the actions above; RzBitBtn70 is row 16's open-folder
    // button.
    const QList<std::pair<QString, int>> want = {{"output", 16}, {"output", 4},  {"switch", 9}, {"rate", 11},
                                                 {"comp", 2},    {"choose", 14}, {"open", 16}};
    EXPECT_EQ(got, want);
}
