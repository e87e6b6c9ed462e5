#include "device/ChannelOps.h"

#include "device/TQM720.h"
#include "shell/publicfun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ops {

namespace {
constexpr int FrameCapacity = qm::MaxFrameBlocks * qm::BlockSize;
// The pulse dialog keeps its fields within these limits.
constexpr double PulseVoltMax = 9.9;
constexpr int PulseCountMax = 999999;

bool ValidChannel(int n) {
    return n >= 1 && n <= qm::ChannelCount;
}

OpResult Refuse(OpError error, int channel, const QString &message) {
    OpResult r;
    r.error = error;
    r.channel = channel;
    r.message = message;
    return r;
}

QString ChannelPrefix(int n) {
    return QStringLiteral("CH") + QString::number(n) + QLatin1Char(' ');
}

// The value an output row of a module-16 channel puts into its block: thermocouple and
// resistance-thermometer rows and group output keep the sign, a single plain row sends the
// magnitude.
double SentValue(int code, double typed, bool keepSign) {
    return IsTemperatureCode(code) || keepSign ? typed : std::fabs(typed);
}

bool Encodable(int code, double value) {
    if (IsTemperatureCode(code)) {
        std::uint32_t word = 0;
        return ScaledTemperatureValue(value, &word);
    }
    std::int32_t scaled = 0;
    return ScaledOutputValue(code, value, &scaled);
}

// Appends the block of an output row of the output module (type 16): one block, or for
// "50000Hz" the frequency block with the pulse blocks (codes 13 and 14) after it.
void AppendOutputValue(TQM720 &d, int n, int code, double value, bool fromGroup, const PulseAsk &askPulse) {
    if (IsTemperatureCode(code))
        d.EncodeChannelBlock(n, code % 100, value, false, code / 200 == 1, 3, 0, QString());
    else
        d.EncodeChannelBlock(n, code, value, false, false, 0, 0, QString());
    if (code != qm::RangeFreq) return;
    TQM720sub &rec = d.Channels[n];
    if (askPulse) {
        if (const std::optional<PulseParams> p = askPulse(n, fromGroup)) {
            rec.PulseVolt = std::clamp(p->volts, 0.0, PulseVoltMax);
            rec.PulseCount = std::clamp(p->count, 0, PulseCountMax);
        }
    }
    // Sent whether or not the dialog was confirmed: the last confirmed values then.
    d.EncodeChannelBlock(n, qm::RangePulseVolt, rec.PulseVolt, false, false, 0, 0, QString());
    d.EncodeChannelBlock(n, qm::RangePulseCount, double(rec.PulseCount), false, false, 0, 0, QString());
}

void AppendSwitchOutput(TQM720 &d, const RowInput &row) {
    d.EncodeChannelBlock(row.channel, 1, 0, false, Has24V(row.rangeText), 0, 1, row.pattern);
}
} // namespace

bool Has24V(const QString &rangeText) {
    return rangeText.contains(QStringLiteral("24V"));
}

QString SwitchPattern(const std::array<bool, 16> &on) {
    QString s;
    s.reserve(16);
    for (bool b : on)
        s.append(b ? u'1' : u'0');
    return s;
}

bool IsSwitchPattern(const QString &text) {
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'0' || c == u'1'; });
}

int RateCode(const QString &rateText) {
    static const struct {
        const char *text;
        int code;
    } table[] = {{"2.5", 0},  {"5", 1},    {"10", 2},   {"20", 3},    {"40", 4},   {"80", 5},
                 {"100", 11}, {"400", 13}, {"800", 14}, {"1000", 17}, {"2000", 18}};
    for (const auto &e : table)
        if (rateText == QLatin1String(e.text)) return e.code;
    return 0;
}

std::uint8_t RateRangeByte(int rangeCode) {
    return rangeCode == 0 ? 1 : rangeCode == 2 ? 2 : 0;
}

int OutputBlockCount(const TQm720dw &range) {
    return range.Code == qm::RangeFreq ? 3 : 1;
}

QString ReadingText(const TQM720sub &record) {
    return record.ModuleType == qm::ModuleSwitchIn ? record.ValueText : FloatToText(record.Value);
}

