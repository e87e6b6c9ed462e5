// The row side of the channel commands. The rules live in the channel operations (ops); this
// reads the rows into their inputs and shows what comes back.

#include "panel/ChannelCommands.h"

#include "device/Device.h"
#include "panel/ChannelPanel.h"
#include "panel/PulseParameterDialog.h"
#include "base/Helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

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

AllRowInputs::AllRowInputs(const ChannelPanel &panel) {
    for (int n = 1; n <= 16; ++n)
        rows << readRowInput(panel, n, &items[n]);
}

ops::PulseAsk pulseDialog(QWidget *parent) {
    return [parent](int n, bool fromGroup) { return askPulseParams(parent, n, fromGroup); };
}

QString refusalText(const ops::OpResult &result) {
    if (result.ok() && !result.refusedRows.isEmpty()) {
        QStringList lines;
        for (const ops::RowRefusal &refused : result.refusedRows) {
            ops::OpResult row;
            row.error = refused.error;
            row.op = result.op;
            row.channel = refused.channel;
            lines << refusalText(row);
        }
        return lines.join(u'\n');
    }
    // The context stays "ChannelOps": the translation file knows these texts under that name.
    QString said;
    switch (result.error) {
    case ops::OpError::NoRange:
        said = result.op == ops::Op::SamplingRate
                   ? QCoreApplication::translate("ChannelOps", "请选择有效的档位！")
                   : QCoreApplication::translate("ChannelOps", "请选择正确的档位！");
        break;
    case ops::OpError::BadValue:
        said = result.op == ops::Op::SamplingRate
                   ? QCoreApplication::translate("ChannelOps", "请选择正确的采样次数！")
                   : QCoreApplication::translate("ChannelOps", "请输入有效的输出数字！");
        break;
    case ops::OpError::NegativeValue:
        said = QCoreApplication::translate("ChannelOps", "该档位不能输出负值！");
        break;
    case ops::OpError::ValueTooLarge:
        said = QCoreApplication::translate("ChannelOps", "输出数值超出范围！");
        break;
    case ops::OpError::NotSent:
        // Only the start of continuous reading refuses for an unsent frame; the other commands
        // leave an unsent frame to the link's own report.
        if (result.op != ops::Op::StartContinuous) return QString();
        return QCoreApplication::translate(
                   "ChannelOps", "连续读取未能开始：读取指令没有发出（%1），请检查连接并重新联机后再试！")
            .arg(result.reason);
    case ops::OpError::None:
    case ops::OpError::BadChannel:
    case ops::OpError::Aborted:
    // A read without an answer in its time keeps the row as it was (a late answer still shows
    // there); a lost link is shown by the window's link state; a cancelled command was replaced
    // by a new handshake.
    case ops::OpError::NoAnswer:
    case ops::OpError::LinkLost:
    case ops::OpError::Cancelled:
        return QString();
    }
    if (ops::isGroupOp(result.op))
        said.prepend(QStringLiteral("CH") + QString::number(result.channel) + u' ');
    return said;
}

void showOutcome(ChannelRow &r, const ops::OpResult &result) {
    if (!result.ok()) {
        const QString said = refusalText(result);
        if (!said.isEmpty()) showInfo(said);
        return;
    }
    if (!result.text.isEmpty()) r.value->setText(result.text);
}

void showOutcomeWhenFinished(ChannelPanel &panel, int n, const ops::Pending &pending) {
    QObject::connect(pending.get(), &PendingResult::finished, &panel,
                     [&panel, n, r = pending.get()] { showOutcome(panel.row(n), r->result()); });
}

ops::Pending outputSelectedRows(Device *device, ChannelPanel &panel, QWidget *dialogParent, ops::GroupMode mode,
                                const QList<int> &toldBefore) {
    if (!device) return ops::finishedWith({});
    const AllRowInputs all(panel);
    const ops::Pending pending = ops::outputSelected(*device, all.rows, mode, pulseDialog(dialogParent));
    // The patterns the switch-output rows send, shown once the command ended well.
    QList<QPair<int, QString>> patterns;
    for (const ops::RowInput &row : all.rows)
        if (row.output && row.ticked && row.range && device->channel(row.channel).moduleType == qm::ModuleSwitchOut)
            patterns << qMakePair(row.channel, row.pattern);
    QObject::connect(pending.get(), &PendingResult::finished, &panel, [&panel, patterns, toldBefore, r = pending.get()] {
        ops::OpResult result = r->result();
        result.refusedRows.removeIf([&](const ops::RowRefusal &row) { return toldBefore.contains(row.channel); });
        const QString said = refusalText(result);
        if (!said.isEmpty()) showInfo(said);
        if (!result.ok()) return;
        for (const auto &[n, pattern] : patterns)
            panel.row(n).value->setText(pattern);
    });
    return pending;
}

QString stepValueRefusal(const Device &device, const ChannelPanel &panel, int n, const QString &value) {
    RangeItem item;
    ops::RowInput row = readRowInput(panel, n, &item);
    row.valueText = value;
    ops::OpResult result;
    result.error = ops::checkGroupRow(device, row, ops::GroupMode::StepRun);
    if (!ops::refusesOnlyTheRow(result.error)) return QString();
    result.op = ops::Op::Output; // one row: no "CHn " in front
    result.channel = n;
    return refusalText(result);
}
