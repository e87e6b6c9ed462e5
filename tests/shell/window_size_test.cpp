// The window at other sizes than its default: resized, maximised, on a small screen, with the
// trend panel docked or torn off. Nothing is squeezed below what it needs or cut off by the
// window's edge, the rows stay rows, and the room beyond the parts' natural sizes goes to the
// trace (width) and the plot (height).

#include "ShellTestSupport.h"
#include "support/Wait.h"

#include "device/Device.h"
#include "device/Protocol.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "plot/TrendPanel.h"
#include "shell/WindowSettings.h"
#include "sim/SimHost.h"

#include <qcustomplot.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QRect inWindow(const QWidget *w, const QWidget *top) {
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

// Why a visible control of the window's own parts is squeezed below its minimum or lies
// (partly) outside what shows it; empty when none is. A control inside the rows' scrolling area
// counts as shown when it is inside the rows, whatever part of them is scrolled into view.
QStringList squeezedOrCut(MainWindow &w) {
    QStringList found;
    const QRect window = w.rect();
    for (QWidget *c : w.findChildren<QWidget *>()) {
        if (!c->isVisibleTo(&w) || c->objectName().isEmpty() ||
            c->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (c->isWindow() || qobject_cast<QDockWidget *>(c->window())) continue;
        const QString name = c->objectName();
        // What a part asked for at least (the form's size, or its text's), and a button's text.
        QSize least = c->minimumSize();
        if (auto *button = qobject_cast<QAbstractButton *>(c); button && !button->text().isEmpty()) {
            const bool box = qobject_cast<QCheckBox *>(c) || qobject_cast<QRadioButton *>(c);
            const int margins = 2 * c->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, c);
            least = least.expandedTo(
                QSize(box ? button->sizeHint().width()
                          : button->fontMetrics().horizontalAdvance(button->text()) + margins,
                      0));
        }
        if (c->width() < least.width() || c->height() < least.height())
            found << QStringLiteral("%1: %2x%3 below its minimum %4x%5")
                         .arg(name)
                         .arg(c->width())
                         .arg(c->height())
                         .arg(least.width())
                         .arg(least.height());
        const bool inRows = w.channelPanel()->isAncestorOf(c) || c == w.channelPanel();
        const QRect outer = inRows ? inWindow(w.channelPanel(), &w) : window;
        if (!outer.contains(inWindow(c, &w)))
            found << QStringLiteral("%1: outside the window or its rows").arg(name);
    }
    return found;
}

// Top to bottom in channel order, each row's visible controls across its middle line and side
// by side without overlapping.
void expectRowsStayRows(MainWindow &w) {
    int previousTop = -1;
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        const ChannelRow &r = w.row(n);
        const QRect row = inWindow(r.panel, &w);
        EXPECT_GT(row.top(), previousTop);
        previousTop = row.top();
        QList<QRect> taken;
        for (QWidget *c : r.panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!c->isVisibleTo(r.panel)) continue;
            const QRect g = inWindow(c, &w);
            EXPECT_TRUE(g.top() <= row.center().y() && g.bottom() >= row.center().y())
                << qPrintable(c->objectName()) << " off the row's line";
            // The switch pattern of a switch-input row lies over the value and unit columns,
            // hiding them whole: those are not side by side but one in place of the other.
            for (const QRect &other : taken)
                EXPECT_TRUE(!g.intersects(other) || g.contains(other) || other.contains(g))
                    << qPrintable(c->objectName()) << " overlaps";
            taken << g;
        }
    }
}

class WindowSize : public SharedSimulatorTest {};

} // namespace

TEST_F(WindowSize, ResizedTheTraceTakesTheWidthAndTheRowsKeepTheirSize) {
    Window win;
    MainWindow &w = win.w;
    w.traceBox()->setChecked(true);
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()));
    ASSERT_TRUE(w.channelPanel()->isEnabled());
    const QRect rows = inWindow(w.channelPanel(), &w);
    const QRect trace = inWindow(w.traceTabs(), &w);
    const QRect group = inWindow(w.continuousButton(), &w);
    for (QSize grown : {QSize(400, 0), QSize(0, 250), QSize(600, 300)}) {
        SCOPED_TRACE(grown.width());
        w.resize(QSize(MainWindow::WideWidth, MainWindow::FormHeight + w.barsHeight()) + grown);
        waitProcessingEvents(20);
        EXPECT_EQ(inWindow(w.channelPanel(), &w), rows) << "the rows keep their place and size";
        EXPECT_EQ(inWindow(w.continuousButton(), &w), group);
        EXPECT_EQ(inWindow(w.traceTabs(), &w).width(), trace.width() + grown.width());
        EXPECT_EQ(inWindow(w.traceTabs(), &w).height(), trace.height() + grown.height());
        EXPECT_EQ(w.windowButtons()->geometry().right(), w.width() - 11) << "关于 / 关闭 stay at the right";
        EXPECT_TRUE(squeezedOrCut(w).isEmpty()) << qPrintable(squeezedOrCut(w).join(QLatin1Char('\n')));
        expectRowsStayRows(w);
    }
    // Narrower than its content the window will not go.
    w.resize(300, 200);
    EXPECT_GE(w.width(), w.minimumSizeHint().width());
    EXPECT_GE(w.width(), inWindow(w.channelPanel(), &w).right());
    EXPECT_TRUE(squeezedOrCut(w).isEmpty()) << qPrintable(squeezedOrCut(w).join(QLatin1Char('\n')));
}

