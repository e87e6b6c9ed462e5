// Larger fonts cut nothing: the channel rows with their headings, the network settings dialog,
// the pulse parameter dialog, the step panel and the about box, laid out at the default font, at
// 12 pt and at the pixel sizes 144 dpi gives 9 pt and 12 pt, in Chinese and in English. At
// every font the rows stay rows; at the default font the drawn geometry stays as it was.
//
// The logical dpi stays 96 here whatever QT_FONT_DPI or the X server's dpi say (offscreen and
// under Xvfb alike: Qt 6 turns a screen's dpi into a scale of the whole window), so 144 dpi is
// given as the font's pixel size.

#include "ShellTestSupport.h"
#include "support/Wait.h"
#include "TextFit.h"

#include "base/Language.h"
#include "device/Device.h"
#include "device/Protocol.h"
#include "device/RangeCatalog.h"
#include "form/Form.h"
#include "netcfg/NetworkSettingsDialog.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "panel/PulseParameterDialog.h"
#include "shell/AboutBox.h"
#include "steps/StepPanel.h"
#include "steps/StepPanelHost.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

// Test names and failures say the language.
void PrintTo(Language language, std::ostream *out) {
    *out << (language == Language::English ? "English" : "Chinese");
}

namespace {

struct FontCase {
    const char *name;
    int pointSize; // 0: as the application starts
    int pixelSize; // 0: from the point size
};
const FontCase Fonts[] = {
    {"default", 0, 0},
    {"12pt", 12, 0},
    {"9pt_at_144dpi", 0, 18},
    {"12pt_at_144dpi", 0, 24},
};
void PrintTo(const FontCase &font, std::ostream *out) {
    *out << font.name;
}

// Sets the application font (and language) of one case, and puts both back afterwards.
class FontAndLanguage {
public:
    FontAndLanguage(const FontCase &font, Language language) : m_saved(QApplication::font()) {
        QFont f = m_saved;
        if (font.pointSize) f.setPointSize(font.pointSize);
        if (font.pixelSize) f.setPixelSize(font.pixelSize);
        QApplication::setFont(f);
        m_english = language == Language::English;
        if (m_english) installed = installLanguage(Language::English);
    }
    ~FontAndLanguage() {
        if (m_english) removeLanguage();
        QApplication::setFont(m_saved);
    }
    bool installed = true;

private:
    QFont m_saved;
    bool m_english = false;
};

// Every module kind on some row, and rows without a module.
int moduleOfRow(int n) {
    static const int kinds[] = {qm::ModuleOutput,    qm::ModuleMeasure32, qm::ModuleMeasure33,
                                qm::ModuleSwitchOut, qm::ModuleSwitchIn,  0};
    return kinds[(n - 1) % 6];
}

void fillDevice(Device &device) {
    for (int n = 1; n <= 16; ++n) {
        ChannelRecord &rec = device.channel(n);
        rec.moduleType = moduleOfRow(n);
        rec.present = rec.moduleType != 0;
        rec.moduleName = QStringLiteral("QM-%1").arg(rec.moduleType);
        buildRangeList(rec);
    }
}

QString joined(const QStringList &lines) {
    return lines.join(QLatin1Char('\n'));
}

// Rows stay rows: top to bottom in channel order inside the panel; in each row every shown
// control on one line (same vertical centre), none over another, except the switch pattern,
// which covers the value and unit columns.
QStringList rowsThatAreNotRows(ChannelPanel &panel) {
    QStringList wrong;
    for (int n = 1; n <= 16; ++n) {
        const ChannelRow &r = panel.row(n);
        const QString row = QStringLiteral("row %1: ").arg(n);
        if (!panel.rect().contains(r.panel->geometry())) wrong << row + QStringLiteral("outside the panel");
        if (n > 1 && r.panel->y() < panel.row(n - 1).panel->geometry().bottom() + 1)
            wrong << row + QStringLiteral("not below row %1").arg(n - 1);
        QList<QWidget *> shown;
        for (QWidget *w : r.panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(r.panel)) shown << w;
        const bool pattern = r.switchPanel->isVisibleTo(r.panel);
        if (pattern) {
            shown.removeOne(r.switchPanel);
            const QRect covers = r.switchPanel->geometry();
            if (covers.left() > r.value->x() || covers.right() < r.unit->geometry().right())
                wrong << row + QStringLiteral("the switch pattern does not cover value and unit");
            if (!r.panel->rect().contains(covers))
                wrong << row + QStringLiteral("the switch pattern leaves the row");
        }
        for (QWidget *w : shown) {
            const QString name = w->objectName();
            if (w->geometry().center().y() != shown.front()->geometry().center().y())
                wrong << row + name + QStringLiteral(" is off the row's line");
            if (!r.panel->rect().contains(w->geometry()))
                wrong << row + name + QStringLiteral(" leaves the row");
            for (QWidget *other : shown)
                if (other != w && other->objectName() > name && w->geometry().intersects(other->geometry()))
                    wrong << row + name + QStringLiteral(" overlaps ") + other->objectName();
        }
    }
    return wrong;
}

// Headings whose centred texts run into the next one's (a heading may reach past its column).
QStringList headingsThatTouch(ChannelPanel &panel) {
    QList<QLabel *> headings = panel.findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    std::sort(headings.begin(), headings.end(), [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
    auto textSpan = [](QLabel *h) {
        const int advance = h->fontMetrics().horizontalAdvance(h->text());
        const int left = h->x() + (h->width() - advance) / 2;
        return std::pair{left, left + advance};
    };
    QStringList found;
    for (qsizetype i = 1; i < headings.size(); ++i)
        if (textSpan(headings[i - 1]).second + 4 > textSpan(headings[i]).first)
            found << headings[i - 1]->text() + QStringLiteral(" runs into ") + headings[i]->text();
    if (headings.size() != 9) found << QStringLiteral("%1 headings").arg(headings.size());
    return found;
}

// Every range name, unit and limits text a row of each module kind can show fits its control.
QStringList rangeTextsClipped(ChannelPanel &panel) {
    QStringList found;
    for (int n = 1; n <= 5; ++n) {
        ChannelRow &r = panel.row(n);
        for (const RangeItem &item : rangeCatalog(moduleOfRow(n))) {
            r.range->setCurrentIndex(r.range->findText(rangeDisplayName(item)));
            r.rangeText->setText(rangeLimitsText(item));
            r.unit->setText(rangeDisplayUnit(item));
            for (QWidget *w : {static_cast<QWidget *>(r.range), static_cast<QWidget *>(r.rangeText),
                               static_cast<QWidget *>(r.unit)})
                if (QString why = textClipped(w); !why.isEmpty()) found << why;
        }
    }
    return found;
}

// Controls placed past the edge of their parent.
QStringList outsideTheirParent(QWidget *top) {
    QStringList found;
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(top) || w->isWindow() || !w->parentWidget()) continue;
        if (qobject_cast<QAbstractScrollArea *>(w->parentWidget()) || w->parentWidget()->inherits("QTabBar"))
            continue; // a view's own parts and the tab bar's scroll buttons place themselves
        if (!w->parentWidget()->rect().contains(w->geometry()))
            found << w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
    }
    return found;
}

class QuietHost : public StepPanelHost {
public:
    QTimer timer;
    QList<int> outputs{1, 4, 7, 10, 13, 16};
    QTimer *stepRunTimer() override { return &timer; }
    QList<int> outputModuleChannels() const override { return outputs; }
    bool hasChannelRow(int) const override { return true; }
    bool channelTicked(int) const override { return false; }
    bool channelRangeBlank(int) const override { return true; }
    void setChannelValueText(int, const QString &) override {}
    QString stepValueRefusal(int, const QString &) const override { return {}; }
    ops::Pending outputTickedRowsAsStep(const QList<int> &) override { return ops::finishedWith({}); }
};

// The grid's cells whose text is wider than their column.
QStringList cellsClipped(QTableView *grid) {
    QStringList found;
    const QFontMetrics fm = grid->fontMetrics();
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        for (int col = 0; col < grid->model()->columnCount(); ++col) {
            const QString text = grid->model()->index(row, col).data().toString();
            // The delegate shows the labels in the programs' language.
            const QString shown = grid->itemDelegate()->metaObject()
                                      ? grid->model()->index(row, col).data(Qt::DisplayRole).toString()
                                      : text;
            const int need = fm.horizontalAdvance(shown) + 6;
            if (need > grid->columnWidth(col))
                found << QStringLiteral("cell %1,%2 \"%3\": needs %4 px, has %5")
                             .arg(col)
                             .arg(row)
                             .arg(shown)
                             .arg(need)
                             .arg(grid->columnWidth(col));
            if (fm.height() > grid->rowHeight(row)) found << QStringLiteral("row %1 too low").arg(row);
        }
    return found;
}

class FontLayout : public ::testing::TestWithParam<std::tuple<FontCase, Language>> {
protected:
    void SetUp() override {
        const auto &[font, language] = GetParam();
        m_case = std::make_unique<FontAndLanguage>(font, language);
        ASSERT_TRUE(m_case->installed);
    }
    void TearDown() override { m_case.reset(); }
    bool atDefaultFont() const {
        return std::get<0>(GetParam()).pointSize == 0 && !std::get<0>(GetParam()).pixelSize;
    }
    bool chinese() const { return std::get<1>(GetParam()) == Language::Chinese; }
    // With QM724_FONT_LAYOUT_SHOTS naming a folder, a picture of `w` goes there to be looked at.
    void saveShot(QWidget *w, const char *what) const {
        const QByteArray dir = qgetenv("QM724_FONT_LAYOUT_SHOTS");
        if (dir.isEmpty()) return;
        const auto &[font, language] = GetParam();
        w->grab().save(
            QDir(QString::fromLocal8Bit(dir))
                .filePath(QStringLiteral("%1_%2_%3.png")
                              .arg(QLatin1String(what), QLatin1String(font.name), languageCode(language))));
    }

private:
    std::unique_ptr<FontAndLanguage> m_case;
};

TEST_P(FontLayout, ChannelRowsAndHeadingsShowEveryTextWholeAndStayRows) {
    ChannelPanel panel;
    Device device;
    fillDevice(device);
    panel.rebuildChannelPanel(device);
    panel.setEnabled(true);
    for (int n = 1; n <= 16; ++n) { // the captions hidden until a connect, and the longest record text
        panel.row(n).compButton->setVisible(panel.row(n).compButton->isVisibleTo(&panel));
        panel.row(n).recordNo->setText(QStringLiteral("99999"));
    }
    panel.show();
    EXPECT_TRUE(clippedTexts(&panel).isEmpty()) << qPrintable(joined(clippedTexts(&panel)));
    EXPECT_TRUE(rangeTextsClipped(panel).isEmpty()) << qPrintable(joined(rangeTextsClipped(panel)));
    EXPECT_TRUE(rowsThatAreNotRows(panel).isEmpty()) << qPrintable(joined(rowsThatAreNotRows(panel)));
    EXPECT_TRUE(headingsThatTouch(panel).isEmpty()) << qPrintable(joined(headingsThatTouch(panel)));
    // Switch boxes stay targets a hand can hit.
    for (int k = 1; k <= 16; ++k) {
        EXPECT_GE(panel.row(4).switches[k]->width(), 16);
        EXPECT_GE(panel.row(4).switches[k]->height(), 16);
    }
    // A layout gives the panel the room it needs.
    EXPECT_EQ(panel.sizeHint(), panel.size());
    EXPECT_EQ(panel.minimumSizeHint(), panel.size());
    if (atDefaultFont() && chinese()) { // as drawn
        EXPECT_EQ(panel.size(), QSize(rowgeom::Width + 8, ChannelPanel::panelHeight()));
        EXPECT_EQ(panel.row(1).panel->geometry(),
                  QRect(4, ChannelPanel::RowsTop, rowgeom::Width, rowgeom::Height));
        EXPECT_EQ(panel.row(1).range->geometry(), QRect(rowgeom::RangeX, 4, rowgeom::RangeW, 26));
        EXPECT_EQ(panel.row(16).recordNo->geometry(), QRect(rowgeom::RecordX, 4, rowgeom::RecordW, 26));
    }
    if (!atDefaultFont()) {
        EXPECT_GT(panel.width(), rowgeom::Width + 8);
        EXPECT_GT(panel.height(), ChannelPanel::panelHeight());
    }
    saveShot(&panel, "rows");
}

TEST_P(FontLayout, NetworkSettingsDialogShowsEveryTextWhole) {
    QWidget window;
    Device device;
    NetworkSettingsDialog dialog(window, device, {});
    dialog.show();
    EXPECT_TRUE(clippedTexts(&dialog).isEmpty()) << qPrintable(joined(clippedTexts(&dialog)));
    EXPECT_TRUE(outsideTheirParent(&dialog).isEmpty()) << qPrintable(joined(outsideTheirParent(&dialog)));
    // The four numbers of a line stay on it, left to right.
    for (int i = 1; i <= 12; ++i) {
        EXPECT_EQ(dialog.addressEdits[i]->y(), dialog.addressEdits[(i - 1) / 4 * 4 + 1]->y()) << i;
        if (i % 4 != 1) {
            EXPECT_GT(dialog.addressEdits[i]->x(), dialog.addressEdits[i - 1]->geometry().right()) << i;
        }
    }
    if (atDefaultFont() && chinese()) { // as drawn
        EXPECT_EQ(dialog.size(), QSize(480, 230));
    }
    saveShot(&dialog, "network");
}

TEST_P(FontLayout, PulseParameterDialogShowsEveryTextWhole) {
    PulseParameterDialog dialog;
    dialog.show();
    EXPECT_TRUE(clippedTexts(&dialog).isEmpty()) << qPrintable(joined(clippedTexts(&dialog)));
    EXPECT_TRUE(outsideTheirParent(&dialog).isEmpty()) << qPrintable(joined(outsideTheirParent(&dialog)));
    EXPECT_LT(dialog.frequencyRadio->geometry().right(), dialog.pulsesRadio->x());
    if (atDefaultFont() && chinese()) { // as drawn
        EXPECT_EQ(dialog.size(), QSize(300, 200));
    }
    saveShot(&dialog, "pulse");
}

TEST_P(FontLayout, StepPanelShowsEveryTextWhole) {
    QWidget window;
    window.resize(2000, 1400);
    QuietHost host;
    StepPanel panel(window, host);
    panel.show();
    window.show();
    EXPECT_TRUE(clippedTexts(&panel).isEmpty()) << qPrintable(joined(clippedTexts(&panel)));
    EXPECT_TRUE(outsideTheirParent(&panel).isEmpty()) << qPrintable(joined(outsideTheirParent(&panel)));
    EXPECT_TRUE(cellsClipped(panel.stepGrid).isEmpty()) << qPrintable(joined(cellsClipped(panel.stepGrid)));
    // The whole grid is in view: its columns and rows fit inside the view.
    const QTableView *grid = panel.stepGrid;
    int columns = 0, rows = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        columns += grid->columnWidth(c);
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        rows += grid->rowHeight(r);
    EXPECT_LE(columns, grid->viewport()->width());
    EXPECT_LE(rows, grid->viewport()->height());
    // The title stands out above the hint, whether the font was given in points or in pixels.
    EXPECT_GT(panel.titleLabel->fontInfo().pixelSize(), panel.hintLabel->fontInfo().pixelSize());
    // The hint ends above the grid, the grid above the buttons.
    EXPECT_LE(panel.hintLabel->geometry().bottom(), grid->y());
    EXPECT_LT(grid->geometry().bottom(), panel.runButton->y());
    if (atDefaultFont() && chinese()) { // as drawn
        EXPECT_EQ(panel.geometry(), QRect(316, 66, 664, 500));
    }
    saveShot(&panel, "steps");
}

TEST_P(FontLayout, AboutBoxShowsEveryTextWhole) {
    AboutBox about;
    about.show();
    EXPECT_TRUE(clippedTexts(&about).isEmpty()) << qPrintable(joined(clippedTexts(&about)));
    EXPECT_TRUE(outsideTheirParent(&about).isEmpty()) << qPrintable(joined(outsideTheirParent(&about)));
    // The contact lines wrap inside their label: all of them in its height, no address cut.
    QLabel *contact = about.contactLabel;
    EXPECT_LE(contact->heightForWidth(contact->width()), contact->height());
    for (const QString &word : contact->text().split(QRegularExpression(QStringLiteral("\\s+")))) {
        if (!word.contains(QLatin1Char('@')) && !word.contains(QLatin1String("//"))) continue;
        // The address alone: what comes before it may wrap away.
        const QString address = word.mid(word.indexOf(QRegularExpression(QStringLiteral("[A-Za-z]"))));
        EXPECT_LE(contact->fontMetrics().horizontalAdvance(address), contact->width()) << qPrintable(word);
    }
    EXPECT_LT(about.contactLabel->geometry().bottom(), about.closeButton->y());
    if (atDefaultFont() && chinese()) { // as drawn
        EXPECT_EQ(about.size(), QSize(524, 391));
    }
    saveShot(&about, "about");
}

// The application font changed while the window is open (the desktop's setting): the rows and
// the step panel lay themselves out again, and the panel's size hint follows.
TEST(FontChange, RowsAndStepPanelFollowTheApplicationFont) {
    // The font reaches the widgets by posted events, and they queue their layouts in turn.
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    QWidget window;
    window.resize(2000, 1400);
    QuietHost host;
    ChannelPanel rows(&window);
    StepPanel steps(window, host);
    steps.move(40, 30); // dragged by the operator
    window.show();
    const QSize rowsBefore = rows.sizeHint(), stepsBefore = steps.size();
    const QFont saved = QApplication::font();
    QFont larger = saved;
    larger.setPointSize(14);
    QApplication::setFont(larger);
    settle();
    EXPECT_GT(rows.sizeHint().width(), rowsBefore.width());
    EXPECT_GT(rows.sizeHint().height(), rowsBefore.height());
    EXPECT_EQ(rows.size(), rows.sizeHint());
    EXPECT_TRUE(clippedTexts(&rows).isEmpty()) << qPrintable(joined(clippedTexts(&rows)));
    EXPECT_GT(steps.width(), stepsBefore.width());
    EXPECT_EQ(steps.pos(), QPoint(40, 30)) << "a layout does not move the panel back";
    EXPECT_TRUE(clippedTexts(&steps).isEmpty()) << qPrintable(joined(clippedTexts(&steps)));
    QApplication::setFont(saved);
    settle();
    EXPECT_EQ(rows.sizeHint(), rowsBefore);
    EXPECT_EQ(steps.size(), stepsBefore);
}

// The whole window at the case's font: connected to the simulator, the trace and the trend panel
// shown, at the size it opens with, at its minimum and maximised — every text whole and the rows
// still rows.
TEST_P(FontLayout, MainWindowShowsEveryTextWholeAtAnySize) {
    qmsim::SimHost sim(qmsim::Config::defaults());
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    Window win;
    MainWindow &w = win.w;
    w.traceBox()->setChecked(true);
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
    ASSERT_TRUE(w.channelPanel()->isEnabled()) << qPrintable(win.caption());
    w.setTrendPanelShown(true);
    const QSize opened = w.size();
    for (const QSize size : {opened, w.minimumSizeHint(), QSize(2400, 1400)}) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        w.resize(size);
        waitProcessingEvents(50); // the layouts are queued, and the dock's after them
        EXPECT_TRUE(clippedTexts(&w).isEmpty()) << qPrintable(joined(clippedTexts(&w)));
        EXPECT_TRUE(rowsThatAreNotRows(*w.channelPanel()).isEmpty())
            << qPrintable(joined(rowsThatAreNotRows(*w.channelPanel())));
    }
    saveShot(&w, "window");
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<FontCase, Language>> &info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == Language::English ? "_English" : "_Chinese");
}

