// The main window's channel handlers. Each family is one operation taking the channel number;
// the rules live in the channel operations (ops), the row side in panel/ChannelCommands; these
// handlers only join the two and show what comes back.

#include "shell/MainWindow.h"

#include "device/Device.h"
#include "panel/ChannelCommands.h"
#include "panel/ChannelPanel.h"
#include "recording/LogFolders.h"
#include "base/Helpers.h"
#include "base/UserPlaces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void MainWindow::outputChannel(int n) {
    if (!device) return;
    RangeItem item;
    const ops::RowInput in = readRowInput(*channelPanel(), n, &item);
    showOutcomeWhenFinished(*channelPanel(), n, ops::outputChannel(*device, in, pulseDialog(this)));
}

void MainWindow::switchRange(int n) {
    if (!device) return;
    RangeItem item;
    showOutcomeWhenFinished(*channelPanel(), n, ops::switchRange(*device, readRowInput(*channelPanel(), n, &item)));
}

void MainWindow::setSamplingRate(int n) {
    if (!device) return;
    RangeItem item;
    const ops::RowInput in = readRowInput(*channelPanel(), n, &item);
    const ops::Pending pending = ops::setSamplingRate(*device, in, row(n).rate->currentText());
    showOutcomeWhenFinished(*channelPanel(), n, pending);
    // A rate the instrument does not have: the box goes back to the rate that holds.
    connect(pending.get(), &PendingResult::finished, this, [this, n, r = pending.get()] {
        if (r->result().error == ops::OpError::BadValue) channelPanel()->revertRate(n);
    });
}

void MainWindow::readCompensation(int n) {
    if (!device) return;
    const ops::Pending pending = ops::readCompensation(*device, n);
    connect(pending.get(), &PendingResult::finished, this, [this, n, r = pending.get()] {
        if (r->result().ok()) row(n).recordNo->setText(r->result().text);
    });
}

void MainWindow::chooseLogFolder(int n) {
    if (!device || n < 1 || n > 16) return;
    ChannelRecord &c = device->channel(n);
    const QString chosen = chooseFolder(this, c.logFolder);
    if (!chosen.isEmpty()) c.logFolder = QDir::toNativeSeparators(chosen);
    // Confirmed or not, the button names the channel's folder.
    row(n).folderButton->setToolTip(c.logFolder);
}

void MainWindow::openLogFolder(int n) {
    if (!device || n < 1 || n > 16) return;
    ChannelRecord &c = device->channel(n);
    if (isBlank(c.logFolder)) c.logFolder = defaultLogFolder();
    openFolder(c.logFolder);
}

void MainWindow::outputTickedRows() {
    outputSelectedRows(device, *channelPanel(), this, ops::GroupMode::ByHand);
}

void MainWindow::switchTickedRanges() {
    if (!device) return;
    const AllRowInputs all(*channelPanel());
    const ops::Pending pending = ops::switchSelected(*device, all.rows);
    connect(pending.get(), &PendingResult::finished, this, [r = pending.get()] {
        if (const QString said = refusalText(r->result()); !said.isEmpty()) showInfo(said);
    });
}

namespace {
// Ticks or unticks the rows of one kind that carry a module (their own row panel enabled).
void tickRows(MainWindow &w, bool outputRows, bool ticked) {
    for (int n = 1; n <= 16; ++n) {
        ChannelRow &r = w.row(n);
        if (r.panel->isEnabledTo(w.channelPanel()) && (outputRows ? r.isOutputRow() : r.isMeasureRow()))
            r.select->setChecked(ticked);
    }
}
} // namespace

void MainWindow::selectAllOutputs() {
    tickRows(*this, true, selectAllOutputsBox()->isChecked());
}

void MainWindow::selectAllMeasuring() {
    tickRows(*this, false, selectAllMeasuringBox()->isChecked());
}
