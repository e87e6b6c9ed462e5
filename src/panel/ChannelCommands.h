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

// A refusal is shown; otherwise the text the row shows afterwards (a reading, a switch text, a
// pattern) goes into its value edit. Plain outputs come back without a text and keep the value
// typed.
void showOutcome(ChannelRow &r, const ops::OpResult &result);

// "选中输出" in the given mode: ByHand stops at a ticked row whose value is not a number,
// StepRun (a step being applied) sends such a row as 0. Nothing happens without a device.
void outputSelectedRows(Device *device, ChannelPanel &panel, QWidget *dialogParent, ops::GroupMode mode);
