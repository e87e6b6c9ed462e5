#include "device/ChannelOps.h"

#include "device/Device.h"
#include "base/Helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>

namespace ops {

namespace {

bool validChannel(int n) {
    return n >= 1 && n <= qm::ChannelCount;
}

OpResult refuse(Op op, OpError error, int channel) {
    OpResult r;
    r.error = error;
    r.op = op;
    r.channel = channel;
    return r;
}

OpResult done(Op op, int channel = 0) {
    OpResult r;
    r.op = op;
    r.channel = channel;
    return r;
}

// The value an output row of a module-16 channel puts into its block: thermocouple and
// resistance-thermometer rows and group output keep the sign, a single plain row sends the
// magnitude.
double sentValue(int code, double typed, bool keepSign) {
    return isTemperatureCode(code) || keepSign ? typed : std::fabs(typed);
}

bool encodable(int code, double value) {
    if (isTemperatureCode(code)) {
        std::uint32_t word = 0;
        return scaledTemperatureValue(value, &word);
    }
    std::int32_t scaled = 0;
    return scaledOutputValue(code, value, &scaled);
}

// What a row asks of its channel; the module fitted there picks the block that carries it.
struct BlockAsk {
    int code = 0;             // range code (a temperature code goes as code mod 100)
    double value = 0;         // output value in the range's unit
    bool temperature = false; // a thermocouple or resistance-thermometer output
    bool rtdOr24V = false;    // a resistance thermometer, or the +24 V supply of a switch
    ReadMode read = ReadMode::None;
    QString pattern{}; // the switches of a switch block
};

// Appends the block of `ask` for channel n as its module takes it. False (and nothing
// changes) when the channel is outside 1..16, the frame is full or the value cannot be
// encoded. A module without a block layout takes nothing, which is no failure. The record
// notes the range code of every block encoded for it.
bool appendBlock(Device &d, Frame &f, int n, const BlockAsk &ask) {
    if (!validChannel(n)) return false;
    ChannelRecord &rec = d.channel(n);
    bool added = true;
    switch (rec.moduleType) {
    case qm::ModuleOutput:
        if (ask.temperature)
            added = f.addTemperature(n, ask.code, ask.value,
                                     ask.rtdOr24V ? TempSensor::Rtd : TempSensor::Thermocouple,
                                     d.view()->thermoCompensation());
        else
            added = f.addOutput(n, ask.code, ask.value);
        break;
    case qm::ModuleMeasure32:
    case qm::ModuleMeasure33:
        added = f.addRangeSelect(n, ask.code, ask.read, ask.rtdOr24V);
        break;
    case qm::ModuleSwitchOut:
        added = f.addSwitch(n, ReadMode::None, ask.rtdOr24V, ask.pattern, ask.code);
        break;
    case qm::ModuleSwitchIn:
        added = f.addSwitch(n, ask.read, ask.rtdOr24V, ask.pattern, ask.code);
        break;
    default:
        break;
    }
    if (added) rec.rangeCode = ask.code;
    return added;
}

// Appends the block of an output row of the output module (type 16): one block, or for
// "50000Hz" the frequency block with the pulse blocks (codes 13 and 14) after it.
void appendOutputValue(Device &d, Frame &f, int n, int code, double value, bool fromGroup,
                       const PulseAsk &askPulse) {
    if (isTemperatureCode(code))
        appendBlock(d, f, n,
                    {.code = code % 100, .value = value, .temperature = true, .rtdOr24V = code / 200 == 1});
    else
        appendBlock(d, f, n, {.code = code, .value = value});
    if (code != qm::RangeFreq) return;
    ChannelRecord &rec = d.channel(n);
    if (askPulse) {
        if (const std::optional<PulseParams> p = askPulse(n, fromGroup)) {
            rec.pulseVolt = std::clamp(p->volts, 0.0, PulseVoltMax);
            rec.pulseCount = std::clamp(p->count, 0, PulseCountMax);
        }
    }
    // Sent whether or not the dialog was confirmed: the last confirmed values then.
    appendBlock(d, f, n, {.code = qm::RangePulseVolt, .value = rec.pulseVolt});
    appendBlock(d, f, n, {.code = qm::RangePulseCount, .value = double(rec.pulseCount)});
}

void appendSwitchOutput(Device &d, Frame &f, const RowInput &row) {
    appendBlock(
        d, f, row.channel,
        {.code = 1, .rtdOr24V = has24V(row.rangeText), .read = ReadMode::Once, .pattern = row.pattern});
}

// A range block of the row went out to its module (sent, not only encoded).
void noteRangeSent(Device &d, const RowInput &row, bool read) {
    if (!validChannel(row.channel) || !row.range) return;
    ChannelRecord &c = d.channel(row.channel);
    c.rangeSent = ChannelRecord::SentRange{*row.range, row.rangeText, read};
    ++c.rangeBlocksSent;
}
} // namespace

bool has24V(const QString &rangeText) {
    return rangeText.contains(QStringLiteral("24V"));
}

QString switchPattern(const std::array<bool, 16> &on) {
    QString s;
    s.reserve(16);
    for (bool b : on)
        s.append(b ? u'1' : u'0');
    return s;
}

bool isSwitchPattern(const QString &text) {
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'0' || c == u'1'; });
}

