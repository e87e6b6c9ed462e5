#pragma once
// The help of qm724ctl: the tool's own and each command's, from the command table.

#include "CtlCommands.h"

namespace ctl {

// The tool's help with the list of commands, on standard output.
void printToolHelp();
// The usage line, the help and the example of one command, on standard output.
void printCommandHelp(const CommandSpec &s);

} // namespace ctl
