// The channel commands as conversations: rows in, frames out, replies back into the result.
// The device talks USB to a scripted link, which adds no waits of its own. A refusal is
// asserted by its kind and by the window's wording of it (refusalText).
#include "device/ChannelOps.h"
#include "device/ContinuousReading.h"
#include "support/Wait.h"
#include "device/Device.h"
#include "panel/ChannelCommands.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// Member order matters: the view is built before the device that takes its address, and the
// scripted link before the constructor body hands it to the device. Each test builds its own rig,
// so the sent units and the channel records start empty.
struct Rig {
    RecordingView view;
    Device d{&view};
    ScriptLink usb;
    // The standard layout: outputs on 1-4, switch output 5, switch input 6, measuring 7-12.
    Rig() {
        // Replies reach the decoder only while USB is the selected transport (see
        // ReportsDecodeWhileAnotherTransportIsSelected), so the rig selects it before anything is
        // sent or injected.
        d.setTransport(qm::TransportUsb);
        // Replies that a responder injects into the scripted link come back as bytesReceived; this
        // connection routes them into the device's HID decoding, the same path a real report
        // takes.
        QObject::connect(&usb, &InstrumentLink::bytesReceived, &d, &Device::onHidData);
        d.setUsbLink(&usb);
        // Module type per channel 1-16: 16 for the outputs on 1-4 and 13-14, 48 for the switch
        // output, 64 for the switch input, 33 and 32 for the measuring modules, and 0 for the two
        // empty channels 15 and 16.
        const int types[] = {16, 16, 16, 16, 48, 64, 33, 33, 33, 33, 32, 32, 16, 16, 0, 0};
        for (int n = 1; n <= 16; ++n)
            fit(n, types[n - 1]);
    }
    // Refits one channel. The range list is rebuilt at once because row() looks up ranges by the
    // module type, so a test must call fit before it builds rows for that channel.
    void fit(int n, int type) {
        d.channel(n).moduleType = type;
        d.channel(n).present = type != 0;
        // Without this rebuild the channel would keep the ranges of its earlier module, and
        // findRange could fail or return a range of the old type.
        buildRangeList(d.channel(n));
    }
    // Builds one table row as the panel would. A null range leaves both range and rangeText empty,
    // which is how the refusal tests model a row with no range chosen.
    ops::RowInput row(int n, const char *range, const QString &value = {}, bool ticked = true) {
        ops::RowInput r;
        r.channel = n;
        // The range is found by its text among the ranges of the channel's current module type,
        // for example "10V" on a type-16 channel.
        r.range = range ? findRange(d.channel(n).moduleType, QString::fromUtf8(range)) : nullptr;
        r.rangeText = range ? QString::fromUtf8(range) : QString();
        r.valueText = value;
        // A channel with no module (type 0) counts as an output row, like the output modules.
        r.output = d.channel(n).isOutputModule() || d.channel(n).moduleType == 0;
        r.ticked = ticked;
        // A range text that is given but not found fails the test here, so a misspelt range name
        // cannot pass silently as a NoRange case.
        if (range) {
            EXPECT_TRUE(r.range) << range;
        }
        return r;
    }
    // The frames sent, rebuilt from the USB reports: a report whose byte 61 (the channel byte
    // of the block after its six) is set continues in the next report. Trailing empty blocks
    // are padding.
    QList<QByteArray> frames() const {
        // Worked example: a 16-block frame of 160 bytes goes out as three reports carrying 60, 60
        // and 40 bytes. The third report's last two blocks are zeros and are chopped, which leaves
        // 160 bytes.
        QList<QByteArray> frames;
        QByteArray cur;
        for (const QByteArray &r : usb.units) {
            // Byte 0 of each report is left out; bytes 1 to 60 hold six 10-byte blocks.
            cur += r.mid(1, 60);
            if (r.at(61) != 0) continue;
            // Only whole 10-byte blocks of zeros at the end are removed, so a final block that has
            // a non-zero channel byte stays.
            while (cur.size() >= 10 && cur.right(10) == QByteArray(10, '\0'))
                cur.chop(10);
            frames << cur;
            cur.clear();
        }
        return frames;
    }
    // Answers every report that carries a block for `channel` with `reply`.
    void answerChannel(int channel, const QByteArray &reply) {
        // The responder runs for every report sent. It checks only byte 1, the channel byte of the
        // report's first block, and pads the reply to 64 bytes, one report's length, before it
        // injects it. Each call replaces any earlier responder.
        usb.responder = [this, channel, reply](const QByteArray &report) {
            if (report.at(1) == channel) usb.inject(reply.leftJustified(64, '\0'), 5);
        };
    }
};

// Plays a confirmed pulse dialog. An empty optional, as the cancel lambdas return, plays a
// cancelled one.
std::optional<ops::PulseParams> confirmedPulses(double volts, int count) {
    return ops::PulseParams{volts, count};
}

// One single-row output case: the row, the state of the compensation box, and the one frame
// expected as hex.
struct OutputCase {
    const char *what;
    int channel;
    const char *range;
    const char *value;
    // Sets view.compensation. Only the thermocouple rows change with it, as the TC-K pair and "RTD
    // ignores rtc" show in byte 3 (0x23 against 0x03).
    bool thermoCompensationBox;
    const char *frame;
};

class OutputChannelTable : public ::testing::TestWithParam<OutputCase> {};

