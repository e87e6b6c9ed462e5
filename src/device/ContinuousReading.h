#pragma once
// Continuous reading of measurement channels, with their log files: the one start and stop that
// both the window's "选中连续读取" / "终止" and the command-line tool's stream run. It keeps which
// channels a start put into continuous measurement and in which range, so the stop frame ends
// every one of them, and it opens the logs before the start frame and closes them after the stop.
// Whoever uses it sets the device's running mark (DeviceView) and shows the outcome.

#include "device/ChannelOps.h"
#include "device/ChannelRecord.h"
#include "device/RunProblem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class Device;

class ContinuousReading {
public:
    explicit ContinuousReading(Device &device) : m_device(device) {}

    // Called for each included channel before its log is opened and its block appended.
    using PrepareChannel = std::function<void(int channel)>;

    // Starts the included rows (ops::startContinuous). With `logging`, each channel's log is
    // opened first (in defaultLogFolder() when the channel has none); a log that cannot be
    // created ends the start with Aborted, its reason in `logError`, and nothing is sent. When
    // nothing was sent, the logs this start opened are closed again.
    ops::OpResult start(const QList<ops::RowInput> &rows, bool logging, const PrepareChannel &prepare = {},
                        QString *logError = nullptr);

    struct StopOutcome {
        ops::OpResult sent; // the stop frame (a row without a range is refused, the rest go)
        // The logs that failed to close, what went wrong with the logs during the run (a failed
        // write, readings not written, a file that vanished with its folder), the readings
        // dropped and the bytes discarded.
        RunProblems problems;
    };
    // Ends continuous measurement of the rows included now and of every channel the last start
    // put into it. With `closeLogs` each of those channels starts its record count at 1 again
    // and its log is closed; every log is closed even when one fails.
    // `afterFrame`, when given, is called with the frame's outcome before any log is closed.
    // What went wrong with the logs of the run is in `problems` (with `closeLogs`), and so are
    // the readings dropped and the bytes discarded.
    StopOutcome stop(const QList<ops::RowInput> &rows, bool closeLogs,
                     const std::function<void(const ops::OpResult &sent)> &afterFrame = {});

    // The link went while continuous measurement ran: no frame can go out to end it, so this
    // does only what stop does after its frame: with `closeLogs` the record counts of the same
    // channels start at 1 again and their logs are closed, every line taken on disk. Nothing is
    // sent (`sent` is left as a result without an error).
    StopOutcome linkLost(const QList<ops::RowInput> &rows, bool closeLogs);

    const QList<ops::StartedChannel> &started() const { return m_started; }

private:
    void closeLogs(const QList<ops::RowInput> &rows, const QList<ops::StartedChannel> &started,
                   StopOutcome &outcome);
    void addLosses(StopOutcome &outcome) const;

    Device &m_device;
    QList<ops::StartedChannel> m_started;
};
