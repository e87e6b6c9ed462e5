// Buttons of the main window that open other windows and panels. A button whose window is not
// written yet does nothing.

#include "shell/mainform.h"

#include "device/TQM720.h"
#include "netcfg/formxhxg.h"
#include "shell/publicfun.h"

#include "steps/StepPanel.h"

#include <QFrame>

// "多通道步级": opens or closes the step panel, with the table labelled for the modules of the
// instrument now connected. Closing it this way does not stop a run.
void Tfmmain::RzBitBtn21Click() {
    StepPanel &panel = StepPanelOf(*this);
    panel.BuildStepGrid();
    setFixedSize(WideWidth, FormHeight);
    RzPanel1->move(WideWidth - RzPanel1->width() - 10, RzPanel1->y()); // the wide layout: 824
    panel.setVisible(panel.isHidden());
    if (panel.isVisible()) panel.raise();
}

// "写入设备网络信息": the network settings dialog, for a connected instrument only.
void Tfmmain::RzBitBtn2222Click() {
    if (!Device || IsBlank(Device->MachineNo)) {
        ShowInfo(QStringLiteral("设备尚未联机，请联机后再进行本操作！"));
        return;
    }
    Tfmxhxg dialog(*this, *Device);
    dialog.RunModal();
}
