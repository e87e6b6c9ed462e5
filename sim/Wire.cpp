/*
 * Reads the tool's blocks and network frames from raw bytes and builds the instrument's reply
 * blocks, then packs them for serial and USB. Reads past the end of a view yield zero, so short
 * input decodes as if zero-padded. Readings are scaled by a per-range step or factor and carried
 * as 32-bit big-endian magnitudes, with the sign placed according to the range. Replies are built
 * as units first; packContents and packets group them into 64-byte packets.
 */
#include "sim/Wire.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qmsim::wire {

quint8 byteAt(QByteArrayView bytes, int index) {
    // Bytes beyond the view read as 0 instead of failing.
    return index < bytes.size() ? quint8(bytes[index]) : 0;
}

quint32 be32(QByteArrayView bytes, int offset) {
    return quint32(byteAt(bytes, offset)) << 24 | quint32(byteAt(bytes, offset + 1)) << 16 |
           quint32(byteAt(bytes, offset + 2)) << 8 | quint32(byteAt(bytes, offset + 3));
}

static void putBe32(QByteArray &out, int offset, quint32 v) {
    out[offset] = char(v >> 24);
    out[offset + 1] = char(v >> 16);
    out[offset + 2] = char(v >> 8);
    out[offset + 3] = char(v);
}

static QByteArray block(int channel, quint8 command) {
    QByteArray b(Block, '\0');
    b[0] = char(channel);
    b[1] = char(command);
    return b;
}

int unitLengthAt(QByteArrayView buffer) {
    if (byteAt(buffer, 0) == 0 && (byteAt(buffer, 1) == CmdNetWrite || byteAt(buffer, 1) == CmdNetRead))
        return NetFrame;
    return Block;
}

bool isPadding(QByteArrayView block) {
    for (char c : block)
        if (c != 0) return false;
    return true;
}

QList<QByteArray> unitsOfPacket(QByteArrayView packet) {
    QList<QByteArray> units;
    // A leading network frame takes the whole packet; nothing after it is read.
    if (packet.size() >= NetFrame && unitLengthAt(packet) == NetFrame) {
        units.append(packet.first(NetFrame).toByteArray());
        return units;
    }
    for (int i = 0; i < BlocksPerPacket && (i + 1) * Block <= packet.size(); ++i) {
        QByteArrayView b = packet.sliced(i * Block, Block);
        if (!isPadding(b)) units.append(b.toByteArray());
    }
    return units;
}

qsizetype packetContentLength(QByteArrayView packet) {
    if (packet.size() >= NetFrame && unitLengthAt(packet) == NetFrame) return NetFrame;
    qsizetype end = 0;
    // Advances ten bytes at a time until a chunk is all zero; the last chunk may be shorter.
    // Example: two blocks, then zeros: end goes 0, 10, 20; the chunk at 20 is padding, so the
    // result is 20.
    while (end < packet.size() &&
           !isPadding(packet.sliced(end, std::min<qsizetype>(Block, packet.size() - end))))
        end = std::min<qsizetype>(end + Block, packet.size());
    return end;
}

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
    case RangePulseVolt:
        return 100000;
    case 9:
        return 100;
    case 10:
    case RangeFrequency:
        return 1000;
    default:
        return 1;
    }
}

double decodePlainValue(int rangeCode, QByteArrayView block) {
    quint32 raw = be32(block, 4);
    // Example: raw 0x1FFFFFF6 becomes 0xFFFFFFF6, which is -10; with range 0 that is -10 / 10000 =
    // -0.001.
    if (raw >> 28 == 1) raw |= 0xF0000000u; // the sender's negative marker
    return double(qint32(raw)) / outputFactor(rangeCode);
}

double decodeTemperatureValue(QByteArrayView block) {
    const quint32 raw = be32(block, 4);
    const double magnitude = double(raw & 0x7FFFFFFFu) / 100.0;
    // Example: 0x800004D2 gives 1234 / 100, negated to -12.34.
    return (raw & 0x80000000u) ? -magnitude : magnitude;
}

quint16 decodeSwitchPattern(QByteArrayView block) {
    // Byte 4 holds switches 1-8 in bits 0-7 and byte 5 holds switches 9-16.
    return quint16(byteAt(block, 4) | byteAt(block, 5) << 8);
}

NetSettings decodeNetFrame(QByteArrayView frame) {
    NetSettings n;
    for (int i = 0; i < 4; ++i) {
        n.ip[i] = byteAt(frame, 2 + i);
        n.gateway[i] = byteAt(frame, 6 + i);
        n.mask[i] = byteAt(frame, 10 + i);
    }
    return n;
}

double rateForCode(int code) {
    switch (code) {
    case 0:
        return 2.5;
    case 1:
        return 5;
    case 2:
        return 10;
    case 3:
        return 20;
    case 4:
        return 40;
    case 5:
        return 80;
    case 11:
        return 100;
    case 13:
        return 400;
    case 14:
        return 800;
    case 17:
        return 1000;
    case 18:
        return 2000;
    default:
        return 0;
    }
}

