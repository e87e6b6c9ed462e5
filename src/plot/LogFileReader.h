#pragma once
// Reads the per-channel log files of continuous reading back: files named
// chN_yyyymmddhhmmss.txt (channel N, created at that local time), one line per reading:
// record number, three spaces and a tab, the time hh:mm:ss:zzz, three spaces and a tab, the
// value. A channel's split series (several files) is put together in the order of the times
// in their names; a time of day smaller than the one before means the next day.
// QtCore only.

#include "plot/TrendHistory.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

struct LogChannelData {
    int channel = 0;
    std::vector<TrendPoint> points; // in time order
    QStringList files;              // the files it came from, in order
};

struct LogReadResult {
    std::vector<LogChannelData> channels; // ascending channel number
    qint64 lines = 0;                     // reading lines taken
    qint64 damagedLines = 0;              // lines skipped because they are not reading lines
    QString firstDamaged;                 // "file:line" of the first one skipped
    qint64 switchLines = 0;               // switch-input lines (16 switch states): not plotted
    QStringList errors;                   // one message per file that could not be read at all
    int filesRead = 0;
};

// The channel and the creation time in a log file's name; false when the name is not one.
bool parseLogFileName(const QString &fileName, int *channel, QDateTime *created);

// Reads the files. A line that is not a reading line is skipped and counted; a file that cannot
// be opened, is not named like a log file, or holds no reading line at all gets a message in
// `errors` and adds nothing.
LogReadResult readLogFiles(const QStringList &paths);
