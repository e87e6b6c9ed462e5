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
#include <QPushButton>
#include <QStyle>

namespace {
double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

TrendLabel rangeLabel(const RangeItem &item) {
    return TrendLabel{rangeDisplayName(item), rangeDisplayUnit(item)};
}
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

// The panel lives in a dock below the rows; it can be torn off into a window of its own (a
// second screen) and put back by a double click on its title. Hidden until "趋势图".
void MainWindow::buildTrendDock() {
    if (m_trendDock) return;
    m_trendDock = new QDockWidget(tr("趋势图"), this);
    m_trendDock->setObjectName(QStringLiteral("trendDock"));
    m_trendDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea | Qt::RightDockWidgetArea);
    m_trendDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                             QDockWidget::DockWidgetFloatable);
    m_trendPanel = new TrendPanel(*m_trendHistory, m_trendDock);
    m_trendDock->setWidget(m_trendPanel);
    addDockWidget(Qt::BottomDockWidgetArea, m_trendDock);
    m_trendDock->hide();
    // Closed by its own button: the window gives the room back as "趋势图" does.
    connect(m_trendDock, &QDockWidget::visibilityChanged, this, [this] {
        if (m_trendDock->isHidden() && trendButton()->isChecked()) trendDockClosed();
    });
    connect(m_trendDock, &QDockWidget::topLevelChanged, this, [this] { updateCentralLimit(); });
    connect(m_trendDock, &QDockWidget::dockLocationChanged, this, [this] { updateCentralLimit(); });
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
    const bool below = !dock.isFloating() && dockWidgetArea(&dock) != Qt::RightDockWidgetArea;
    const QSize before = size();
    const int panelPart = height() - m_central->height(); // the dock and its separator
    dock.setVisible(shown);
    updateCentralLimit();
    if (below && shown) {
        resizeWithin(before + QSize(0, TrendPanelHeight));
        const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
        const int room = height() - m_central->sizeHint().height() - separator;
        resizeDocks({&dock}, {std::max(room, dock.minimumSizeHint().height())}, Qt::Vertical);
    } else if (below) {
        giveTrendRoomBack(panelPart);
    }
    if (shown) m_trendPanel->redrawNow();
}

// What the docked panel had goes, but the rows part keeps at least its natural height.
void MainWindow::giveTrendRoomBack(int panelPart) {
    resizeWithin(QSize(width(), std::max(height() - panelPart, m_central->sizeHint().height())));
}

void MainWindow::trendDockClosed() {
    trendButton()->setChecked(false);
    const int panelPart = height() - m_central->height();
    updateCentralLimit();
    if (!m_trendDock->isFloating() && dockWidgetArea(m_trendDock) != Qt::RightDockWidgetArea)
        giveTrendRoomBack(panelPart);
}

// Docked above or below, the rows part is held to its natural height so that the room the
// window has beyond it goes to the plot; otherwise the trace takes it.
void MainWindow::updateCentralLimit() {
    const bool below = m_trendDock && !m_trendDock->isHidden() && !m_trendDock->isFloating() &&
                       dockWidgetArea(m_trendDock) != Qt::RightDockWidgetArea;
    m_central->setMaximumHeight(below ? m_central->sizeHint().height() : QWIDGETSIZE_MAX);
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
