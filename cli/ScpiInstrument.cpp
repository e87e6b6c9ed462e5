// The SCPI server's window on the instrument: device state, channel operations, continuous reading.
#include "ScpiInstrument.h"

#include "CtlSession.h"
#include "CtlShared.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"

#include <QTimer>

#include <algorithm>
#include <iterator>

namespace ctl {

namespace {
// How often the link is looked at while nothing is sent (a closed peer sets only a mark).
constexpr int LinkWatchMs = 200;

ops::RowInput rowOf(int channel, const RangeItem &range, bool output) {
    return rowFor(channel, &range, output);
}

QString ipText(const int *b) {
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}
} // namespace

// The reading callback sits in the session's view, so installing it here replaces whatever was
// there; the destructor clears it again.
ScpiInstrument::ScpiInstrument(Session &session, QObject *parent) : QObject(parent), m_session(session) {
    // Only the run's own readings: the reply to a single read of another channel during the run
    // is that read's answer, not a reading of the run.
    m_session.view().onReading = [this](int n, const QString &text) {
        // Filtering uses m_runChannels rather than the reading object, so readings decoded while a
        // stop is under way still pass for the run's channels.
        if (inContinuousReading(n)) emit readingArrived(n, text);
    };
    // The number served is remembered at start so that a reconnect can tell whether a different
    // instrument answered.
    m_machineNumber = m_session.device().machineNumber();
    // The timer is a child of this object and stops with it. Every LinkWatchMs watchLink polls the
    // link.
    auto *watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, &ScpiInstrument::watchLink);
    watch->start(LinkWatchMs);
}

ScpiInstrument::~ScpiInstrument() {
    // The callback captures this, and clearing it keeps the view from calling into a destroyed
    // object.
    m_session.view().onReading = {};
}

void ScpiInstrument::watchLink() {
    QString why;
    // m_lostTold makes a loss reported once. Later ticks return at once until tryReconnect sees
    // the instrument again and clears the mark.
    if (m_lostTold || linkUp(&why)) return;
    m_lostTold = true;
    // Each new loss restarts the delay table at its first entry.
    m_attempt = 0;
    emit linkLost(why);
    scheduleReconnect();
}

void ScpiInstrument::scheduleReconnect() {
    // Only one retry may be pending. A call while one waits or its handshake runs does nothing.
    if (m_reconnecting) return;
    m_reconnecting = true;
    const int delays = int(std::size(ReconnectDelaysMs));
    // The attempt count indexes the delay table and is clamped to its last entry. With three
    // delays, attempts 0, 1 and 2 use each in turn and attempt 5 uses the third again.
    const int ms = ReconnectDelaysMs[std::min(m_attempt, delays - 1)];
    // Integer division: 2500 ms reads "2 s" and a delay under 1000 ms reads "0 s".
    emit reconnectNote(QStringLiteral("trying the instrument again in %1 s").arg(ms / 1000));
    QTimer::singleShot(ms, this, &ScpiInstrument::tryReconnect);
}

void ScpiInstrument::tryReconnect() {
    // The count goes up before the handshake, so the failure note names this attempt: the first
    // failed try says "attempt 1".
    ++m_attempt;
    const std::shared_ptr<PendingResult> handshake = m_session.startReconnect();
    // A null handshake means no connection was ever opened. The retry loop stops here without
    // another note.
    if (!handshake) {
        m_reconnecting = false;
        return;
    }
    connect(handshake.get(), &PendingResult::finished, this, [this] {
        m_reconnecting = false;
        const Device &d = m_session.device();
        if (d.isConnected()) {
            // An empty remembered number skips the comparison. Otherwise a different number is
            // reported but still accepted.
            if (!m_machineNumber.isEmpty() && d.machineNumber() != m_machineNumber)
                emit reconnectNote(QStringLiteral("another instrument answered: %1 (served %2)")
                                       .arg(d.machineNumber(), m_machineNumber));
            m_machineNumber = d.machineNumber();
            // Clearing the mark lets watchLink report the next loss.
            m_lostTold = false;
            emit linkBack();
            return;
        }
        // A failure schedules the next try with the higher attempt count, so retries go on until
        // the instrument answers.
        emit reconnectNote(QStringLiteral("the instrument did not answer (attempt %1)").arg(m_attempt));
        scheduleReconnect();
    });
}