// --- OutputChannel -------------------------------------------------------------------------

OpResult OutputChannel(TQM720 &d, const RowInput &row, const PulseAsk &askPulse) {
    const int n = row.channel;
    if (!row.range) return Refuse(OpError::NoRange, n, QStringLiteral("请选择正确的档位！"));
    if (!ValidChannel(n)) return Refuse(OpError::BadChannel, n, QString());
    TQM720sub &rec = d.Channels[n];
    const int code = row.range->Code;
    OpResult result;
    result.channel = n;

    if (!row.output) {
        // A measurement row reads once.
        d.ClearFrame();
        if (rec.ModuleType == qm::ModuleMeasure32 || rec.ModuleType == qm::ModuleMeasure33) {
            d.EncodeChannelBlock(n, code, 0, false, false, 0, 1, QString());
            d.SendFrame();
        } else if (rec.ModuleType == qm::ModuleSwitchIn) {
            d.EncodeChannelBlock(n, 1, 0, false, Has24V(row.rangeText), 0, 1, AllSwitches);
            d.SendFrame();
        }
        DelayPumping(50);
        result.text = ReadingText(rec);
        return result;
    }

    if (rec.ModuleType == qm::ModuleSwitchOut) {
        d.ClearFrame();
        AppendSwitchOutput(d, row);
        d.SendFrame();
        result.text = row.pattern;
        return result;
    }

    double typed = 0;
    if (!TextToFloat(row.valueText, &typed))
        return Refuse(OpError::BadValue, n, QStringLiteral("请输入有效的输出数字！"));
    const double value = SentValue(code, typed, false);
    if (rec.ModuleType == qm::ModuleOutput && !Encodable(code, value))
        return Refuse(OpError::ValueTooLarge, n, QStringLiteral("输出数值超出范围！"));
    d.ClearFrame();
    AppendOutputValue(d, n, code, value, false, askPulse);
    d.SendFrame();
    return result;
}

// --- 选中输出 ----------------------------------------------------------------------------------

OpResult OutputSelected(TQM720 &d, const QList<RowInput> &rows, GroupMode mode, const PulseAsk &askPulse) {
    struct Planned {
        const RowInput *row;
        double value;
    };
    QList<const RowInput *> chosen;
    for (const RowInput &row : rows)
        if (row.output && row.ticked && ValidChannel(row.channel)) chosen << &row;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RowInput *a, const RowInput *b) { return a->channel < b->channel; });

    // Every row is checked before the first frame leaves, so a refusal sends nothing even
    // when the rows would have needed several frames.
    QList<Planned> plan;
    for (const RowInput *row : chosen) {
        const int n = row->channel;
        if (!row->range)
            return Refuse(OpError::NoRange, n, ChannelPrefix(n) + QStringLiteral("请选择正确的档位！"));
        if (d.Channels[n].ModuleType == qm::ModuleSwitchOut) {
            plan << Planned{row, 0};
            continue;
        }
        double typed = 0;
        if (!TextToFloat(row->valueText, &typed)) {
            // A channel switched off carries no value (its edit is disabled): it goes out as 0.
            if (mode == GroupMode::ByHand && row->range->Code != qm::RangeOff)
                return Refuse(OpError::BadValue, n,
                              ChannelPrefix(n) + QStringLiteral("请输入有效的输出数字！"));
            typed = 0; // a step cell that is empty or not a number outputs 0
        }
        const double value = SentValue(row->range->Code, typed, true);
        if (d.Channels[n].ModuleType == qm::ModuleOutput && !Encodable(row->range->Code, value))
            return Refuse(OpError::ValueTooLarge, n, ChannelPrefix(n) + QStringLiteral("输出数值超出范围！"));
        plan << Planned{row, value};
    }

    d.ClearFrame();
    for (const Planned &p : plan) {
        const RowInput &row = *p.row;
        const bool isSwitch = d.Channels[row.channel].ModuleType == qm::ModuleSwitchOut;
        const int blocks = isSwitch ? 1 : OutputBlockCount(*row.range);
        if (d.FrameLen + blocks * qm::BlockSize > FrameCapacity) {
            // A row's blocks stay together: send what is collected and go on in a new frame.
            d.SendFrame();
            DelayPumping(350);
            d.ClearFrame();
        }
        if (isSwitch)
            AppendSwitchOutput(d, row);
        else
            AppendOutputValue(d, row.channel, row.range->Code, p.value, true, askPulse);
    }
    if (d.FrameLen > 0) d.SendFrame();
    return OpResult();
}

