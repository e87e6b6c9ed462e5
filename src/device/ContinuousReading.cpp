/*
 * Runs a continuous-reading start and stop over the device. The start opens each channel's log
 * from inside ops::startContinuous's per-channel callback, and the stop sends ops::stopContinuous
 * for the rows ticked now and the channels kept in m_started. Each start, stop or lost link raises
 * m_generation, and a completion handler changes the state only while its generation is still
 * current, so a late outcome of an earlier frame cannot overturn a newer start, stop or lost link.
 * After the stop frame or a lost link, closeLogs and addLosses gather log troubles, dropped
 * readings and discarded bytes into the outcome.
 */
#include "device/ContinuousReading.h"

#include "device/Device.h"
#include "base/Helpers.h"
#include "base/UserPlaces.h"

#include <algorithm>
#include <utility>

ContinuousReading::~ContinuousReading() = default;

// The early return keeps stateChanged from firing twice for the same state; the device's run mark
// is on in every state except Idle.
void ContinuousReading::setState(State state) {
    if (state == m_state) return;
    m_state = state;
    m_device.setContinuousRun(state != State::Idle);
    emit stateChanged(state);
}

ops::Pending ContinuousReading::start(const QList<ops::RowInput> &rows, bool logging, const PrepareChannel &prepare,
                                      QString *logError) {
    // Cleared first so a refused start leaves no channels of an earlier run for the next stop.
    m_started.clear();
    QList<int> opened;
    QString error;
    // Runs once per included channel while startContinuous builds the frame; returning false makes
    // it send nothing and finish Aborted. Only logs opened here go into `opened`, so a failure
    // closes just those.
    const auto openLog = [&](int n) {
        if (prepare) prepare(n);
        m_device.clearLogTrouble(n);
        if (!logging) return true;
        ChannelRecord &c = m_device.channel(n);
        // The default folder is stored in the record, so the channel keeps it for later runs.
        if (isBlank(c.logFolder)) c.logFolder = defaultLogFolder();
        if (!m_device.openChannelLog(n, &error)) return false;
        opened << n;
        return true;
    };
    // Readings are logged from the first: the mark is set before the frame is queued.
    setState(State::Starting);
    const quint64 generation = ++m_generation;
    const ops::Pending frame = ops::startContinuous(m_device, rows, openLog, &m_started);
    // The callbacks have all run by now, since startContinuous builds its frame at once, so
    // `error` already holds the reason of a failed log.
    if (logError) *logError = error;
    auto result = std::make_shared<ops::OpReply>();
    // The outcome is always passed on to `result`, even when stale; only the state and the log
    // closing depend on the generation.
    connect(frame.get(), &PendingResult::finished, this, [this, result, generation, opened, r = frame.get()] {
        const ops::OpResult outcome = r->result();
        if (generation == m_generation) {
            if (outcome.ok()) {
                setState(State::Running);
            } else {
                // Nothing was sent: the logs this start opened are closed again.
                m_started.clear();
                for (const int n : opened)
                    m_device.closeChannelLog(n);
                setState(State::Idle);
            }
        }
        result->finish(outcome);
    });
    return result;
}

std::shared_ptr<ContinuousReading::StopReply> ContinuousReading::stop(
    const QList<ops::RowInput> &rows, bool closeLogs, const std::function<void(const ops::OpResult &)> &afterFrame) {
    // Emptied at once, so a second stop or linkLost does not end the same channels again.
    const QList<ops::StartedChannel> started = std::exchange(m_started, {});
    setState(State::Stopping);
    const quint64 generation = ++m_generation;
    // The range-select frame ends continuous measurement on the instrument: for the rows
    // included now and for every channel the start put into it, whatever became of its row.
    const ops::Pending frame = ops::stopContinuous(m_device, rows, started);
    auto reply = std::make_shared<StopReply>();
    connect(frame.get(), &PendingResult::finished, this,
            [this, reply, generation, rows, started, closeLogs, afterFrame, r = frame.get()] {
                StopOutcome outcome;
                outcome.sent = r->result();
                // Everything received up to the stop was read: decoded and logged before the logs
                // close (or, past the backlog bound, counted as dropped), never left behind
                // uncounted.
                m_device.decodeReceived();
                if (afterFrame) afterFrame(outcome.sent);
                // A stop overtaken by a newer start leaves that start's state alone, but still
                // closes its own logs.
                if (generation == m_generation) setState(State::Idle);
                if (closeLogs) this->closeLogs(rows, started, outcome);
                addLosses(outcome);
                reply->finish(outcome);
            });
    return reply;
}

ContinuousReading::StopOutcome ContinuousReading::linkLost(const QList<ops::RowInput> &rows, bool closeLogs) {
    const QList<ops::StartedChannel> started = std::exchange(m_started, {});
    ++m_generation; // a start or stop still on its way ends nothing any more
    setState(State::Idle);
    StopOutcome outcome;
    if (closeLogs) this->closeLogs(rows, started, outcome);
    addLosses(outcome);
    return outcome;
}

void ContinuousReading::closeLogs(const QList<ops::RowInput> &rows, const QList<ops::StartedChannel> &started,
                                  StopOutcome &outcome) {
    // The union of the rows ticked now and the started channels, ascending: ticked {3,5} and
    // started {5,7} give {3,5,7}.
    QList<int> channels = ops::includedChannels(rows);
    for (const ops::StartedChannel &s : started)
        if (!channels.contains(s.channel)) channels << s.channel;
    std::sort(channels.begin(), channels.end());
    for (const int n : channels) {
        ChannelRecord &c = m_device.channel(n);
        // The count restarts at 1 even for a channel whose log was not open.
        c.recordNo = 1;
        QString error;
        if (c.logOpen && !m_device.closeChannelLog(n, &error))
            outcome.problems << RunProblem{RunProblem::Kind::LogNotClosed, n, 0, error, {}, {}};
    }
    // A separate pass, so each channel's troubles are read only after every log was closed.
    for (const int n : channels) {
        const LogTrouble &t = m_device.logTrouble(n);
        for (int i = 0; i < t.lostFiles.size(); ++i)
            outcome.problems << RunProblem{
                RunProblem::Kind::LogFileVanished, n, 0, {}, t.lostFiles[i], t.newFiles.value(i)};
        if (!t.failure.isEmpty() || t.unlogged > 0)
            outcome.problems << RunProblem{
                RunProblem::Kind::LogWriteFailed, n, t.unlogged, t.failure, {}, {}};
    }
}

void ContinuousReading::addLosses(StopOutcome &outcome) const {
    // Indexes 0 through ChannelCount are all asked; only nonzero counts become problems.
    for (int n = 0; n <= qm::ChannelCount; ++n)
        if (const quint64 k = m_device.droppedBlocks(n))
            outcome.problems << RunProblem{RunProblem::Kind::ReadingsDropped, n, k, {}, {}, {}};
    if (const quint64 k = m_device.discardedBytes())
        outcome.problems << RunProblem{RunProblem::Kind::BytesDiscarded, 0, k, {}, {}, {}};
}
