// The SCPI server's window on the instrument: device state, channel operations, continuous reading.
#include "ScpiInstrument.h"

#include "CtlSession.h"
#include "CtlShared.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"

#include <QTimer>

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

ScpiInstrument::ScpiInstrument(Session &session, QObject *parent) : QObject(parent), m_session(session) {
    // Only the run's own readings: the reply to a single read of another channel during the run
    // is that read's answer, not a reading of the run.
    m_session.view().onReading = [this](int n, const QString &text) {
        if (inContinuousReading(n)) emit readingArrived(n, text);
    };
    auto *watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, &ScpiInstrument::watchLink);
    watch->start(LinkWatchMs);
}

ScpiInstrument::~ScpiInstrument() {
    m_session.view().onReading = {};
}

void ScpiInstrument::watchLink() {
    QString why;
    if (m_lostTold || linkUp(&why)) return;
    m_lostTold = true;
    emit linkLost(why);
}

QString ScpiInstrument::machineNumber() const {
    return m_session.device().machineNumber();
}

bool ScpiInstrument::linkUp(QString *why) const {
    QString reason;
    if (m_session.linkUp(&reason)) return true;
    if (why) *why = reason;
    return false;
}

ScpiInstrument::Kind ScpiInstrument::kind(int channel) const {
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
    if (const RangeItem *r = ::findRange(type, text)) return r;
    auto squeeze = [](QString s) { return s.remove(u' ').toCaseFolded(); };
    for (const RangeItem &item : rangeCatalog(type))
        if (squeeze(item.name) == squeeze(text)) return &item;
    return nullptr;
}

ScpiInstrument::Outcome ScpiInstrument::requireKind(int channel, std::initializer_list<Kind> kinds) const {
    const Kind k = kind(channel);
    if (k == Kind::None) return {scpi::NoModule, QStringLiteral("channel %1 has no module").arg(channel)};
    for (Kind want : kinds)
        if (want == k) return {};
    return {scpi::WrongModuleKind,
            QStringLiteral("channel %1 is %2").arg(channel).arg(moduleKind(moduleType(channel)))};
}

ScpiInstrument::Outcome ScpiInstrument::linkOutcome(int fallbackCode, const QString &info) const {
    QString why;
    if (!m_session.linkUp(&why)) return {scpi::LinkLost, why};
    return {fallbackCode, info};
}

void ScpiInstrument::finishLater(const Done &done, const Outcome &o) {
    // Never from inside the operation or the decoder: the next command starts from the event loop.
    QTimer::singleShot(0, this, [done, o] { done(o); });
}

void ScpiInstrument::awaitAnswer(const std::function<bool()> &answered, int ms, const QString &what,
                                 const std::function<Outcome()> &answer, const Done &done,
                                 const std::function<void()> &giveUp) {
    if (answered()) return finishLater(done, answer());
    auto *waiter = new QObject(this);
    auto finished = std::make_shared<bool>(false);
    const auto finish = [this, waiter, finished, done](const Outcome &o) {
        if (*finished) return;
        *finished = true;
        waiter->deleteLater();
        finishLater(done, o);
    };
    connect(&m_session.device(), &Device::replyDecoded, waiter, [answered, answer, finish] {
        if (answered()) finish(answer());
    });
    QTimer::singleShot(ms, waiter, [this, finish, what, giveUp] {
        // The question no longer counts: a reply that comes after this is set aside.
        if (giveUp) giveUp();
        finish(linkOutcome(scpi::NoReply, what));
    });
}

void ScpiInstrument::output(int channel, const RangeItem &range, const QString &value, double volts,
                            int pulses, const Done &done) {
    Outcome o = requireKind(channel, {Kind::Output, Kind::SwitchOutput});
    if (o.code) return finishLater(done, o);
    Device &d = m_session.device();
    ops::RowInput row = rowOf(channel, range, true);
    if (kind(channel) == Kind::SwitchOutput)
        row.pattern = value;
    else
        row.valueText = value;
    const ops::PulseAsk ask = [volts, pulses](int, bool) {
        return std::optional<ops::PulseParams>({volts, pulses});
    };
    const ops::OpResult r = ops::outputChannel(d, row, ask);
    if (r.error == ops::OpError::ValueTooLarge)
        o = {scpi::DataOutOfRange, QStringLiteral("%1 does not fit range %2").arg(value, range.name)};
    else if (r.error == ops::OpError::NegativeValue)
        o = {scpi::DataOutOfRange,
             QStringLiteral("%1 is negative: range %2 starts at 0").arg(value, range.name)};
    else if (r.error == ops::OpError::NotSent)
        o = linkOutcome(scpi::NotSent, QStringLiteral("channel %1").arg(channel));
    else if (!r.ok())
        o = {scpi::IllegalParameterValue, ctl::refusalText(r.error)};
    else
        o = linkOutcome(scpi::NoError, {});
    finishLater(done, o);
}

void ScpiInstrument::read(int channel, const RangeItem &range, const Done &done) {
    const Outcome o = requireKind(channel, {Kind::Measuring, Kind::SwitchInput});
    if (o.code) return finishLater(done, o);
    Device &d = m_session.device();
    const ops::OpResult r = ops::outputChannel(d, rowOf(channel, range, false), {});
    if (r.error == ops::OpError::NotSent)
        return finishLater(done, linkOutcome(scpi::NotSent, QStringLiteral("channel %1").arg(channel)));
    const quint64 question = r.question;
    // Only the reply to this read counts: one that answers an earlier read that timed out does not.
    awaitAnswer(
        [&d, channel, question] { return d.isAnswered(Device::Question::Reading, channel, question); },
        ReadingWaitMs, QStringLiteral("no reading from channel %1").arg(channel),
        [&d, channel] {
            return Outcome{scpi::NoError, {}, ops::readingText(d.channel(channel))};
        },
        done, [&d, channel, question] { d.giveUp(Device::Question::Reading, channel, question); });
}