INSTANTIATE_TEST_SUITE_P(FontsAndLanguages, FontLayout,
                         ::testing::Combine(::testing::ValuesIn(Fonts),
                                            ::testing::Values(Language::Chinese, Language::English)),
                         caseName);

// --- the placing helper ----------------------------------------------------------------------

TEST(FormScale, IsOneAtTheDrawnFontAndGrowsWithALargerOne) {
    QFont drawn = QApplication::font();
    drawn.setPixelSize(form::DrawnPixelSize);
    EXPECT_EQ(form::fontScale(drawn), 1.0);
    QFont smaller = drawn;
    smaller.setPixelSize(8);
    EXPECT_EQ(form::fontScale(smaller), 1.0) << "a smaller font keeps the drawn layout";
    QFont twice = drawn;
    twice.setPixelSize(2 * form::DrawnPixelSize);
    EXPECT_NEAR(form::fontScale(twice), 2.0, 0.25);

    const form::Scale one, two(2.0);
    EXPECT_EQ(one(37), 37);
    EXPECT_EQ(one(QRect(3, 4, 5, 6)), QRect(3, 4, 5, 6));
    EXPECT_EQ(two(37), 74);
    // Neighbours that touched as drawn still touch.
    const QRect left = form::Scale(1.5)(QRect(0, 0, 7, 10)), right = form::Scale(1.5)(QRect(7, 0, 7, 10));
    EXPECT_EQ(left.right() + 1, right.left());
}