QString ScpiInstrument::machineNumber() const {
    const QString now = m_session.device().machineNumber();
    // The device's own value wins. The remembered one covers the time the device reports none.
    return now.isEmpty() ? m_machineNumber : now;
}

bool ScpiInstrument::linkUp(QString *why) const {
    QString reason;
    if (m_session.linkUp(&reason)) return true;
    if (why) *why = reason;
    return false;
}

ScpiInstrument::Kind ScpiInstrument::kind(int channel) const {
    // The range check comes before channel(), so a bad number never indexes the device's records.
    if (channel < 1 || channel > qm::ChannelCount) return Kind::None;
    const ChannelRecord &rec = m_session.device().channel(channel);
    if (!rec.present) return Kind::None;
    switch (rec.moduleType) {
    case qm::ModuleOutput:
        return Kind::Output;
    case qm::ModuleSwitchOut:
        return Kind::SwitchOutput;
    case qm::ModuleMeasure32:
    case qm::ModuleMeasure33:
        return Kind::Measuring;
    case qm::ModuleSwitchIn:
        return Kind::SwitchInput;
    default:
        return Kind::None;
    }
}

int ScpiInstrument::moduleType(int channel) const {
    if (channel < 1 || channel > qm::ChannelCount) return 0;
    const ChannelRecord &rec = m_session.device().channel(channel);
    // 0 stands for no module or a bad channel number, and ranges() passes it to rangeCatalog as it
    // is.
    return rec.present ? rec.moduleType : 0;
}

QString ScpiInstrument::moduleName(int channel) const {
    if (channel < 1 || channel > qm::ChannelCount) return {};
    return m_session.device().channel(channel).moduleName.trimmed();
}

const std::vector<RangeItem> &ScpiInstrument::ranges(int channel) const {
    return rangeCatalog(moduleType(channel));
}

const RangeItem *ScpiInstrument::findRange(int channel, const QString &text) const {
    const int type = moduleType(channel);
    // This is the same lookup as resolveRange: exact name or code first, then a match ignoring
    // spaces and case. It reports no error and returns nullptr when nothing matches.
    if (const RangeItem *r = ::findRange(type, text)) return r;
    auto squeeze = [](QString s) { return s.remove(u' ').toCaseFolded(); };
    for (const RangeItem &item : rangeCatalog(type))
        if (squeeze(item.name) == squeeze(text)) return &item;
    return nullptr;
}

ScpiInstrument::Outcome ScpiInstrument::requireKind(int channel, std::initializer_list<Kind> kinds) const {
    const Kind k = kind(channel);
    // An empty or out-of-range channel gives NoModule before kinds is consulted.
    if (k == Kind::None) return {scpi::NoModule, QStringLiteral("channel %1 has no module").arg(channel)};
    for (Kind want : kinds)
        if (want == k) return {};
    // The message names the module's actual kind, e.g. "channel 4 is switch input".
    return {scpi::WrongModuleKind,
            QStringLiteral("channel %1 is %2").arg(channel).arg(moduleKind(moduleType(channel)))};
}

ScpiInstrument::Outcome ScpiInstrument::linkOutcome(int fallbackCode, const QString &info) const {
    QString why;
    // A dead link overrides the caller's code and text: a NoReply on a lost link is reported as
    // LinkLost with the session's reason.
    if (!m_session.linkUp(&why)) return {scpi::LinkLost, why};
    return {fallbackCode, info};
}

void ScpiInstrument::finishLater(const Done &done, const Outcome &o) {
    // Never from inside the operation or the decoder: the next command starts from the event loop.
    QTimer::singleShot(0, this, [done, o] { done(o); });
}

