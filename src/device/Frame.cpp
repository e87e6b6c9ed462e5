// Frame builders: how an output value, a range selection, a read request or a switch
// pattern becomes the 10 bytes the instrument expects.
#include "device/Frame.h"

#include "device/RangeCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Divides by the step, rounds the quotient up or down, then multiplies back; a step of zero or
// below counts as 1. For example 17 with step 5 gives 20 upwards and 15 downwards, and -17
// downwards gives floor(-3.4) = -4, so -20.
long long roundToStep(double value, bool upwards, int step) {
    if (step <= 0) step = 1;
    const double q = value / step;
    const double whole = upwards ? std::ceil(q) : std::floor(q);
    // Beyond what a long long holds the result saturates (not a number gives 0).
    const double bound = 9223372036854775808.0 / step; // 2^63 / step
    // Checked before the bounds because a NaN fails both comparisons and would otherwise reach the
    // cast.
    if (std::isnan(whole)) return 0;
    if (whole >= bound) return std::numeric_limits<long long>::max();
    if (whole <= -bound) return std::numeric_limits<long long>::min();
    return static_cast<long long>(whole) * step;
}

bool scaledOutputValue(int rangeCode, double value, std::int32_t *scaled) {
    const double s = std::floor(value * outputFactor(rangeCode));
    // On false *scaled is left untouched, and callers build no block from it.
    if (!std::isfinite(s) || s < std::numeric_limits<std::int32_t>::min() ||
        s > std::numeric_limits<std::int32_t>::max())
        return false;
    *scaled = static_cast<std::int32_t>(s);
    return true;
}

// Scales by 100 and rounds the magnitude up in long double: -12.345 gives v = -1234.5, magnitude
// 1235, and the word 0x800004D3.
bool scaledTemperatureValue(double value, std::uint32_t *word) {
    const double v = value * 100;
    if (!std::isfinite(v)) return false;
    const long double mag = std::ceil(std::fabs(static_cast<long double>(v)));
    // The sign travels in bit 31, so the magnitude has 31 bits.
    if (mag > 0x7FFFFFFF) return false;
    std::uint32_t w = static_cast<std::uint32_t>(mag);
    if (v < 0) w |= 0x80000000u;
    *word = w;
    return true;
}

// Character k sets bit k, and only a '1' sets a bit; characters past the eighth are ignored and a
// short string leaves the high bits 0. "10100000" gives 5.
std::uint8_t Frame::bitsToByte(const QString &bits) {
    std::uint8_t b = 0;
    const int n = std::min<int>(8, int(bits.size()));
    for (int k = 0; k < n; ++k)
        if (bits.at(k) == u'1') b |= std::uint8_t(1u << k);
    return b;
}

// Bit 7 goes to character 0, so 5 gives "00000101". The order is the mirror of bitsToByte's:
// bitsToByte of this text gives 0xA0.
QString Frame::byteToBits(std::uint8_t b) {
    QString s(8, u'0');
    for (int bit = 7; bit >= 0; --bit)
        if (b & (1u << bit)) s[7 - bit] = u'1';
    return s;
}

namespace {
// Most significant byte first: 250000 (0x0003D090) is written as 00 03 D0 90.
void putBigEndian(std::uint8_t *p, std::uint32_t w) {
    p[0] = std::uint8_t(w >> 24);
    p[1] = std::uint8_t(w >> 16);
    p[2] = std::uint8_t(w >> 8);
    p[3] = std::uint8_t(w);
}

// Added into byte 2 of a block: Once is 0x10, Continuous is 0x20, None is 0.
std::uint8_t readBits(ReadMode read) {
    return read == ReadMode::Once ? 0x10 : read == ReadMode::Continuous ? 0x20 : 0;
}
} // namespace

// Zeroes and stamps the block past m_size without counting it. A builder that gives up before
// commit() therefore leaves size() and the frame's bytes as they were.
std::uint8_t *Frame::nextBlock(int channel) {
    if (channel < 1 || channel > qm::ChannelCount || !fits(1)) return nullptr;
    std::uint8_t *b = m_bytes.data() + m_size;
    std::fill(b, b + qm::BlockSize, 0);
    b[0] = std::uint8_t(channel);
    return b;
}

