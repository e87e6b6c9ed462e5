#pragma once
// The check and run functions of each command family, which the command table names.

namespace ctl {

struct Context;

// CtlInfo.cpp
int runInfo(Context &c);

// CtlChannelCommands.cpp: output, read, range, rate, comp
int checkOutput(Context &c);
int checkRate(Context &c);
int runOutput(Context &c);
int runRead(Context &c);
int runRange(Context &c);
int runRate(Context &c);
int runComp(Context &c);

// CtlNet.cpp: net get, net set
int checkNet(Context &c);
int runNet(Context &c);

// CtlStream.cpp
int checkStream(Context &c);
int runStream(Context &c);

// CtlServe.cpp
int checkServe(Context &c);
int runServe(Context &c);

} // namespace ctl