// --- range switching and rate ----------------------------------------------------------------

bool AppendRangeSelect(TQM720 &d, const RowInput &row) {
    const int n = row.channel;
    if (!ValidChannel(n) || !row.range) return false;
    if (d.Channels[n].ModuleType == qm::ModuleSwitchIn)
        return d.EncodeChannelBlock(n, 1, 0, false, Has24V(row.rangeText), 0, 0, AllSwitches);
    return d.EncodeChannelBlock(n, row.range->Code, 0, false, false, 0, 0, QString());
}

OpResult SwitchRange(TQM720 &d, const RowInput &row) {
    if (!row.range) return Refuse(OpError::NoRange, row.channel, QStringLiteral("请选择正确的档位！"));
    if (!ValidChannel(row.channel)) return Refuse(OpError::BadChannel, row.channel, QString());
    d.ClearFrame();
    AppendRangeSelect(d, row);
    d.SendFrame();
    DelayPumping(350);
    OpResult r;
    r.channel = row.channel;
    return r;
}

OpResult SwitchSelected(TQM720 &d, const QList<RowInput> &rows) {
    QList<const RowInput *> chosen;
    for (const RowInput &row : rows)
        if (!row.output && row.ticked && ValidChannel(row.channel)) chosen << &row;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RowInput *a, const RowInput *b) { return a->channel < b->channel; });
    for (const RowInput *row : chosen)
        if (!row->range)
            return Refuse(OpError::NoRange, row->channel,
                          ChannelPrefix(row->channel) + QStringLiteral("请选择正确的档位！"));
    d.ClearFrame();
    for (const RowInput *row : chosen)
        AppendRangeSelect(d, *row); // one block per row: at most 16
    if (d.FrameLen > 0) d.SendFrame();
    return OpResult();
}

OpResult SetSamplingRate(TQM720 &d, const RowInput &row, const QString &rateText) {
    if (!row.range) return Refuse(OpError::NoRange, row.channel, QStringLiteral("请选择有效的档位！"));
    if (!ValidChannel(row.channel)) return Refuse(OpError::BadChannel, row.channel, QString());
    d.ClearFrame();
    d.Frame[0] = std::uint8_t(row.channel);
    d.Frame[1] = qm::CmdRate;
    d.Frame[2] = RateRangeByte(row.range->Code);
    d.Frame[3] = std::uint8_t(RateCode(rateText));
    d.SendAndWait(qm::BlockSize, 350);
    OpResult r;
    r.channel = row.channel;
    return r;
}

// --- compensation ------------------------------------------------------------------------------

OpResult ReadCompensation(TQM720 &d, int channel) {
    if (!ValidChannel(channel)) return Refuse(OpError::BadChannel, channel, QString());
    d.ClearFrame();
    d.Frame[0] = std::uint8_t(channel);
    d.Frame[1] = qm::CmdParam;
    d.Frame[2] = 0x01; // sub-code 1: compensation temperature
    d.SendAndWait(qm::BlockSize, 100);
    OpResult r;
    r.channel = channel;
    r.text = FloatToText(d.Channels[channel].CompTemp);
    return r;
}

// --- continuous reading ---------------------------------------------------------------------------

QList<int> IncludedChannels(const QList<RowInput> &rows) {
    QList<int> channels;
    for (const RowInput &row : rows)
        if (!row.output && row.ticked && ValidChannel(row.channel) && !channels.contains(row.channel))
            channels << row.channel;
    std::sort(channels.begin(), channels.end());
    return channels;
}

