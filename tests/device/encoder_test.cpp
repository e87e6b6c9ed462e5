/*
 * Checks how Frame turns channel commands into the instrument's 10-byte blocks, and how it builds
 * whole-instrument query and write frames. A builder returns false and leaves the frame untouched
 * when the channel, the room left or the scaled value is out of range. Bytes are compared as
 * uppercase hex text, and the free scaling, rounding and bit helpers are tested on their own.
 */
#include "device/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <functional>

namespace {
// Uppercase, space-separated hex lets each expected block be written exactly as it is listed in
// the case table.
QByteArray hexOf(const Frame &f) {
    return f.bytes().toHex(' ').toUpper();
}
} // namespace

// Each case builds one block in an empty frame. The blocks have this layout: byte 0 is the
// channel, byte 3 is the range or type code, and bytes 4..7 hold the value big-endian. For
// example, 2.5 scales to 250000, which is 0x0003D090.
TEST(Encoder, EachBuilderGivesItsBlock) {
    const struct {
        const char *what;
        std::function<bool(Frame &)> build;
        const char *bytes;
    } cases[] = {
        // Plain output: 10V 2.5 -> 250000.
        {"output 10V", [](Frame &f) { return f.addOutput(3, 4, 2.5); }, "03 00 02 04 00 03 D0 90 00 00"},
        // 0.57 * 100 is 56.99999999999999: rounded down.
        {"output 4000Ω", [](Frame &f) { return f.addOutput(3, 9, 0.57); }, "03 00 02 09 00 00 00 38 00 00"},
        // Negative: two's complement with the first hex digit made '1'.
        {"output negative", [](Frame &f) { return f.addOutput(3, 1, -50); }, "03 00 02 01 1F F8 5E E0 00 00"},
        {"output -100mV", [](Frame &f) { return f.addOutput(3, 1, 50); }, "03 00 02 01 00 07 A1 20 00 00"},
        // Pulse count is sent unscaled.
        {"pulse count", [](Frame &f) { return f.addOutput(3, 14, 1000); }, "03 00 02 0E 00 00 03 E8 00 00"},
        // Thermocouple: 1.1 * 100 = 110.00000000000001, rounded up.
        {"thermocouple",
         [](Frame &f) { return f.addTemperature(3, 3, 1.1, TempSensor::Thermocouple, false); },
         "03 03 00 03 00 00 00 6F 00 00"},
        {"thermocouple, compensated",
         [](Frame &f) { return f.addTemperature(3, 3, -25.5, TempSensor::Thermocouple, true); },
         "03 03 00 23 80 00 09 F6 00 00"},
        // RTD ignores the compensation switch.
        {"RTD", [](Frame &f) { return f.addTemperature(3, 0, 100, TempSensor::Rtd, true); },
         "03 03 01 00 00 00 27 10 00 00"},
        // Measuring modules.
        {"range, continuous", [](Frame &f) { return f.addRangeSelect(3, 0, ReadMode::Continuous); },
         "03 00 20 00 00 00 00 00 00 00"},
        {"range, once, low bit", [](Frame &f) { return f.addRangeSelect(3, 2, ReadMode::Once, true); },
         "03 00 11 02 00 00 00 00 00 00"},
        {"range, no read", [](Frame &f) { return f.addRangeSelect(3, 28, ReadMode::None); },
         "03 00 00 1C 00 00 00 00 00 00"},
        // Switches: switch 1 is bit 0 of byte 4, switch 16 bit 7 of byte 5.
        {"switch output", [](Frame &f) { return f.addSwitch(3, ReadMode::None, false, "1000000000000001"); },
         "03 00 00 01 01 80 00 00 00 00"},
        {"switch output +24V",
         [](Frame &f) { return f.addSwitch(3, ReadMode::None, true, "0100000001000000"); },
         "03 00 00 21 02 02 00 00 00 00"},
        {"switch input, continuous",
         [](Frame &f) { return f.addSwitch(3, ReadMode::Continuous, true, "1111111111111111"); },
         "03 00 20 21 FF FF 00 00 00 00"},
        {"switch input, no read",
         [](Frame &f) { return f.addSwitch(3, ReadMode::None, false, "1111111111111111"); },
         "03 00 00 01 FF FF 00 00 00 00"},
        // Rate, compensation query, module name query.
        {"rate", [](Frame &f) { return f.addRate(3, 1, 5); }, "03 50 01 05 00 00 00 00 00 00"},
        {"compensation query", [](Frame &f) { return f.addCompensationQuery(3); },
         "03 02 01 00 00 00 00 00 00 00"},
        {"name query", [](Frame &f) { return f.addNameQuery(3); }, "03 30 00 00 00 00 00 00 00 00"},
    };
    // A failed build ends the test through ASSERT, so the size and byte checks never run on a
    // frame that was refused.
    for (const auto &c : cases) {
        Frame f;
        ASSERT_TRUE(c.build(f)) << c.what;
        EXPECT_EQ(f.size(), 10) << c.what;
        EXPECT_EQ(hexOf(f), QByteArray(c.bytes)) << c.what;
    }
}