// The value is scaled before a block is taken, so a value that does not fit changes nothing.
bool Frame::addOutput(int channel, int rangeCode, double value) {
    std::int32_t scaled = 0;
    if (!scaledOutputValue(rangeCode, value, &scaled)) return false;
    std::uint8_t *b = nextBlock(channel);
    if (!b) return false;
    std::uint32_t word = static_cast<std::uint32_t>(scaled);
    // -2.5 on range 5 scales to -250000, which is 0xFFFC2F70; it goes out as 0x1FFC2F70.
    if (value < 0) word = (word & 0x0FFFFFFFu) | 0x10000000u; // first hex digit becomes '1'
    b[1] = qm::CmdChannel;
    b[2] = 2;
    b[3] = std::uint8_t(rangeCode);
    putBigEndian(b + 4, word);
    commit();
    return true;
}

bool Frame::addTemperature(int channel, int sensorCode, double value, TempSensor sensor, bool compensation) {
    std::uint32_t word = 0;
    if (!scaledTemperatureValue(value, &word)) return false;
    std::uint8_t *b = nextBlock(channel);
    if (!b) return false;
    b[1] = qm::CmdTempOut;
    // Byte 2 is 1 for a resistance thermometer and 0 for a thermocouple.
    b[2] = sensor == TempSensor::Rtd ? 1 : 0;
    b[3] = std::uint8_t(sensorCode);
    // The cold-junction compensation concerns thermocouples only.
    if (sensor == TempSensor::Thermocouple && compensation) b[3] |= 0x20;
    putBigEndian(b + 4, word);
    commit();
    return true;
}

bool Frame::addRangeSelect(int channel, int rangeCode, ReadMode read, bool lowBit) {
    std::uint8_t *b = nextBlock(channel);
    if (!b) return false;
    b[1] = qm::CmdChannel;
    // A continuous read with lowBit set gives 0x21 here.
    b[2] = std::uint8_t((lowBit ? 1 : 0) + readBits(read));
    b[3] = std::uint8_t(rangeCode);
    commit();
    return true;
}

bool Frame::addSwitch(int channel, ReadMode read, bool plus24V, const QString &pattern, int rangeCode) {
    std::uint8_t *b = nextBlock(channel);
    if (!b) return false;
    b[1] = qm::CmdChannel;
    b[2] = readBits(read);
    // The +24 V flag rides in bit 5 of the range byte: code 1 with +24 V is 0x21.
    b[3] = std::uint8_t(rangeCode + (plus24V ? 0x20 : 0));
    // A short pattern leaves the missing switches off. "1100000000000001" gives 0x03 here and 0x80
    // below.
    b[4] = bitsToByte(pattern.left(8));
    b[5] = bitsToByte(pattern.mid(8, 8));
    commit();
    return true;
}

bool Frame::addRate(int channel, std::uint8_t rangeByte, std::uint8_t rateCode) {
    std::uint8_t *b = nextBlock(channel);
    if (!b) return false;
    b[1] = qm::CmdRate;
    b[2] = rangeByte;
    b[3] = rateCode;
    commit();
    return true;
}

bool Frame::addCompensationQuery(int channel) {
    std::uint8_t *b = nextBlock(channel);
    if (!b) return false;
    b[1] = qm::CmdParam;
    b[2] = 0x01; // sub-code 1: compensation temperature
    commit();
    return true;
}

bool Frame::addNameQuery(int channel) {
    std::uint8_t *b = nextBlock(channel);
    if (!b) return false;
    b[1] = qm::CmdIdent;
    commit();
    return true;
}

// The instrument-wide frames leave byte 0 at zero instead of a channel and are one block long.
Frame Frame::machineNumberQuery() {
    Frame f;
    f.m_bytes[1] = qm::CmdIdent;
    f.m_size = qm::BlockSize;
    return f;
}

Frame Frame::moduleTypesQuery() {
    Frame f;
    f.m_bytes[1] = qm::CmdModules;
    f.m_size = qm::BlockSize;
    return f;
}

Frame Frame::netSettingsQuery() {
    Frame f;
    f.m_bytes[1] = qm::CmdNetRead;
    // These frames are 14 bytes, not a whole block; the twelve bytes after the command stay zero.
    f.m_size = NetFrameSize;
    return f;
}

Frame Frame::netSettingsWrite(const std::array<std::uint8_t, 12> &settings) {
    Frame f;
    f.m_bytes[1] = qm::CmdNetWrite;
    // The settings fill bytes 2 to 13, right after the command byte.
    std::copy(settings.begin(), settings.end(), f.m_bytes.begin() + 2);
    f.m_size = NetFrameSize;
    return f;
}