namespace {
struct RateEntry {
    const char *text;
    int code;
};
constexpr RateEntry RateTable[] = {{"2.5", 0},  {"5", 1},     {"10", 2},   {"20", 3},
                                   {"40", 4},   {"80", 5},    {"100", 11}, {"400", 13},
                                   {"800", 14}, {"1000", 17}, {"2000", 18}};
} // namespace

const QStringList &rateTexts() {
    static const QStringList texts = [] {
        QStringList t;
        for (const RateEntry &e : RateTable)
            t << QLatin1String(e.text);
        return t;
    }();
    return texts;
}

int rateCode(const QString &rateText) {
    for (const RateEntry &e : RateTable)
        if (rateText == QLatin1String(e.text)) return e.code;
    return -1;
}

bool refusesNegative(const RangeItem &range, double typed) {
    return typed < 0 && range.code != qm::RangeOff && !isTemperatureCode(range.code) && range.low >= 0;
}

std::uint8_t rateRangeByte(int rangeCode) {
    return rangeCode == 0 ? 1 : rangeCode == 2 ? 2 : 0;
}

int outputBlockCount(const RangeItem &range) {
    return range.code == qm::RangeFreq ? 3 : 1;
}

QString readingText(const ChannelRecord &record) {
    return record.moduleType == qm::ModuleSwitchIn ? record.valueText : floatToText(record.value);
}

// --- output and single read --------------------------------------------------------------

OpResult outputChannel(Device &d, const RowInput &row, const PulseAsk &askPulse) {
    const int n = row.channel;
    if (!row.range) return refuse(Op::Output, OpError::NoRange, n);
    if (!validChannel(n)) return refuse(Op::Output, OpError::BadChannel, n);
    ChannelRecord &rec = d.channel(n);
    const int code = row.range->code;
    OpResult result = done(Op::Output, n);

    if (!row.output) {
        // A measurement row reads once.
        Frame f;
        if (qm::measuresValues(rec.moduleType)) {
            appendBlock(d, f, n, {.code = code, .read = ReadMode::Once});
            result.question = d.askQuestion(Device::Question::Reading, n);
            if (d.send(f)) noteRangeSent(d, row, true);
        } else if (rec.moduleType == qm::ModuleSwitchIn) {
            appendBlock(d, f, n,
                        {.code = 1,
                         .rtdOr24V = has24V(row.rangeText),
                         .read = ReadMode::Once,
                         .pattern = AllSwitches});
            result.question = d.askQuestion(Device::Question::Reading, n);
            if (d.send(f)) noteRangeSent(d, row, true);
        }
        waitProcessingEvents(50);
        result.text = readingText(rec);
        return result;
    }

    if (rec.moduleType == qm::ModuleSwitchOut) {
        Frame f;
        appendSwitchOutput(d, f, row);
        d.send(f);
        result.text = row.pattern;
        return result;
    }

    double typed = 0;
    if (!textToFloat(row.valueText, &typed)) return refuse(Op::Output, OpError::BadValue, n);
    if (refusesNegative(*row.range, typed)) return refuse(Op::Output, OpError::NegativeValue, n);
    const double value = sentValue(code, typed, false);
    if (rec.moduleType == qm::ModuleOutput && !encodable(code, value))
        return refuse(Op::Output, OpError::ValueTooLarge, n);
    Frame f;
    appendOutputValue(d, f, n, code, value, false, askPulse);
    if (d.send(f) && d.view()) d.view()->outputSent(n, value);
    return result;
}