// Each parameter runs with a fresh rig and with no pulse dialog, so a frequency row would take the
// stored pulse values.
TEST_P(OutputChannelTable, SendsOneFrame) {
    const OutputCase &c = GetParam();
    Rig rig;
    rig.view.compensation = c.thermoCompensationBox;
    ops::RowInput row = rig.row(c.channel, c.range, QString::fromUtf8(c.value));
    // A switch output (type 48) sends the switch pattern rather than a number, so the value text
    // is also given as the row's pattern.
    if (rig.d.channel(c.channel).moduleType == 48) row.pattern = QString::fromUtf8(c.value);
    const ops::OpResult r = finished(ops::outputChannel(rig.d, row, {}));
    // On failure the window's wording of the refusal is printed, which names the rule that stopped
    // the row.
    EXPECT_TRUE(r.ok()) << refusalText(r).toStdString();
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex(c.frame)})) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OutputChannelTable,
    ::testing::Values(
        OutputCase{"10V plain", 1, "10V", "2.5", false, "01 00 02 04 00 03 D0 90 00 00"},
        OutputCase{"-10V sends the magnitude", 2, "-10V", "-5", false, "02 00 02 05 00 07 A1 20 00 00"},
        OutputCase{"-100mV sends the magnitude", 1, "-100mV", "-50", false, "01 00 02 01 00 07 A1 20 00 00"},
        OutputCase{"no limit check", 1, "10V", "20", false, "01 00 02 04 00 1E 84 80 00 00"},
        OutputCase{"-10V typed without a sign", 2, "-10V", "5", false, "02 00 02 05 00 07 A1 20 00 00"},
        OutputCase{"10V takes minus zero", 1, "10V", "-0", false, "01 00 02 04 00 00 00 00 00 00"},
        OutputCase{"RTD below 0", 4, "RTD-Pt100", "-50", false, "04 03 01 00 80 00 13 88 00 00"},
        OutputCase{"TC-K keeps its sign, rtc", 3, "TC-K", "-25.5", true, "03 03 00 23 80 00 09 F6 00 00"},
        OutputCase{"TC-K without rtc", 3, "TC-K", "-25.5", false, "03 03 00 03 80 00 09 F6 00 00"},
        OutputCase{"TC rounds up", 3, "TC-J", "1.1", false, "03 03 00 02 00 00 00 6F 00 00"},
        OutputCase{"RTD ignores rtc", 4, "RTD-Pt100", "100", true, "04 03 01 00 00 00 27 10 00 00"},
        OutputCase{"channel off", 1, "通道关", "0", false, "01 00 02 1C 00 00 00 00 00 00"},
        OutputCase{"switch output +24V", 5, "开关(+24V)", "1000000000000001", false,
                   "05 00 00 21 01 80 00 00 00 00"},
        OutputCase{"switch output passive", 5, "开关(无源)", "0100000000000000", false,
                   "05 00 00 01 02 00 00 00 00 00"}));

// The single-row path asks the pulse dialog with group false. Every confirmed answer is kept on
// the channel, and a later cancel reuses what was kept.
TEST(OutputChannel, FrequencyRowSendsPulseBlocksConfirmedOrNot) {
    Rig rig;
    ops::RowInput row = rig.row(1, "50000Hz", "1000");
    int asked = 0;
    // Counts its calls. The cancel lambda below does not count, so the final count of 1 is the
    // single confirmed dialog.
    ops::PulseAsk confirm = [&](int ch, bool group) {
        ++asked;
        EXPECT_EQ(ch, 1);
        EXPECT_FALSE(group);
        return confirmedPulses(2.5, 100);
    };
    ops::PulseAsk cancel = [](int, bool) { return std::optional<ops::PulseParams>(); };

    // Before any confirmed dialog the pulse blocks carry 0 and 0.
    EXPECT_TRUE(finished(ops::outputChannel(rig.d, row, cancel)).ok());
    EXPECT_TRUE(finished(ops::outputChannel(rig.d, row, confirm)).ok());
    EXPECT_TRUE(finished(ops::outputChannel(rig.d, row, cancel)).ok()); // the confirmed values again
    // 1000 Hz goes out as 1000000 (0F 42 40). The two pulse blocks (codes 0D and 0E) follow;
    // confirmed, they carry 2.5 as 250000 and a count of 100 as 0x64.
    const QByteArray hz = fromHex("01 00 02 0C 00 0F 42 40 00 00");
    const QByteArray zero = hz + fromHex("01 00 02 0D 00 00 00 00 00 00 01 00 02 0E 00 00 00 00 00 00");
    const QByteArray set = hz + fromHex("01 00 02 0D 00 03 D0 90 00 00 01 00 02 0E 00 00 00 64 00 00");
    EXPECT_EQ(rig.frames(), QList<QByteArray>({zero, set, set}));
    EXPECT_EQ(asked, 1);
    // The confirmed count stays on the channel record, and that is where the second cancelled run
    // takes it from.
    EXPECT_EQ(rig.d.channel(1).pulseCount, 100);
}

