#pragma once
// What went wrong in a run of continuous reading, as plain facts with kinds and numbers. The
// stop (ContinuousReading) gathers them; the window and qm724ctl each put them into words of
// their own (recording/RunProblemTexts.h, cli/StreamProblems.h).

#include <QList>
#include <QString>
#include <QtGlobal>

struct RunProblem {
    enum class Kind {
        // The log's last lines could not be written when it was closed at the stop: `reason`.
        LogNotClosed,
        // The open file vanished from its path during the run (its folder was removed): the
        // folder was made again and the log went on in `newFile` instead of `lostFile`.
        LogFileVanished,
        // The log stopped during the run: `reason` (the system's), and `count` readings that
        // were not written.
        LogWriteFailed,
        // The decoder fell behind past the backlog bound: `count` readings of `channel` were
        // dropped undecoded (channel 0: replies other than readings). Counted since the device
        // was made.
        ReadingsDropped,
        // `count` received bytes could not be placed as any reply and were never decoded.
        // Counted since the device was made.
        BytesDiscarded,
    };
    Kind kind = Kind::LogWriteFailed;
    int channel = 0;
    quint64 count = 0;
    QString reason;
    QString lostFile;
    QString newFile;
};

// In the order they are told: the logs not closed, then per channel its vanished files and its
// failure, then the dropped readings and the discarded bytes.
using RunProblems = QList<RunProblem>;
