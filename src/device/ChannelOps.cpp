#include "device/ChannelOps.h"

#include "device/Device.h"
#include "base/Helpers.h"
#include "device/Command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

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

// What the channel record notes once a range block of the row went out to its module (sent,
// not only encoded): called when its frame leaves the queue, so it keeps copies of the row.
std::function<void()> noteRangeSent(Device &d, const RowInput &row, bool read) {
    if (!validChannel(row.channel) || !row.range) return [] {};
    const ChannelRecord::SentRange sent{*row.range, row.rangeText, read};
    Device *device = &d;
    const int n = row.channel;
    return [device, n, sent] {
        ChannelRecord &c = device->channel(n);
        c.rangeSent = sent;
        ++c.rangeBlocksSent;
    };
}

// Several notes as one.
std::function<void()> allOf(std::vector<std::function<void()>> notes) {
    return [notes = std::move(notes)] {
        for (const auto &note : notes)
            if (note) note();
    };
}

OpError errorOf(CommandReply::End end) {
    switch (end) {
    case CommandReply::End::Answered:
    case CommandReply::End::Settled:
    case CommandReply::End::Pending:
        return OpError::None;
    case CommandReply::End::TimedOut:
        return OpError::NoAnswer;
    case CommandReply::End::LinkLost:
        return OpError::LinkLost;
    case CommandReply::End::NotSent:
        return OpError::NotSent;
    case CommandReply::End::Cancelled:
        return OpError::Cancelled;
    }
    return OpError::None;
}

// Finishes `op` with `base` once every command ended. The first command that did not succeed
// names the error (NotSent with its reason); `complete`, when given, fills in what the answers
// told, whatever the ends (a read that timed out still lists the readings that came).
void finishAfter(Device &d, const Pending &op, OpResult base, const std::vector<std::shared_ptr<CommandReply>> &commands,
                 std::function<void(OpResult &)> complete = {}) {
    if (commands.empty()) {
        if (complete) complete(base);
        op->finish(base);
        return;
    }
    auto left = std::make_shared<int>(int(commands.size()));
    for (const auto &command : commands) {
        QObject::connect(command.get(), &PendingResult::finished, &d, [op, base, commands, complete, left] {
            if (--*left > 0) return;
            OpResult r = base;
            for (const auto &c : commands) {
                if (c->succeeded()) continue;
                r.error = errorOf(c->end());
                r.reason = c->reason();
                break;
            }
            if (complete) complete(r);
            op->finish(r);
        });
    }
}
} // namespace

Pending finishedWith(const OpResult &result) {
    auto op = std::make_shared<OpReply>();
    op->finish(result);
    return op;
}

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

namespace {
Pending refused(Op op, OpError error, int channel) {
    return finishedWith(refuse(op, error, channel));
}

// A frame without an answer to wait for, with the instrument's time after it.
Command plainCommand(const Frame &f, int settleMs = 0, std::function<void()> onSent = {}) {
    Command c;
    c.frame = f;
    c.settleMs = settleMs;
    c.onSent = std::move(onSent);
    return c;
}
} // namespace

Pending readChannels(Device &d, const QList<RowInput> &rows, Patience patience) {
    Frame f;
    Command read;
    std::vector<std::function<void()>> notes;
    for (const RowInput &row : rows) {
        const int n = row.channel;
        if (!validChannel(n) || !row.range || row.output || read.channels.contains(n)) continue;
        const int module = d.channel(n).moduleType;
        bool added = false;
        if (qm::measuresValues(module))
            added = appendBlock(d, f, n, {.code = row.range->code, .read = ReadMode::Once});
        else if (module == qm::ModuleSwitchIn)
            added = appendBlock(d, f, n,
                                {.code = 1,
                                 .rtdOr24V = has24V(row.rangeText),
                                 .read = ReadMode::Once,
                                 .pattern = AllSwitches});
        if (!added) continue;
        read.channels << n;
        notes.push_back(noteRangeSent(d, row, true));
    }
    OpResult base = done(Op::Read, read.channels.value(0));
    if (read.channels.isEmpty()) return finishedWith(base);
    read.frame = f;
    read.awaits = Command::Awaits::Readings;
    read.timeoutMs = ReadWaitMs + patience.extraMs;
    read.giveUpOnTimeout = patience.giveUp;
    read.onSent = allOf(std::move(notes));
    auto op = std::make_shared<OpReply>();
    const auto command = d.submit(read);
    const QList<int> channels = read.channels;
    Device *device = &d;
    finishAfter(d, op, base, {command}, [device, channels, command](OpResult &r) {
        // Only the channels whose question was answered: a reading from before is no answer.
        for (const int n : channels) {
            const bool answered = command->answeredChannels().contains(n);
            r.readings << qMakePair(n, answered ? readingText(device->channel(n)) : QString());
        }
        if (r.ok() && !r.readings.isEmpty()) r.text = r.readings.first().second;
    });
    return op;
}