TEST(Encoder, InstrumentWideFrames) {
    EXPECT_EQ(hexOf(Frame::machineNumberQuery()), "00 30 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hexOf(Frame::moduleTypesQuery()), "00 55 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hexOf(Frame::netSettingsQuery()), "00 41 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hexOf(Frame::netSettingsWrite({192, 168, 1, 225, 192, 168, 1, 1, 255, 255, 255, 0})),
              "00 01 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00");
}

// Channels 0 and 17 are refused by both builders, and the frame stays empty.
TEST(Encoder, WritesNothingWhereNoRoom) {
    Frame f;
    // channel out of range.
    EXPECT_FALSE(f.addOutput(0, 4, 1));
    EXPECT_FALSE(f.addRangeSelect(17, 4, ReadMode::None));
    EXPECT_EQ(f.size(), 0);
    // Sixteen blocks fill the frame; a seventeenth is refused and nothing moves.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(f.addOutput(2, 4, 1));
    // 16 blocks of 10 bytes fill 160 bytes.
    EXPECT_EQ(f.size(), 160);
    EXPECT_FALSE(f.fits(1));
    EXPECT_FALSE(f.addOutput(2, 4, 1));
    EXPECT_FALSE(f.addSwitch(2, ReadMode::None, false, "1111111111111111"));
    EXPECT_EQ(f.size(), 160);
    // The byte just past the full frame reads back as 0, which shows the refused blocks wrote
    // nothing.
    EXPECT_EQ(f.at(160), 0);
}

// Range 2 scales 3000 to 3e9, which is past INT32_MAX (2147483647). Infinity is refused too. The
// frame must still compare equal to a new one.
TEST(Encoder, ValuesBeyond32BitsAreRefusedBeforeAnythingChanges) {
    Frame f;
    EXPECT_FALSE(f.addOutput(5, 2, 3000)); // 3e9
    EXPECT_FALSE(f.addOutput(5, 2, -3000));
    EXPECT_FALSE(f.addTemperature(5, 3, 3e7, TempSensor::Thermocouple, false));
    EXPECT_FALSE(f.addOutput(5, 4, std::numeric_limits<double>::infinity()));
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f, Frame());
    // The edges that do fit.
    std::int32_t s = 0;
    // Code 14 is unscaled, so the int32 limits are exactly the edges: 2147483647 fits and
    // 2147483648 does not.
    EXPECT_TRUE(scaledOutputValue(14, 2147483647, &s));
    EXPECT_TRUE(scaledOutputValue(14, -2147483648.0, &s));
    EXPECT_FALSE(scaledOutputValue(14, 2147483648.0, &s));
}

TEST(Encoder, BitHelpersAndRounding) {
    // bitsToByte reads the first character as bit 0. byteToBits writes bit 7 first, so the two are
    // not inverses.
    EXPECT_EQ(Frame::bitsToByte("10000000"), 1);
    EXPECT_EQ(Frame::bitsToByte("00000001"), 128);
    EXPECT_EQ(Frame::bitsToByte("111111111"), 255); // only eight count
    EXPECT_EQ(Frame::bitsToByte("1"), 1);
    EXPECT_EQ(Frame::byteToBits(1), "00000001");
    EXPECT_EQ(Frame::byteToBits(0x80), "10000000");
    // Rounding up moves any fraction to the next step: 110.00000000000001 becomes 111, while an
    // exact 110 stays 110.
    EXPECT_EQ(roundToStep(1.1 * 100, true, 1), 111);
    EXPECT_EQ(roundToStep(110, true, 1), 110);
    EXPECT_EQ(roundToStep(7, false, 5), 5);
    EXPECT_EQ(roundToStep(7, true, 5), 10);
    // Past the range of the result it saturates instead of overflowing.
    EXPECT_EQ(roundToStep(1.09709e305, true, 1), std::numeric_limits<long long>::max());
    // -1e19 is below the long long minimum of about -9.22e18, so the result clamps to the minimum.
    EXPECT_EQ(roundToStep(-1e19, false, 7), std::numeric_limits<long long>::min());
    // NaN gives 0.
    EXPECT_EQ(roundToStep(std::nan(""), true, 1), 0);
    EXPECT_EQ(roundToStep(-1e15, false, 1000), -1000000000000000LL);
}
