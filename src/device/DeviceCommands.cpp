// The device's command queue: one command in flight, the others waiting in order. A command
// in flight either waits for its answer (until its timeout) or, when nothing answers it, gives
// the instrument its settle time; then the next goes out. One timer serves both.
#include "device/Device.h"

namespace {
// Maps a command's awaited kind to the question table it is tracked in: anything other than
// Compensation or NetSettings gives Reading, so this is only meaningful where asksQuestions holds.
Device::Question questionOf(Command::Awaits awaits) {
    return awaits == Command::Awaits::Compensation ? Device::Question::Compensation
                                                   : awaits == Command::Awaits::NetSettings ? Device::Question::NetSettings
                                                                                            : Device::Question::Reading;
}

// True for the three kinds answered per channel through the question counters; the other kinds are
// judged by reply counters instead.
bool asksQuestions(Command::Awaits awaits) {
    return awaits == Command::Awaits::Readings || awaits == Command::Awaits::Compensation ||
           awaits == Command::Awaits::NetSettings;
}
} // namespace

// The returned reply may already be finished when this returns, for example when the queue was
// idle and the send failed.
std::shared_ptr<CommandReply> Device::submit(Command command) {
    auto reply = std::make_shared<CommandReply>();
    // Network settings are always tracked on channel 0 alone, whatever channels the caller gave.
    if (command.awaits == Command::Awaits::NetSettings) command.channels = {0};
    m_commands.emplace_back(std::move(command), reply);
    runCommands();
    return reply;
}

void Device::runCommands() {
    // A command's own bookkeeping (onSent) may queue another: the loop below takes it.
    if (m_runningCommands) return;
    // Guards against re-entry: a submit made inside onSent or a finish handler returns at once,
    // and this loop sends the queued command.
    m_runningCommands = true;
    while (!m_inFlight && !m_commands.empty()) {
        auto [command, reply] = std::move(m_commands.front());
        m_commands.pop_front();
        InFlight f;
        // Reply counters are taken before the send, so only replies decoded after it count as
        // answers.
        f.numbersBefore = m_numberReplies;
        f.typesBefore = m_moduleTypeReplies;
        f.namesBefore = m_channelNameReplies;
        QString why;
        // A command with sendsNothing counts as sent without touching the link.
        const bool sent = command.sendsNothing || send(command.frame, &why);
        if (!sent) {
            reply->finish(CommandReply::End::NotSent, why);
            // A failed send finishes that reply as NotSent, and the loop moves on to the next
            // command.
            continue;
        }
        if (asksQuestions(command.awaits))
            for (const int c : command.channels)
                if (c >= 0 && c <= qm::ChannelCount) f.questions[c] = m_questions[int(questionOf(command.awaits))][c].asked;
        f.command = std::move(command);
        f.reply = std::move(reply);
        f.settling = f.command.awaits == Command::Awaits::Nothing;
        m_inFlight = std::move(f);
        if (m_inFlight->command.onSent) m_inFlight->command.onSent();
        if (!m_inFlight) continue; // the bookkeeping ended it (a link that went)
        if (m_inFlight->settling) {
            const bool wentOut = !m_inFlight->command.sendsNothing;
            // Settle time is settleMs, plus the frame pause only when a frame went out: with
            // settleMs 200 and a frame sent, the wait is 200 + framePauseMs().
            m_commandTimer.start(m_inFlight->command.settleMs + (wentOut ? framePauseMs() : 0));
        } else if (inFlightAnswered()) {
            endInFlight(CommandReply::End::Answered);
        } else {
            m_commandTimer.start(m_inFlight->command.timeoutMs + framePauseMs());
        }
    }
    m_runningCommands = false;
}

bool Device::inFlightAnswered() const {
    if (!m_inFlight || m_inFlight->settling) return false;
    const InFlight &f = *m_inFlight;
    switch (f.command.awaits) {
    case Command::Awaits::Nothing:
        return false;
    case Command::Awaits::MachineNumber:
        return m_numberReplies != f.numbersBefore;
    case Command::Awaits::ModuleTypes:
        return m_moduleTypeReplies != f.typesBefore;
    case Command::Awaits::ModuleNames:
        for (const int c : f.command.channels)
            if (c >= 1 && c <= qm::ChannelCount && m_channelNameReplies[c] == f.namesBefore[c]) return false;
        return true;
    case Command::Awaits::Readings:
    case Command::Awaits::Compensation:
    case Command::Awaits::NetSettings:
        for (const int c : f.command.channels)
            if (c >= 0 && c <= qm::ChannelCount && !isAnswered(questionOf(f.command.awaits), c, f.questions[c]))
                return false;
        return true;
    }
    return false;
}

void Device::afterReplyDecoded() {
    if (inFlightAnswered()) endInFlight(CommandReply::End::Answered);
}

void Device::commandTimerFired() {
    // Nothing is in flight after the zero-length start made in endInFlight, so the next queued
    // command is sent.
    if (!m_inFlight) {
        runCommands();
        return;
    }
    if (m_inFlight->settling) {
        endInFlight(CommandReply::End::Settled);
        return;
    }
    const InFlight &f = *m_inFlight;
    // Questions are given up only when the command asks for it; otherwise they stay open past the
    // timeout.
    if (f.command.giveUpOnTimeout && asksQuestions(f.command.awaits))
        for (const int c : f.command.channels)
            if (c >= 0 && c <= qm::ChannelCount) giveUp(questionOf(f.command.awaits), c, f.questions[c]);
    endInFlight(CommandReply::End::TimedOut);
}

void Device::endInFlight(CommandReply::End end, const QString &reason) {
    if (!m_inFlight) return;
    // The reply is taken out before the reset, so finish runs with nothing in flight and its
    // handlers can submit right away.
    const std::shared_ptr<CommandReply> reply = std::move(m_inFlight->reply);
    const InFlight &f = *m_inFlight;
    if (asksQuestions(f.command.awaits)) {
        QList<int> answered;
        for (const int c : f.command.channels)
            if (c >= 0 && c <= qm::ChannelCount && f.questions[c] != 0 &&
                isAnswered(questionOf(f.command.awaits), c, f.questions[c]))
                answered << c;
        reply->setAnsweredChannels(answered);
    }
    m_inFlight.reset();
    m_commandTimer.stop();
    reply->finish(end, reason);
    // The next frame goes out from the event loop, not from inside the decoder that ended this one.
    if (!m_commands.empty()) m_commandTimer.start(0);
}

void Device::endAllCommands(CommandReply::End end) {
    std::deque<std::pair<Command, std::shared_ptr<CommandReply>>> waiting;
    // Swapping first leaves the queue empty while endInFlight runs, so it restarts no timer; the
    // waiting replies then finish with the same end, in queue order.
    waiting.swap(m_commands);
    endInFlight(end);
    for (auto &[command, reply] : waiting)
        reply->finish(end);
    m_commandTimer.stop();
}

void Device::cancelCommands() {
    endAllCommands(CommandReply::End::Cancelled);
}