// Each case builds a new rig, so an empty unit list proves that this case sent nothing, not that
// an earlier case did.
TEST(OutputChannel, RefusalsSendNothing) {
    struct Case {
        const char *range;
        const char *value;
        ops::OpError error;
        const char *message;
    } cases[] = {
        {nullptr, "1", ops::OpError::NoRange, "请选择正确的档位！"},
        {"10V", "abc", ops::OpError::BadValue, "请输入有效的输出数字！"},
        {"10V", "", ops::OpError::BadValue, "请输入有效的输出数字！"},
        {"10V", "30000", ops::OpError::ValueTooLarge, "输出数值超出范围！"}, // 3e9 after scaling
        {"TC-K", "-3e7", ops::OpError::ValueTooLarge, "输出数值超出范围！"}, // 3e9 hundredths
        // Ranges that start at 0 take no negative value (it is not sent as its magnitude).
        {"10V", "-3.5", ops::OpError::NegativeValue, "该档位不能输出负值！"},
        {"100mV", "-1e-9", ops::OpError::NegativeValue, "该档位不能输出负值！"},
        {"25mA+24V", "-4", ops::OpError::NegativeValue, "该档位不能输出负值！"},
        {"400Ω", "-1", ops::OpError::NegativeValue, "该档位不能输出负值！"},
        {"50000Hz", "-1000", ops::OpError::NegativeValue, "该档位不能输出负值！"},
    };
    // Every case uses channel 1 (type 16) and no pulse dialog, so the 50000Hz case is refused for
    // its sign before any dialog could be asked.
    for (const Case &c : cases) {
        Rig rig;
        const ops::OpResult r =
            finished(ops::outputChannel(rig.d, rig.row(1, c.range, QString::fromUtf8(c.value)), {}));
        // The op field shows that the result comes from the single-row output path, which
        // refusalText words without a "CHn " prefix.
        EXPECT_EQ(r.error, c.error) << c.value;
        EXPECT_EQ(r.op, ops::Op::Output);
        EXPECT_EQ(refusalText(r), QString::fromUtf8(c.message));
        EXPECT_TRUE(rig.usb.units.isEmpty());
    }
}

// On a measurement row the output command turns into one read-once block. The typed value is
// ignored, and the decoded reading comes back as the result text.
TEST(OutputChannel, MeasurementRowReadsOnceAndShowsTheReading) {
    Rig rig;
    // The responder replies only to reports whose first block is for channel 7.
    rig.answerChannel(7, fromHex("07 00 10 00 00 03 D0 90 00 00")); // 250000 x 0.00001
    ops::OpResult r = finished(ops::outputChannel(rig.d, rig.row(7, "±10V", "ignored"), {}));
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex("07 00 10 00 00 00 00 00 00 00")}));
    EXPECT_EQ(r.text, "2.5");

    // A switch input shows the switch text the decoder wrote and ticks the boxes.
    rig.usb.units.clear();
    rig.answerChannel(6, fromHex("06 00 10 21 80 01 00 00 00 00"));
    r = finished(ops::outputChannel(rig.d, rig.row(6, "开关(+24V)"), {}));
    // A switch input on +24V reads with 0x21 and FF FF in the block, as its range selection does.
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex("06 00 10 21 FF FF 00 00 00 00")}));
    // The reply bytes 80 01 give a pattern whose first and last of sixteen places are set, and the
    // view's boxes 1 and 16 are ticked to match.
    EXPECT_EQ(r.text, "1000000000000001");
    ASSERT_TRUE(rig.view.switches.count(6));
    EXPECT_EQ(rig.view.switches[6][1], 1);
    EXPECT_EQ(rig.view.switches[6][16], 1);
    EXPECT_EQ(rig.view.switches[6][2], 0);
}

// --- 选中输出 -----------------------------------------------------------------------------------

TEST(OutputSelected, KeepsSignsAndSkipsUntickedAndMeasurementRows) {
    // Rows that go out are packed into one frame in row order. The unticked row 3 and the
    // measurement row 7 leave no block, and row 4 ("通道关") needs no value.
    Rig rig;
    QList<ops::RowInput> rows{rig.row(1, "10V", "2.5"),      rig.row(2, "-10V", "-5"),
                              rig.row(3, "10V", "7", false), rig.row(4, "通道关", ""),
                              rig.row(7, "±10V", "1"),       rig.row(5, "开关(无源)")};
    rows[5].pattern = "1000000000000001";
    // In group output the -5 on -10V keeps its sign: 500000 is sent as 0x20000000 − 500000 =
    // 0x1FF85EE0, unlike the single-row output, which sends the magnitude.
    EXPECT_TRUE(finished(ops::outputSelected(rig.d, rows, ops::GroupMode::ByHand, {})).ok());
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex("01 00 02 04 00 03 D0 90 00 00"
                                                   "02 00 02 05 1F F8 5E E0 00 00"
                                                   "04 00 02 1C 00 00 00 00 00 00"
                                                   "05 00 00 01 01 80 00 00 00 00")}));

    rig.usb.units.clear();
    // With no ticked row nothing is sent at all, not even an empty frame.
    EXPECT_TRUE(finished(ops::outputSelected(rig.d, {rig.row(1, "10V", "1", false)}, ops::GroupMode::ByHand, {})).ok());
    EXPECT_TRUE(rig.usb.units.isEmpty());
}

// Refitting all 16 channels as type 16 also fits the empty channels 15 and 16, so that every row
// is a plain output row.
TEST(OutputSelected, SixteenPlainRowsTravelInOneFrame) {
    Rig rig;
    QList<ops::RowInput> rows;
    for (int n = 1; n <= 16; ++n) {
        rig.fit(n, 16);
        rows << rig.row(n, "10V", QString::number(n));
    }
    EXPECT_TRUE(finished(ops::outputSelected(rig.d, rows, ops::GroupMode::ByHand, {})).ok());
    const QList<QByteArray> frames = rig.frames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].size(), 160);
    // The sixteenth block starts at byte 150 and carries channel 0x10 = 16, so all sixteen blocks
    // fit one frame and none is split off.
    EXPECT_EQ(frames[0].mid(150, 4), fromHex("10 00 02 04"));
}

