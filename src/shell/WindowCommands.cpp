// Buttons of the main window that open other windows and panels, and what the step panel asks
// of the window.

#include "shell/MainWindow.h"

#include "device/Device.h"
#include "netcfg/NetworkSettingsDialog.h"
#include "panel/ChannelCommands.h"
#include "panel/ChannelRow.h"
#include "base/Helpers.h"

#include "steps/StepPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QToolButton>
#include <QCoreApplication>

StepPanel &MainWindow::stepPanel() {
    if (auto *panel = findChild<StepPanel *>(QStringLiteral("Panel17"), Qt::FindDirectChildrenOnly))
        return *panel;
    return *new StepPanel(*this, *this);
}

// "多通道步级": opens or closes the step panel, with the table labelled for the modules of the
// instrument now connected. Closing it this way does not stop a run.
void MainWindow::showStepPanel() {
    StepPanel &panel = stepPanel();
    panel.buildStepGrid();
    // The panel needs the wide window (it covers the right part of the rows and the trace).
    setWideLayout(true);
    if (width() < WideWidth) resizeWithin(QSize(WideWidth, height()));
    panel.setVisible(panel.isHidden());
    if (panel.isVisible()) panel.raise();
}

// "写入设备网络信息": the network settings dialog, for a connected instrument only.
void MainWindow::openNetworkSettings() {
    if (!device || isBlank(device->machineNumber())) {
        showInfo(QCoreApplication::translate("MainWindow", "设备尚未联机，请联机后再进行本操作！"));
        return;
    }
    // Once the settings went out the instrument must be restarted: the link counts as lost.
    NetworkSettingsDialog dialog(*this, *device, [this] {
        connectButton()->setText(QCoreApplication::translate("MainWindow", "720:失败  "));
    });
    dialog.runModal();
}

// --- what the step panel asks of the window -------------------------------------------------

QList<int> MainWindow::outputModuleChannels() const {
    QList<int> outputs;
    if (device)
        for (int n = 1; n <= 16; ++n)
            if (device->channel(n).moduleType == qm::ModuleOutput) outputs << n;
    return outputs;
}

bool MainWindow::hasChannelRow(int n) const {
    return findChild<QCheckBox *>(rowname::selectBox(n)) != nullptr;
}

bool MainWindow::channelTicked(int n) const {
    const auto *box = findChild<QCheckBox *>(rowname::selectBox(n));
    return box && box->isChecked();
}

bool MainWindow::channelRangeBlank(int n) const {
    const auto *box = findChild<QComboBox *>(rowname::rangeBox(n));
    return !box || isBlank(box->currentText());
}

void MainWindow::setChannelValueText(int n, const QString &text) {
    if (auto *edit = findChild<QLineEdit *>(rowname::valueEdit(n))) edit->setText(text);
}

QString MainWindow::stepValueRefusal(int n, const QString &value) const {
    if (!device || !hasChannelRow(n)) return QString();
    return ::stepValueRefusal(*device, *channelPanel(), n, value);
}

ops::Pending MainWindow::outputTickedRowsAsStep(const QList<int> &toldBefore) {
    return outputSelectedRows(device, *channelPanel(), this, ops::GroupMode::StepRun, toldBefore);
}