TEST(FormColumns, KeepTheDrawnColumnsUnlessATextNeedsMore) {
    struct Case {
        const char *what;
        double scale;
        std::vector<std::pair<int, int>> needs;       // column, width
        std::vector<std::tuple<int, int, int>> spans; // first, last, width
        std::vector<std::pair<int, int>> expected;    // x, width per column
    };
    // Drawn: 2+58, gap 0, 60+18, gap 2, 80+116.
    const Case cases[] = {
        {"as drawn", 1.0, {}, {}, {{2, 58}, {60, 18}, {80, 116}}},
        {"a need below the drawn width changes nothing",
         1.0,
         {{1, 10}},
         {{0, 2, 100}},
         {{2, 58}, {60, 18}, {80, 116}}},
        {"a wider text pushes the columns right of it", 1.0, {{1, 30}}, {}, {{2, 58}, {60, 30}, {92, 116}}},
        {"a span short of its need shares what is missing among its columns",
         1.0,
         {},
         {{0, 1, 91}},
         {{2, 65}, {67, 26}, {95, 116}}},
        {"scaled, gaps included", 2.0, {}, {}, {{4, 116}, {120, 36}, {160, 232}}},
        {"scaled, a need above the scaled width wins",
         2.0,
         {{0, 130}},
         {},
         {{4, 130}, {134, 36}, {174, 232}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        form::Columns columns{form::Scale(c.scale)};
        columns.add(2, 58);
        columns.add(60, 18);
        columns.add(80, 116);
        for (auto [col, width] : c.needs)
            columns.need(col, width);
        for (auto [first, last, width] : c.spans)
            columns.needSpan(first, last, width);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(columns.x(i), c.expected[i].first) << "column " << i;
            EXPECT_EQ(columns.width(i), c.expected[i].second) << "column " << i;
        }
        EXPECT_EQ(columns.right(), columns.right(2));
    }
}

TEST(FormTextWidth, IsWhatTheLayoutCheckCallsWhole) {
    // A control given exactly the width the helper says shows its text whole by the layout
    // check's own measure, and one pixel less cuts it.
    QWidget parent;
    QPushButton button(QStringLiteral("Read continuously"), &parent);
    QCheckBox box(QStringLiteral("CH16"), &parent);
    QLabel label(QStringLiteral("Step sequencer"), &parent);
    QComboBox combo(&parent);
    combo.addItem(QStringLiteral("RTD-Pt100 3线"));
    QComboBox editable(&parent);
    editable.setEditable(true);
    editable.addItem(QStringLiteral("2000"));
    for (QWidget *w :
         {static_cast<QWidget *>(&button), static_cast<QWidget *>(&box), static_cast<QWidget *>(&label),
          static_cast<QWidget *>(&combo), static_cast<QWidget *>(&editable)}) {
        SCOPED_TRACE(w->metaObject()->className());
        const QString text = qobject_cast<QComboBox *>(w) ? static_cast<QComboBox *>(w)->itemText(0)
                             : qobject_cast<QLabel *>(w)  ? static_cast<QLabel *>(w)->text()
                                                          : static_cast<QAbstractButton *>(w)->text();
        const int need = form::textWidth(w, text);
        w->setGeometry(0, 0, need, 26);
        EXPECT_TRUE(textClipped(w).isEmpty()) << qPrintable(textClipped(w));
        w->setGeometry(0, 0, need - 1, 26);
        EXPECT_FALSE(textClipped(w).isEmpty()) << "a pixel less";
    }
}

} // namespace
