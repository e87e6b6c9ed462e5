#pragma once
// Reads the per-channel log files of continuous reading back, in the format of
// device/LogFormat.h: files named chN_yyyymmddhhmmss.txt (channel N, created at that local
// time) or chN_yyyymmddhhmmss_K.txt (K = 2, 3, ...: a file whose plain name was already taken
// when it was created, by another writer or by the same one within that second), one line per
// reading: record number, three spaces and a tab, the time hh:mm:ss:zzz, three spaces and a
// tab, the value. A channel's split series (several files) is put together in the order of the
// times in their names, then of K.
//
// Times of day are placed by the calendar of the local time zone: on a daylight-saving day a
// time keeps its wall-clock meaning, and in the hour that comes twice a time going back within
// the day is read as the second pass. A step back by more than half a day is the next day; a
// file that claims more days than its readings can have lived through (more than one such step
// per hour of readings) is refused.
//
// Only regular files are read (a FIFO or a device under a log's name is refused without
// blocking), a slice at a time: memory does not grow with the size of a file. QtCore only.

#include "plot/TrendHistory.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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

// The channel, the creation time and the clash number K (1 for a plain name) in a log file's
// name; false when the name is not one.
bool parseLogFileName(const QString &fileName, int *channel, QDateTime *created, int *sequence = nullptr);

// Reads log files in slices, for a caller that must stay responsive (the trend panel) or
// wants the readings without holding them all.
class LogFileReader {
public:
    // A line longer than this is damaged; the rest of it is skipped without being held.
    static constexpr int LongestLine = 4096;
    // The readings of a file are held back until the file is read through (a file found
    // implausible adds nothing), up to this many; past it they are handed on as they come.
    static constexpr std::size_t HeldReadings = std::size_t(1) << 20;

    // The names are checked and put in order here; nothing is opened yet.
    explicit LogFileReader(const QStringList &paths);
    ~LogFileReader();
    LogFileReader(const LogFileReader &) = delete;
    LogFileReader &operator=(const LogFileReader &) = delete;

    // Readings of one channel, in the order of its files.
    using Sink = std::function<void(int channel, const TrendPoint *points, std::size_t count)>;
    // Every file's readings held until it is read through, however many (for a caller that
    // keeps them all anyway: a refused file then never leaves readings behind).
    void holdWholeFiles() { m_holdWhole = true; }
    // Reads on for about `bytes` bytes (at least one slice); true while something is left.
    bool readSome(qint64 bytes, const Sink &sink);
    bool atEnd() const;

    // Files named like logs, and those done with (read or refused).
    int fileCount() const;
    int filesDone() const;

    // Counts, messages, and per channel the files read (points left empty).
    const LogReadResult &result() const;

private:
    struct State;
    std::unique_ptr<State> d;
    bool m_holdWhole = false;
};

// Reads the files whole. A line that is not a reading line is skipped and counted; a file that
// cannot be opened, is not a regular file, is not named like a log file, holds no reading line
// at all or implausible days gets a message in `errors` and adds nothing.
LogReadResult readLogFiles(const QStringList &paths);
