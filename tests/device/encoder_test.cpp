#include "device/Device.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
QByteArray block(const Device &d, int index) {
    return QByteArray(reinterpret_cast<const char *>(d.frame.data()) + index * 10, 10);
}
} // namespace

TEST(Encoder, BlocksByModuleType) {
    const struct {
        int type, code;
        double value;
        bool flag24V;
        int mode, readMode;
        const char *pattern;
        bool thermoCompensationBox;
        const char *bytes;
    } cases[] = {
        // Plain output: 10V 2.5 -> 250000.
        {16, 4, 2.5, false, 0, 0, "", false, "03 00 02 04 00 03 D0 90 00 00"},
        // 0.57 * 100 is 56.99999999999999: rounded down.
        {16, 9, 0.57, false, 0, 0, "", false, "03 00 02 09 00 00 00 38 00 00"},
        // Negative: two's complement with the first hex digit made '1'.
        {16, 1, -50, false, 0, 0, "", false, "03 00 02 01 1F F8 5E E0 00 00"},
        {16, 1, 50, false, 0, 0, "", false, "03 00 02 01 00 07 A1 20 00 00"},
        // Pulse count is sent unscaled.
        {16, 14, 1000, false, 0, 0, "", false, "03 00 02 0E 00 00 03 E8 00 00"},
        // Thermocouple: 1.1 * 100 = 110.00000000000001, rounded up.
        {16, 3, 1.1, false, 3, 0, "", false, "03 03 00 03 00 00 00 6F 00 00"},
        {16, 3, -25.5, false, 3, 0, "", true, "03 03 00 23 80 00 09 F6 00 00"},
        // RTD ignores the compensation switch.
        {16, 0, 100, true, 3, 0, "", true, "03 03 01 00 00 00 27 10 00 00"},
        // Measuring modules.
        {33, 0, 0, false, 0, 2, "", false, "03 00 20 00 00 00 00 00 00 00"},
        {32, 2, 0, true, 0, 1, "", false, "03 00 11 02 00 00 00 00 00 00"},
        {33, 28, 0, false, 0, 0, "", false, "03 00 00 1C 00 00 00 00 00 00"},
        // Switches: switch 1 is bit 0 of byte 4, switch 16 bit 7 of byte 5.
        {48, 1, 0, false, 0, 1, "1000000000000001", false, "03 00 00 01 01 80 00 00 00 00"},
        {48, 1, 0, true, 0, 1, "0100000001000000", false, "03 00 00 21 02 02 00 00 00 00"},
        {64, 1, 0, true, 0, 2, "1111111111111111", false, "03 00 20 21 FF FF 00 00 00 00"},
        {64, 1, 0, false, 0, 0, "1111111111111111", false, "03 00 00 01 FF FF 00 00 00 00"},
    };
    for (const auto &c : cases) {
        RecordingView view;
        view.compensation = c.thermoCompensationBox;
        Device d(&view);
        d.channels[3].moduleType = c.type;
        d.clearFrame();
        ASSERT_TRUE(
            d.encodeChannelBlock(3, c.code, c.value, false, c.flag24V, c.mode, c.readMode, c.pattern));
        EXPECT_EQ(d.frameLen, 10);
        EXPECT_EQ(block(d, 0).toHex(' ').toUpper(), QByteArray(c.bytes)) << c.type << " code " << c.code;
        EXPECT_EQ(d.channels[3].rangeCode, c.code);
    }
}

TEST(Encoder, ExtFlagForms) {
    Device d;
    d.channels[1].moduleType = 16;
    d.clearFrame();
    d.encodeChannelBlock(1, 4, 1, true, false, 0, 0, {});
    d.encodeChannelBlock(1, 4, 1, true, true, 0, 0, {});
    d.encodeChannelBlock(1, 4, 1, false, true, 0, 0, {});
    EXPECT_EQ(d.frame[2], 0x80);
    EXPECT_EQ(d.frame[12], 0x81);
    EXPECT_EQ(d.frame[22], 0x01);
}

