// How the instrument's bytes become replies on each transport: the reads as they arrive (with
// gaps) against what is decoded and what is set aside. Every outcome is read back from the
// device as the window and qm724ctl see it: readings shown, machine number, modules, network
// settings, and the count of bytes that could not be placed.
#include "device/Device.h"
#include "support/Wait.h"
#include "base/Helpers.h"
#include "support/Expect.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QByteArray pad(QByteArray b, int size) {
    b.resize(size, '\0');
    return b;
}

// A reading block of channel `ch` on ±10V (code 0) carrying `counts` steps of 0.00001.
QByteArray reading(int ch, quint32 counts) {
    QByteArray b(10, '\0');
    b[0] = char(ch);
    b[2] = 0x20; // a reading of a run
    b[4] = char(counts >> 24);
    b[5] = char(counts >> 16);
    b[6] = char(counts >> 8);
    b[7] = char(counts);
    return b;
}

QStringList readingsOf(const RecordingView &view) {
    QStringList got;
    for (const auto &r : view.readings)
        got << QStringLiteral("%1=%2").arg(r.first).arg(r.second);
    return got;
}

QStringList modulesOf(const Device &d) {
    QStringList got;
    for (int c = 1; c <= qm::ChannelCount; ++c)
        if (d.channel(c).present) got << QStringLiteral("%1:%2").arg(c).arg(d.channel(c).moduleType);
    return got;
}

// Lets the decoder finish what it has, and the pause after the last bytes come (what ends where
// the bytes end is taken then).
void drain(Device &d) {
    for (;;) {
        const qint64 before = d.tcpBacklog();
        if (d.pausePending())
            waitProcessingEvents(1);
        else
            QCoreApplication::processEvents();
        if (d.tcpBacklog() == before && !d.pausePending()) break;
    }
}

struct Outcome {
    QStringList readings;
    QString machineNo;
    QStringList modules;
    int netByte0 = 0;
    quint64 discarded = 0;
};

enum class Path { Tcp, Usb, Serial };

// Feeds the reads one by one (a gap of `gapMs` between them) into a device whose channels 7 and
// 8 carry measuring modules, unless the reads name modules themselves.
Outcome feed(Path path, const QList<QByteArray> &reads, int gapMs = 0, bool knownModules = true) {
    RecordingView view;
    Device d(&view);
    if (knownModules)
        for (int c : {7, 8})
            d.channel(c).present = true, d.channel(c).moduleType = qm::ModuleMeasure33;
    d.setPauseMs(-1); // a pause only where the reads have a gap, and after the last
    d.setTransport(path == Path::Tcp   ? qm::TransportTcp
                   : path == Path::Usb ? qm::TransportUsb
                                       : qm::TransportSerial);
    // The device asked for all of it: the machine number (and over TCP the module types that
    // follow it), the network settings, and readings of channels 7 and 8.
    d.expectReplies(Frame::machineNumberQuery());
    d.expectReplies(Frame::moduleTypesQuery());
    d.expectReplies(Frame::netSettingsQuery());
    // Readings of a run on channels 7 and 8 (whose modules the reads may name themselves).
    for (int c : {7, 8})
        d.channel(c).present = true, d.channel(c).moduleType = qm::ModuleMeasure33;
    expectRun(d, {7, 8});
    if (!knownModules)
        for (int c : {7, 8})
            d.channel(c).present = false, d.channel(c).moduleType = 0;
    Frame asked;
    asked.addNameQuery(7);
    asked.addCompensationQuery(7);
    d.expectReplies(asked);
    for (const QByteArray &r : reads) {
        if (path == Path::Tcp)
            d.onSocketRead(r);
        else if (path == Path::Usb)
            d.onHidData(r);
        else
            d.onCommData(r);
        if (gapMs > 0) d.reachPause();
    }
    d.reachPause();
    drain(d);
    return {readingsOf(view), d.machineNumber(), modulesOf(d), d.netInfo()[0], d.discardedBytes()};
}

const QByteArray r7a = reading(7, 458754); // 4.58754
const QByteArray r8b = reading(8, 458755); // 4.58755

} // namespace