Pending outputChannel(Device &d, const RowInput &row, const PulseAsk &askPulse, Patience patience) {
    const int n = row.channel;
    if (!row.range) return refused(Op::Output, OpError::NoRange, n);
    if (!validChannel(n)) return refused(Op::Output, OpError::BadChannel, n);
    ChannelRecord &rec = d.channel(n);
    const int code = row.range->code;
    const OpResult base = done(Op::Output, n);

    if (!row.output) {
        // A measurement row reads once.
        auto op = std::make_shared<OpReply>();
        const Pending read = readChannels(d, {row}, patience);
        QObject::connect(read.get(), &PendingResult::finished, &d, [op, base, r = read.get()] {
            OpResult result = base;
            result.error = r->result().error;
            result.reason = r->result().reason;
            result.text = r->result().text;
            result.readings = r->result().readings;
            op->finish(result);
        });
        return op;
    }

    if (rec.moduleType == qm::ModuleSwitchOut) {
        Frame f;
        appendSwitchOutput(d, f, row);
        auto op = std::make_shared<OpReply>();
        OpResult result = base;
        result.text = row.pattern;
        finishAfter(d, op, result, {d.submit(plainCommand(f))});
        return op;
    }

    double typed = 0;
    if (!textToFloat(row.valueText, &typed)) return refused(Op::Output, OpError::BadValue, n);
    if (refusesNegative(*row.range, typed)) return refused(Op::Output, OpError::NegativeValue, n);
    const double value = sentValue(code, typed, false);
    if (rec.moduleType == qm::ModuleOutput && !encodable(code, value))
        return refused(Op::Output, OpError::ValueTooLarge, n);
    Frame f;
    appendOutputValue(d, f, n, code, value, false, askPulse);
    Device *device = &d;
    auto op = std::make_shared<OpReply>();
    finishAfter(d, op, base, {d.submit(plainCommand(f, 0, [device, n, value] {
                    if (device->view()) device->view()->outputSent(n, value);
                }))});
    return op;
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

Pending outputSelected(Device &d, const QList<RowInput> &rows, GroupMode mode, const PulseAsk &askPulse) {
    struct Planned {
        const RowInput *row;
        double value;
    };
    QList<const RowInput *> chosen;
    for (const RowInput &row : rows)
        if (row.output && row.ticked && validChannel(row.channel)) chosen << &row;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RowInput *a, const RowInput *b) { return a->channel < b->channel; });

    // Every row is checked before the first frame is queued. A row that is not filled in stops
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
        if (error != OpError::None) return refused(Op::OutputSelected, error, row->channel);
        plan << Planned{row, value};
    }

    // The values of the frame being filled, told once the frame went out. A row's blocks stay
    // together: before blocks that would not fit, the frame so far is queued, and the instrument
    // gets SwitchSettleMs before the next.
    struct Frames {
        Frame frame;
        QList<QPair<int, double>> values;
    };
    std::vector<Frames> frames(1);
    for (const Planned &p : plan) {
        const RowInput &row = *p.row;
        const bool isSwitch = d.channel(row.channel).moduleType == qm::ModuleSwitchOut;
        const int blocks = isSwitch ? 1 : outputBlockCount(*row.range);
        if (!frames.back().frame.fits(blocks)) frames.emplace_back();
        if (isSwitch) {
            appendSwitchOutput(d, frames.back().frame, row);
        } else {
            appendOutputValue(d, frames.back().frame, row.channel, row.range->code, p.value, true, askPulse);
            frames.back().values << qMakePair(row.channel, p.value);
        }
    }
    std::vector<std::shared_ptr<CommandReply>> commands;
    Device *device = &d;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].frame.isEmpty()) continue;
        const bool more = k + 1 < frames.size();
        commands.push_back(d.submit(plainCommand(frames[k].frame, more ? SwitchSettleMs : 0,
                                                 [device, values = frames[k].values] {
                                                     if (!device->view()) return;
                                                     for (const auto &[n, value] : values)
                                                         device->view()->outputSent(n, value);
                                                 })));
    }
    auto op = std::make_shared<OpReply>();
    finishAfter(d, op, result, commands);
    return op;
}