// What became of a channel operation, in the server's codes.
ScpiInstrument::Outcome ScpiInstrument::opOutcome(const ops::OpResult &r, const QString &what, const QString &value,
                                                  const QString &rangeName) const {
    switch (r.error) {
    case ops::OpError::None:
        // Even a success consults the link, so success on a link that has died since reports
        // LinkLost.
        return linkOutcome(scpi::NoError, {});
    case ops::OpError::ValueTooLarge:
        // Value errors come from the operation's own checks and are reported without consulting
        // the link.
        return {scpi::DataOutOfRange, QStringLiteral("%1 does not fit range %2").arg(value, rangeName)};
    case ops::OpError::NegativeValue:
        return {scpi::DataOutOfRange, QStringLiteral("%1 is negative: range %2 starts at 0").arg(value, rangeName)};
    case ops::OpError::NotSent:
    case ops::OpError::Cancelled:
        return linkOutcome(scpi::NotSent, what);
    case ops::OpError::LinkLost:
        return linkOutcome(scpi::LinkLost, what);
    case ops::OpError::NoAnswer:
        return linkOutcome(scpi::NoReply, what);
    // The remaining refusals, such as no range, a bad value, a bad channel or aborted, become
    // parameter errors in the tool's wording.
    default:
        return {scpi::IllegalParameterValue, ctl::refusalText(r.error)};
    }
}

void ScpiInstrument::whenFinished(const ops::Pending &pending, const std::function<void(const ops::OpResult &)> &then) {
    // The receiver is this, so the callback is dropped if this object goes first. r is read only
    // when finished fires.
    connect(pending.get(), &PendingResult::finished, this, [then, r = pending.get()] { then(r->result()); });
}

void ScpiInstrument::output(int channel, const RangeItem &range, const QString &value, double volts,
                            int pulses, const Done &done) {
    Outcome o = requireKind(channel, {Kind::Output, Kind::SwitchOutput});
    if (o.code) return finishLater(done, o);
    Device &d = m_session.device();
    ops::RowInput row = rowOf(channel, range, true);
    // A switch output takes value as its pattern, and a plain output takes it as its number text.
    if (kind(channel) == Kind::SwitchOutput)
        row.pattern = value;
    else
        row.valueText = value;
    // The pulse question is answered with the caller's volts and pulses, whatever its arguments
    // ask.
    const ops::PulseAsk ask = [volts, pulses](int, bool) {
        return std::optional<ops::PulseParams>({volts, pulses});
    };
    // The name is copied so that the completion lambda holds no reference to range.
    const QString rangeName = range.name;
    whenFinished(ops::outputChannel(d, row, ask), [this, done, channel, value, rangeName](const ops::OpResult &r) {
        done(opOutcome(r, QStringLiteral("channel %1").arg(channel), value, rangeName));
    });
}

void ScpiInstrument::read(int channel, const RangeItem &range, const Done &done) {
    // A single read is a one-element readMany, and value(0) takes its first outcome.
    readMany({qMakePair(channel, range)}, [done](const QList<Outcome> &all) { done(all.value(0)); });
}