// --- 选中输出 ----------------------------------------------------------------------------------

OpError checkGroupRow(const Device &d, const RowInput &row, GroupMode mode, double *value) {
    if (!row.range) return OpError::NoRange;
    if (!validChannel(row.channel)) return OpError::BadChannel;
    const int moduleType = d.channel(row.channel).moduleType;
    if (moduleType == qm::ModuleSwitchOut) {
        if (value) *value = 0;
        return OpError::None;
    }
    double typed = 0;
    if (!textToFloat(row.valueText, &typed)) {
        // A channel switched off carries no value (its edit is disabled): it goes out as 0.
        if (mode == GroupMode::ByHand && row.range->code != qm::RangeOff) return OpError::BadValue;
        typed = 0; // a step cell that is empty or not a number outputs 0
    }
    if (refusesNegative(*row.range, typed)) return OpError::NegativeValue;
    const double sent = sentValue(row.range->code, typed, true);
    if (moduleType == qm::ModuleOutput && !encodable(row.range->code, sent)) return OpError::ValueTooLarge;
    if (value) *value = sent;
    return OpError::None;
}

OpResult outputSelected(Device &d, const QList<RowInput> &rows, GroupMode mode, const PulseAsk &askPulse) {
    struct Planned {
        const RowInput *row;
        double value;
    };
    QList<const RowInput *> chosen;
    for (const RowInput &row : rows)
        if (row.output && row.ticked && validChannel(row.channel)) chosen << &row;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RowInput *a, const RowInput *b) { return a->channel < b->channel; });

    // Every row is checked before the first frame leaves. A row that is not filled in stops
    // the command, so nothing is sent even when the rows would have needed several frames; a
    // value its range cannot take costs only its own row.
    OpResult result = done(Op::OutputSelected);
    QList<Planned> plan;
    for (const RowInput *row : chosen) {
        double value = 0;
        const OpError error = checkGroupRow(d, *row, mode, &value);
        if (refusesOnlyTheRow(error)) {
            result.refusedRows << RowRefusal{row->channel, error};
            continue;
        }
        if (error != OpError::None) return refuse(Op::OutputSelected, error, row->channel);
        plan << Planned{row, value};
    }

    // The values of the frame being filled, told once the frame went out.
    QList<const Planned *> inFrame;
    Frame f;
    auto sendAndTell = [&] {
        const bool sent = d.send(f);
        if (sent && d.view())
            for (const Planned *p : inFrame)
                d.view()->outputSent(p->row->channel, p->value);
        inFrame.clear();
    };
    for (const Planned &p : plan) {
        const RowInput &row = *p.row;
        const bool isSwitch = d.channel(row.channel).moduleType == qm::ModuleSwitchOut;
        const int blocks = isSwitch ? 1 : outputBlockCount(*row.range);
        if (!f.fits(blocks)) {
            // A row's blocks stay together: send what is collected and go on in a new frame.
            sendAndTell();
            waitProcessingEvents(350);
            f = Frame();
        }
        if (isSwitch) {
            appendSwitchOutput(d, f, row);
        } else {
            appendOutputValue(d, f, row.channel, row.range->code, p.value, true, askPulse);
            inFrame << &p;
        }
    }
    if (!f.isEmpty()) sendAndTell();
    return result;
}

// --- range switching and rate ----------------------------------------------------------------

