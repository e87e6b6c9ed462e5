#pragma once
// A command on the device's queue: one frame, what answers it, how long the answer may take and
// how long the instrument is given before the next frame. The device sends one command at a
// time, in the order they were queued, and ends each exactly once (CommandReply).

#include "device/Frame.h"
#include "device/PendingResult.h"

#include <QList>
#include <QString>

#include <functional>

struct Command {
    // What ends the command before its time is up.
    enum class Awaits {
        Nothing,       // no answer: it ends once its frame went out and settleMs passed
        Readings,      // the answers to the single reads of `channels`
        Compensation,  // the compensation temperatures of `channels`
        NetSettings,   // the network read-back
        MachineNumber, // the machine number (the handshake)
        ModuleTypes,   // the module types (asked, or over TCP sent unasked after the number)
        ModuleNames,   // the names of the modules of `channels`
    };
    Frame frame;
    // Nothing goes out: the command only waits for what it awaits (the module types that follow
    // the machine number over TCP).
    bool sendsNothing = false;
    Awaits awaits = Awaits::Nothing;
    QList<int> channels;
    int timeoutMs = 0; // the longest wait for the answer, from the moment the frame went out
    int settleMs = 0;  // Awaits::Nothing: the instrument's time before the next frame
    // A question that timed out closes: a reply that comes after is set aside, not taken as the
    // answer to a later question.
    bool giveUpOnTimeout = false;
    // Called once the frame went out, before anything else is sent (what was told to the channel).
    std::function<void()> onSent;
};

class CommandReply : public PendingResult {
    Q_OBJECT
public:
    enum class End {
        Pending,   // not ended yet
        Answered,  // its answer came
        Settled,   // no answer awaited: its frame went out and its settle time passed
        TimedOut,  // the answer did not come in its time
        LinkLost,  // the link went before it ended
        NotSent,   // its frame did not go out (reason())
        Cancelled, // taken off the queue (a new handshake, the device going away)
    };
    using PendingResult::PendingResult;
    End end() const { return m_end; }
    QString reason() const { return m_reason; }
    bool succeeded() const { return m_end == End::Answered || m_end == End::Settled; }
    // A command that asked questions: the channels whose answer came (all of them when it ended
    // Answered; some when it timed out).
    const QList<int> &answeredChannels() const { return m_answered; }
    void setAnsweredChannels(const QList<int> &channels) { m_answered = channels; }

    // The device ends it; once only.
    void finish(End end, const QString &reason = QString()) {
        if (m_end != End::Pending) return;
        m_end = end;
        m_reason = reason;
        markFinished();
    }

private:
    End m_end = End::Pending;
    QString m_reason;
    QList<int> m_answered;
};