// A restored window changes its width by the trace's; a maximised one keeps its size and the
// rows and trace share it.
TEST_F(WindowSize, TheTraceWidensARestoredWindowAndSharesAMaximisedOne) {
    Window win;
    MainWindow &w = win.w;
    w.resize(900, 750);
    w.traceBox()->setChecked(true);
    EXPECT_EQ(w.size(), QSize(900 + MainWindow::WideWidth - MainWindow::NarrowWidth, 750));
    w.traceBox()->setChecked(false);
    EXPECT_EQ(w.size(), QSize(900, 750));

    // The offscreen screen is smaller than the window with its trace: the window is as large as
    // the screen, or as its content needs where that is more.
    w.showMaximized();
    waitProcessingEvents(20);
    ASSERT_TRUE(w.isMaximized());
    const QSize maximised = w.size();
    w.traceBox()->setChecked(true);
    waitProcessingEvents(20);
    EXPECT_EQ(w.size(), maximised.expandedTo(w.minimumSizeHint()));
    EXPECT_TRUE(w.traceTabs()->isVisible());
    EXPECT_GT(inWindow(w.traceTabs(), &w).left(), inWindow(w.channelPanel(), &w).right());
    EXPECT_LE(inWindow(w.traceTabs(), &w).right(), w.width());
    expectRowsStayRows(w);
    w.traceBox()->setChecked(false);
    waitProcessingEvents(20);
    EXPECT_GE(w.width(), maximised.width()) << "not narrowed by the trace's width";
    EXPECT_TRUE(w.isMaximized());
    w.showNormal();
}

TEST_F(WindowSize, ThePlotTakesTheRoomTheWindowGainsAndTheRowsKeepTheirHeight) {
    Window win;
    MainWindow &w = win.w;
    w.setTrendPanelShown(true);
    waitProcessingEvents(20);
    const QRect rows = inWindow(w.channelPanel()->parentWidget(), &w);
    const QSize plot = w.trendPanel().plot()->size();
    w.resize(w.width() + 300, w.height() + 120);
    waitProcessingEvents(20);
    EXPECT_EQ(inWindow(w.channelPanel()->parentWidget(), &w).height(), rows.height());
    EXPECT_EQ(w.trendPanel().plot()->height(), plot.height() + 120);
    EXPECT_EQ(w.trendPanel().plot()->width(), plot.width() + 300) << "the statistics keep their width";
    EXPECT_TRUE(squeezedOrCut(w).isEmpty()) << qPrintable(squeezedOrCut(w).join(QLatin1Char('\n')));

    // The export is the plot as it is on screen now.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    ASSERT_TRUE(w.trendPanel().exportPng(png));
    EXPECT_EQ(QImage(png).size(), w.trendPanel().plot()->size());
}

// A 1366x768 laptop (a 32 px panel): with the trend panel open the window stays on the screen,
// the panel gets what is left below the rows, and the rows scroll rather than being cut.
TEST_F(WindowSize, WithTheTrendPanelOpenTheWindowFitsASmallScreen) {
    struct Case {
        QRect area;
        bool trace;
    } cases[] = {{QRect(0, 0, 1366, 768 - 32), false},
                 {QRect(0, 0, 1366, 768 - 32), true},
                 {QRect(1920, 0, 1366, 768 - 32), true},
                 {QRect(0, 0, 1280, 600), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.area.height());
        Window win({}, [&](MainWindow &w) { w.setAvailableArea(c.area); });
        MainWindow &w = win.w;
        w.traceBox()->setChecked(c.trace);
        EXPECT_LE(w.height(), c.area.height()) << "never opens taller than the screen";
        w.setTrendPanelShown(true);
        waitProcessingEvents(20);
        EXPECT_TRUE(c.area.contains(w.frameGeometry()))
            << w.frameGeometry().y() << '+' << w.frameGeometry().height();
        const QDockWidget &dock = w.trendDock();
        EXPECT_GE(dock.height(), dock.minimumSizeHint().height());
        EXPECT_GE(inWindow(&dock, &w).top(), inWindow(w.continuousButton(), &w).bottom());
        EXPECT_TRUE(squeezedOrCut(w).isEmpty()) << qPrintable(squeezedOrCut(w).join(QLatin1Char('\n')));
        auto *rows = qobject_cast<QScrollArea *>(w.channelPanel()->parentWidget()->parentWidget());
        ASSERT_NE(rows, nullptr);
        const bool allRowsShown = rows->height() >= w.channelPanel()->height();
        EXPECT_EQ(rows->verticalScrollBar()->maximum() > 0, !allRowsShown);
        // Closed again, the window is its old self.
        w.setTrendPanelShown(false);
        waitProcessingEvents(20);
        EXPECT_TRUE(c.area.contains(w.frameGeometry()));
        const int frame = w.frameGeometry().height() - w.height();
        EXPECT_EQ(w.height(), std::min(MainWindow::FormHeight + w.barsHeight(), c.area.height() - frame));
    }
}

