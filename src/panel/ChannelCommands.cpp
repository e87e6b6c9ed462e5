// The commands behind the channel rows and the group buttons. Each family is one operation
// taking the channel number; the rules live in the channel operations (ops), these handlers
// only read the rows, call them, and show what comes back.

#include "panel/ChannelCommands.h"

#include "device/Device.h"
#include "panel/ChannelPanel.h"
#include "panel/PulseParameterDialog.h"
#include "recording/LogFolders.h"
#include "shell/MainWindow.h"
#include "base/Helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

ops::RowInput readRowInput(const ChannelPanel &panel, int n, RangeItem *item) {
    const ChannelRow &r = panel.row(n);
    ops::RowInput in;
    in.channel = n;
    in.range = panel.chosenRange(n, item);
    // The catalog's name, not the shown (translated) one: the operations read the kind from it.
    in.rangeText = in.range ? item->name : r.range->currentText();
    in.valueText = r.value->text();
    std::array<bool, 16> on{};
    for (int k = 1; k <= 16; ++k)
        on[k - 1] = r.switches[k]->isChecked();
    in.pattern = ops::switchPattern(on);
    in.output = r.isOutputRow();
    in.ticked = r.select->isChecked();
    return in;
}

namespace {
// The inputs of all 16 rows, with the range items they point at.
struct AllRows {
    std::array<RangeItem, 17> items;
    QList<ops::RowInput> rows;
    explicit AllRows(const ChannelPanel &panel) {
        for (int n = 1; n <= 16; ++n)
            rows << readRowInput(panel, n, &items[n]);
    }
    AllRows(const AllRows &) = delete; // the rows point into items
    AllRows &operator=(const AllRows &) = delete;
};

ops::PulseAsk pulseDialog(QWidget *parent) {
    return [parent](int n, bool fromGroup) { return askPulseParams(parent, n, fromGroup); };
}

// A refusal is shown; otherwise the text the row shows afterwards (a reading, a switch text, a
// pattern) goes into its value edit. Plain outputs come back without a text and keep the value
// typed.
void showOutcome(ChannelRow &r, const ops::OpResult &result) {
    if (!result.ok()) {
        if (!result.message.isEmpty()) showInfo(result.message);
        return;
    }
    if (!result.text.isEmpty()) r.value->setText(result.text);
}
} // namespace

void outputSelectedRows(MainWindow &w, ops::GroupMode mode) {
    if (!w.device) return;
    const AllRows all(*w.channelPanel);
    const ops::OpResult result = ops::outputSelected(*w.device, all.rows, mode, pulseDialog(&w));
    if (!result.ok()) {
        if (!result.message.isEmpty()) showInfo(result.message);
        return;
    }
    // A switch-output row shows the pattern it sent in its value edit.
    for (const ops::RowInput &row : all.rows)
        if (row.output && row.ticked && row.range &&
            w.device->channels[row.channel].moduleType == qm::ModuleSwitchOut)
            w.row(row.channel).value->setText(row.pattern);
}

void MainWindow::outputChannel(int n) {
    if (!device) return;
    RangeItem item;
    const ops::RowInput in = readRowInput(*channelPanel, n, &item);
    showOutcome(row(n), ops::outputChannel(*device, in, pulseDialog(this)));
}

void MainWindow::switchRange(int n) {
    if (!device) return;
    RangeItem item;
    showOutcome(row(n), ops::switchRange(*device, readRowInput(*channelPanel, n, &item)));
}

void MainWindow::setSamplingRate(int n) {
    if (!device) return;
    RangeItem item;
    const ops::RowInput in = readRowInput(*channelPanel, n, &item);
    showOutcome(row(n), ops::setSamplingRate(*device, in, row(n).rate->currentText()));
}

void MainWindow::readCompensation(int n) {
    if (!device) return;
    const ops::OpResult result = ops::readCompensation(*device, n);
    if (result.ok()) row(n).recordNo->setText(result.text);
}

void MainWindow::chooseLogFolder(int n) {
    if (!device || n < 1 || n > 16) return;
    ChannelRecord &c = device->channels[n];
    const QString chosen = chooseFolder(this, c.logFolder);
    if (!chosen.isEmpty()) c.logFolder = QDir::toNativeSeparators(chosen);
    // Confirmed or not, the button names the channel's folder.
    row(n).folderButton->setToolTip(c.logFolder);
}

void MainWindow::openLogFolder(int n) {
    if (!device || n < 1 || n > 16) return;
    ChannelRecord &c = device->channels[n];
    if (isBlank(c.logFolder)) c.logFolder = programFolder();
    openFolder(c.logFolder);
}

void MainWindow::outputTickedRows() {
    outputSelectedRows(*this, ops::GroupMode::ByHand);
}

void MainWindow::switchTickedRanges() {
    if (!device) return;
    const AllRows all(*channelPanel);
    const ops::OpResult result = ops::switchSelected(*device, all.rows);
    if (!result.ok() && !result.message.isEmpty()) showInfo(result.message);
}

namespace {
// Ticks or unticks the rows of one kind that carry a module (their own row panel enabled).
void tickRows(MainWindow &w, bool outputRows, bool ticked) {
    for (int n = 1; n <= 16; ++n) {
        ChannelRow &r = w.row(n);
        if (r.panel->isEnabledTo(w.channelPanel) && (outputRows ? r.isOutputRow() : r.isMeasureRow()))
            r.select->setChecked(ticked);
    }
}
} // namespace

void MainWindow::selectAllOutputs() {
    tickRows(*this, true, selectAllOutputsBox->isChecked());
}

void MainWindow::selectAllMeasuring() {
    tickRows(*this, false, selectAllMeasuringBox->isChecked());
}
