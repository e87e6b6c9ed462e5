#pragma once
// The window's words for a run of continuous reading: what its start does with the readings,
// and what went wrong.

#include "device/RunProblem.h"

#include <QList>
#include <QString>
#include <QStringList>

// A channel a run reads, and the folder its log goes to.
struct RunChannel {
    int channel = 0;
    QString logFolder;
};
// What a run's start says, on one line: the channels read and whether their readings go to
// files; when they do, into which folder (the channels of each folder together) and how many
// rows a file takes; when they do not, that the logging box is not ticked. The one text for
// wherever the window says it.
QString runStartText(bool logging, const QList<RunChannel> &channels, qint64 rowsPerFile);

// One message per group, in this order: the logs that failed to close ("记录文件关闭失败："),
// then what happened to the logs while readings came ("连续读取的记录文件出现问题："), one line
// per vanished file and per failed log. Dropped readings and discarded bytes get no words here:
// the trace told them as they happened. Empty when there is nothing to say.
QStringList runProblemMessages(const RunProblems &problems);