namespace {
// The included row of channel n (IncludedChannels found it).
const RowInput &IncludedRow(const QList<RowInput> &rows, int n) {
    return *std::find_if(rows.begin(), rows.end(),
                         [n](const RowInput &r) { return r.channel == n && !r.output && r.ticked; });
}
} // namespace

OpResult StartContinuous(TQM720 &d, const QList<RowInput> &rows, const BeforeContinuousBlock &before,
                         QList<StartedChannel> *started) {
    if (started) started->clear();
    const QList<int> included = IncludedChannels(rows);
    // Every row is checked before a log is opened or a block is written.
    for (const int n : included)
        if (!IncludedRow(rows, n).range)
            return Refuse(OpError::NoRange, n, ChannelPrefix(n) + QStringLiteral("请选择正确的档位！"));
    d.ClearFrame();
    QList<StartedChannel> sent;
    for (const int n : included) {
        const RowInput &row = IncludedRow(rows, n);
        if (before && !before(n)) {
            d.ClearFrame();
            return Refuse(OpError::Aborted, n, QString());
        }
        switch (d.Channels[n].ModuleType) {
        case qm::ModuleMeasure32:
        case qm::ModuleMeasure33:
            d.EncodeChannelBlock(n, row.range->Code, 0, false, false, 0, 2, QString());
            break;
        case qm::ModuleSwitchIn:
            d.EncodeChannelBlock(n, 1, 0, false, Has24V(row.rangeText), 0, 2, AllSwitches);
            break;
        default: // no continuous measurement on other modules
            continue;
        }
        sent << StartedChannel{n, *row.range, row.rangeText};
    }
    if (d.FrameLen > 0) d.SendFrame(); // one block per channel: at most 16
    if (started) *started = sent;
    return OpResult();
}

OpResult StopContinuous(TQM720 &d, const QList<RowInput> &rows, const QList<StartedChannel> &started) {
    OpResult result;
    QList<RowInput> stopping;
    for (const int n : IncludedChannels(rows)) {
        const RowInput &row = IncludedRow(rows, n);
        if (row.range)
            stopping << row;
        else if (result.ok())
            result = Refuse(OpError::NoRange, n, ChannelPrefix(n) + QStringLiteral("请选择正确的档位！"));
    }
    for (const StartedChannel &s : started) {
        const bool covered = std::any_of(stopping.begin(), stopping.end(),
                                         [&s](const RowInput &r) { return r.channel == s.channel; });
        if (covered || !ValidChannel(s.channel)) continue;
        RowInput row;
        row.channel = s.channel;
        row.range = &s.range;
        row.rangeText = s.rangeText;
        row.output = false;
        row.ticked = true;
        stopping << row;
    }
    std::sort(stopping.begin(), stopping.end(),
              [](const RowInput &a, const RowInput &b) { return a.channel < b.channel; });
    d.ClearFrame();
    for (const RowInput &row : stopping)
        AppendRangeSelect(d, row); // one block per channel: at most 16
    if (d.FrameLen > 0) d.SendFrame();
    return result;
}

// --- network settings ----------------------------------------------------------------------------

bool WriteNetSettings(TQM720 &d, const NetBytes &settings, QString *why) {
    d.ClearFrame();
    d.Frame[0] = 0x00;
    d.Frame[1] = qm::CmdNetWrite;
    std::copy(settings.begin(), settings.end(), d.Frame.begin() + 2);
    d.FrameLen = NetFrameLen;
    if (!d.SendFrame(why)) return false;
    d.Connected = false;
    return true;
}

bool ReadNetSettings(TQM720 &d) {
    // The decoder stores bytes (0..255), so -1 left in place after the wait means no reply came.
    const std::array<int, 12> before = d.NetInfo;
    d.NetInfo.fill(-1);
    d.ClearFrame();
    d.Frame[0] = 0x00;
    d.Frame[1] = qm::CmdNetRead;
    d.FrameLen = NetFrameLen;
    d.SendFrame();
    DelayPumping(1000);
    const bool answered = std::none_of(d.NetInfo.begin(), d.NetInfo.end(), [](int v) { return v < 0; });
    if (!answered) d.NetInfo = before;
    return answered;
}

} // namespace ops
