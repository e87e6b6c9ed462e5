// The trend panel of the main window: the button that shows it, the readings and output values
// it draws, and log files opened back.

#include "shell/MainWindow.h"

#include "device/Device.h"
#include "device/Protocol.h"
#include "plot/TrendHistory.h"
#include "plot/TrendPanel.h"

#include <QDateTime>
#include <QPushButton>

namespace {
double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

TrendLabel rangeLabel(int moduleType, int rangeCode) {
    const RangeItem *item = findRange(moduleType, QString::number(rangeCode));
    return item ? TrendLabel{rangeDisplayName(*item), rangeDisplayUnit(*item)} : TrendLabel{};
}
} // namespace

int MainWindow::windowHeight() const {
    return trendPanelShown() ? FormHeight + TrendPanelHeight : FormHeight;
}

bool MainWindow::trendPanelShown() const {
    return m_trendPanel && !m_trendPanel->isHidden();
}

TrendPanel &MainWindow::trendPanel() {
    if (!m_trendPanel) {
        m_trendPanel = new TrendPanel(*m_trendHistory, this);
        m_trendPanel->hide();
    }
    return *m_trendPanel;
}

void MainWindow::toggleTrendPanel() {
    setTrendPanelShown(!trendPanelShown());
}

// Shown, the panel takes a band below the rows as wide as the window: what is above stays as
// it was, and hiding it gives the window its old height back.
void MainWindow::setTrendPanelShown(bool shown) {
    TrendPanel &panel = trendPanel();
    panel.setVisible(shown);
    trendButton->setChecked(shown);
    setFixedSize(width(), windowHeight());
    panel.setGeometry(4, FormHeight, width() - 8, TrendPanelHeight - 4);
    if (shown) panel.redrawNow();
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_trendPanel) m_trendPanel->setGeometry(4, FormHeight, width() - 8, TrendPanelHeight - 4);
}

bool MainWindow::openLogFiles(const QStringList &paths) {
    setTrendPanelShown(true);
    return trendPanel().openLogs(paths);
}

// A reading of a measuring channel goes into the trend history with the time it arrived, under
// the range it was read in.
void MainWindow::addTrendReading(int n) {
    if (!device) return;
    const ChannelRecord &c = device->channels[n];
    if (c.moduleType != qm::ModuleMeasure32 && c.moduleType != qm::ModuleMeasure33) return;
    const std::pair<int, int> range{c.moduleType, c.rangeCode};
    if (m_trendRange[std::size_t(n)] != range) {
        m_trendRange[std::size_t(n)] = range;
        m_trendHistory->setLabel(n, rangeLabel(c.moduleType, c.rangeCode));
    }
    m_trendHistory->addReading(n, nowSeconds(), c.value);
}

void MainWindow::outputSent(int channel, double value) {
    if (!device || channel < 1 || channel > 16) return;
    const ChannelRecord &c = device->channels[channel];
    m_trendHistory->setSetpointLabel(channel, rangeLabel(c.moduleType, c.rangeCode));
    m_trendHistory->addSetpoint(channel, nowSeconds(), value);
}