void ScpiInstrument::readMany(const QList<QPair<int, RangeItem>> &channels,
                              const std::function<void(const QList<Outcome> &)> &done) {
    for (const auto &[n, range] : channels) {
        const Outcome o = requireKind(n, {Kind::Measuring, Kind::SwitchInput});
        // One wrong channel fails the whole request with only that outcome, before any frame is
        // sent.
        if (o.code) {
            QTimer::singleShot(0, this, [done, o] { done({o}); });
            return;
        }
    }
    // One frame for all of them: it ends when every answer came. Only the reply to this read
    // counts: one that answers an earlier read that timed out does not.
    QList<ops::RowInput> rows;
    for (const auto &[n, range] : channels)
        rows << rowOf(n, range, false);
    // ReadingWaitMs on top of the operation's own wait bounds how long the answers are awaited.
    whenFinished(ops::readChannels(m_session.device(), rows, {ReadingWaitMs, true}),
                 [this, done](const ops::OpResult &r) {
                     QList<Outcome> all;
                     for (const auto &[n, text] : r.readings) {
                         // Text that is present counts as a reading even when the frame as a whole
                         // failed. An empty text counts only when the operation succeeded.
                         if (!text.isEmpty() || r.ok())
                             all << Outcome{scpi::NoError, {}, text};
                         else
                             all << opOutcome(r.ok() ? ops::OpResult{ops::OpError::NoAnswer} : r,
                                              QStringLiteral("no reading from channel %1").arg(n));
                     }
                     // An operation that returned no readings at all still gives done one outcome,
                     // mapped from its error.
                     if (all.isEmpty()) all << opOutcome(r, QStringLiteral("no reading"));
                     done(all);
                 });
}

void ScpiInstrument::switchRange(int channel, const RangeItem &range, const Done &done) {
    const Outcome o =
        requireKind(channel, {Kind::Measuring, Kind::SwitchInput, Kind::Output, Kind::SwitchOutput});
    if (o.code) return finishLater(done, o);
    const Kind k = kind(channel);
    // The row's output flag follows the module kind: output and switch output modules get an
    // output row, and measuring ones get an input row.
    whenFinished(ops::switchRange(m_session.device(), rowOf(channel, range, k == Kind::Output || k == Kind::SwitchOutput)),
                 [this, done, channel](const ops::OpResult &r) {
                     done(opOutcome(r, QStringLiteral("channel %1").arg(channel)));
                 });
}

void ScpiInstrument::setRate(int channel, const RangeItem &range, const QString &rateText, const Done &done) {
    const Outcome o = requireKind(channel, {Kind::Measuring, Kind::SwitchInput});
    if (o.code) return finishLater(done, o);
    whenFinished(ops::setSamplingRate(m_session.device(), rowOf(channel, range, false), rateText),
                 [this, done, channel](const ops::OpResult &r) {
                     done(opOutcome(r, QStringLiteral("channel %1").arg(channel)));
                 });
}

void ScpiInstrument::compensation(int channel, const Done &done) {
    const Outcome o = requireKind(channel, {Kind::Output});
    if (o.code) return finishLater(done, o);
    whenFinished(ops::readCompensation(m_session.device(), channel, {AnswerWaitMs, true}),
                 [this, done, channel](const ops::OpResult &r) {
                     if (!r.ok())
                         return done(opOutcome(r, QStringLiteral("no compensation temperature from channel %1").arg(channel)));
                     done({scpi::NoError, {}, r.text});
                 });
}

void ScpiInstrument::readNetSettings(const Done &done) {
    Device &d = m_session.device();
    whenFinished(ops::readNetSettings(d, {AnswerWaitMs, true}), [this, done, &d](const ops::OpResult &r) {
        if (!r.ok()) return done(opOutcome(r, QStringLiteral("no answer to the network-settings read-back")));
        const int *b = d.netInfo().data();
        done({scpi::NoError, {}, QStringLiteral("\"%1\",\"%2\",\"%3\"").arg(ipText(b), ipText(b + 4), ipText(b + 8))});
    });
}

void ScpiInstrument::writeNetSettings(const std::array<std::uint8_t, 12> &settings, const Done &done) {
    whenFinished(ops::writeNetSettings(m_session.device(), settings), [this, done](const ops::OpResult &r) {
        // Only a frame that did not leave counts as an error here. Any other result completes done
        // with an empty outcome.
        if (r.error == ops::OpError::NotSent || r.error == ops::OpError::Cancelled)
            return done(linkOutcome(scpi::NotSent, r.reason));
        done({});
    });
}

