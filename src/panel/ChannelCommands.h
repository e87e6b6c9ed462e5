#pragma once
// What the channel commands of the main window read from the rows, and the group output with
// its mode, which the step run uses as well as "选中输出".

#include "device/ChannelOps.h"

class ChannelPanel;
class MainWindow;
struct RangeItem;

// Row n as the commands see it: kind, selection, chosen range (copied into `item`, which the
// result points at), range text, value text and switch pattern.
ops::RowInput readRowInput(const ChannelPanel &panel, int n, RangeItem *item);

// "选中输出" in the given mode: ByHand stops at a ticked row whose value is not a number,
// StepRun (a step being applied) sends such a row as 0.
void outputSelectedRows(MainWindow &w, ops::GroupMode mode);
