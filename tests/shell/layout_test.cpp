// Nothing clipped: every visible text of the window and its dialogs fits its control at the
// default font, every range name of the catalog fits the range box, and the switch boxes are
// targets a hand can hit.

#include "ShellTestSupport.h"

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
// The room a combo box gives its shown text.
int comboTextRoom(const QComboBox *box) {
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    const QRect field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    // A line edit inside keeps a small margin of its own on each side.
    return field.width() - (box->isEditable() ? 4 : 0);
}

int advance(const QWidget *w, const QString &text) {
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Why a text of `w` does not fit, or empty when it does.
QString textClipped(QWidget *w) {
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    auto clipped = [&](const QString &text, int need, int room) {
        return need > room
                   ? QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(name, text).arg(need).arg(room)
                   : QString();
    };
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText) return {};
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
        QString why = clipped(label->text(), advance(label, label->text()), room);
        const int lines = label->text().count(QLatin1Char('\n')) + 1;
        if (why.isEmpty())
            why = clipped(label->text() + QStringLiteral(" (height)"), lines * label->fontMetrics().height(),
                          label->contentsRect().height());
        return why;
    }
    if (auto *box = qobject_cast<QCheckBox *>(w); box || qobject_cast<QRadioButton *>(w)) {
        auto *button = static_cast<QAbstractButton *>(w);
        if (button->text().isEmpty()) return {};
        return clipped(button->text(), button->sizeHint().width(), button->width());
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->text().isEmpty()) return {};
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        return clipped(button->text(), advance(button, button->text()) + icon + margins, button->width());
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const int room = comboTextRoom(combo);
        for (int i = 0; i < combo->count(); ++i)
            if (QString why = clipped(combo->itemText(i), advance(combo, combo->itemText(i)), room);
                !why.isEmpty())
                return why;
        return clipped(combo->currentText(), advance(combo, combo->currentText()), room);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (edit->text().isEmpty() || qobject_cast<QComboBox *>(edit->parentWidget())) return {};
        const QMargins m = edit->textMargins();
        // Frame and the line edit's own horizontal margin (2 px) on each side.
        const int frame = edit->hasFrame() ? 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        return clipped(edit->text(), advance(edit, edit->text()) + frame + 4 + m.left() + m.right(),
                       edit->width());
    }
    if (auto *group = qobject_cast<QGroupBox *>(w)) {
        if (group->title().isEmpty()) return {};
        return clipped(group->title(), advance(group, group->title()) + 16, group->width());
    }
    return {};
}

// Every clipped text among the visible controls of `top`.
QStringList clippedTexts(QWidget *top) {
    QStringList found;
    QList<QWidget *> all = top->findChildren<QWidget *>();
    all.prepend(top);
    for (QWidget *w : all) {
        if (w != top && !w->isVisibleTo(top)) continue;
        if (QString why = textClipped(w); !why.isEmpty()) found << why;
    }
    return found;
}

class Layout : public SharedSimulatorTest {};
} // namespace

TEST_F(Layout, EveryRangeNameOfTheCatalogFitsTheRangeBox) {
    struct Chinese { ~Chinese() { removeLanguage(); } } afterwards;
    for (Language language : {Language::Chinese, Language::English}) {
        ASSERT_TRUE(installLanguage(language));
        Window win;
        QComboBox *box = win.w.row(1).range;
        const int room = comboTextRoom(box);
        for (int type : {16, 32, 33, 48, 64})
            for (const RangeItem &item : rangeCatalog(type))
                EXPECT_LE(box->fontMetrics().horizontalAdvance(rangeDisplayName(item)), room)
                    << "type " << type << ": \"" << qPrintable(rangeDisplayName(item)) << "\"";
    }
}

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
            const QCheckBox *first = r.switches[k <= 8 ? 1 : 9];
            EXPECT_EQ(box->y(), first->y()) << "1..8 share a line, 9..16 the next";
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
    Window win({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/pts/12")});
    MainWindow &w = win.w;
    w.traceBox()->setChecked(true);
    w.splitLogsBox()->setChecked(true);
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
    ASSERT_TRUE(w.channelPanel()->isEnabled()) << qPrintable(win.caption());
    w.serialRadio()->setChecked(true);
    for (int n = 1; n <= 16; ++n) // every row's longest limits text
        for (int i = 0; i < w.row(n).range->count(); ++i) {
            w.row(n).range->setCurrentIndex(i);
            w.showChosenRange(n);
            EXPECT_TRUE(textClipped(w.row(n).rangeText).isEmpty())
                << qPrintable(textClipped(w.row(n).rangeText));
        }
    EXPECT_TRUE(clippedTexts(&w).isEmpty()) << qPrintable(clippedTexts(&w).join(QLatin1Char('\n')));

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