// --- range switching and rate ----------------------------------------------------------------

bool appendRangeSelect(Device &d, Frame &f, const RowInput &row) {
    const int n = row.channel;
    if (!validChannel(n) || !row.range) return false;
    if (d.channel(n).moduleType == qm::ModuleSwitchIn)
        return appendBlock(d, f, n, {.code = 1, .rtdOr24V = has24V(row.rangeText), .pattern = AllSwitches});
    return appendBlock(d, f, n, {.code = row.range->code});
}

Pending switchRange(Device &d, const RowInput &row) {
    if (!row.range) return refused(Op::SwitchRange, OpError::NoRange, row.channel);
    if (!validChannel(row.channel)) return refused(Op::SwitchRange, OpError::BadChannel, row.channel);
    Frame f;
    const bool added = appendRangeSelect(d, f, row);
    // A module without a range block still gets the instrument's time, as any range switch.
    Command c = plainCommand(f, SwitchSettleMs, added ? noteRangeSent(d, row, false) : std::function<void()>());
    if (!added) c.sendsNothing = true;
    auto op = std::make_shared<OpReply>();
    finishAfter(d, op, done(Op::SwitchRange, row.channel), {d.submit(c)});
    return op;
}

Pending switchSelected(Device &d, const QList<RowInput> &rows) {
    QList<const RowInput *> chosen;
    for (const RowInput &row : rows)
        if (!row.output && row.ticked && validChannel(row.channel)) chosen << &row;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RowInput *a, const RowInput *b) { return a->channel < b->channel; });
    for (const RowInput *row : chosen)
        if (!row->range) return refused(Op::SwitchSelected, OpError::NoRange, row->channel);
    Frame f;
    std::vector<std::function<void()>> notes;
    for (const RowInput *row : chosen) {
        appendRangeSelect(d, f, *row); // one block per row: at most 16
        notes.push_back(noteRangeSent(d, *row, false));
    }
    auto op = std::make_shared<OpReply>();
    if (f.isEmpty()) {
        op->finish(done(Op::SwitchSelected));
        return op;
    }
    finishAfter(d, op, done(Op::SwitchSelected), {d.submit(plainCommand(f, 0, allOf(std::move(notes))))});
    return op;
}

Pending setSamplingRate(Device &d, const RowInput &row, const QString &rateText) {
    if (!row.range) return refused(Op::SamplingRate, OpError::NoRange, row.channel);
    if (!validChannel(row.channel)) return refused(Op::SamplingRate, OpError::BadChannel, row.channel);
    const int code = rateCode(rateText);
    if (code < 0) return refused(Op::SamplingRate, OpError::BadValue, row.channel);
    Frame f;
    f.addRate(row.channel, rateRangeByte(row.range->code), std::uint8_t(code));
    auto op = std::make_shared<OpReply>();
    finishAfter(d, op, done(Op::SamplingRate, row.channel), {d.submit(plainCommand(f, SwitchSettleMs))});
    return op;
}

// --- compensation ------------------------------------------------------------------------------

