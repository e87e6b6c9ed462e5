#pragma once
// The channel commands without a window: the rules that turn a channel, a range item and a
// typed value into blocks, and the frames that go with them. The window reads its widgets into
// RowInput values and shows what comes back; the command-line tool fills the same inputs from
// its arguments. Every function here checks its inputs, builds its frames at once and queues
// them on the device (Device::submit), and returns a pending result (OpReply) that finishes when
// its last frame's command ended: answered, settled, timed out, not sent or lost with the link.
// A refusal finishes at once, before anything is queued. Nothing is shown here: a refusal comes
// back as an OpResult naming the kind of refusal and the operation, which the window and
// qm724ctl each word in their own language (panel/ChannelCommands.h: refusalText;
// cli/CtlChannelCommands).

#include "device/Frame.h"
#include "device/PendingResult.h"
#include "device/RangeCatalog.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Device;
struct ChannelRecord;

namespace ops {

// One channel row as the commands see it.
struct RowInput {
    int channel = 0;                 // 1..16
    const RangeItem *range = nullptr; // the chosen range item; nullptr when none is chosen
    QString rangeText;               // text of the range box, searched for "24V"
    QString valueText;               // text of the value edit
    QString pattern;                 // 16 characters '0'/'1' of the switch boxes (switch output)
    bool output = true;              // kind label "输" (false: "测", a measurement row)
    bool ticked = false;             // the row's selection box (group commands)
};

enum class OpError {
    None,
    NoRange,       // no range chosen
    BadValue,      // the value text is not a number
    ValueTooLarge, // the value cannot be encoded in 32 bits
    NegativeValue, // a negative value on an output range that starts at 0
    BadChannel,    // a channel number outside 1..16 (the window never passes one)
    Aborted,       // the caller's own step for a channel refused (a log file that cannot be made)
    NotSent,       // the frame could not be sent (the link is not open); `reason` says why
    NoAnswer,      // a question had no answer in its time (a late answer still shows on its row)
    LinkLost,      // the link went before the command ended
    Cancelled,     // taken off the device's queue (a new handshake)
};

// The operation a result comes from: the same refusal is worded differently by operation (a
// group command names the channel, the rate box asks for a valid range).
enum class Op {
    Output,          // outputChannel
    OutputSelected,  // outputSelected
    SwitchRange,     // switchRange
    SwitchSelected,  // switchSelected
    SamplingRate,    // setSamplingRate
    Read,            // readChannels
    Compensation,    // readCompensation
    StartContinuous, // startContinuous
    StopContinuous,  // stopContinuous
};

// True for the commands over the ticked rows, whose refusals name the row's channel.
inline bool isGroupOp(Op op) {
    return op == Op::OutputSelected || op == Op::SwitchSelected || op == Op::StartContinuous ||
           op == Op::StopContinuous;
}

// A row a group command left out while it sent the others.
struct RowRefusal {
    int channel = 0;
    OpError error = OpError::None;
    bool operator==(const RowRefusal &) const = default;
};

struct OpResult {
    OpError error = OpError::None;
    Op op = Op::Output;
    int channel = 0; // the row the error is about
    QString reason;  // NotSent: the system's reason the frame did not go out
    QString text;    // what the row shows afterwards (reading, switch text, pattern, temperature)
    // readChannels: the text of each channel read, in the order asked; empty for one that had
    // no answer.
    QList<QPair<int, QString>> readings;
    // outputSelected: the rows whose value their range cannot take, in channel order. They were
    // left out and the other rows went out, so the result is still ok(); `error` is set only
    // when the whole command stopped and nothing was sent.
    QList<RowRefusal> refusedRows;
    bool ok() const { return error == OpError::None; }
};

// The pending result of an operation (the shape of QModbusReply): finished() once its last
// command ended; result() then holds the outcome.
class OpReply : public PendingResult {
    Q_OBJECT
public:
    using PendingResult::PendingResult;
    const OpResult &result() const { return m_result; }
    void finish(const OpResult &result) {
        m_result = result;
        markFinished();
    }

private:
    OpResult m_result;
};
using Pending = std::shared_ptr<OpReply>;
// A result finished at once (a refusal, or nothing to send).
Pending finishedWith(const OpResult &result);

// How long a question waits beyond the command's own wait, and whether it is given up then (a
// reply after that is set aside instead of answering a later question). The window keeps the
// command's wait and a late answer still shows on the row; qm724ctl and serve wait longer and
// give up.
struct Patience {
    int extraMs = 0;
    bool giveUp = false;
};
// The command's own waits, from the moment the frame went out (TCP adds Device::TcpFramePauseMs).
inline constexpr int ReadWaitMs = 50;
inline constexpr int CompensationWaitMs = 100;
inline constexpr int NetReadBackWaitMs = 1000;
// The instrument's time after a range, rate or network frame and between the frames of a group
// output (nothing answers them).
inline constexpr int SwitchSettleMs = 350;

// The limits of the pulse parameters (the dialog's fields, qm724ctl's options; values past
// them are clamped before they are sent).
inline constexpr double PulseVoltMax = 9.9;
inline constexpr int PulseCountMax = 999999;

// Peak voltage and pulse count of a frequency/pulse output.
struct PulseParams {
    double volts = 5;
    int count = 0;
};
// Asks for the pulse parameters of a "50000Hz" row (the dialog PulseParameterDialog). `fromGroup` is true for
// "选中输出", whose dialog caption names the channel. No value: not confirmed, the channel's
// last confirmed parameters are sent again.
using PulseAsk = std::function<std::optional<PulseParams>(int channel, bool fromGroup)>;

// --- rules ------------------------------------------------------------------------------------

inline const QString AllSwitches = QStringLiteral("1111111111111111");
// The "24V" test on the text of a range box: the two switch ranges share code 1.
bool has24V(const QString &rangeText);
// 16 characters, '1' where switch k (1..16) is on.
QString switchPattern(const std::array<bool, 16> &on);
bool isSwitchPattern(const QString &text); // exactly 16 characters '0' or '1'
// The sampling rates a measuring channel takes, readings per second, as the rate box lists
// them (the one table the window, qm724ctl and the SCPI server share).
const QStringList &rateTexts();
// Rate code of one of rateTexts() ("2.5" 0 ... "2000" 18); -1 for any other text, which is
// refused rather than sent as some code.
int rateCode(const QString &rateText);
// Byte 2 of the sampling-rate block: 1 for range code 0, 2 for code 2, else 0.
std::uint8_t rateRangeByte(int rangeCode);
// True when a code goes the thermocouple/resistance-thermometer way (code mod 100 sent, mode 3).
inline bool isTemperatureCode(int code) {
    return code > 50;
}
// True when `typed` is negative and the output range only goes up from 0 (10V, 25mA, 400Ω,
// 50000Hz...): the instrument cannot output it, so it is refused rather than sent as its
// magnitude. Ranges that reach below 0 (-10V, the temperatures) and "通道关" take any sign.
bool refusesNegative(const RangeItem &range, double typed);
// Number of blocks an output row adds to a frame: 3 for "50000Hz", else 1.
int outputBlockCount(const RangeItem &range);
// What a measurement row shows after a read: the reading in the shortest form, or for a switch
// input the 16-character switch text (its Value is never set).
QString readingText(const ChannelRecord &record);

// --- output and single read ("输出" / "读取" / Enter in the value edit) -------------------------

// Outputs one output row, or reads one measurement row once (readChannels). On success `text`
// is what the row's value edit shows: the pattern of a switch output, the reading of a
// measuring module, or the 16-character switch text of a switch input.
Pending outputChannel(Device &d, const RowInput &row, const PulseAsk &askPulse, Patience patience = {});
// Reads the measurement rows once, all in one frame (one read block per row, at most 16); it
// finishes when every answer came (`readings`, `text` the first) or the wait is over (NoAnswer;
// the readings that came are in `readings`). Rows that are not measurement rows of a measuring
// module or switch input are left out; nothing to read finishes at once.
Pending readChannels(Device &d, const QList<RowInput> &rows, Patience patience = {});

// --- "选中输出" (outputTickedRows) ----------------------------------------------------------------

enum class GroupMode {
    ByHand,  // a ticked row whose value is not a number stops the command
    StepRun, // such a row (an empty cell included) is sent as 0
};
// True for the refusals that cost only their row in a group output: a value the row's range
// cannot take (NegativeValue, ValueTooLarge). A row without a range, or by hand without a
// number, is not filled in yet and stops the whole command.
inline bool refusesOnlyTheRow(OpError error) {
    return error == OpError::NegativeValue || error == OpError::ValueTooLarge;
}
// What the group output makes of one ticked output row: None when it goes out (`value`, when
// given, receives the value its block carries, with its sign), else the refusal. A switch
// output goes out with its pattern whatever its value edit holds.
OpError checkGroupRow(const Device &d, const RowInput &row, GroupMode mode, double *value = nullptr);
// Outputs every ticked output row, in channel order, in as few frames as possible. Every row is
// checked before anything is sent: a row without a range, or by hand without a number, stops
// the command and nothing is sent (the result's error names it); a row whose value its range
// cannot take is left out and listed in `refusedRows`, and the other rows go out as if it were
// not ticked. No frame exceeds 16 blocks: before a row's blocks that would not fit, the frame so
// far is sent, followed by a 350 ms wait and a cleared frame.
Pending outputSelected(Device &d, const QList<RowInput> &rows, GroupMode mode, const PulseAsk &askPulse);

// --- range switching and sampling rate ------------------------------------------------------

// "切档" of one row: the range-select block, then a 350 ms wait.
Pending switchRange(Device &d, const RowInput &row);
// "选中切档" (switchTickedRanges): the range-select blocks of every ticked measurement row, one frame.
Pending switchSelected(Device &d, const QList<RowInput> &rows);
// Appends the range-select block of a row (no read bits). False when the frame is full.
bool appendRangeSelect(Device &d, Frame &frame, const RowInput &row);
// The rate box of a row: one block, then a 350 ms wait. A text that is not one of rateTexts()
// is refused (BadValue) and nothing is sent.
Pending setSamplingRate(Device &d, const RowInput &row, const QString &rateText);

// --- continuous reading ("选中连续读取") -------------------------------------------------------

// Called for each included channel, in ascending order, before its block is appended (the
// channel's log file is opened there, see ContinuousReading). False ends the start: nothing is sent.
using BeforeContinuousBlock = std::function<bool(int channel)>;
// A channel a start put into continuous measurement, with the range it was started in (kept as
// a copy: the row may be changed or deselected while readings come in).
struct StartedChannel {
    int channel = 0;
    RangeItem range;
    QString rangeText;
    quint64 rangeBlocksAtStart = 0; // the channel's ChannelRecord::rangeBlocksSent after the start
};
// Puts every ticked measurement row into continuous measurement (read mode 2), all in one frame
// of at most 16 blocks: measuring modules with their range code, switch inputs with code 1, the
// 24 V flag from the range text and all switches. Every included row is checked first: one
// without a chosen range refuses the start (NoRange) before `before` is
// called for any channel and before anything is sent. `started`, when given, receives the
// channels that went into the frame, in order (empty when nothing was sent).
Pending startContinuous(Device &d, const QList<RowInput> &rows, const BeforeContinuousBlock &before,
                        QList<StartedChannel> *started = nullptr);
// Ends continuous measurement with one frame of range-select blocks (read mode 0): the rows
// included now in their current range, and every started channel that is not among them in the
// range its module was last told. That is the range it was started in, unless a command reached
// it since: after a single read the read's range; after a range switch the channel gets no block
// at all (that switch ended its continuous measurement already, and a stop block in the range
// of the start would put the module back into a range its row no longer shows). An included
// row without a range gets no block and comes back as NoRange with its channel, but the
// others are still sent.
Pending stopContinuous(Device &d, const QList<RowInput> &rows, const QList<StartedChannel> &started);
// The channels a start or a stop works on: ticked measurement rows, ascending.
QList<int> includedChannels(const QList<RowInput> &rows);

// --- compensation temperature ("补偿温度") -----------------------------------------------------

// Sends the query; when its answer came `text` is the channel's compensation temperature
// (ChannelRecord::compTemp) in the shortest form.
Pending readCompensation(Device &d, int channel, Patience patience = {});

// --- network settings -------------------------------------------------------------------------

// IP address, gateway and mask, four numbers each, in that order.
using NetBytes = std::array<std::uint8_t, 12>;
// "设定": sends 00 01 and the twelve numbers; no answer is awaited. Once the frame went out the
// link counts as lost (the instrument must be restarted: Device::endLink). NotSent, with the
// reason, when the frame did not go out: nothing changes then.
Pending writeNetSettings(Device &d, const NetBytes &settings);
// "回读": sends 00 41 and twelve zero bytes; when its answer came Device::netInfo holds it
// (NoAnswer: netInfo keeps what it held before).
Pending readNetSettings(Device &d, Patience patience = {});

} // namespace ops
