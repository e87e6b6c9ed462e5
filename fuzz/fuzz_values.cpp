// Values typed by the operator and the command line: the number of a row's value edit, a
// switch pattern, a rate box text and a range name, through the channel operations that turn
// them into blocks; step cells through the group output of a step run; qm724ctl arguments
// and batch lines through their parsers; and raw numbers through the block encoder.
//
// Checks beyond "no crash, no undefined behaviour": a parsed number is finite and its
// shortest text reads back as the same number (to the 15 digits written); a refused output
// appends nothing to the frame; an accepted one writes whole blocks for the row's channel.
//
// No QCoreApplication is created: an operation's first frame is sent (or refused) at once, and
// nothing else happens.
#include "device/ChannelOps.h"
#include "device/Device.h"
#include "device/RangeCatalog.h"
#include "base/Helpers.h"
#include "CtlArgs.h"
#include "LineWords.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, const QString &text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, qPrintable(text));
    std::abort();
}

QString textOf(FuzzedDataProvider &in, size_t max) {
    const std::string s = in.ConsumeRandomLengthString(max);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void numberText(const QString &text) {
    double v = 0;
    if (!textToFloat(text, &v)) return;
    if (!std::isfinite(v)) fail("textToFloat gave a number that is not finite", text);
    char buf[64];
    const int n = floatToChars(v, buf);
    if (n <= 0 || n >= 32) fail("floatToChars length", text);
    const QString shortest = floatToText(v);
    if (shortest != QString::fromLatin1(buf, n)) fail("floatToText and floatToChars differ", text);
    double back = 0;
    if (!textToFloat(shortest, &back)) fail("the shortest text does not read back", shortest);
    if (std::fabs(back - v) > 1e-14 * std::fabs(v) + 1e-300) fail("the shortest text reads back differently", text);
}

const int ModuleTypes[] = {qm::ModuleOutput, qm::ModuleMeasure32, qm::ModuleMeasure33, qm::ModuleSwitchOut,
                           qm::ModuleSwitchIn};

void checkFrame(const Device &d, const ops::OpResult &r, int channel, const QString &text) {
    if (!r.ok()) {
        if (d.lastFrame().size() != 0) fail("a refused row appended blocks", text);
        return;
    }
    const Frame &frame = d.lastFrame();
    if (frame.size() % qm::BlockSize != 0 || frame.size() > Frame::Capacity)
        fail("the frame is not whole blocks", text);
    for (int i = 0; i < frame.size(); i += qm::BlockSize)
        if (frame.at(i) != channel) fail("a block for another channel", text);
}

void channelRow(FuzzedDataProvider &in, const QString &value) {
    const int type = ModuleTypes[in.ConsumeIntegralInRange(0, 4)];
    const int channel = in.ConsumeIntegralInRange(1, qm::ChannelCount);
    Device d;
    d.setTransport(qm::TransportUsb); // no HID device chosen: nothing leaves, nothing waits
    ChannelRecord &rec = d.channel(channel);
    rec.present = true;
    rec.moduleType = type;
    buildRangeList(rec);
    const auto &ranges = rangeCatalog(type);
    ops::RowInput row;
    row.channel = channel;
    if (!ranges.empty() && in.ConsumeIntegralInRange(0, 9) > 0)
        row.range = &ranges[in.ConsumeIntegralInRange<size_t>(0, ranges.size() - 1)];
    row.rangeText = row.range ? row.range->name : textOf(in, 16);
    row.valueText = value;
    row.pattern = in.ConsumeBool() ? value : textOf(in, 20);
    row.output = rec.isOutputModule();
    row.ticked = true;
    const double volts = in.ConsumeFloatingPoint<double>();
    const int count = in.ConsumeIntegral<int>();
    const bool confirm = in.ConsumeBool();
    const ops::PulseAsk ask = [&](int, bool) -> std::optional<ops::PulseParams> {
        if (!confirm) return std::nullopt;
        return ops::PulseParams{volts, count};
    };

    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
    {
        // A refusal finishes at once; otherwise the frame was handed to the (absent) link.
        const ops::Pending pending = ops::outputChannel(d, row, ask);
        checkFrame(d, pending->isFinished() ? pending->result() : ops::OpResult{}, channel, value);
    }
        break;
    case 1: {
        // A step run: several rows, cells that are not numbers go out as 0.
        QList<ops::RowInput> rows{row};
        const int more = in.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < more; ++i) {
            ops::RowInput r = row;
            r.channel = in.ConsumeIntegralInRange(1, qm::ChannelCount);
            r.valueText = textOf(in, 24);
            d.channel(r.channel).present = true;
            d.channel(r.channel).moduleType = type;
            rows << r;
        }
        ops::outputSelected(d, rows, in.ConsumeBool() ? ops::GroupMode::StepRun : ops::GroupMode::ByHand, ask);
        break;
    }
    case 2:
        ops::switchRange(d, row);
        break;
    case 3:
        ops::setSamplingRate(d, row, value);
        (void)ops::rateCode(value);
        break;
    default:
        (void)findRange(type, value);
        (void)ops::isSwitchPattern(value);
        (void)ops::has24V(value);
        break;
    }
}

