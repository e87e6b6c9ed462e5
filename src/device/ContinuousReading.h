#pragma once
// Continuous reading of measurement channels, with their log files: the one start and stop that
// both the window's "选中连续读取" / "终止" and the command-line tool's stream run. It keeps which
// channels a start put into continuous measurement and in which range, so the stop frame ends
// every one of them, and it opens the logs before the start frame and closes them after the stop.
// It owns the run's state and the device's run mark; whoever uses it shows the outcome.

#include "device/ChannelOps.h"
#include "device/ChannelRecord.h"
#include "device/RunProblem.h"

#include "device/PendingResult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class Device;

class ContinuousReading : public QObject {
    Q_OBJECT
public:
    explicit ContinuousReading(Device &device, QObject *parent = nullptr) : QObject(parent), m_device(device) {}
    ~ContinuousReading() override;

    // Idle: nothing runs. Starting: the start frame is queued. Running: it went out; readings
    // come and are logged. Stopping: the stop frame is queued; readings still come.
    enum class State { Idle, Starting, Running, Stopping };
    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Idle; }

    // Called for each included channel before its log is opened and its block appended.
    using PrepareChannel = std::function<void(int channel)>;

    // Starts the included rows (ops::startContinuous). With `logging`, each channel's log is
    // opened first (in defaultLogFolder() when the channel has none); a log that cannot be
    // created ends the start with Aborted, its reason in `logError`, and nothing is sent. The
    // device's run mark is set before the frame is queued, so that readings are logged from the
    // first. When the frame did not go out (or the start was refused) the logs this start
    // opened are closed again, the mark is cleared and the state is Idle again.
    ops::Pending start(const QList<ops::RowInput> &rows, bool logging, const PrepareChannel &prepare = {},
                       QString *logError = nullptr);

    struct StopOutcome {
        ops::OpResult sent; // the stop frame (a row without a range is refused, the rest go)
        // The logs that failed to close, what went wrong with the logs during the run (a failed
        // write, readings not written, a file that vanished with its folder), the readings
        // dropped and the bytes discarded.
        RunProblems problems;
    };
    class StopReply : public PendingResult {
    public:
        using PendingResult::PendingResult;
        const StopOutcome &outcome() const { return m_outcome; }
        void finish(const StopOutcome &outcome) {
            m_outcome = outcome;
            markFinished();
        }

    private:
        StopOutcome m_outcome;
    };
    // Ends continuous measurement of the rows included now and of every channel the last start
    // put into it. Once the stop frame's command ended, everything received is decoded (logged,
    // or counted as dropped past the backlog bound), `afterFrame` is called with the frame's
    // outcome, and with `closeLogs` each of those channels starts its record count at 1 again
    // and its log is closed (every log, even when one fails). What went wrong with the logs of
    // the run is in `problems` (with `closeLogs`), and so are the readings dropped and the
    // bytes discarded.
    std::shared_ptr<StopReply> stop(const QList<ops::RowInput> &rows, bool closeLogs,
                                    const std::function<void(const ops::OpResult &sent)> &afterFrame = {});

    // The link went while continuous measurement ran: no frame can go out to end it, so this
    // does only what stop does after its frame, at once: with `closeLogs` the record counts of
    // the same channels start at 1 again and their logs are closed, every line taken on disk.
    // Nothing is sent (`sent` is left as a result without an error).
    StopOutcome linkLost(const QList<ops::RowInput> &rows, bool closeLogs);

    const QList<ops::StartedChannel> &started() const { return m_started; }

signals:
    void stateChanged(ContinuousReading::State state);

private:
    void setState(State state);
    void closeLogs(const QList<ops::RowInput> &rows, const QList<ops::StartedChannel> &started,
                   StopOutcome &outcome);
    void addLosses(StopOutcome &outcome) const;

    Device &m_device;
    State m_state = State::Idle;
    QList<ops::StartedChannel> m_started;
    quint64 m_generation = 0; // tells the outcome of an earlier start or stop from the current one
};