void ScpiInstrument::startContinuous(const QList<QPair<int, RangeItem>> &channels, const Done &done) {
    for (const auto &[n, range] : channels) {
        const Outcome o = requireKind(n, {Kind::Measuring, Kind::SwitchInput});
        // Every channel's kind is checked before a running reading is considered, so a bad channel
        // reports its module error even while a run is active.
        if (o.code) return finishLater(done, o);
    }
    // Only one run can go at a time. A second start is refused until stopContinuous ends the
    // first.
    if (m_reading) return finishLater(done, {scpi::SettingsConflict, QStringLiteral("continuous reading runs: ABORt it first")});
    QList<ops::RowInput> rows;
    for (const auto &[n, range] : channels)
        rows << rowOf(n, range, false);
    // Runs started here never split logs, and start is told not to log.
    m_session.view().splitLogsSetting = false;
    m_reading = std::make_unique<ContinuousReading>(m_session.device());
    ContinuousReading *reading = m_reading.get();
    const ops::Pending started = reading->start(rows, false);
    // Kept apart from the reading's own list, which its stop empties before the last readings
    // are decoded. A run stopped before keeps none of its channels here: its last readings no
    // longer belong to a run.
    m_runChannels.clear();
    // started() is read right after start, and the channels it lists decide which readings the
    // constructor's callback passes on.
    for (const ops::StartedChannel &s : reading->started())
        m_runChannels << s.channel;
    whenFinished(started, [this, done, reading](const ops::OpResult &r) {
        if (r.ok()) return done(linkOutcome(scpi::NoError, {}));
        // Only the failed run itself is cleared. If a stop or another start replaced m_reading
        // meanwhile, the newer state stays.
        if (m_reading.get() == reading) {
            m_reading.reset();
            m_runChannels.clear();
        }
        // Link-type failures become NotSent, or LinkLost when the link is down by now. All other
        // failures are parameter refusals.
        if (r.error == ops::OpError::NotSent || r.error == ops::OpError::LinkLost || r.error == ops::OpError::Cancelled)
            return done(linkOutcome(scpi::NotSent, QStringLiteral("start frame")));
        done({scpi::IllegalParameterValue, ctl::refusalText(r.error)});
    });
}

bool ScpiInstrument::inContinuousReading(int channel) const {
    return m_runChannels.contains(channel);
}

// As the window's "终止": the server keeps no rows, so every channel the start put into
// continuous measurement is ended in the range its module was last told; one whose range was
// switched since the start gets no stop block.
void ScpiInstrument::stopContinuous(const Done &done) {
    // With nothing running, done still comes from the event loop, with an empty outcome.
    if (!m_reading) return finishLater(done, {});
    // The reading goes with this stop; whatever it still does ends with it.
    std::shared_ptr<ContinuousReading> reading(m_reading.release(), [](ContinuousReading *r) { r->deleteLater(); });
    // With the link down no stop frame can go out. linkLost only ends the reading, and the run's
    // channels are forgotten at once.
    if (!linkUp()) {
        reading->linkLost({}, true);
        m_runChannels.clear();
        return finishLater(done, linkOutcome(scpi::LinkLost, {}));
    }
    // What came before the stop frame is still handed out as readings.
    const auto stopping = reading->stop({}, true);
    connect(stopping.get(), &PendingResult::finished, this, [this, done, reading] {
        // The channel list is cleared only if no new run started during the stop, since a newer
        // start refills it.
        if (!m_reading) m_runChannels.clear();
        done(linkOutcome(scpi::NoError, {}));
    });
}

QString ScpiInstrument::latestReading(int channel) const {
    if (channel < 1 || channel > qm::ChannelCount) return {};
    // The text is built from the channel record, so it is the last reading decoded for the
    // channel.
    return ops::readingText(m_session.device().channel(channel));
}

quint64 ScpiInstrument::droppedReadings() const {
    return m_session.device().droppedReadings();
}

void ScpiInstrument::shutDown(const Done &done) {
    // Shutting down is stopping a run, and done follows the same paths as in stopContinuous.
    stopContinuous(done);
}

} // namespace ctl
