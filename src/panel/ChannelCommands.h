#pragma once
// What the channel commands read from the rows, how they show an outcome, and the group output
// with its mode, which the step run uses as well as "选中输出". The window's handlers (shell/)
// are built from these.

#include "device/ChannelOps.h"

#include <array>

class ChannelPanel;
class Device;
class QWidget;
struct ChannelRow;
struct RangeItem;

// Row n as the commands see it: kind, selection, chosen range (copied into `item`, which the
// result points at), range text, value text and switch pattern.
ops::RowInput readRowInput(const ChannelPanel &panel, int n, RangeItem *item);

// The inputs of all 16 rows, with the range items they point at.
struct AllRowInputs {
    std::array<RangeItem, 17> items;
    QList<ops::RowInput> rows;
    explicit AllRowInputs(const ChannelPanel &panel);
    AllRowInputs(const AllRowInputs &) = delete; // the rows point into items
    AllRowInputs &operator=(const AllRowInputs &) = delete;
};

// Asks for the pulse parameters with the pulse parameter dialog over `parent`.
ops::PulseAsk pulseDialog(QWidget *parent);

// What the window says about a refused operation, in the window's language (the "ChannelOps"
// texts of the translation): the kind of refusal, "CHn " in front for a command over the ticked
// rows, the system's reason where a frame did not go out. A group output that left rows out
// names each of them on a line of its own ("CHn " and the kind). Empty on a plain success and
// for the refusals the window shows no box for (a channel outside 1..16, a start stopped by its
// own log step, which says why itself).
QString refusalText(const ops::OpResult &result);

// A refusal is shown (refusalText, when it says something); otherwise the text the row shows afterwards (a
// reading, a switch text, a pattern) goes into its value edit. Plain outputs come back without a text and
// keep the value typed.
void showOutcome(ChannelRow &r, const ops::OpResult &result);
// showOutcome once the operation finished, if the row is still there.
void showOutcomeWhenFinished(ChannelPanel &panel, int n, const ops::Pending &pending);

// "选中输出" in the given mode: ByHand stops at a ticked row whose value is not a number,
// StepRun (a step being applied) sends such a row as 0. Nothing happens without a device. A row
// left out for its value is told, unless its channel is in `toldBefore` (a step run that said
// so before it started).
// The result finishes when the command ended (what it says was shown by then).
ops::Pending outputSelectedRows(Device *device, ChannelPanel &panel, QWidget *dialogParent, ops::GroupMode mode,
                                const QList<int> &toldBefore = {});

// Why a step would leave out ticked output row n if its value edit held `value`, with the range
// the row has now, in the window's words (the kind alone, as refusalText says it for one row);
// empty when the row would go out.
QString stepValueRefusal(const Device &device, const ChannelPanel &panel, int n, const QString &value);
