// channel blocks: how an output value, a range selection, a read request or a switch
// pattern becomes the 10 bytes the instrument expects.
#include "device/Device.h"

#include <cmath>
#include <limits>

// Example: 17 with step 5 gives 20 upwards and 15 downwards. A step of 0 or below counts as 1.
long long roundToStep(double value, bool upwards, int step) {
    if (step <= 0) step = 1;
    const double q = value / step;
    const double whole = upwards ? std::ceil(q) : std::floor(q);
    // Beyond what a long long holds the result saturates (not a number gives 0).
    const double bound = 9223372036854775808.0 / step; // 2^63 / step
    if (std::isnan(whole)) return 0;
    // The product whole * step must fit in a long long, so the limit on whole shrinks as step
    // grows.
    if (whole >= bound) return std::numeric_limits<long long>::max();
    if (whole <= -bound) return std::numeric_limits<long long>::min();
    return static_cast<long long>(whole) * step;
}

// Range codes not listed scale by 1.
double outputFactor(int rangeCode) {
    switch (rangeCode) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 8:
    case 11:
        return 10000;
    case 2:
    case 3:
        return 1000000;
    case 4:
    case 5:
    case 13:
        return 100000;
    case 9:
        return 100;
    case 10:
    case 12:
        return 1000;
    default:
        return 1;
    }
}

bool scaledOutputValue(int rangeCode, double value, std::int32_t *scaled) {
    // floor rounds towards minus infinity: at factor 10000, 1.23456 gives 12345 and -0.00005 gives
    // -1.
    const double s = std::floor(value * outputFactor(rangeCode));
    if (!std::isfinite(s) || s < std::numeric_limits<std::int32_t>::min() ||
        s > std::numeric_limits<std::int32_t>::max())
        return false;
    *scaled = static_cast<std::int32_t>(s);
    return true;
}

bool scaledTemperatureValue(double value, std::uint32_t *word) {
    const double v = value * 100;
    if (!std::isfinite(v)) return false;
    // The magnitude is rounded up: -12.345 becomes 1235 hundredths with bit 31 set, that is
    // 0x800004D3.
    const long double mag = std::ceil(std::fabs(static_cast<long double>(v)));
    // The sign travels in bit 31, so the magnitude has 31 bits.
    if (mag > 0x7FFFFFFF) return false;
    std::uint32_t w = static_cast<std::uint32_t>(mag);
    if (v < 0) w |= 0x80000000u;
    *word = w;
    return true;
}

// Character k sets bit k, so "10100000" gives 0x05. Characters past the eighth are ignored, and
// anything other than '1' reads as 0.
std::uint8_t Device::bitsToByte(const QString &bits) {
    std::uint8_t b = 0;
    const int n = std::min<int>(8, bits.size());
    for (int k = 0; k < n; ++k)
        if (bits.at(k) == u'1') b |= std::uint8_t(1u << k);
    return b;
}

// Here bit 7 is written first: 0x05 gives "00000101".
QString Device::byteToBits(std::uint8_t b) {
    QString s(8, u'0');
    for (int bit = 7; bit >= 0; --bit)
        if (b & (1u << bit)) s[7 - bit] = u'1';
    return s;
}

static void putBigEndian(std::uint8_t *p, std::uint32_t w) {
    p[0] = std::uint8_t(w >> 24);
    p[1] = std::uint8_t(w >> 16);
    p[2] = std::uint8_t(w >> 8);
    p[3] = std::uint8_t(w);
}

bool Device::encodeChannelBlock(int channel, int rangeCode, double value, bool extFlag, bool flag24V,
                                int mode, int readMode, const QString &pattern) {
    // channels is indexed from 1.
    if (channel < 1 || channel > qm::ChannelCount) return false;
    ChannelRecord &rec = channels[channel];
    const int type = rec.moduleType;
    // Only these module and mode combinations append a block; every other case just stores the
    // range code.
    const bool writes = (type == qm::ModuleOutput && (mode == 0 || mode == 3)) ||
                        type == qm::ModuleMeasure32 || type == qm::ModuleMeasure33 ||
                        type == qm::ModuleSwitchOut || type == qm::ModuleSwitchIn;
    // When the frame has no room for another block, the call is refused before anything changes.
    if (writes && (frameLen < 0 || frameLen + qm::BlockSize > qm::MaxFrameBlocks * qm::BlockSize))
        return false;

    // Numbers first, so that a value that cannot be encoded changes nothing.
    std::uint32_t word = 0;
    if (type == qm::ModuleOutput && mode == 0) {
        std::int32_t scaled = 0;
        if (!scaledOutputValue(rangeCode, value, &scaled)) return false;
        word = static_cast<std::uint32_t>(scaled);
        // Example: -1.5 at factor 10000 is -15000, which is 0xFFFFC568 and is sent as 0x1FFFC568.
        if (value < 0) word = (word & 0x0FFFFFFFu) | 0x10000000u; // first hex digit becomes '1'
    } else if (type == qm::ModuleOutput && mode == 3) {
        if (!scaledTemperatureValue(value, &word)) return false;
    }

    rec.rangeCode = rangeCode;
    if (!writes) return true;

    std::uint8_t *b = frame.data() + frameLen;
    // The block is zeroed so that any bytes a module type leaves unset go out as 0.
    std::fill(b, b + qm::BlockSize, 0);
    b[0] = std::uint8_t(channel);
    // Read modes 1 and 2 put 0x10 or 0x20 into byte 2; any other value adds nothing.
    const std::uint8_t readBits = readMode == 1 ? 0x10 : readMode == 2 ? 0x20 : 0;
    switch (type) {
    case qm::ModuleOutput:
        if (mode == 0) {
            b[1] = qm::CmdChannel;
            b[2] = extFlag ? (flag24V ? 0x81 : 0x80) : (flag24V ? 1 : 2);
            b[3] = std::uint8_t(rangeCode);
        } else {
            b[1] = qm::CmdTempOut;
            b[2] = flag24V ? 1 : 0;
            b[3] = std::uint8_t(rangeCode);
            // The compensation bit 0x20 is added only when the 24 V flag is off.
            if (b[2] == 0 && m_view->thermoCompensation()) b[3] |= 0x20;
        }
        // The value word goes out big-endian in bytes 4 to 7.
        putBigEndian(b + 4, word);
        break;
    case qm::ModuleMeasure32:
    case qm::ModuleMeasure33:
        b[2] = std::uint8_t((flag24V ? 1 : 0) + readBits);
        b[3] = std::uint8_t(rangeCode);
        break;
    case qm::ModuleSwitchOut:
    case qm::ModuleSwitchIn:
        b[2] = type == qm::ModuleSwitchIn ? readBits : 0;
        b[3] = std::uint8_t(rangeCode + (flag24V ? 0x20 : 0));
        // Pattern characters 0 to 7 fill byte 4, and characters 8 to 15 fill byte 5.
        b[4] = bitsToByte(pattern.left(8));
        b[5] = bitsToByte(pattern.mid(8, 8));
        break;
    }
    frameLen += qm::BlockSize;
    return true;
}