void ScpiInstrument::switchRange(int channel, const RangeItem &range, const Done &done) {
    const Outcome o =
        requireKind(channel, {Kind::Measuring, Kind::SwitchInput, Kind::Output, Kind::SwitchOutput});
    if (o.code) return finishLater(done, o);
    const Kind k = kind(channel);
    ops::switchRange(m_session.device(), rowOf(channel, range, k == Kind::Output || k == Kind::SwitchOutput));
    finishLater(done, linkOutcome(scpi::NoError, {}));
}

void ScpiInstrument::setRate(int channel, const RangeItem &range, const QString &rateText, const Done &done) {
    const Outcome o = requireKind(channel, {Kind::Measuring, Kind::SwitchInput});
    if (o.code) return finishLater(done, o);
    ops::setSamplingRate(m_session.device(), rowOf(channel, range, false), rateText);
    finishLater(done, linkOutcome(scpi::NoError, {}));
}

void ScpiInstrument::compensation(int channel, const Done &done) {
    const Outcome o = requireKind(channel, {Kind::Output});
    if (o.code) return finishLater(done, o);
    Device &d = m_session.device();
    const quint64 question = ops::readCompensation(d, channel).question;
    awaitAnswer(
        [&d, channel, question] { return d.isAnswered(Device::Question::Compensation, channel, question); },
        AnswerWaitMs, QStringLiteral("no compensation temperature from channel %1").arg(channel),
        [&d, channel] {
            return Outcome{scpi::NoError, {}, floatToText(d.channel(channel).compTemp)};
        },
        done, [&d, channel, question] { d.giveUp(Device::Question::Compensation, channel, question); });
}

void ScpiInstrument::readNetSettings(const Done &done) {
    Device &d = m_session.device();
    quint64 question = 0;
    ops::readNetSettings(d, &question);
    awaitAnswer([&d, question] { return d.isAnswered(Device::Question::NetSettings, 0, question); },
                AnswerWaitMs, QStringLiteral("no answer to the network-settings read-back"),
                [&d] {
                    const int *b = d.netInfo().data();
                    return Outcome{
                        scpi::NoError,
                        {},
                        QStringLiteral("\"%1\",\"%2\",\"%3\"").arg(ipText(b), ipText(b + 4), ipText(b + 8))};
                },
                done, [&d, question] { d.giveUp(Device::Question::NetSettings, 0, question); });
}

void ScpiInstrument::writeNetSettings(const std::array<std::uint8_t, 12> &settings, const Done &done) {
    QString why;
    if (!ops::writeNetSettings(m_session.device(), settings, &why))
        return finishLater(done, linkOutcome(scpi::NotSent, why));
    finishLater(done, {});
}

ScpiInstrument::Outcome ScpiInstrument::startContinuous(const QList<QPair<int, RangeItem>> &channels) {
    for (const auto &[n, range] : channels) {
        const Outcome o = requireKind(n, {Kind::Measuring, Kind::SwitchInput});
        if (o.code) return o;
    }
    if (m_reading) return {scpi::SettingsConflict, QStringLiteral("continuous reading runs: ABORt it first")};
    QList<ops::RowInput> rows;
    for (const auto &[n, range] : channels)
        rows << rowOf(n, range, false);
    CliView &view = m_session.view();
    view.running = true;
    view.splitLogsSetting = false;
    m_reading = std::make_unique<ContinuousReading>(m_session.device());
    const ops::OpResult r = m_reading->start(rows, false);
    if (!r.ok()) {
        view.running = false;
        m_reading.reset();
        if (r.error == ops::OpError::NotSent)
            return linkOutcome(scpi::NotSent, QStringLiteral("start frame"));
        return {scpi::IllegalParameterValue, ctl::refusalText(r.error)};
    }
    // Kept apart from the reading's own list, which its stop empties before the last readings
    // are decoded.
    for (const ops::StartedChannel &s : m_reading->started())
        m_runChannels << s.channel;
    return linkOutcome(scpi::NoError, {});
}

bool ScpiInstrument::inContinuousReading(int channel) const {
    return m_runChannels.contains(channel);
}

// As the window's "终止": the server keeps no rows, so every channel the start put into
// continuous measurement is ended in the range its module was last told; one whose range was
// switched since the start gets no stop block.
ScpiInstrument::Outcome ScpiInstrument::stopContinuous() {
    if (!m_reading) return {};
    CliView &view = m_session.view();
    Outcome o;
    if (!linkUp()) {
        m_reading->linkLost({}, true);
        o = linkOutcome(scpi::LinkLost, {});
    } else {
        // What came before the stop frame is still handed out as readings.
        m_reading->stop({}, true, [&view](const ops::OpResult &) { view.running = false; });
        o = linkOutcome(scpi::NoError, {});
    }
    view.running = false;
    m_reading.reset();
    m_runChannels.clear();
    return o;
}

QString ScpiInstrument::latestReading(int channel) const {
    if (channel < 1 || channel > qm::ChannelCount) return {};
    return ops::readingText(m_session.device().channel(channel));
}

quint64 ScpiInstrument::droppedReadings() const {
    return m_session.device().droppedReadings();
}

void ScpiInstrument::shutDown() {
    stopContinuous();
}

} // namespace ctl
