// The trend panel of the main window: the button that shows it, the readings and output values
// it draws, and log files opened back.

#include "shell/MainWindow.h"

#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "panel/ChannelRow.h"
#include "device/Protocol.h"
#include "plot/TrendHistory.h"
#include "plot/TrendPanel.h"

#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>

namespace {
// Beside the rows only with at least this much width for the panel.
constexpr int MinPlotWidthBeside = 600;

double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

TrendLabel rangeLabel(const RangeItem &item) {
    return TrendLabel{rangeDisplayName(item), rangeDisplayUnit(item)};
}

// Tells when the dock is closed by its own button (a close event comes before the hide), as
// opposed to hidden on the way while it is torn off or put back.
class CloseWatch : public QObject {
public:
    CloseWatch(QObject *parent, bool &closing) : QObject(parent), m_closing(closing) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Close) m_closing = true;
        return false;
    }

private:
    bool &m_closing;
};
} // namespace

bool MainWindow::trendPanelShown() const {
    return m_trendDock && !m_trendDock->isHidden();
}

TrendPanel &MainWindow::trendPanel() {
    if (!m_trendPanel) buildTrendDock();
    return *m_trendPanel;
}

QDockWidget &MainWindow::trendDock() {
    if (!m_trendDock) buildTrendDock();
    return *m_trendDock;
}

// The panel lives in a dock below the rows, or right of them when the window is wide (a
// maximised window on a large screen); it can be torn off into a window of its own (a second
// screen) and put back by a double click on its title. Hidden until "趋势图".
void MainWindow::buildTrendDock() {
    if (m_trendDock) return;
    m_trendDock = new QDockWidget(tr("趋势图"), this);
    m_trendDock->setObjectName(QStringLiteral("trendDock"));
    m_trendDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    m_trendDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                             QDockWidget::DockWidgetFloatable);
    m_trendPanel = new TrendPanel(*m_trendHistory, m_trendDock);
    m_trendDock->setWidget(m_trendPanel);
    addDockWidget(Qt::BottomDockWidgetArea, m_trendDock);
    m_trendDock->hide();
    // Tearing off and putting back hide and show the dock on the way: "趋势图" and the room the
    // window gives follow where the dock ends up, once the move is over.
    m_trendDock->installEventFilter(new CloseWatch(m_trendDock, m_trendDockClosing));
    connect(m_trendDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (!visible && m_trendDockClosing && m_trendDock->isHidden()) {
            m_trendDockClosing = false;
            if (trendButton()->isChecked()) trendDockClosed();
            return;
        }
        QMetaObject::invokeMethod(this, &MainWindow::checkTrendDockVisibility, Qt::QueuedConnection);
    });
    connect(m_trendDock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        updateCentralLimit();
        if (!m_placingTrendDock) trendDockTornOff(floating);
    });
    // Moved by hand: docked where the window did not put it.
    connect(m_trendDock, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea area) {
        if (!m_placingTrendDock && area != Qt::NoDockWidgetArea && area != m_trendDockPlacedArea)
            m_trendDockMovedByHand = true;
        updateCentralLimit();
    });
}

// The button says what is on the screen: a dock closed by its own button unticks it, as
// "趋势图" does, and gives the room back.
void MainWindow::checkTrendDockVisibility() {
    if (!m_trendDock) return;
    m_trendDockClosing = false;
    const bool shown = !m_trendDock->isHidden();
    if (trendButton()->isChecked() == shown) return;
    if (shown)
        trendButton()->setChecked(true);
    else
        trendDockClosed();
}

void MainWindow::toggleTrendPanel() {
    setTrendPanelShown(!trendPanelShown());
}

