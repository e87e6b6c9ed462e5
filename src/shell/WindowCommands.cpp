// Buttons of the main window that open other windows and panels. A button whose window is not
// written yet does nothing.

#include "shell/MainWindow.h"

#include "device/Device.h"
#include "netcfg/NetworkSettingsDialog.h"
#include "base/Helpers.h"

#include "steps/StepPanel.h"

#include <QFrame>
#include <QCoreApplication>

// "多通道步级": opens or closes the step panel, with the table labelled for the modules of the
// instrument now connected. Closing it this way does not stop a run.
void MainWindow::showStepPanel() {
    StepPanel &panel = stepPanelOf(*this);
    panel.buildStepGrid();
    setFixedSize(WideWidth, FormHeight);
    windowButtons->move(WideWidth - windowButtons->width() - 10, windowButtons->y()); // the wide layout: 824
    panel.setVisible(panel.isHidden());
    if (panel.isVisible()) panel.raise();
}

// "写入设备网络信息": the network settings dialog, for a connected instrument only.
void MainWindow::openNetworkSettings() {
    if (!device || isBlank(device->machineNo)) {
        showInfo(QCoreApplication::translate("WindowCommands", "设备尚未联机，请联机后再进行本操作！"));
        return;
    }
    NetworkSettingsDialog dialog(*this, *device);
    dialog.runModal();
}