TEST(OutputSelected, FrequencyRowsSplitFramesAtSixteenBlocksAndStayTogether) {
    Rig rig;
    QList<ops::RowInput> rows;
    QList<int> asked;
    // 1-4 and 6 at 50000Hz (three blocks each), 5 and 7 plain: 1-6 fill 16 blocks exactly, 7
    // goes into a second frame. Then 1-5 at 50000Hz: 15 blocks, the sixth row's three blocks
    // move to the next frame together.
    for (int n = 1; n <= 7; ++n) {
        // Refitting 5 and 6 as type 16 lets them take output ranges in place of the switch modules
        // of the standard layout.
        rig.fit(n, 16);
        rows << rig.row(n, n == 5 || n == 7 ? "10V" : "50000Hz", "1");
    }
    ops::PulseAsk ask = [&](int ch, bool group) {
        EXPECT_TRUE(group);
        asked << ch;
        // The group path asks once per frequency row, in row order, with group true.
        return confirmedPulses(5, 0);
    };
    EXPECT_TRUE(finished(ops::outputSelected(rig.d, rows, ops::GroupMode::ByHand, ask)).ok());
    QList<QByteArray> frames = rig.frames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].size(), 160);
    // Value 1 on 10V is 100000 (00 01 86 A0).
    EXPECT_EQ(frames[1], fromHex("07 00 02 04 00 01 86 A0 00 00"));
    EXPECT_EQ(asked, QList<int>({1, 2, 3, 4, 6}));

    rig.usb.units.clear();
    rows.clear();
    for (int n = 1; n <= 6; ++n)
        rows << rig.row(n, "50000Hz", "1");
    // Six frequency rows need 18 blocks. A frame stops after the fifth row at 15 blocks rather
    // than split the sixth row's three blocks.
    EXPECT_TRUE(finished(ops::outputSelected(rig.d, rows, ops::GroupMode::ByHand, ask)).ok());
    frames = rig.frames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].size(), 150);
    ASSERT_EQ(frames[1].size(), 30);
    EXPECT_EQ(frames[1].mid(0, 4), fromHex("06 00 02 0C"));
    // The second frame holds the sixth row whole: its frequency block (0C) first and its second
    // pulse block (0E) at byte 20.
    EXPECT_EQ(frames[1].mid(20, 4), fromHex("06 00 02 0E"));
}

// A row that is not filled in (no range; by hand, no number) stops the whole command.
TEST(OutputSelected, RowsNotFilledInStopBeforeAnyFrameLeaves) {
    struct Case {
        const char *range;
        const char *value;
        ops::GroupMode mode;
        ops::OpError error;
        const char *message;
    } cases[] = {
        {nullptr, "1", ops::GroupMode::ByHand, ops::OpError::NoRange, "CH16 请选择正确的档位！"},
        {nullptr, "1", ops::GroupMode::StepRun, ops::OpError::NoRange, "CH16 请选择正确的档位！"},
        {"10V", "x", ops::GroupMode::ByHand, ops::OpError::BadValue, "CH16 请输入有效的输出数字！"},
        {"10V", "", ops::GroupMode::ByHand, ops::OpError::BadValue, "CH16 请输入有效的输出数字！"},
    };
    for (const Case &c : cases) {
        Rig rig;
        QList<ops::RowInput> rows;
        // Rows 1-15 alone would need two frames; row 16 stops the command, so none is sent. A
        // row refused for its value (2) is not reported beside the stop.
        for (int n = 1; n <= 15; ++n) {
            rig.fit(n, 16);
            // Row 2 carries a negative value, which alone would cost only that row. Row 16 is
            // checked against that refusal.
            rows << rig.row(n, "50000Hz", n == 2 ? "-1" : "1");
        }
        rig.fit(16, 16);
        // Row 16 is the last row, so the rows before it are already checked when the stop comes,
        // and still no frame is sent.
        rows << rig.row(16, c.range, QString::fromUtf8(c.value));
        const ops::OpResult r = finished(ops::outputSelected(rig.d, rows, c.mode, {}));
        EXPECT_EQ(r.error, c.error) << c.message;
        EXPECT_EQ(r.op, ops::Op::OutputSelected);
        EXPECT_EQ(refusalText(r), QString::fromUtf8(c.message));
        EXPECT_EQ(r.channel, 16);
        EXPECT_TRUE(r.refusedRows.isEmpty()) << c.message;
        EXPECT_TRUE(rig.usb.units.isEmpty()) << c.message;
        // Nothing was handed to the view either, so a stopped command leaves the shown outputs as
        // they were.
        EXPECT_TRUE(rig.view.outputs.isEmpty()) << c.message;
    }
}

