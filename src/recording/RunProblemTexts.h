#pragma once
// The window's words for what went wrong in a run of continuous reading.

#include "device/RunProblem.h"

#include <QStringList>

// One message per group, in this order: the logs that failed to close ("记录文件关闭失败："),
// then what happened to the logs while readings came ("连续读取的记录文件出现问题："), one line
// per vanished file and per failed log. Dropped readings and discarded bytes get no words here:
// the trace told them as they happened. Empty when there is nothing to say.
QStringList runProblemMessages(const RunProblems &problems);