double readingStep(int rangeCode) {
    switch (rangeCode) {
    case 0:
    case 1:
        return 1e-5;
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
        return 1e-4;
    case 4:
    case 5:
        return 1e-6;
    case 10:
    case 11:
        return 1e-3;
    case RangePt100:
    case RangePt100FourWire:
        return 1e-2;
    default:
        return 0;
    }
}

QByteArray readingBlock(int channel, quint8 modeBits, int rangeCode, double value) {
    QByteArray b = block(channel, CmdChannel);
    b[2] = char(modeBits);
    const double step = readingStep(rangeCode);
    if (step == 0) { // no scale known: report the range, leave the number empty
        // Ranges below 200 keep only their low five bits here; Pt100 codes are kept whole.
        b[3] = char(rangeCode >= 200 ? rangeCode : rangeCode & 0x1F);
        return b;
    }
    // Capped at 0x7FFFFFFF so bit 31 stays free for the Pt100 sign. A value that rounds to 0 is
    // never marked negative.
    quint32 magnitude = quint32(std::min(std::llround(std::fabs(value) / step), 0x7FFFFFFFLL));
    const bool negative = value < 0 && magnitude != 0;
    if (rangeCode >= 200) {
        b[3] = char(rangeCode);
        if (negative) magnitude |= 0x80000000u;
    } else if (rangeCode < 10) {
        // Example: range 2 (step 1e-4), value -1.23456: magnitude 12346, range byte (2 & ~1) | 1 =
        // 3.
        b[3] = char((rangeCode & ~1) | (negative ? 1 : 0));
    } else {
        b[3] = char(rangeCode);
        if (negative) magnitude = 0; // resistance ranges have no sign
    }
    putBe32(b, 4, magnitude);
    return b;
}

QByteArray switchReadingBlock(int channel, quint8 modeBits, quint8 rangeByte, quint16 switches) {
    QByteArray b = block(channel, CmdChannel);
    b[2] = char(modeBits);
    b[3] = char(rangeByte);
    quint8 high = 0, low = 0;
    for (int k = 0; k < 8; ++k) {
        // Bit order is reversed within each byte: switch 1 (bit 0) becomes 0x80 of byte 4, and
        // switch 9 (bit 8) becomes 0x80 of byte 5.
        if (switches & (1u << k)) high |= quint8(0x80 >> k);
        if (switches & (1u << (k + 8))) low |= quint8(0x80 >> k);
    }
    b[4] = char(high);
    b[5] = char(low);
    return b;
}

QByteArray machineNumberBlock(const QByteArray &number) {
    QByteArray b = block(0, CmdIdent);
    // At most 8 bytes are copied over the zeros, so the block stays 10 bytes; a shorter number
    // leaves zeros after it.
    b.replace(2, std::min<qsizetype>(number.size(), 8), number.left(8));
    return b;
}

QByteArray moduleTypeBlock(int channel, int type) {
    QByteArray b = block(0, CmdModules);
    b[2] = char(channel);
    b[3] = char(type);
    return b;
}

QByteArray nameBlock(int channel, const QByteArray &name) {
    QByteArray b = block(channel, CmdIdent);
    // Padded with spaces or cut to exactly 8 bytes, keeping the block at 10.
    b.replace(2, 8, name.leftJustified(8, ' ', true));
    return b;
}

QByteArray compensationBlock(int channel, double celsius) {
    QByteArray b = block(channel, CmdParam);
    b[2] = 1;
    // Example: 23.456 °C becomes 2346 = 0x092A in bytes 4-5. Negative values clamp to 0 and values
    // above 655.35 clamp to 65535.
    const long hundredths = std::clamp(std::lround(celsius * 100), 0L, 65535L);
    b[4] = char(hundredths >> 8);
    b[5] = char(hundredths);
    return b;
}

QByteArray netReply(const NetSettings &net) {
    QByteArray r(NetFrame, '\0');
    r[1] = char(CmdNetRead);
    for (int i = 0; i < 4; ++i) {
        r[2 + i] = char(net.ip[i]);
        r[6 + i] = char(net.gateway[i]);
        r[10 + i] = char(net.mask[i]);
    }
    return r;
}

QList<QByteArray> packContents(const QList<QByteArray> &units) {
    QList<QByteArray> out;
    QByteArray current;
    for (const QByteArray &u : units) {
        // Example: three blocks, a network reply, then seven blocks give packets of 30, 14, 60 and
        // 10 bytes.
        if (u.size() != Block) { // network reply: a packet of its own
            if (!current.isEmpty()) out.append(std::exchange(current, {}));
            out.append(u.left(Packet));
            continue;
        }
        current += u;
        if (current.size() == BlocksPerPacket * Block) out.append(std::exchange(current, {}));
    }
    if (!current.isEmpty()) out.append(current);
    return out;
}

QList<QByteArray> packets(const QList<QByteArray> &units) {
    QList<QByteArray> out = packContents(units);
    for (QByteArray &p : out)
        p = p.leftJustified(Packet, '\0');
    return out;
}

} // namespace qmsim::wire