// A value the row's range cannot take (negative on a range from 0, too large to encode) costs
// only its row: the others go out in the same frames, in the same order, as if it were not
// ticked, and the result names the row. Each case is compared with the same rows where the
// refused ones are unticked.
TEST(OutputSelected, ARowWhoseValueItsRangeCannotTakeIsLeftOut) {
    using Refusals = QList<ops::RowRefusal>;
    // Short names for the two errors that leave out a single row rather than stopping the command.
    constexpr auto Negative = ops::OpError::NegativeValue, TooLarge = ops::OpError::ValueTooLarge;
    struct Row {
        int channel;
        const char *range;
        const char *value;
    };
    // Builds rows 1 to last at 50000Hz with value 1, three blocks each. Fifteen of them need three
    // frames of five rows (15 blocks) each.
    auto pulseRows = [](int last) {
        QList<Row> rows;
        for (int n = 1; n <= last; ++n)
            rows << Row{n, "50000Hz", "1"};
        return rows;
    };
    struct Case {
        const char *what;
        ops::GroupMode mode;
        QList<Row> rows;
        Refusals refused;
        const char *message;
        int frames;
    } cases[] = {
        {"a negative row between two plain ones",
         ops::GroupMode::ByHand,
         {{1, "10V", "2.5"}, {2, "10V", "-3.5"}, {3, "-10V", "-5"}},
         {{2, Negative}},
         "CH2 该档位不能输出负值！",
         1},
        {"the last of sixteen rows in three frames",
         ops::GroupMode::ByHand,
         pulseRows(15) << Row{16, "10V", "-3.5"},
         {{16, Negative}},
         "CH16 该档位不能输出负值！",
         3},
        // Without row 3 the five pulse rows fit one frame of 15 blocks.
        {"a pulse row left out: the rest fit one frame",
         ops::GroupMode::ByHand,
         {{1, "50000Hz", "1"},
          {2, "50000Hz", "1"},
          {3, "50000Hz", "-1000"},
          {4, "50000Hz", "1"},
          {5, "50000Hz", "1"},
          {6, "50000Hz", "1"}},
         {{3, Negative}},
         "CH3 该档位不能输出负值！",
         1},
        {"a step cell on 1V and one too large",
         ops::GroupMode::StepRun,
         {{1, "1V", "-0.5"}, {2, "TC-K", "-20"}, {3, "10V", ""}, {4, "10V", "1e6"}},
         {{1, Negative}, {4, TooLarge}},
         "CH1 该档位不能输出负值！\nCH4 输出数值超出范围！",
         1},
        {"by hand, too large, among 25mA and 400Ω rows",
         ops::GroupMode::ByHand,
         {{1, "25mA 无源", "-4"}, {2, "10V", "1e6"}, {3, "400Ω", "-1"}, {4, "25mA 无源", "4"}},
         {{1, Negative}, {2, TooLarge}, {3, Negative}},
         "CH1 该档位不能输出负值！\nCH2 输出数值超出范围！\nCH3 该档位不能输出负值！",
         1},
        {"every ticked row refused",
         ops::GroupMode::ByHand,
         {{2, "10V", "-1"}, {1, "100mV", "-1e-9"}},
         {{1, Negative}, {2, Negative}},
         "CH1 该档位不能输出负值！\nCH2 该档位不能输出负值！",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the case's rows in a given rig. With tickRefused false the refused rows are
        // unticked, which gives the reference run the refused run must match.
        auto rowsOf = [&c](Rig &rig, bool tickRefused) {
            QList<ops::RowInput> rows;
            for (const Row &r : c.rows) {
                // Every channel is refitted as type 16 before its row is built, so row() finds the
                // case's output ranges on any channel.
                rig.fit(r.channel, 16);
                const bool refused =
                    std::any_of(c.refused.begin(), c.refused.end(),
                                [&r](const ops::RowRefusal &x) { return x.channel == r.channel; });
                rows << rig.row(r.channel, r.range, QString::fromUtf8(r.value), tickRefused || !refused);
            }
            return rows;
        };
        QList<int> asked;
        // Records the channel of each pulse dialog asked, so the two runs can be compared on which
        // dialogs came up.
        const ops::PulseAsk ask = [&asked](int ch, bool) {
            asked << ch;
            return confirmedPulses(5, 0);
        };
        Rig rig;
        // The refused rows leave the result ok; the refusals travel in refusedRows and the message
        // joins them with newlines.
        const ops::OpResult r = finished(ops::outputSelected(rig.d, rowsOf(rig, true), c.mode, ask));
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.op, ops::Op::OutputSelected);
        EXPECT_EQ(r.refusedRows, c.refused);
        EXPECT_EQ(refusalText(r), QString::fromUtf8(c.message));
        EXPECT_EQ(rig.frames().size(), c.frames);
        const QList<int> askedWithRefused = asked;

        Rig unticked;
        asked.clear();
        // A second rig keeps the reference run's units and view apart from the first run's.
        const ops::OpResult without = finished(ops::outputSelected(unticked.d, rowsOf(unticked, false), c.mode, ask));
        EXPECT_TRUE(without.ok());
        EXPECT_TRUE(without.refusedRows.isEmpty());
        EXPECT_EQ(rig.frames(), unticked.frames());
        // The values told to the view match too, so a refused row is not told to the view.
        EXPECT_EQ(rig.view.outputs, unticked.view.outputs);
        EXPECT_EQ(askedWithRefused, asked); // no pulse dialog for a row left out
        // Each block's first byte is its channel, so stepping through every frame 10 bytes at a
        // time shows that no refused channel got a block.
        for (const ops::RowRefusal &refused : c.refused)
            for (const QByteArray &frame : rig.frames())
                for (qsizetype at = 0; at < frame.size(); at += 10)
                    EXPECT_NE(frame.at(at), refused.channel) << "a block for a refused row";
    }
}

// One case spelled out: the frame of the rows that go out, and what the trend is told.
TEST(OutputSelected, TheFrameAroundARefusedRow) {
    // Row 2's -1 on 10V, a range that starts at 0, is the only refusal; the switch row at index 3
    // goes out with its pattern.
    Rig rig;
    QList<ops::RowInput> rows{rig.row(1, "10V", "2.5"), rig.row(2, "10V", "-1"), rig.row(3, "10V", "1"),
                              rig.row(5, "开关(无源)")};
    rows[3].pattern = "1000000000000001";
    const ops::OpResult r = finished(ops::outputSelected(rig.d, rows, ops::GroupMode::ByHand, {}));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.refusedRows, QList<ops::RowRefusal>({{2, ops::OpError::NegativeValue}}));
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex("01 00 02 04 00 03 D0 90 00 00"
                                                       "03 00 02 04 00 01 86 A0 00 00"
                                                       "05 00 00 01 01 80 00 00 00 00")}));
    // Only the numeric rows that went out are told to the view: neither the refused row 2 nor the
    // switch row 5 is among them.
    EXPECT_EQ(rig.view.outputs, (QList<std::pair<int, double>>{{1, 2.5}, {3, 1}}));
}