TEST_F(WindowSize, TheTrendPanelTearsOffAndComesBack) {
    Window win;
    MainWindow &w = win.w;
    const QSize plain = w.size();
    w.setTrendPanelShown(true);
    QDockWidget &dock = w.trendDock();
    dock.setFloating(true);
    waitProcessingEvents(20);
    EXPECT_TRUE(dock.isWindow());
    EXPECT_TRUE(w.trendPanelShown());
    // Torn off, it takes no room in the window; shown and hidden, the window keeps its size.
    w.resize(plain);
    w.setTrendPanelShown(false);
    EXPECT_EQ(w.size(), plain);
    w.setTrendPanelShown(true);
    EXPECT_TRUE(dock.isVisible());
    EXPECT_EQ(w.size(), plain);
    dock.setFloating(false);
    waitProcessingEvents(20);
    EXPECT_FALSE(dock.isWindow());
    EXPECT_GE(inWindow(&dock, &w).top(), inWindow(w.continuousButton(), &w).bottom());
    // Its own close button is "趋势图" pressed again.
    dock.close();
    EXPECT_FALSE(w.trendPanelShown());
    EXPECT_FALSE(w.trendButton()->isChecked());
}

// Torn off, the panel stays shown and "趋势图" ticked, the window gives the panel's room back and
// the panel opens on the screen at a size it fits; put back, the window takes the room again
// (the rows whole), and the next press hides the panel. A floating place off every screen (a
// saved layout from another set-up) is not kept.
TEST_F(WindowSize, TornOffAndPutBackTheButtonAndTheRoomFollow) {
    Window win;
    MainWindow &w = win.w;
    const QRect area = w.availableArea();
    const QSize plain = w.size();
    w.setTrendPanelShown(true);
    waitProcessingEvents(20);
    const QSize docked = w.size();
    ASSERT_GT(docked.height(), plain.height());
    QDockWidget &dock = w.trendDock();
    dock.setFloating(true);
    waitProcessingEvents(20);
    EXPECT_TRUE(dock.isWindow());
    EXPECT_TRUE(w.trendPanelShown());
    EXPECT_TRUE(w.trendButton()->isChecked());
    EXPECT_EQ(w.size(), plain) << "the panel's room given back";
    EXPECT_TRUE(area.contains(dock.geometry())) << dock.geometry().x() << ',' << dock.geometry().y() << ' '
                                                << dock.width() << 'x' << dock.height();
    EXPECT_GE(dock.height(), dock.minimumSizeHint().height());

    // A place off the screen, too large for it: shown again, it lies on the screen.
    w.setTrendPanelShown(false);
    dock.setGeometry(-3040, 1800, 4000, 2500);
    w.setTrendPanelShown(true);
    waitProcessingEvents(20);
    EXPECT_TRUE(area.contains(dock.geometry())) << dock.geometry().x() << ',' << dock.geometry().y() << ' '
                                                << dock.width() << 'x' << dock.height();

    dock.setFloating(false);
    waitProcessingEvents(20);
    EXPECT_FALSE(dock.isWindow());
    EXPECT_TRUE(w.trendButton()->isChecked());
    EXPECT_EQ(w.height(), docked.height()) << "the room back for the panel";
    EXPECT_GE(inWindow(&dock, &w).top(), inWindow(w.continuousButton(), &w).bottom());
    auto *rows = qobject_cast<QScrollArea *>(w.channelPanel()->parentWidget()->parentWidget());
    ASSERT_NE(rows, nullptr);
    EXPECT_GE(rows->height(), w.channelPanel()->height()) << "all 16 rows, not squeezed";
    w.trendButton()->click();
    EXPECT_FALSE(w.trendPanelShown());
    EXPECT_EQ(w.size(), plain);
    // "恢复默认布局" docks a floating panel below the rows again.
    w.setTrendPanelShown(true);
    dock.setFloating(true);
    waitProcessingEvents(20);
    w.resetLayout();
    waitProcessingEvents(20);
    EXPECT_FALSE(dock.isFloating());
    EXPECT_TRUE(w.trendPanelShown());
    EXPECT_EQ(w.dockWidgetArea(&dock), Qt::BottomDockWidgetArea);
}