Pending readCompensation(Device &d, int channel, Patience patience) {
    if (!validChannel(channel)) return refused(Op::Compensation, OpError::BadChannel, channel);
    Command c;
    c.frame.addCompensationQuery(channel);
    c.awaits = Command::Awaits::Compensation;
    c.channels = {channel};
    c.timeoutMs = CompensationWaitMs + patience.extraMs;
    c.giveUpOnTimeout = patience.giveUp;
    auto op = std::make_shared<OpReply>();
    Device *device = &d;
    finishAfter(d, op, done(Op::Compensation, channel), {d.submit(c)}, [device, channel](OpResult &r) {
        if (r.ok()) r.text = floatToText(device->channel(channel).compTemp);
    });
    return op;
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

Pending startContinuous(Device &d, const QList<RowInput> &rows, const BeforeContinuousBlock &before,
                        QList<StartedChannel> *started) {
    if (started) started->clear();
    const QList<int> included = includedChannels(rows);
    // Every row is checked before a log is opened or a block is written.
    for (const int n : included)
        if (!includedRow(rows, n).range) return refused(Op::StartContinuous, OpError::NoRange, n);
    Frame f;
    QList<StartedChannel> sent;
    std::vector<std::function<void()>> notes;
    for (const int n : included) {
        const RowInput &row = includedRow(rows, n);
        if (before && !before(n)) return refused(Op::StartContinuous, OpError::Aborted, n);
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
        notes.push_back(noteRangeSent(d, row, true));
    }
    auto op = std::make_shared<OpReply>();
    if (f.isEmpty()) {
        if (started) *started = sent;
        op->finish(done(Op::StartContinuous));
        return op;
    }
    // The channels count as started once the frame is queued: its range block is the next one
    // each channel's record notes (when it goes out). One block per channel: at most 16. A
    // frame that could not go out started nothing (the result says NotSent).
    for (StartedChannel &s : sent)
        s.rangeBlocksAtStart = d.channel(s.channel).rangeBlocksSent + 1;
    const auto command = d.submit(plainCommand(f, 0, allOf(std::move(notes))));
    if (started) *started = sent;
    finishAfter(d, op, done(Op::StartContinuous, sent.isEmpty() ? 0 : sent.first().channel), {command},
                [](OpResult &r) {
                    if (r.ok()) r.channel = 0;
                });
    return op;
}

Pending stopContinuous(Device &d, const QList<RowInput> &rows, const QList<StartedChannel> &started) {
    OpResult result = done(Op::StopContinuous);
    QList<RowInput> stopping;
    for (const int n : includedChannels(rows)) {
        const RowInput &row = includedRow(rows, n);
        if (row.range)
            stopping << row;
        else if (result.ok())
            result = refuse(Op::StopContinuous, OpError::NoRange, n);
    }
    // Copies (a deque keeps them in place): the rows below point into them.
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
    std::vector<std::function<void()>> notes;
    for (const RowInput &row : stopping) {
        appendRangeSelect(d, f, row); // one block per channel: at most 16
        notes.push_back(noteRangeSent(d, row, false));
    }
    auto op = std::make_shared<OpReply>();
    if (f.isEmpty()) {
        op->finish(result);
        return op;
    }
    const auto command = d.submit(plainCommand(f, 0, allOf(std::move(notes))));
    // A row without a range is told, but the others were sent: its refusal stays the outcome
    // unless the frame itself failed.
    finishAfter(d, op, done(Op::StopContinuous), {command}, [result](OpResult &r) {
        if (r.ok()) r = result;
    });
    return op;
}

// --- network settings ----------------------------------------------------------------------------

Pending writeNetSettings(Device &d, const NetBytes &settings) {
    Device *device = &d;
    // The link counts as lost once the frame went out (the instrument must be restarted).
    const auto command = d.submit(plainCommand(Frame::netSettingsWrite(settings), 0, [device] { device->endLink(); }));
    auto op = std::make_shared<OpReply>();
    finishAfter(d, op, done(Op::Output), {command});
    return op;
}

Pending readNetSettings(Device &d, Patience patience) {
    const std::array<int, 12> before = d.netInfo();
    Command c;
    c.frame = Frame::netSettingsQuery();
    c.awaits = Command::Awaits::NetSettings;
    c.timeoutMs = NetReadBackWaitMs + patience.extraMs;
    c.giveUpOnTimeout = patience.giveUp;
    auto op = std::make_shared<OpReply>();
    Device *device = &d;
    finishAfter(d, op, done(Op::Output), {d.submit(c)}, [device, before](OpResult &r) {
        // Only the answer to this question counts: without it netInfo keeps what it held.
        if (!r.ok()) device->restoreNetInfo(before);
    });
    return op;
}

} // namespace ops
