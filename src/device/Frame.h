#pragma once
// A command frame as a value: the blocks a command sends, built by name. A frame starts
// empty and zero-filled; each builder appends one block or, for the instrument-wide
// queries, makes the whole frame. Device::send hands it to the link in use.

#include "device/Protocol.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// The read bits of a range-select or switch block.
enum class ReadMode {
    None = 0,       // select the range only (ends a continuous measurement)
    Once = 1,       // one reading
    Continuous = 2, // readings until told otherwise
};

// The two kinds of temperature output of the output module.
enum class TempSensor { Thermocouple, Rtd };

class Frame {
public:
    // Sixteen blocks: what the instrument takes in one command.
    static constexpr int Capacity = qm::MaxFrameBlocks * qm::BlockSize;

    Frame() = default;

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // True when `blocks` more blocks fit.
    bool fits(int blocks) const { return m_size + blocks * qm::BlockSize <= Capacity; }
    // The whole buffer (qm::BufferSize bytes); zero past size(). Serial packets carry bytes
    // past the end as they stand, so the padding is part of what a frame is.
    const std::uint8_t *data() const { return m_bytes.data(); }
    std::uint8_t at(int i) const { return i >= 0 && i < qm::BufferSize ? m_bytes[std::size_t(i)] : 0; }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), m_size); }

    // --- channel blocks -------------------------------------------------------------------
    // Each returns false and leaves the frame as it was when the channel is outside 1..16,
    // the frame is full, or the value cannot be encoded in 32 bits.

    // A plain output value: 00 02, the range code, the value scaled by the range's factor
    // (a negative value: two's complement with the first hex digit made 1).
    bool addOutput(int channel, int rangeCode, double value);
    // A thermocouple or resistance-thermometer output: 03, the sensor, the code (with 0x20 for
    // a thermocouple when the instrument compensates the cold junction itself), magnitude of
    // value*100 rounded up with the sign in bit 31.
    bool addTemperature(int channel, int sensorCode, double value, TempSensor sensor, bool compensation);
    // A range selection of a measuring module, with its read bits. `lowBit` sets bit 0 of
    // byte 2 (a resistance-thermometer code sent to a measuring module).
    bool addRangeSelect(int channel, int rangeCode, ReadMode read, bool lowBit = false);
    // A switch module: the pattern's 16 switches ('1' on; switch 1 is bit 0 of byte 4), the
    // +24 V supply flag, and for a switch input the read bits (a switch output takes None).
    // The two switch ranges share code 1.
    bool addSwitch(int channel, ReadMode read, bool plus24V, const QString &pattern, int rangeCode = 1);
    // The sampling rate of a channel: 50, the range byte, the rate code.
    bool addRate(int channel, std::uint8_t rangeByte, std::uint8_t rateCode);
    // Asks a channel for its compensation temperature (parameter sub-code 1).
    bool addCompensationQuery(int channel);
    // Asks a channel for its module name.
    bool addNameQuery(int channel);

    // --- instrument-wide frames -------------------------------------------------------------
    static Frame machineNumberQuery(); // 00 30
    static Frame moduleTypesQuery();   // 00 55
    // 00 41 and twelve zero bytes; the answer carries the address, gateway and mask.
    static Frame netSettingsQuery();
    // 00 01 and the twelve numbers of the address, gateway and mask.
    static Frame netSettingsWrite(const std::array<std::uint8_t, 12> &settings);
    static constexpr int NetFrameSize = 14;

    // "10000000" -> 1: character k is bit k.
    static std::uint8_t bitsToByte(const QString &bits);
    // 1 -> "00000001": the most significant bit first.
    static QString byteToBits(std::uint8_t b);

    bool operator==(const Frame &other) const = default;

private:
    // The next block, zeroed and carrying the channel byte; nullptr when the channel is
    // outside 1..16 or the frame is full. Appended only by commit().
    std::uint8_t *nextBlock(int channel);
    void commit() { m_size += qm::BlockSize; }

    std::array<std::uint8_t, qm::BufferSize> m_bytes{};
    int m_size = 0;
};

// Value rounded to whole steps, upwards or downwards.
long long roundToStep(double value, bool upwards, int step);
// The 32-bit form of an output value as the plain output block carries it (scaled by the
// range's outputFactor, RangeCatalog.h); false when it does not fit.
bool scaledOutputValue(int rangeCode, double value, std::int32_t *scaled);
// The 32-bit form of a thermocouple/RTD value (magnitude of value*100 rounded up, sign bit
// set for negatives); false when it does not fit.
bool scaledTemperatureValue(double value, std::uint32_t *word);