TEST(Encoder, WritesNothingWhereNoLayoutOrNoRoom) {
    Device d;
    d.clearFrame();
    // No module: only the record's range code changes.
    EXPECT_TRUE(d.encodeChannelBlock(2, 7, 1, false, false, 0, 0, {}));
    EXPECT_EQ(d.frameLen, 0);
    EXPECT_EQ(d.channels[2].rangeCode, 7);
    // Output module with an unknown mode.
    d.channels[2].moduleType = 16;
    EXPECT_TRUE(d.encodeChannelBlock(2, 4, 1, false, false, 1, 0, {}));
    EXPECT_EQ(d.frameLen, 0);
    // channel out of range.
    EXPECT_FALSE(d.encodeChannelBlock(0, 4, 1, false, false, 0, 0, {}));
    EXPECT_FALSE(d.encodeChannelBlock(17, 4, 1, false, false, 0, 0, {}));
    // Sixteen blocks fill the frame; a seventeenth is refused and nothing moves.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(d.encodeChannelBlock(2, 4, 1, false, false, 0, 0, {}));
    EXPECT_EQ(d.frameLen, 160);
    EXPECT_FALSE(d.encodeChannelBlock(2, 4, 1, false, false, 0, 0, {}));
    EXPECT_EQ(d.frameLen, 160);
    EXPECT_EQ(d.frame[160], 0);
}

TEST(Encoder, ValuesBeyond32BitsAreRefusedBeforeAnythingChanges) {
    Device d;
    d.channels[5].moduleType = 16;
    d.channels[5].rangeCode = 99;
    d.clearFrame();
    EXPECT_FALSE(d.encodeChannelBlock(5, 2, 3000, false, false, 0, 0, {})); // 3e9
    EXPECT_FALSE(d.encodeChannelBlock(5, 2, -3000, false, false, 0, 0, {}));
    EXPECT_FALSE(d.encodeChannelBlock(5, 3, 3e7, false, false, 3, 0, {}));
    EXPECT_FALSE(d.encodeChannelBlock(5, 4, std::numeric_limits<double>::infinity(), false, false, 0, 0, {}));
    EXPECT_EQ(d.frameLen, 0);
    EXPECT_EQ(d.channels[5].rangeCode, 99);
    // The edges that do fit.
    std::int32_t s = 0;
    EXPECT_TRUE(scaledOutputValue(14, 2147483647, &s));
    EXPECT_TRUE(scaledOutputValue(14, -2147483648.0, &s));
    EXPECT_FALSE(scaledOutputValue(14, 2147483648.0, &s));
}

TEST(Encoder, BitHelpersAndRounding) {
    EXPECT_EQ(Device::bitsToByte("10000000"), 1);
    EXPECT_EQ(Device::bitsToByte("00000001"), 128);
    EXPECT_EQ(Device::bitsToByte("111111111"), 255); // only eight count
    EXPECT_EQ(Device::bitsToByte("1"), 1);
    EXPECT_EQ(Device::byteToBits(1), "00000001");
    EXPECT_EQ(Device::byteToBits(0x80), "10000000");
    EXPECT_EQ(roundToStep(1.1 * 100, true, 1), 111);
    EXPECT_EQ(roundToStep(110, true, 1), 110);
    EXPECT_EQ(roundToStep(7, false, 5), 5);
    EXPECT_EQ(roundToStep(7, true, 5), 10);
    // Past the range of the result it saturates instead of overflowing.
    EXPECT_EQ(roundToStep(1.09709e305, true, 1), std::numeric_limits<long long>::max());
    EXPECT_EQ(roundToStep(-1e19, false, 7), std::numeric_limits<long long>::min());
    EXPECT_EQ(roundToStep(std::nan(""), true, 1), 0);
    EXPECT_EQ(roundToStep(-1e15, false, 1000), -1000000000000000LL);
}