// Docked in a restored window, showing the panel makes the window taller by its height as far
// as the screen has room, and hiding it gives that height back; what is above stays as it was.
// When the screen has less room, the panel gets what is left (and the rows scroll if even
// that is too little). Torn off or in a maximised window, the window keeps its size.
void MainWindow::setTrendPanelShown(bool shown) {
    QDockWidget &dock = trendDock();
    trendButton()->setChecked(shown);
    if (shown == trendPanelShown()) return;
    if (shown) fitTrendDockToWindow();
    const bool below = !dock.isFloating() && dockWidgetArea(&dock) != Qt::RightDockWidgetArea;
    const QSize before = size();
    const int panelPart = height() - m_central->height() - barsHeight(); // the dock and its separator
    dock.setVisible(shown);
    updateCentralLimit();
    if (below && shown) {
        resizeWithin(before + QSize(0, TrendPanelHeight));
        const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
        const int room = height() - barsHeight() - m_central->sizeHint().height() - separator;
        resizeDocks({&dock}, {std::max(room, dock.minimumSizeHint().height())}, Qt::Vertical);
    } else if (below) {
        giveTrendRoomBack(panelPart);
    } else if (shown && dock.isFloating()) {
        placeFloatingTrendPanel(); // a saved place on a screen no longer there
    } else if (shown) {
        fitTrendDockToWindow();
    }
    if (shown) m_trendPanel->redrawNow();
}

// What the docked panel had goes, but the rows part keeps at least its natural height.
void MainWindow::giveTrendRoomBack(int panelPart) {
    resizeWithin(QSize(width(), std::max(height() - panelPart, m_central->sizeHint().height() + barsHeight())));
}

void MainWindow::trendDockClosed() {
    trendButton()->setChecked(false);
    const int panelPart = height() - m_central->height() - barsHeight();
    updateCentralLimit();
    if (!m_trendDock->isFloating() && dockWidgetArea(m_trendDock) != Qt::RightDockWidgetArea)
        giveTrendRoomBack(std::max(0, panelPart));
}

// Torn off, the window gives back the room the panel had below the rows and the panel opens
// on the screen at a size it fits; put back below the rows, the window grows again as
// "趋势图" makes it grow.
void MainWindow::trendDockTornOff(bool floating) {
    if (!m_trendDock || m_trendDock->isHidden()) return;
    if (floating) {
        if (!isMaximized() && !isFullScreen())
            resizeWithin(QSize(width(), std::max(FormHeight, m_central->sizeHint().height()) + barsHeight()));
        placeFloatingTrendPanel();
        return;
    }
    if (isMaximized() || isFullScreen()) {
        fitTrendDockToWindow();
        return;
    }
    QDockWidget &dock = *m_trendDock;
    if (dockWidgetArea(&dock) == Qt::RightDockWidgetArea) {
        resizeWithin(size() + QSize(TrendPanelHeight * 2, 0));
        return;
    }
    const int plain = std::max(FormHeight, m_central->sizeHint().height()) + barsHeight();
    resizeWithin(QSize(width(), plain + TrendPanelHeight));
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    const int room = height() - barsHeight() - m_central->sizeHint().height() - separator;
    resizeDocks({&dock}, {std::max(room, dock.minimumSizeHint().height())}, Qt::Vertical);
}

// A floating panel on the screen the window is on, whole, at most the screen's size and at
// least its own minimum; where it already lies whole it stays.
void MainWindow::placeFloatingTrendPanel() {
    if (!m_trendDock || !m_trendDock->isFloating()) return;
    QRect area = availableArea();
    if (!area.isValid()) return;
    QDockWidget &dock = *m_trendDock;
    const QSize least = dock.minimumSizeHint();
    QSize size = dock.size();
    if (size.width() > area.width() * 9 / 10 || size.height() > area.height() * 9 / 10 ||
        size.height() < least.height())
        size = QSize(std::min(area.width() * 2 / 3, std::max(width(), least.width())),
                     std::min(area.height() / 2, std::max(TrendPanelHeight + 40, least.height())));
    size = size.expandedTo(least).boundedTo(area.size());
    QRect placed(dock.pos(), size);
    if (!area.contains(placed)) {
        // Below the window if it has room there, else over its lower part.
        placed.moveTopLeft(QPoint(frameGeometry().left(), frameGeometry().bottom() + 1));
        if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
        if (placed.right() > area.right()) placed.moveRight(area.right());
        if (placed.left() < area.left()) placed.moveLeft(area.left());
        if (placed.top() < area.top()) placed.moveTop(area.top());
    }
    if (placed != dock.geometry()) dock.setGeometry(placed);
}

