// The commands behind the channel rows and the group buttons. Each family is one operation
// taking the channel number; the rules live in the channel operations (ops), these handlers
// only read the rows, call them, and show what comes back.

#include "panel/ChannelCommands.h"

#include "device/TQM720.h"
#include "panel/ChannelPanel.h"
#include "panel/formsz.h"
#include "recording/LogFolders.h"
#include "shell/mainform.h"
#include "shell/publicfun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

ops::RowInput ReadRowInput(const ChannelPanel &panel, int n, TQm720dw *item) {
    const ChannelRow &r = panel.Row(n);
    ops::RowInput in;
    in.channel = n;
    in.range = panel.ChosenRange(n, item);
    in.rangeText = r.range->currentText();
    in.valueText = r.value->text();
    std::array<bool, 16> on{};
    for (int k = 1; k <= 16; ++k)
        on[k - 1] = r.switches[k]->isChecked();
    in.pattern = ops::SwitchPattern(on);
    in.output = r.isOutputRow();
    in.ticked = r.select->isChecked();
    return in;
}

namespace {
// The inputs of all 16 rows, with the range items they point at.
struct AllRows {
    std::array<TQm720dw, 17> items;
    QList<ops::RowInput> rows;
    explicit AllRows(const ChannelPanel &panel) {
        for (int n = 1; n <= 16; ++n)
            rows << ReadRowInput(panel, n, &items[n]);
    }
    AllRows(const AllRows &) = delete; // the rows point into items
    AllRows &operator=(const AllRows &) = delete;
};

ops::PulseAsk PulseDialog(QWidget *parent) {
    return [parent](int n, bool fromGroup) { return AskPulseParams(parent, n, fromGroup); };
}

// A refusal is shown; otherwise the text the row shows afterwards (a reading, a switch text, a
// pattern) goes into its value edit. Plain outputs come back without a text and keep the value
// typed.
void Show(ChannelRow &r, const ops::OpResult &result) {
    if (!result.ok()) {
        if (!result.message.isEmpty()) ShowInfo(result.message);
        return;
    }
    if (!result.text.isEmpty()) r.value->setText(result.text);
}
} // namespace

void OutputSelectedRows(Tfmmain &w, ops::GroupMode mode) {
    if (!w.Device) return;
    const AllRows all(*w.GroupBox1);
    const ops::OpResult result = ops::OutputSelected(*w.Device, all.rows, mode, PulseDialog(&w));
    if (!result.ok()) {
        if (!result.message.isEmpty()) ShowInfo(result.message);
        return;
    }
    // A switch-output row shows the pattern it sent in its value edit.
    for (const ops::RowInput &row : all.rows)
        if (row.output && row.ticked && row.range &&
            w.Device->Channels[row.channel].ModuleType == qm::ModuleSwitchOut)
            w.Row(row.channel).value->setText(row.pattern);
}

void Tfmmain::OutputChannel(int n) {
    if (!Device) return;
    TQm720dw item;
    const ops::RowInput in = ReadRowInput(*GroupBox1, n, &item);
    Show(Row(n), ops::OutputChannel(*Device, in, PulseDialog(this)));
}

void Tfmmain::SwitchRange(int n) {
    if (!Device) return;
    TQm720dw item;
    Show(Row(n), ops::SwitchRange(*Device, ReadRowInput(*GroupBox1, n, &item)));
}

void Tfmmain::SetSamplingRate(int n) {
    if (!Device) return;
    TQm720dw item;
    const ops::RowInput in = ReadRowInput(*GroupBox1, n, &item);
    Show(Row(n), ops::SetSamplingRate(*Device, in, Row(n).rate->currentText()));
}

void Tfmmain::ReadCompensation(int n) {
    if (!Device) return;
    const ops::OpResult result = ops::ReadCompensation(*Device, n);
    if (result.ok()) Row(n).recordNo->setText(result.text);
}

void Tfmmain::ChooseLogFolder(int n) {
    if (!Device || n < 1 || n > 16) return;
    TQM720sub &c = Device->Channels[n];
    const QString chosen = ChooseFolder(this, c.LogFolder);
    if (!chosen.isEmpty()) c.LogFolder = QDir::toNativeSeparators(chosen);
    // Confirmed or not, the button names the channel's folder.
    Row(n).folderButton->setToolTip(c.LogFolder);
}

void Tfmmain::OpenLogFolder(int n) {
    if (!Device || n < 1 || n > 16) return;
    TQM720sub &c = Device->Channels[n];
    if (IsBlank(c.LogFolder)) c.LogFolder = ExeDir();
    OpenFolder(c.LogFolder);
}

void Tfmmain::RzBitBtn17Click() {
    OutputSelectedRows(*this, ops::GroupMode::ByHand);
}

void Tfmmain::RzBitBtn20Click() {
    if (!Device) return;
    const AllRows all(*GroupBox1);
    const ops::OpResult result = ops::SwitchSelected(*Device, all.rows);
    if (!result.ok() && !result.message.isEmpty()) ShowInfo(result.message);
}

namespace {
// Ticks or unticks the rows of one kind that carry a module (their own row panel enabled).
void TickRows(Tfmmain &w, const QString &kind, bool ticked) {
    for (int n = 1; n <= 16; ++n) {
        ChannelRow &r = w.Row(n);
        if (r.panel->isEnabledTo(w.GroupBox1) && r.kind->text() == kind) r.select->setChecked(ticked);
    }
}
} // namespace

void Tfmmain::RzCheckBox2Click() {
    TickRows(*this, KindOutput, RzCheckBox2->isChecked());
}

void Tfmmain::RzCheckBox3Click() {
    TickRows(*this, KindMeasure, RzCheckBox3->isChecked());
}