// The frame builders themselves with any channel, number, range code and read mode, on a
// frame filled to any point: a builder appends one whole block or nothing.
void rawEncoding(FuzzedDataProvider &in) {
    const int channel = in.ConsumeIntegralInRange(0, qm::ChannelCount + 1);
    const int code = in.ConsumeIntegralInRange(-1, 300);
    const double value = in.ConsumeFloatingPoint<double>();
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof(double));
    const double raw = in.ConsumeBool() ? value : (bits = in.ConsumeIntegral<std::uint64_t>(), std::bit_cast<double>(bits));
    const auto read = static_cast<ReadMode>(in.ConsumeIntegralInRange(0, 2));
    Frame frame;
    const int filled = in.ConsumeIntegralInRange(0, qm::MaxFrameBlocks + 1);
    for (int i = 0; i < filled; ++i)
        frame.addRangeSelect(1, 0, ReadMode::None);
    const Frame before = frame;
    bool added = false;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        added = frame.addOutput(channel, code, raw);
        break;
    case 1:
        added = frame.addTemperature(channel, code, raw,
                                     in.ConsumeBool() ? TempSensor::Rtd : TempSensor::Thermocouple,
                                     in.ConsumeBool());
        break;
    case 2:
        added = frame.addRangeSelect(channel, code, read, in.ConsumeBool());
        break;
    default:
        added = frame.addSwitch(channel, read, in.ConsumeBool(), textOf(in, 20), code);
        break;
    }
    if (added != (frame.size() == before.size() + qm::BlockSize))
        fail("a builder appended other than one block", {});
    if (!added && !(frame == before)) fail("a refused block changed the frame", {});
    if (frame.size() > Frame::Capacity) fail("the frame grew past sixteen blocks", {});
    std::int32_t scaled = 0;
    std::uint32_t word = 0;
    scaledOutputValue(code, raw, &scaled);
    scaledTemperatureValue(raw, &word);
    (void)roundToStep(raw, in.ConsumeBool(), in.ConsumeIntegralInRange(-2, 1000));
    char buf[64];
    floatToChars(raw, buf);
}

void commandLine(FuzzedDataProvider &in) {
    const QString line = textOf(in, 300);
    const ctl::LineWords words = ctl::splitLine(line);
    QStringList argv{QStringLiteral("qm724ctl")};
    if (words.error.isEmpty())
        argv += words.words;
    else
        argv += line.split(u' ');
    static const QStringList options{"volts", "pulses", "seconds", "log", "lines", "rate", "range", "count"};
    static const QStringList flags{"stop-on-error", "split", "keep-going"};
    const ctl::Invocation inv = ctl::parseArgs(argv, options, flags);
    (void)inv;
    for (const QString &w : words.words)
        numberText(w);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        const QString value = textOf(in, 64);
        numberText(value);
        channelRow(in, value);
        break;
    }
    case 1:
        rawEncoding(in);
        break;
    default:
        commandLine(in);
        break;
    }
    return 0;
}
