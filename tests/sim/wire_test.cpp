// The instrument-side byte rules, checked against the worked byte examples of the formats.

#include "sim/Config.h"
#include "sim/Wire.h"

#include <gtest/gtest.h>

using namespace qmsim;

namespace {
QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}
} // namespace

TEST(QmsimWire, OutputBlocksDecodeToEngineeringValues) {
    struct Case {
        const char *block;
        double value;
    };
    const Case cases[] = {
        {"0100020400 03D090 0000", 2.5}, // 10V range, 250000 / 100000
        {"010002011FF85EE00000", -50},   // -100mV with the negative marker (FFF85EE0)
        {"0100020100 07A120 0000", 50},  // the same range given the magnitude
        {"0100020900000038 0000", 0.56}, // 4000Ω: 56 / 100
        {"0100020E000003E80000", 1000},  // pulse count, unscaled
        {"0100020D0007A1200000", 5},     // pulse peak voltage, 500000 / 100000
    };
    for (const Case &c : cases) {
        const QByteArray block = hex(c.block);
        EXPECT_DOUBLE_EQ(wire::decodePlainValue(quint8(block[3]), block), c.value) << c.block;
    }
    EXPECT_DOUBLE_EQ(wire::decodeTemperatureValue(hex("0103002380 0009F6 0000")), -25.5);
    EXPECT_DOUBLE_EQ(wire::decodeTemperatureValue(hex("010301000000006F0000")), 1.11);
    EXPECT_EQ(wire::decodeSwitchPattern(hex("05000021018000000000")), 0x8001); // switches 1 and 16
}

TEST(QmsimWire, ReadingBlocksCarryTheSignTheWayTheDecoderExpectsIt) {
    struct Case {
        int range;
        double value;
        const char *block;
    };
    const Case cases[] = {
        {0, 1.0, "0700100000 0186A0 0000"},    // ±10V: 100000 × 0.00001
        {0, -1.0, "0700100100 0186A0 0000"},   // negative: the odd range code
        {6, -50, "070010070007A1200000"},      // ±100mV in mV, × 0.0001
        {11, 123.456, "0700100B0001E2400000"}, // 500Ω 4-wire: × 0.001, code 11 stays positive
        {200, -10, "070010C8800003E80000"},    // Pt100: negative flag in bit 7 of byte 4
        {216, 23.5, "070010D80000092E0000"},
        {28, 5, "0700101C000000000000"}, // a range without scale carries no number
    };
    for (const Case &c : cases)
        EXPECT_EQ(wire::readingBlock(7, wire::ReadOnce, c.range, c.value).toHex(), hex(c.block).toHex())
            << c.range << " " << c.value;
    EXPECT_EQ(wire::switchReadingBlock(6, wire::ReadOnce, 1, 0x8001).toHex(), "06001001800100000000");
}

TEST(QmsimWire, RepliesAndPackets) {
    EXPECT_EQ(wire::machineNumberBlock("7240").toHex(), "00303732343000000000");
    EXPECT_EQ(wire::compensationBlock(3, 23.45).toHex(), "03020100092900000000");
    NetSettings net;
    net.ip = {192, 168, 0, 10};
    net.gateway = {192, 168, 0, 1};
    net.mask = {255, 255, 0, 0};
    EXPECT_EQ(wire::netReply(net).toHex(), "0041c0a8000ac0a80001ffff0000");
    EXPECT_EQ(wire::decodeNetFrame(hex("0001c0a8000ac0a80001ffff0000")), net);

    // Fourteen module-type blocks over serial or USB: 6 + 6 + 2, each packet 64 bytes, every
    // block starting 00 55 so the tool's reply length stops only at the padding.
    QList<QByteArray> types;
    for (int ch = 1; ch <= 14; ++ch)
        types.append(wire::moduleTypeBlock(ch, 16));
    const QList<QByteArray> packets = wire::packets(types);
    ASSERT_EQ(packets.size(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(packets[i].size(), 64);
        const int blocks = i < 2 ? 6 : 2;
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(packets[i].mid(b * 10, 2) == hex("0055"), b < blocks) << i << " " << b;
        EXPECT_EQ(packets[i].mid(blocks * 10).count('\0'), 64 - blocks * 10);
    }
    EXPECT_EQ(wire::packets({wire::netReply(net)}).first().left(14), wire::netReply(net));
}

TEST(QmsimWire, PacketsAreReadAsSixBlocksOrOneNetworkFrame) {
    // A 64-byte packet: two blocks, padding, and four trailing bytes that belong to no block.
    QByteArray packet = hex("01300000000000000000") + hex("07001000000000000000");
    packet = packet.leftJustified(60, '\0') + hex("09300000");
    const QList<QByteArray> units = wire::unitsOfPacket(packet);
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[1], hex("07001000000000000000"));

    const QByteArray netWrite = hex("0001C0A801E1C0A80101FFFFFF00").leftJustified(64, '\0');
    EXPECT_EQ(wire::unitsOfPacket(netWrite), QList<QByteArray>{netWrite.left(14)});
}

TEST(QmsimConfig, DefaultInstrument) {
    const Config c = Config::defaults();
    EXPECT_EQ(c.machineNumber, "72400001");
    const std::array<int, 16> layout{16, 16, 16, 16, 48, 64, 33, 33, 33, 33, 32, 32, 16, 16, 0, 0};
    EXPECT_EQ(c.modules, layout);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.names[i].size(), layout[i] ? 8 : 0) << i;
    EXPECT_EQ(c.names[0], hex("CAE4B3F6BFA83031")); // "输出卡01" in GBK
    EXPECT_TRUE(Config::encodeName(QStringLiteral("通道通道")) == hex("CDA8B5C0CDA8B5C0"));
    EXPECT_TRUE(Config::encodeName(QStringLiteral("通道通道X")).isEmpty()); // 9 bytes
}