// What the group output makes of one row, as the step run asks before it starts.
TEST(OutputSelected, CheckGroupRow) {
    // checkGroupRow gives the error and, when there is none, the value group output would send for
    // the row; it sends nothing itself.
    struct Case {
        int channel;
        const char *range;
        const char *value;
        ops::GroupMode mode;
        ops::OpError error;
        double sent;
    } cases[] = {
        {1, "10V", "2.5", ops::GroupMode::ByHand, ops::OpError::None, 2.5},
        {1, "-10V", "-5", ops::GroupMode::ByHand, ops::OpError::None, -5},
        {1, "TC-K", "-20", ops::GroupMode::StepRun, ops::OpError::None, -20},
        {1, "10V", "abc", ops::GroupMode::StepRun, ops::OpError::None, 0},
        {1, "通道关", "", ops::GroupMode::ByHand, ops::OpError::None, 0},
        {1, "10V", "abc", ops::GroupMode::ByHand, ops::OpError::BadValue, 0},
        {1, nullptr, "1", ops::GroupMode::StepRun, ops::OpError::NoRange, 0},
        {1, "10V", "-0.001", ops::GroupMode::StepRun, ops::OpError::NegativeValue, 0},
        {1, "10V", "1e6", ops::GroupMode::StepRun, ops::OpError::ValueTooLarge, 0},
        {5, "开关(无源)", "-1", ops::GroupMode::ByHand, ops::OpError::None, 0}, // goes out with its pattern
    };
    for (const Case &c : cases) {
        Rig rig;
        // Starts at 99, so a sent value of 0 can be told apart from a value that was never
        // written.
        double value = 99;
        const ops::OpError error = ops::checkGroupRow(
            rig.d, rig.row(c.channel, c.range, QString::fromUtf8(c.value)), c.mode, &value);
        EXPECT_EQ(error, c.error) << c.range << " " << c.value;
        if (error == ops::OpError::None) {
            EXPECT_DOUBLE_EQ(value, c.sent) << c.range << " " << c.value;
        }
    }
}

// The step run sends an empty or non-numeric cell as zero in its own range's block: row 2 keeps
// the TC-K block (03 00 03) with a zero value.
TEST(OutputSelected, StepRunSendsZeroForAValueThatIsNotANumber) {
    Rig rig;
    const QList<ops::RowInput> rows{rig.row(1, "10V", ""), rig.row(2, "TC-K", "abc"), rig.row(3, "10V", "1")};
    EXPECT_TRUE(finished(ops::outputSelected(rig.d, rows, ops::GroupMode::StepRun, {})).ok());
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex("01 00 02 04 00 00 00 00 00 00"
                                                   "02 03 00 03 00 00 00 00 00 00"
                                                   "03 00 02 04 00 01 86 A0 00 00")}));
}

// --- range switching, rate ------------------------------------------------------------------------

TEST(SwitchRange, RangeSelectBlocksByModuleType) {
    // One selection per case, each in a new rig, so each case's frame is the only one sent.
    struct Case {
        int channel;
        const char *range;
        const char *frame;
    } cases[] = {
        {6, "开关(+24V)", "06 00 00 21 FF FF 00 00 00 00"},
        {6, "开关(无源)", "06 00 00 01 FF FF 00 00 00 00"},
        {5, "开关(+24V)", "05 00 00 01 00 00 00 00 00 00"}, // switch output: empty pattern, no flag
        {7, "±1V", "07 00 00 04 00 00 00 00 00 00"},
        {1, "TC-K", "01 00 02 67 00 00 00 00 00 00"}, // an output row sends the full code, plain
        {1, "通道关", "01 00 02 1C 00 00 00 00 00 00"},
    };
    for (const Case &c : cases) {
        Rig rig;
        EXPECT_TRUE(finished(ops::switchRange(rig.d, rig.row(c.channel, c.range))).ok());
        EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex(c.frame)})) << c.range;
    }
    // A fresh rig, so the empty unit list shows that the row with no range sent nothing.
    Rig rig;
    const ops::OpResult r = finished(ops::switchRange(rig.d, rig.row(7, nullptr)));
    EXPECT_EQ(r.error, ops::OpError::NoRange);
    EXPECT_EQ(refusalText(r), "请选择正确的档位！");
    EXPECT_TRUE(rig.usb.units.isEmpty());
}

// Only ticked measurement rows get a block: row 1 is an output row and row 8 is unticked, which
// leaves the blocks for 6 and 11 in one frame.
TEST(SwitchSelected, OneFrameOfTickedMeasurementRows) {
    Rig rig;
    const QList<ops::RowInput> rows{rig.row(1, "10V"), rig.row(6, "开关(+24V)"), rig.row(8, "±1V", {}, false),
                                    rig.row(11, "±25mA 无源")};
    EXPECT_TRUE(finished(ops::switchSelected(rig.d, rows)).ok());
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex("06 00 00 21 FF FF 00 00 00 00"
                                                   "0B 00 00 02 00 00 00 00 00 00")}));

    rig.usb.units.clear();
    // Row 7 has a valid range, yet row 9 stops the whole command, so not even row 7's block is
    // sent.
    const ops::OpResult r = finished(ops::switchSelected(rig.d, {rig.row(7, "±10V"), rig.row(9, nullptr)}));
    EXPECT_EQ(r.error, ops::OpError::NoRange);
    EXPECT_EQ(r.channel, 9);
    EXPECT_EQ(refusalText(r), "CH9 请选择正确的档位！");
    EXPECT_TRUE(rig.usb.units.isEmpty());
}

