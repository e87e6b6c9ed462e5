#pragma once
// "batch": one connection and one handshake, then many commands, one per line of a file or of
// standard input, each result reported as soon as its command is done.

#include <QString>

namespace ctl {

struct Context;

QString batchHelp();
// The batch's own arguments (the file must be readable); the lines are checked by runBatch.
int checkBatch(Context &c);
// Connects, then runs the lines; a file's lines are all checked before the connection opens.
// Exit code: 0 when every line succeeded, 2 when a line was a usage error, otherwise 1 when a
// command failed on the link or the instrument.
int runBatch(Context &c);

} // namespace ctl
