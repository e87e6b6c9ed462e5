#pragma once
// The instrument's side of the byte formats: reading the tool's blocks and building the
// replies. Pure functions, no state; the model in Instrument decides when to use them.
//
// A block is 10 bytes: channel (1-16, 0 for the instrument), command byte, 8 data bytes.
// Multi-byte numbers are big-endian.

#include "sim/Config.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace qmsim::wire {

inline constexpr int Block = 10;
inline constexpr int NetFrame = 14; // 00 01 / 00 41 followed by 12 bytes
inline constexpr int Packet = 64;   // serial packet, USB report (with its id), input payload
inline constexpr int BlocksPerPacket = 6;

inline constexpr quint8 CmdChannel = 0x00;
inline constexpr quint8 CmdNetWrite = 0x01;
inline constexpr quint8 CmdParam = 0x02;
inline constexpr quint8 CmdTempOut = 0x03;
inline constexpr quint8 CmdIdent = 0x30;
inline constexpr quint8 CmdNetRead = 0x41;
inline constexpr quint8 CmdRate = 0x50;
inline constexpr quint8 CmdModules = 0x55;

inline constexpr quint8 ReadOnce = 0x10; // byte 2 of a channel block
inline constexpr quint8 ReadContinuous = 0x20;
inline constexpr quint8 CompensationBit = 0x20; // byte 3 of a thermocouple block
inline constexpr quint8 Plus24VBit = 0x20;      // byte 3 of a switch block

inline constexpr int RangeOff = 28;
inline constexpr int RangeFrequency = 12;
inline constexpr int RangePulseVolt = 13;
inline constexpr int RangePulseCount = 14;
inline constexpr int RangePt100 = 200;
inline constexpr int RangePt100FourWire = 216;

quint8 byteAt(QByteArrayView bytes, int index);
quint32 be32(QByteArrayView bytes, int offset);

// --- Input ---------------------------------------------------------------------------------

// Length of the unit that starts `buffer` (at least 2 bytes): 14 for the network frames, else 10.
int unitLengthAt(QByteArrayView buffer);
bool isPadding(QByteArrayView block);
// A serial packet or the 63 payload bytes of a USB report: a network frame when it starts
// with one, else its first six blocks without the all-zero padding. Bytes after them are ignored.
QList<QByteArray> unitsOfPacket(QByteArrayView packet);
// How many bytes at the start of a zero-padded packet carry its units: the network frame, or
// the blocks before the first all-zero one.
qsizetype packetContentLength(QByteArrayView packet);

// Output module, plain block: the number in bytes 4-7 scaled back by the factor of the range.
// A leading hexadecimal digit 1 marks a negative number (its two's complement begins with F).
double outputFactor(int rangeCode);
double decodePlainValue(int rangeCode, QByteArrayView block);
// Output module, thermocouple/RTD block: bit 7 of byte 4 is the sign, the rest hundredths.
double decodeTemperatureValue(QByteArrayView block);
// Switch pattern of bytes 4 and 5 of a switch block; bit k-1 of the result is switch k.
quint16 decodeSwitchPattern(QByteArrayView block);
NetSettings decodeNetFrame(QByteArrayView frame);
// Readings per second of a sampling-rate code; 0 for a code the modules do not know.
double rateForCode(int code);

// --- Output --------------------------------------------------------------------------------

// Value of one step of a measuring range's reading; 0 when the range has no scale.
double readingStep(int rangeCode);
// A reading block of a measuring module. Ranges below 10 carry the sign in the range byte
// (the odd code is the negative one), Pt100 ranges in bit 7 of byte 4.
QByteArray readingBlock(int channel, quint8 modeBits, int rangeCode, double value);
// A reading block of a switch input module: switch 1 is bit 7 of byte 4, switch 16 bit 0 of byte 5.
QByteArray switchReadingBlock(int channel, quint8 modeBits, quint8 rangeByte, quint16 switches);
QByteArray machineNumberBlock(const QByteArray &number);
QByteArray moduleTypeBlock(int channel, int type);
QByteArray nameBlock(int channel, const QByteArray &name);
QByteArray compensationBlock(int channel, double celsius);
QByteArray netReply(const NetSettings &net);
// Units packed for serial and USB: at most six blocks per packet; a 14-byte network reply
// travels alone. packContents gives the bytes of each packet, packets pads them to 64.
QList<QByteArray> packContents(const QList<QByteArray> &units);
QList<QByteArray> packets(const QList<QByteArray> &units);

} // namespace qmsim::wire