// Until the operator moves the dock, it stands right of the rows when the window has more
// room there than below them (a maximised window on a wide screen), else below; right of
// them it takes all the width the rows part does not need.
void MainWindow::fitTrendDockToWindow() {
    if (!m_trendDock || m_trendDock->isFloating()) return;
    QDockWidget &dock = *m_trendDock;
    if (!m_trendDockMovedByHand) {
        // Just maximised, the window may not have its new size yet: the screen's is what it gets.
        const bool full = isMaximized() || isFullScreen();
        const QRect area = availableArea();
        const int w = full && area.isValid() ? std::max(width(), area.width()) : width();
        const int h = full && area.isValid() ? std::max(height(), area.height()) : height();
        const int rightFree = w - m_central->minimumSizeHint().width();
        const int belowFree = h - barsHeight() - m_central->sizeHint().height();
        const bool wide = rightFree >= MinPlotWidthBeside && rightFree > belowFree;
        const Qt::DockWidgetArea want = wide ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea;
        if (dockWidgetArea(&dock) != want) {
            m_placingTrendDock = true;
            addDockWidget(want, &dock);
            m_placingTrendDock = false;
        }
        m_trendDockPlacedArea = want;
    }
    updateCentralLimit();
    if (dock.isHidden()) return;
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    if (dockWidgetArea(&dock) == Qt::RightDockWidgetArea)
        resizeDocks({&dock}, {std::max(width() - m_central->minimumSizeHint().width() - separator,
                                       dock.minimumSizeHint().width())},
                    Qt::Horizontal);
    else
        resizeDocks({&dock},
                    {std::max(height() - barsHeight() - m_central->sizeHint().height() - separator,
                              dock.minimumSizeHint().height())},
                    Qt::Vertical);
}

void MainWindow::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange && menuBar()) fitBarHeights();
    if (event->type() == QEvent::WindowStateChange)
        QMetaObject::invokeMethod(this, &MainWindow::fitTrendDockToWindow, Qt::QueuedConnection);
}

// Docked above or below, the rows part is held to its natural height so that the room the
// window has beyond it goes to the plot; docked beside, to its natural width.
void MainWindow::updateCentralLimit() {
    const bool docked = m_trendDock && !m_trendDock->isHidden() && !m_trendDock->isFloating();
    const bool beside = docked && dockWidgetArea(m_trendDock) == Qt::RightDockWidgetArea;
    m_central->setMaximumHeight(docked && !beside ? m_central->sizeHint().height() : QWIDGETSIZE_MAX);
    m_central->setMaximumWidth(beside ? std::max(m_central->sizeHint().width(), m_central->minimumSizeHint().width())
                                      : QWIDGETSIZE_MAX);
}

bool MainWindow::openLogFiles(const QStringList &paths) {
    setTrendPanelShown(true);
    return trendPanel().openLogs(paths);
}

// A reading of a measuring channel goes into the trend history with the time it arrived. Its
// label is the range it is read in: the one continuous reading was started with, else the
// row's. Looked up again only after a block went to the channel (a range switch, a start).
void MainWindow::addTrendReading(int n) {
    if (!device) return;
    const ChannelRecord &c = device->channel(n);
    if (!qm::measuresValues(c.moduleType)) return;
    const std::pair<int, int> sent{c.moduleType, c.rangeCode};
    if (m_trendRange[std::size_t(n)] != sent) {
        m_trendRange[std::size_t(n)] = sent;
        TrendLabel label;
        bool found = false;
        if (m_continuous && continuousRunning())
            for (const ops::StartedChannel &s : m_continuous->started())
                if (s.channel == n) label = rangeLabel(s.range), found = true;
        const QVariant chosen = row(n).range->currentData();
        if (!found && chosen.canConvert<RangeItem>()) label = rangeLabel(chosen.value<RangeItem>());
        m_trendHistory->setLabel(n, label);
    }
    m_trendHistory->addReading(n, nowSeconds(), c.value);
}

// Outputs are labelled with the row's range (the value went out in it).
void MainWindow::outputSent(int channel, double value) {
    if (!device || channel < 1 || channel > 16) return;
    const QVariant chosen = row(channel).range->currentData();
    if (chosen.canConvert<RangeItem>()) m_trendHistory->setSetpointLabel(channel, rangeLabel(chosen.value<RangeItem>()));
    m_trendHistory->addSetpoint(channel, nowSeconds(), value);
}

