// The trend panel of the main window: the button that shows it, the readings and output values
// it draws, and log files opened back.

#include "shell/MainWindow.h"

#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "panel/ChannelRow.h"
#include "device/Protocol.h"
#include "plot/TrendHistory.h"
#include "plot/TrendPanel.h"

#include <QDateTime>
#include <QComboBox>
#include <QPushButton>

namespace {
double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

TrendLabel rangeLabel(const RangeItem &item) {
    return TrendLabel{rangeDisplayName(item), rangeDisplayUnit(item)};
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