// A window much wider than the rows need (maximised on a large screen) shows the panel right of
// the rows, taking the width and height they leave; the window keeps its size.
TEST_F(WindowSize, AWideWindowGivesThePlotTheRoomRightOfTheRows) {
    Window win;
    MainWindow &w = win.w;
    w.resize(1900, 1000);
    waitProcessingEvents(20);
    const QSize size = w.size();
    w.setTrendPanelShown(true);
    waitProcessingEvents(20);
    QDockWidget &dock = w.trendDock();
    EXPECT_EQ(w.dockWidgetArea(&dock), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.size(), size);
    EXPECT_GE(dock.width(), w.width() - w.centralWidget()->minimumSizeHint().width() - 20);
    EXPECT_GE(w.trendPanel().plot()->height(), 600);
    EXPECT_GE(inWindow(&dock, &w).left(), inWindow(w.channelPanel(), &w).right());
    EXPECT_TRUE(squeezedOrCut(w).isEmpty()) << qPrintable(squeezedOrCut(w).join(QLatin1Char('\n')));
    // Hidden and shown again in a window of the default size: below the rows.
    w.setTrendPanelShown(false);
    waitProcessingEvents(20); // the window's minimum without the panel
    w.resize(MainWindow::NarrowWidth, MainWindow::FormHeight + w.barsHeight());
    waitProcessingEvents(20);
    w.setTrendPanelShown(true);
    waitProcessingEvents(20);
    EXPECT_EQ(w.dockWidgetArea(&dock), Qt::BottomDockWidgetArea);
}

// The statistics beside the plot can be narrowed or pushed out of sight, and the split and the
// dock's place are remembered (and forgotten with the rest).
TEST_F(WindowSize, TheStatisticsFoldAwayAndTheSplitAndDockAreRemembered) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("qm724.conf")), QSettings::IniFormat);
    {
        Window win;
        MainWindow &w = win.w;
        w.setTrendPanelShown(true);
        waitProcessingEvents(20);
        QSplitter *split = w.trendPanel().splitter();
        const int whole = split->sizes().value(0) + split->sizes().value(1);
        split->setSizes({whole, 0});
        EXPECT_EQ(w.trendPanel().statsTable()->visibleRegion().isEmpty(), true);
        EXPECT_EQ(w.trendPanel().plot()->width(), whole);
        w.trendDock().setFloating(true);
        saveWindowSettings(w, settings);
    }
    {
        Window win;
        restoreWindowSettings(win.w, settings);
        waitProcessingEvents(20);
        EXPECT_TRUE(win.w.trendPanelShown());
        EXPECT_TRUE(win.w.trendDock().isFloating());
        EXPECT_EQ(win.w.trendPanel().splitter()->sizes().value(1), 0);
    }
    forgetWindowSettings(settings);
    {
        Window win;
        restoreWindowSettings(win.w, settings);
        EXPECT_FALSE(win.w.trendPanelShown());
        win.w.setTrendPanelShown(true);
        waitProcessingEvents(20);
        EXPECT_FALSE(win.w.trendDock().isFloating());
        EXPECT_GT(win.w.trendPanel().splitter()->sizes().value(1), 0);
    }
}

// Figures in the statistics are never elided while the table has room: a column widens for a
// figure that has grown.
TEST_F(WindowSize, StatisticsFiguresAreShownWhole) {
    Window win;
    MainWindow &w = win.w;
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()));
    w.setTrendPanelShown(true);
    TrendPanel &panel = w.trendPanel();
    // Readings straight into the history: a count that grows from one digit to five.
    int measuring = 0;
    for (int n = 1; n <= 16 && !measuring; ++n)
        if (qm::measuresValues(w.device->channel(n).moduleType)) measuring = n;
    ASSERT_GT(measuring, 0);
    for (int i = 0; i < 3; ++i)
        w.showReading(measuring, QStringLiteral("1"), ReadingKind::Continuous);
    panel.redrawNow();
    for (int i = 0; i < 12000; ++i)
        w.showReading(measuring, QStringLiteral("1"), ReadingKind::Continuous);
    panel.setSpanSeconds(3600);
    panel.redrawNow();
    QTableWidget *stats = panel.statsTable();
    ASSERT_GE(stats->rowCount(), 1);
    for (int column = 0; column < stats->columnCount(); ++column) {
        const QTableWidgetItem *item = stats->item(0, column);
        if (!item || item->text().isEmpty()) continue;
        EXPECT_LT(stats->fontMetrics().horizontalAdvance(item->text()), stats->columnWidth(column))
            << column << ' ' << qPrintable(item->text());
    }
}