// Each row: the reads of one TCP connection, and what must come out of them.
TEST(Framing, TcpWritesOfEveryShape) {
    const QByteArray types = fromHex("00 55 07 21 00 00 00 00 00 00  00 55 08 21 00 00 00 00 00 00");
    const struct Row {
        const char *name;
        QList<QByteArray> reads;
        int gapMs;
        bool knownModules;
        QStringList readings;
        QString machineNo;
        QStringList modules;
        quint64 discarded;
    } rows[] = {
        {"5 stray bytes alone, then readings",
         {fromHex("AB CD EF 01 02"), r7a + r8b, r7a},
         5,
         true,
         {"7=4.58754", "8=4.58755", "7=4.58754"},
         {},
         {"7:33", "8:33"},
         5},
        {"5 stray bytes that line up with the readings after them",
         {fromHex("07 00 00 00 00"), r7a + r8b, r8b},
         5,
         true,
         {"7=4.58754", "8=4.58755", "8=4.58755"},
         {},
         {"7:33", "8:33"},
         5},
        {"stray bytes inside one read between whole replies",
         {r7a + fromHex("AB CD EF") + r8b + r7a},
         0,
         true,
         {"8=4.58755", "7=4.58754"}, // the reading right before the stray is set aside with it
         {},
         {"7:33", "8:33"},
         13},
        {"machine number written as 4 + 6 bytes",
         {fromHex("00 30 41 42"), fromHex("30 30 37 32 34 30"), types},
         20,
         false,
         {},
         "AB007240",
         {"7:33", "8:33"},
         0},
        {"machine number of 10 characters (12 bytes), types in the same read",
         {fromHex("00 30 41 42 43 44 45 46 47 48 49 4A") + types},
         0,
         false,
         {},
         "ABCDEFGHIJ",
         {"7:33", "8:33"},
         0},
        {"machine number of 14 characters, then types",
         {fromHex("00 30 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E"), types},
         5,
         false,
         {},
         "ABCDEFGHIJKLMN",
         {"7:33", "8:33"},
         0},
        {"replies zero-padded to 64 bytes",
         {pad(fromHex("00 30 37 32 34 30 30 30 30 31"), 64), pad(types, 64),
          pad(fromHex("07 30 4D 45 41 53 2D 33 33 20"), 64), pad(r7a + r8b, 64)},
         5,
         false,
         {"7=4.58754", "8=4.58755"},
         "72400001",
         {"7:33", "8:33"},
         0},
        {"module types whose later blocks start 00 00",
         {fromHex("00 55 01 10 00 00 00 00 00 00  00 00 07 21 00 00 00 00 00 00  00 00 08 21 00 00 00 00 00 00")},
         0,
         false,
         {},
         {},
         {"1:16", "7:33", "8:33"},
         0},
        {"module types with 00 00 blocks, zero-padded, then a reading of a module they name",
         // Nothing vouches for the types: the reading after them is not placeable before they
         // are decoded. (In a handshake nothing follows them until the names are asked.)
         {pad(fromHex("00 55 01 10 00 00 00 00 00 00  00 00 07 21 00 00 00 00 00 00"), 64) + r7a},
         0,
         false,
         {},
         {},
         {},
         74},
        {"network read-back padded to 20 bytes, then readings",
         {pad(fromHex("00 41 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00"), 20), r7a + r8b, r7a},
         5,
         true,
         {"7=4.58754", "8=4.58755", "7=4.58754"},
         {},
         {"7:33", "8:33"},
         0},
        {"network read-back padded, in one read with readings",
         {pad(fromHex("00 41 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00"), 20) + r7a + r8b},
         0,
         true,
         {"7=4.58754", "8=4.58755"},
         {},
         {"7:33", "8:33"},
         0},
        {"a block cut in two, its rest 60 ms later",
         {r7a + r8b.left(4), r8b.mid(4) + r7a},
         60,
         true,
         {"7=4.58754", "8=4.58755", "7=4.58754"},
         {},
         {"7:33", "8:33"},
         0},
        {"a block cut in two, its rest 2 s later",
         {r8b.left(7), r8b.mid(7) + r7a},
         2000,
         true,
         {"8=4.58755", "7=4.58754"},
         {},
         {"7:33", "8:33"},
         0},
        {"a whole write of junk between replies",
         {r7a, fromHex("EE 00 00 00 00 00 00 09 00 00"), r8b},
         5,
         true,
         {"7=4.58754", "8=4.58755"},
         {},
         {"7:33", "8:33"},
         10},
    };
    for (const Row &row : rows) {
        const Outcome o = feed(Path::Tcp, row.reads, row.gapMs, row.knownModules);
        EXPECT_EQ(o.readings, row.readings) << row.name << ": " << o.readings.join(' ').toStdString();
        EXPECT_EQ(o.machineNo, row.machineNo) << row.name;
        EXPECT_EQ(o.modules, row.modules) << row.name;
        EXPECT_EQ(o.discarded, row.discarded) << row.name;
    }
    // The network settings were taken from the padded read-back.
    EXPECT_EQ(feed(Path::Tcp, {pad(fromHex("00 41 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00"), 20)}).netByte0, 0xC0);
}