TEST(SamplingRate, RateTextsAndRangeByte) {
    // Texts are matched exactly: " 5" with its leading space and "100.0" are not rates, and texts
    // missing from the list (200, 50, 1) give -1.
    const std::pair<const char *, int> texts[] = {
        {"2.5", 0},  {"5", 1},     {"10", 2},    {"20", 3},   {"40", 4}, {"80", 5}, {"100", 11}, {"400", 13},
        {"800", 14}, {"1000", 17}, {"2000", 18}, {"200", -1}, {"1", -1}, {"", -1},  {" 5", -1},  {"50", -1}};
    for (const auto &[text, code] : texts)
        EXPECT_EQ(ops::rateCode(text), code) << text;

    Rig rig;
    // Byte 3 carries the rate code (80 gives 5, 100 gives 11), and byte 2 changes with the chosen
    // range.
    EXPECT_TRUE(finished(ops::setSamplingRate(rig.d, rig.row(11, "±25mA 无源"), "80")).ok());
    EXPECT_TRUE(finished(ops::setSamplingRate(rig.d, rig.row(7, "±1V"), "80")).ok());
    EXPECT_TRUE(finished(ops::setSamplingRate(rig.d, rig.row(7, "±10V"), "100")).ok());
    EXPECT_EQ(rig.frames(),
              QList<QByteArray>({fromHex("0B 50 02 05 00 00 00 00 00 00"), fromHex("07 50 00 05 00 00 00 00 00 00"),
                                 fromHex("07 50 01 0B 00 00 00 00 00 00")}));
    // From here on every call is refused before sending, which is what the final empty unit list
    // checks.
    rig.usb.units.clear();
    const ops::OpResult r = finished(ops::setSamplingRate(rig.d, rig.row(7, nullptr), "5"));
    EXPECT_EQ(r.error, ops::OpError::NoRange);
    EXPECT_EQ(refusalText(r), "请选择有效的档位！");
    for (const char *notARate : {"50", "", "1", "100.0"}) {
        const ops::OpResult bad = finished(ops::setSamplingRate(rig.d, rig.row(7, "±10V"), notARate));
        EXPECT_EQ(bad.error, ops::OpError::BadValue) << notARate;
        EXPECT_EQ(refusalText(bad), "请选择正确的采样次数！") << notARate;
    }
    EXPECT_TRUE(rig.usb.units.isEmpty());
    // rateTexts() lists the rates in order; mapping each text back to its code gives the eleven
    // codes in rising order.
    QStringList listed;
    for (const QString &text : ops::rateTexts())
        listed << QString::number(ops::rateCode(text));
    EXPECT_EQ(listed.join(' '), "0 1 2 3 4 5 11 13 14 17 18");
}

// --- compensation, network -------------------------------------------------------------------------

TEST(Compensation, QueryAndShownTemperature) {
    Rig rig;
    // The shown text "23.5" is the first of the two values, with its trailing zero dropped.
    rig.answerChannel(3, fromHex("03 02 01 00 09 2E 09 2F 00 00")); // 23.50, 23.51
    const ops::OpResult r = finished(ops::readCompensation(rig.d, 3));
    EXPECT_EQ(rig.frames(), QList<QByteArray>({fromHex("03 02 01 00 00 00 00 00 00 00")}));
    EXPECT_EQ(r.text, "23.5");
}

TEST(NetSettings, WriteAndReadBackFrames) {
    Rig rig;
    // Marks the link connected with a machine number without a handshake, since the network
    // commands work only on a connected device.
    rig.d.assumeLink(Device::LinkState::Connected, "72400001");
    // The 14-byte frame is 00 01 followed by the twelve numbers as bytes, for example 192 as C0
    // and 225 as E1.
    finished(ops::writeNetSettings(rig.d, {192, 168, 1, 225, 192, 168, 1, 1, 255, 255, 255, 0}));
    EXPECT_EQ(rig.d.lastFrame().size(), 14);
    EXPECT_EQ(rig.usb.units.value(0).mid(1, 14), fromHex("00 01 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00"));
    // After a network write the device counts as no longer connected, as the dialog test shows
    // with its "失败" button.
    EXPECT_FALSE(rig.d.isConnected());

    rig.usb.units.clear();
    // Answers every report with a network reply (00 41 and twelve settings bytes) padded to one
    // 64-byte report.
    rig.usb.responder = [&](const QByteArray &) {
        rig.usb.inject(fromHex("00 41 C0 A8 00 0A C0 A8 00 01 FF FF 00 00").leftJustified(64, '\0'), 5);
    };
    finished(ops::readNetSettings(rig.d));
    EXPECT_EQ(rig.d.lastFrame().size(), 14);
    // The read-back frame is 00 41 with twelve zero bytes; the reply's bytes then fill netInfo as
    // numbers from 0 to 255.
    EXPECT_EQ(rig.d.lastFrame().bytes(), fromHex("00 41") + QByteArray(12, 0));
    EXPECT_EQ(rig.d.netInfo(), (std::array<int, 12>{192, 168, 0, 10, 192, 168, 0, 1, 255, 255, 0, 0}));
}

} // namespace

// Defined outside the anonymous namespace, yet it still uses that namespace's Rig, which is
// visible throughout this translation unit.
TEST(StartContinuous, AFrameThatCannotBeSentStartsNothing) {
    Rig rig;
    // Makes the scripted link refuse to send, so the read block never leaves and the error is
    // NotSent for the row's channel 7.
    rig.usb.refuse = true;
    // Prefilled with one blank entry; after the successful start the list holds exactly one entry,
    // for channel 7, so the blank one is not kept beside it.
    QList<ops::StartedChannel> started{ops::StartedChannel{}};
    const ops::OpResult r = finished(ops::startContinuous(rig.d, {rig.row(7, "±10V")}, {}, &started));
    EXPECT_EQ(r.error, ops::OpError::NotSent);
    EXPECT_EQ(r.channel, 7);
    EXPECT_FALSE(r.reason.isEmpty()); // the link's own reason, worded by the system
    EXPECT_EQ(refusalText(r),
              QStringLiteral("连续读取未能开始：读取指令没有发出（%1），请检查连接并重新联机后再试！")
                  .arg(r.reason));
    // A start that sent nothing leaves nothing for a stop to end, and nothing runs.
    ContinuousReading reading(rig.d);
    // The reading object hits the same refusal, stays idle and records no started channel, so a
    // later stop has nothing to end.
    EXPECT_EQ(finished(reading.start({rig.row(7, "±10V")}, false)).error, ops::OpError::NotSent);
    EXPECT_TRUE(reading.started().isEmpty());
    EXPECT_EQ(reading.state(), ContinuousReading::State::Idle);
    EXPECT_FALSE(rig.d.continuousRun());

    // With the link sending again, the same row starts and reports channel 7 as started.
    rig.usb.refuse = false;
    EXPECT_TRUE(finished(ops::startContinuous(rig.d, {rig.row(7, "±10V")}, {}, &started)).ok());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].channel, 7);
}

