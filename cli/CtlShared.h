#pragma once
// What the command families share: answer waits, module kinds, channel and range checks.

#include "device/ChannelOps.h"

#include <QJsonObject>
#include <QString>

struct ChannelRecord;
struct RangeItem;

namespace ctl {

struct Context;

constexpr int ReadingWaitMs = 2000; // beyond the command's own wait, for a slow link
constexpr int AnswerWaitMs = 1500;

// "output", "measuring", "switch output", "switch input" or "unknown".
QString moduleKind(int type);
// Measuring and switch input modules: they are read, not driven.
bool isMeasuring(int type);

// The channel number in `text` (1 to 16) becomes c.channel; a usage error otherwise.
int checkChannel(Context &c, const QString &text);
// The same for the command's first argument.
int checkChannelArg(Context &c);
// The connected instrument's record of c.channel.
ChannelRecord &record(Context &c);
// The channel has a module of one of the accepted kinds; a usage error naming the channel's
// kind and `wrongKind` (what to do instead) otherwise.
int requireModule(Context &c, bool (*accept)(int), const QString &wrongKind);
// A range of the channel's module by its catalog name or code; also found when the name is
// typed in another case or without its spaces. nullptr, with the usage error reported and its
// exit code in `exit`, when the module has no such range.
const RangeItem *resolveRange(Context &c, const QString &text, int *exit);
// The range's name and code into a result object.
void describeRange(QJsonObject &o, const RangeItem &r);
// One channel as the operations layer sees a row: its range chosen by name, ticked.
ops::RowInput rowFor(int channel, const RangeItem *range, bool output);
// Why a channel operation refused, in the tool's words (the window has its own).
QString refusalText(ops::OpError error);
// The link is still up after something was sent; a link failure otherwise.
int linkCheck(Context &c);

} // namespace ctl