// A stream of replies of every kind, written one byte per read, and a long stream of readings
// cut at random points: the same replies as the whole, nothing set aside.
TEST(Framing, TcpCutsAnywhereChangeNothing) {
    const QByteArray mixed = fromHex("00 30 37 32 34 30 30 30 30 31") + fromHex("00 55 07 21 00 00 00 00 00 00") +
                             fromHex("07 30 4D 45 41 53 2D 33 33 20") +
                             fromHex("00 41 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00") + r7a + r7a +
                             fromHex("07 02 01 00 09 C4 00 00 00 00") + r7a;
    QList<QByteArray> bytes;
    for (char c : mixed)
        bytes << QByteArray(1, c);
    const Outcome whole = feed(Path::Tcp, {mixed});
    const Outcome byByte = feed(Path::Tcp, bytes);
    EXPECT_EQ(whole.readings, QStringList({"7=4.58754", "7=4.58754", "7=4.58754"}));
    EXPECT_EQ(byByte.readings, whole.readings);
    EXPECT_EQ(byByte.machineNo, "72400001");
    EXPECT_EQ(byByte.netByte0, 0xC0);
    EXPECT_EQ(byByte.discarded, 0u);

    // 20 000 readings of two channels, values of every size the range allows (±10V and its
    // overrange), cut into reads of 1..700 bytes.
    QByteArray stream;
    QStringList want;
    QRandomGenerator rng(724);
    for (int i = 0; i < 20000; ++i) {
        const int ch = i % 2 ? 8 : 7;
        const quint32 counts = i % 3 ? rng.bounded(1500001u) : quint32(i);
        stream += reading(ch, counts);
        QString text = QString::number(counts / 100000.0, 'f', 5);
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.')) text.chop(1);
        want << QStringLiteral("%1=%2").arg(ch).arg(text);
    }
    QList<QByteArray> reads;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(1 + rng.bounded(700), stream.size() - at);
        reads << stream.mid(at, n);
        at += n;
    }
    const Outcome cut = feed(Path::Tcp, reads);
    EXPECT_EQ(cut.discarded, 0u);
    ASSERT_EQ(cut.readings.size(), want.size());
    EXPECT_EQ(cut.readings, want);
}

// The same shapes in serial packets and USB reports (each starts at a reply and ends in zeros).
TEST(Framing, SerialPacketsAndUsbReports) {
    const struct Row {
        const char *name;
        QByteArray packet;
        bool knownModules;
        QStringList readings;
        QString machineNo;
        QStringList modules;
        quint64 discarded;
    } rows[] = {
        {"module types whose later blocks start 00 00",
         fromHex("00 55 01 10 00 00 00 00 00 00  00 00 07 21 00 00 00 00 00 00  00 00 08 21 00 00 00 00 00 00"),
         false,
         {},
         {},
         {"1:16", "7:33", "8:33"},
         0},
        {"machine number of 10 characters", fromHex("00 30 41 42 43 44 45 46 47 48 49 4A"), false, {}, "ABCDEFGHIJ", {}, 0},
        // Ten bytes on, the readings' own bytes also frame as readings (a packet has no read
        // boundary to tell): in doubt, the packet's rest is set aside, never a wrong value.
        {"stray bytes in front of readings whose bytes also frame shifted", fromHex("AB CD EF 01 02") + r7a + r8b,
         true, {"7=4.58754", "8=4.58755"}, {}, {"7:33", "8:33"}, 5},
        {"stray bytes in front of readings", fromHex("AB CD EF 01 02") + reading(7, 0x123456) + reading(8, 0x054321),
         true, {"7=11.93046", "8=3.44865"}, {}, {"7:33", "8:33"}, 5},
        {"readings behind a junk block", fromHex("EE 00 00 00 00 00 00 09 00 00") + r7a + r8b, true,
         {"7=4.58754", "8=4.58755"}, {}, {"7:33", "8:33"}, 10},
    };
    for (Path path : {Path::Usb, Path::Serial}) {
        for (const Row &row : rows) {
            const Outcome o = feed(path, {pad(row.packet, 64)}, path == Path::Serial ? 30 : 0, row.knownModules);
            const std::string name = std::string(row.name) + (path == Path::Usb ? " (USB)" : " (serial)");
            EXPECT_EQ(o.readings, row.readings) << name;
            EXPECT_EQ(o.machineNo, row.machineNo) << name;
            EXPECT_EQ(o.modules, row.modules) << name;
            EXPECT_EQ(o.discarded, row.discarded) << name;
        }
    }
}