// The module fitted on a channel picks the block a range selection becomes; the record notes
// the range code of every block encoded for it, and a channel without a module takes no block.
TEST(RangeBlocks, TheModulePicksTheBlock) {
    // Each type is fitted on channel 2 in a fresh rig. An empty bytes string means the frame stays
    // empty.
    const struct {
        int type;
        const char *range;
        const char *bytes; // empty: no block
    } cases[] = {
        {16, "10V", "02 00 02 04 00 00 00 00 00 00"},
        {33, "±1V", "02 00 00 04 00 00 00 00 00 00"},
        {32, "±10V", "02 00 00 00 00 00 00 00 00 00"},
        {48, "开关(+24V)", "02 00 00 01 00 00 00 00 00 00"}, // the 24 V flag goes with switch inputs only
        {64, "开关(+24V)", "02 00 00 21 FF FF 00 00 00 00"},
        {0, nullptr, ""},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.fit(2, c.type);
        ops::RowInput row = rig.row(2, c.range);
        RangeItem none{7, "none", 0, 0, "", ""};
        if (!row.range) row.range = &none;
        // Set to 99 first, so the check below shows that appendRangeSelect overwrote it with the
        // row's range code.
        rig.d.channel(2).rangeCode = 99;
        Frame f;
        // It returns true even for a channel with no module, where it appends nothing.
        ASSERT_TRUE(ops::appendRangeSelect(rig.d, f, row)) << c.type;
        EXPECT_EQ(f.bytes().toHex(' ').toUpper(), QByteArray(c.bytes)) << c.type;
        EXPECT_EQ(rig.d.channel(2).rangeCode, row.range->code) << c.type;
    }
}

// The window's wording of every kind of refusal, by operation: a command over the ticked rows
// puts "CHn " in front, the rate box asks for a valid range, only the start of continuous
// reading words an unsent frame (with the system's reason), and the refusals the window shows
// no box for are empty.
TEST(WindowWording, EachRefusalByOperation) {
    // Results are built by hand with no rig or device; only refusalText is under test, by
    // operation, error, channel and reason.
    struct Case {
        ops::Op op;
        ops::OpError error;
        int channel;
        const char *reason;
        const char *text;
    } cases[] = {
        {ops::Op::Output, ops::OpError::None, 3, "", ""},
        {ops::Op::Output, ops::OpError::NoRange, 3, "", "请选择正确的档位！"},
        {ops::Op::Output, ops::OpError::BadValue, 3, "", "请输入有效的输出数字！"},
        {ops::Op::Output, ops::OpError::ValueTooLarge, 3, "", "输出数值超出范围！"},
        {ops::Op::Output, ops::OpError::BadChannel, 17, "", ""},
        {ops::Op::Output, ops::OpError::NotSent, 3, "gone", ""},
        {ops::Op::SwitchRange, ops::OpError::NoRange, 7, "", "请选择正确的档位！"},
        {ops::Op::SamplingRate, ops::OpError::NoRange, 7, "", "请选择有效的档位！"},
        {ops::Op::SamplingRate, ops::OpError::BadChannel, 0, "", ""},
        {ops::Op::Compensation, ops::OpError::BadChannel, 0, "", ""},
        {ops::Op::OutputSelected, ops::OpError::None, 0, "", ""},
        {ops::Op::OutputSelected, ops::OpError::NoRange, 16, "", "CH16 请选择正确的档位！"},
        {ops::Op::OutputSelected, ops::OpError::BadValue, 2, "", "CH2 请输入有效的输出数字！"},
        {ops::Op::OutputSelected, ops::OpError::ValueTooLarge, 1, "", "CH1 输出数值超出范围！"},
        {ops::Op::SwitchSelected, ops::OpError::NoRange, 9, "", "CH9 请选择正确的档位！"},
        {ops::Op::StartContinuous, ops::OpError::NoRange, 12, "", "CH12 请选择正确的档位！"},
        {ops::Op::StartContinuous, ops::OpError::Aborted, 12, "", ""},
        {ops::Op::StartContinuous, ops::OpError::NotSent, 7, "Connection refused",
         "连续读取未能开始：读取指令没有发出（Connection refused），请检查连接并重新联机后再试！"},
        {ops::Op::StopContinuous, ops::OpError::NoRange, 8, "", "CH8 请选择正确的档位！"},
        {ops::Op::StopContinuous, ops::OpError::NotSent, 8, "gone", ""},
    };
    // An empty expected text means the window shows no box for that result: None, BadChannel,
    // Aborted, and NotSent outside the start of continuous reading.
    for (const Case &c : cases) {
        ops::OpResult r;
        r.op = c.op;
        r.error = c.error;
        r.channel = c.channel;
        r.reason = QString::fromUtf8(c.reason);
        EXPECT_EQ(refusalText(r), QString::fromUtf8(c.text)) << int(c.op) << " " << int(c.error);
    }
}