bool appendRangeSelect(Device &d, Frame &f, const RowInput &row) {
    const int n = row.channel;
    if (!validChannel(n) || !row.range) return false;
    if (d.channel(n).moduleType == qm::ModuleSwitchIn)
        return appendBlock(d, f, n, {.code = 1, .rtdOr24V = has24V(row.rangeText), .pattern = AllSwitches});
    return appendBlock(d, f, n, {.code = row.range->code});
}

OpResult switchRange(Device &d, const RowInput &row) {
    if (!row.range) return refuse(Op::SwitchRange, OpError::NoRange, row.channel);
    if (!validChannel(row.channel)) return refuse(Op::SwitchRange, OpError::BadChannel, row.channel);
    Frame f;
    if (appendRangeSelect(d, f, row) && d.send(f)) noteRangeSent(d, row, false);
    waitProcessingEvents(350);
    return done(Op::SwitchRange, row.channel);
}

OpResult switchSelected(Device &d, const QList<RowInput> &rows) {
    QList<const RowInput *> chosen;
    for (const RowInput &row : rows)
        if (!row.output && row.ticked && validChannel(row.channel)) chosen << &row;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RowInput *a, const RowInput *b) { return a->channel < b->channel; });
    for (const RowInput *row : chosen)
        if (!row->range) return refuse(Op::SwitchSelected, OpError::NoRange, row->channel);
    Frame f;
    for (const RowInput *row : chosen)
        appendRangeSelect(d, f, *row); // one block per row: at most 16
    if (!f.isEmpty() && d.send(f))
        for (const RowInput *row : chosen)
            noteRangeSent(d, *row, false);
    return done(Op::SwitchSelected);
}

OpResult setSamplingRate(Device &d, const RowInput &row, const QString &rateText) {
    if (!row.range) return refuse(Op::SamplingRate, OpError::NoRange, row.channel);
    if (!validChannel(row.channel)) return refuse(Op::SamplingRate, OpError::BadChannel, row.channel);
    const int code = rateCode(rateText);
    if (code < 0) return refuse(Op::SamplingRate, OpError::BadValue, row.channel);
    Frame f;
    f.addRate(row.channel, rateRangeByte(row.range->code), std::uint8_t(code));
    d.sendAndWait(f, 350);
    return done(Op::SamplingRate, row.channel);
}

// --- compensation ------------------------------------------------------------------------------

OpResult readCompensation(Device &d, int channel) {
    if (!validChannel(channel)) return refuse(Op::Compensation, OpError::BadChannel, channel);
    Frame f;
    f.addCompensationQuery(channel);
    OpResult r = done(Op::Compensation, channel);
    r.question = d.askQuestion(Device::Question::Compensation, channel);
    d.sendAndWait(f, 100);
    r.text = floatToText(d.channel(channel).compTemp);
    return r;
}

// --- continuous reading ---------------------------------------------------------------------------

QList<int> includedChannels(const QList<RowInput> &rows) {
    QList<int> channels;
    for (const RowInput &row : rows)
        if (!row.output && row.ticked && validChannel(row.channel) && !channels.contains(row.channel))
            channels << row.channel;
    std::sort(channels.begin(), channels.end());
    return channels;
}

namespace {
// The included row of channel n (includedChannels found it).
const RowInput &includedRow(const QList<RowInput> &rows, int n) {
    return *std::find_if(rows.begin(), rows.end(),
                         [n](const RowInput &r) { return r.channel == n && !r.output && r.ticked; });
}
} // namespace

