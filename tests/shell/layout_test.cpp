// Nothing clipped: every visible text of the window and its dialogs fits its control at the
// default font, every range name of the catalog fits the range box, and the switch boxes are
// targets a hand can hit.

#include "ShellTestSupport.h"
#include "TextFit.h"

#include "base/Language.h"
#include "device/RangeCatalog.h"
#include "netcfg/NetworkSettingsDialog.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "panel/PulseParameterDialog.h"
#include "shell/AboutBox.h"
#include "shell/BusyPopup.h"
#include "sim/SimHost.h"
#include "steps/StepPanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
// Tests here use the fixture's shared simulator, reached as sim, when they need a connected
// window.
class Layout : public SharedSimulatorTest {};
} // namespace

// Measures each range name with the range box's own font metrics against the room comboTextRoom
// reports, once with Chinese installed and once with English.
TEST_F(Layout, EveryRangeNameOfTheCatalogFitsTheRangeBox) {
    // Calls removeLanguage when the test leaves this scope, whichever iteration or failed
    // assertion ended it, so later tests do not inherit the language installed last.
    struct Chinese { ~Chinese() { removeLanguage(); } } afterwards;
    for (Language language : {Language::Chinese, Language::English}) {
        ASSERT_TRUE(installLanguage(language));
        // A fresh window per language, built after installLanguage so its range box carries that
        // language's texts.
        Window win;
        // Only row 1's box is measured, and its room is the bound for every listed type's catalog,
        // not just one type.
        QComboBox *box = win.w.row(1).range;
        const int room = comboTextRoom(box);
        for (int type : {16, 32, 33, 48, 64})
            for (const RangeItem &item : rangeCatalog(type))
                EXPECT_LE(box->fontMetrics().horizontalAdvance(rangeDisplayName(item)), room)
                    << "type " << type << ": \"" << qPrintable(rangeDisplayName(item)) << "\"";
    }
}

// Checks rows 1 and 16, the first and last, for switch size, placement on an even grid and label
// fit.
TEST_F(Layout, SwitchBoxesAreTargetsOfAtLeast16PxInTwoLinesOfEight) {
    Window win;
    for (int n : {1, 16}) {
        const ChannelRow &r = win.w.row(n);
        for (int k = 1; k <= 16; ++k) {
            QCheckBox *box = r.switches[k];
            SCOPED_TRACE(qPrintable(box->objectName()));
            EXPECT_GE(box->width(), 16);
            EXPECT_GE(box->height(), 16);
            // The whole box lies inside its panel, which lies inside the row.
            EXPECT_TRUE(r.switchPanel->rect().contains(box->geometry())) << box->geometry().x();
            // The first box of the line is switch 1 for k up to 8 and switch 9 from k = 9 on, so k
            // = 12 compares against switch 9.
            const QCheckBox *first = r.switches[k <= 8 ? 1 : 9];
            EXPECT_EQ(box->y(), first->y()) << "1..8 share a line, 9..16 the next";
            // The step between neighbours is taken from switches 1 and 2; k = 12 gives (12 - 1) %
            // 8 = 3, three steps right of switch 9.
            EXPECT_EQ(box->x(), first->x() + (k - 1) % 8 * (r.switches[2]->x() - r.switches[1]->x()));
        }
        EXPECT_GT(r.switches[9]->y(), r.switches[1]->y());
        EXPECT_TRUE(r.panel->rect().contains(r.switchPanel->geometry()));
        // The position labels (1, 8, 9, 16) fit.
        for (QLabel *label : r.switchPanel->findChildren<QLabel *>())
            EXPECT_TRUE(textClipped(label).isEmpty()) << qPrintable(textClipped(label));
    }
}

// The window and its dialogs in the language installed now.
void expectNothingClipped(qmsim::SimHost &sim) {
    // Two serial port names fill the port box; the window then connects over TCP to the shared
    // simulator so the channel panel is enabled while texts are measured.
    Window win({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/pts/12")});
    MainWindow &w = win.w;
    w.traceBox()->setChecked(true);
    w.splitLogsBox()->setChecked(true);
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
    // An ASSERT inside this void helper returns only from the helper; each calling test has
    // nothing after it, so the test ends too.
    ASSERT_TRUE(w.channelPanel()->isEnabled()) << qPrintable(win.caption());
    w.serialRadio()->setChecked(true);
    for (int n = 1; n <= 16; ++n) // every row's longest limits text
        for (int i = 0; i < w.row(n).range->count(); ++i) {
            // The current index is set without emitting activated, and showChosenRange is called
            // directly to write the chosen range's text into rangeText before it is measured.
            w.row(n).range->setCurrentIndex(i);
            w.showChosenRange(n);
            EXPECT_TRUE(textClipped(w.row(n).rangeText).isEmpty())
                << qPrintable(textClipped(w.row(n).rangeText));
        }
    // The whole window is checked after the loop, with each row left on its last range.
    EXPECT_TRUE(clippedTexts(&w).isEmpty()) << qPrintable(clippedTexts(&w).join(QLatin1Char('\n')));

    // Each dialog is shown before measuring so its layout is in place; each is a stack object
    // destroyed when the helper returns.
    AboutBox about(&w);
    about.show();
    EXPECT_TRUE(clippedTexts(&about).isEmpty()) << qPrintable(clippedTexts(&about).join(QLatin1Char('\n')));
    EXPECT_TRUE(instrumentPictureTitleFits(44) && instrumentPictureTitleFits(150));

    NetworkSettingsDialog network(w, *w.device, {});
    network.show();
    EXPECT_TRUE(clippedTexts(&network).isEmpty())
        << qPrintable(clippedTexts(&network).join(QLatin1Char('\n')));

    PulseParameterDialog pulse(&w);
    pulse.show();
    EXPECT_TRUE(clippedTexts(&pulse).isEmpty()) << qPrintable(clippedTexts(&pulse).join(QLatin1Char('\n')));

    // The step panel belongs to the window and is taken by reference, then shown on its own.
    StepPanel &steps = w.stepPanel();
    steps.show();
    EXPECT_TRUE(clippedTexts(&steps).isEmpty()) << qPrintable(clippedTexts(&steps).join(QLatin1Char('\n')));

    BusyPopup wait(&w);
    wait.show();
    EXPECT_TRUE(clippedTexts(&wait).isEmpty()) << qPrintable(clippedTexts(&wait).join(QLatin1Char('\n')));
}

TEST_F(Layout, NoVisibleTextIsClippedInTheWindowAndItsDialogs) {
    expectNothingClipped(*sim);
}

TEST_F(Layout, NoVisibleTextIsClippedInEnglish) {
    struct Chinese { ~Chinese() { removeLanguage(); } } afterwards; // also when an assertion ends the test
    ASSERT_TRUE(installLanguage(Language::English));
    expectNothingClipped(*sim);
}