OpResult startContinuous(Device &d, const QList<RowInput> &rows, const BeforeContinuousBlock &before,
                         QList<StartedChannel> *started) {
    if (started) started->clear();
    const QList<int> included = includedChannels(rows);
    // Every row is checked before a log is opened or a block is written.
    for (const int n : included)
        if (!includedRow(rows, n).range) return refuse(Op::StartContinuous, OpError::NoRange, n);
    Frame f;
    QList<StartedChannel> sent;
    for (const int n : included) {
        const RowInput &row = includedRow(rows, n);
        if (before && !before(n)) return refuse(Op::StartContinuous, OpError::Aborted, n);
        switch (d.channel(n).moduleType) {
        case qm::ModuleMeasure32:
        case qm::ModuleMeasure33:
            appendBlock(d, f, n, {.code = row.range->code, .read = ReadMode::Continuous});
            break;
        case qm::ModuleSwitchIn:
            appendBlock(d, f, n,
                        {.code = 1,
                         .rtdOr24V = has24V(row.rangeText),
                         .read = ReadMode::Continuous,
                         .pattern = AllSwitches});
            break;
        default: // no continuous measurement on other modules
            continue;
        }
        sent << StartedChannel{n, *row.range, row.rangeText};
    }
    // One block per channel: at most 16. A frame that could not go out started nothing.
    QString why;
    if (!f.isEmpty() && !d.send(f, &why)) {
        OpResult r = refuse(Op::StartContinuous, OpError::NotSent, sent.isEmpty() ? 0 : sent.first().channel);
        r.reason = why;
        return r;
    }
    for (StartedChannel &s : sent) {
        noteRangeSent(d, includedRow(rows, s.channel), true);
        s.rangeBlocksAtStart = d.channel(s.channel).rangeBlocksSent;
    }
    if (started) *started = sent;
    return done(Op::StartContinuous);
}

OpResult stopContinuous(Device &d, const QList<RowInput> &rows, const QList<StartedChannel> &started) {
    OpResult result = done(Op::StopContinuous);
    QList<RowInput> stopping;
    for (const int n : includedChannels(rows)) {
        const RowInput &row = includedRow(rows, n);
        if (row.range)
            stopping << row;
        else if (result.ok())
            result = refuse(Op::StopContinuous, OpError::NoRange, n);
    }
    // Copies (a deque keeps them in place): noting what was sent below replaces the records
    // these ranges would otherwise point into.
    std::deque<ChannelRecord::SentRange> lastSent;
    for (const StartedChannel &s : started) {
        const bool covered = std::any_of(stopping.begin(), stopping.end(),
                                         [&s](const RowInput &r) { return r.channel == s.channel; });
        if (covered || !validChannel(s.channel)) continue;
        RowInput row;
        row.channel = s.channel;
        row.range = &s.range;
        row.rangeText = s.rangeText;
        row.output = false;
        row.ticked = true;
        const ChannelRecord &c = d.channel(s.channel);
        if (c.rangeBlocksSent != s.rangeBlocksAtStart) {
            // Told something since the start. A range switch (no read bit) ended continuous
            // measurement already and chose the range the row shows: no stop block, which
            // could only repeat that switch or undo it. A single read left the module measuring
            // in the read's range: the stop block keeps that range.
            if (!c.rangeSent.read) continue;
            lastSent.push_back(c.rangeSent);
            row.range = &lastSent.back().range;
            row.rangeText = lastSent.back().rangeText;
        }
        stopping << row;
    }
    std::sort(stopping.begin(), stopping.end(),
              [](const RowInput &a, const RowInput &b) { return a.channel < b.channel; });
    Frame f;
    for (const RowInput &row : stopping)
        appendRangeSelect(d, f, row); // one block per channel: at most 16
    if (!f.isEmpty() && d.send(f))
        for (const RowInput &row : stopping)
            noteRangeSent(d, row, false);
    return result;
}

// --- network settings ----------------------------------------------------------------------------

bool writeNetSettings(Device &d, const NetBytes &settings, QString *why) {
    if (!d.send(Frame::netSettingsWrite(settings), why)) return false;
    d.endLink();
    return true;
}

bool readNetSettings(Device &d, quint64 *question) {
    const std::array<int, 12> before = d.netInfo();
    const quint64 asked = d.askQuestion(Device::Question::NetSettings, 0);
    if (question) *question = asked;
    d.send(Frame::netSettingsQuery());
    waitProcessingEvents(1000);
    // Only the answer to this question counts: a late answer to an earlier one is no reply.
    const bool answered = d.isAnswered(Device::Question::NetSettings, 0, asked);
    if (!answered) d.restoreNetInfo(before);
    // A caller that waits longer gives the question up itself; one that does not (the window)
    // has had its wait.
    if (!question && !answered) d.giveUp(Device::Question::NetSettings, 0, asked);
    return answered;
}

} // namespace ops
