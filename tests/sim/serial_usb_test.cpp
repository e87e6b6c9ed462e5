// The simulator's serial side through a real pseudo-terminal opened the way the tool opens its
// port, and the USB seam that a simulated HID device builds on.

#include "sim/Instrument.h"
#include "sim/SimHost.h"
#include "sim/Wire.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
#include <gtest/gtest.h>

using namespace qmsim;

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

QByteArray packet(const QByteArray &frame) {
    return frame.leftJustified(64, '\0', true);
}

QByteArray readPackets(QSerialPort &port, int count, int ms = 3000) {
    QByteArray all;
    QElapsedTimer t;
    t.start();
    while (all.size() < count * 64 && t.elapsed() < ms)
        if (port.bytesAvailable() || port.waitForReadyRead(50)) all += port.readAll();
    return all;
}

// Waits until `count` bytes arrived (or `ms` passed) and returns what arrived, at most `count` bytes.
QByteArray readBytes(QSerialPort &port, qsizetype count, int ms = 3000) {
    QByteArray all;
    QElapsedTimer t;
    t.start();
    while (all.size() < count && t.elapsed() < ms)
        if (port.bytesAvailable() || port.waitForReadyRead(int(std::max<qint64>(1, ms - t.elapsed()))))
            all += port.read(count - all.size());
    return all;
}

} // namespace

TEST(QmsimSerial, PacketsInPacketsOutOverAPseudoTerminal) {
    SimHost host;
    ASSERT_TRUE(host.startPty()) << host.errorString().toStdString();
    QSerialPort port;
    port.setPortName(host.ptyPath());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.setBaudRate(57600);

    // The tool writes its 64 bytes one at a time.
    for (char byte : packet(hex("00300000000000000000"))) {
        port.write(&byte, 1);
        port.waitForBytesWritten(100);
    }
    const QByteArray number = readPackets(port, 1);
    EXPECT_EQ(number, packet(hex("00303732343030303031")));

    // Module types: 14 blocks in three packets of at most six, each padded to 64 bytes.
    port.write(packet(hex("00550000000000000000")));
    const QByteArray types = readPackets(port, 3);
    ASSERT_EQ(types.size(), 192);
    int blocks = 0;
    for (int p = 0; p < 3; ++p)
        for (int b = 0; b < 6; ++b)
            if (types.mid(p * 64 + b * 10, 2) == hex("0055")) ++blocks;
    EXPECT_EQ(blocks, 14);
    EXPECT_EQ(types.mid(2 * 64 + 20), QByteArray(44, '\0'));

    // A frame of seven blocks reaches the instrument cut to its first six: channel 7 is
    // asked for its name in block 7 and stays silent; the network frame is answered alone.
    QByteArray names;
    for (int ch = 1; ch <= 7; ++ch)
        names += hex("00300000000000000000").replace(0, 1, QByteArray(1, char(ch)));
    port.write(names.left(64));
    const QByteArray named = readPackets(port, 1);
    EXPECT_EQ(named.mid(50, 2), hex("0630"));
    EXPECT_EQ(named.mid(60), QByteArray(4, '\0'));
    port.write(packet(hex("0041000000000000000000000000")));
    EXPECT_EQ(readPackets(port, 1), packet(hex("0041C0A801E1C0A80101FFFFFF00")));
}

// The fault options on the line: a packet's bytes cut into pieces, stray bytes in front of a
// packet, among its blocks or between its halves. The packet itself stays whole, padding and
// all, and the instrument counts the stray bytes it wrote.
TEST(QmsimSerial, CutsAndStrayBytesOnTheLine) {
    using Place = Faults::Stray::Place;
    const QByteArray query = packet(hex("0041000000000000000000000000"));
    const QByteArray answer = packet(hex("0041C0A801E1C0A80101FFFFFF00"));
    struct Case {
        const char *name;
        void (*set)(Faults &);
        int strayLength;
        const char *strayBytes; // hex; nullptr: random
    };
    const Case cases[] = {
        {"cut into pieces of 5", [](Faults &f) { f.cutWrites = 5; }, 0, nullptr},
        {"cut into random pieces", [](Faults &f) { f.cutWrites = Faults::CutRandom; }, 0, nullptr},
        {"5 stray bytes alone in front of the packet", [](Faults &f) { f.stray.every = 1; }, 5, "0700000000"},
        {"19 random bytes glued in front of the packet",
         [](Faults &f) {
             f.stray = {1, 19, {}, Place::Glued};
         },
         19, nullptr},
        {"3 stray bytes among the packet's blocks",
         [](Faults &f) {
             f.stray = {1, 3, hex("FF"), Place::Inside};
         },
         3, "FFFFFF"},
        {"9 stray bytes between the packet's halves",
         [](Faults &f) {
             f.stray = {1, 9, hex("EE"), Place::Between};
         },
         9, "EEEEEEEEEEEEEEEEEE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config config = Config::defaults();
        config.faults.splitGapMs = 2;
        c.set(config.faults);
        SimHost host(config);
        ASSERT_TRUE(host.startPty()) << host.errorString().toStdString();
        QSerialPort port;
        port.setPortName(host.ptyPath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.setBaudRate(57600);
        port.write(query);

        const int length = 64 + c.strayLength;
        const QByteArray got = readBytes(port, length);
        ASSERT_EQ(got.size(), length) << got.toHex().constData();
        EXPECT_TRUE(readBytes(port, 1, 150).isEmpty()) << "nothing more";
        const Faults::Stray &s = config.faults.stray;
        if (c.strayLength == 0) {
            EXPECT_EQ(got.toHex(), answer.toHex());
        } else if (s.place == Place::Alone || s.place == Place::Glued) {
            EXPECT_EQ(got.mid(c.strayLength).toHex(), answer.toHex());
            if (c.strayBytes) {
                EXPECT_EQ(got.left(c.strayLength).toHex(), hex(c.strayBytes).toHex());
            }
        } else {
            // Among the 14 bytes of the network reply, never in the padding after them.
            const QByteArray stray = hex(c.strayBytes);
            const qsizetype at = got.indexOf(stray);
            EXPECT_TRUE(at >= 1 && at <= 13) << got.toHex().constData();
            EXPECT_EQ((got.left(at) + got.mid(at + c.strayLength)).toHex(), answer.toHex());
        }
        QElapsedTimer t;
        t.start();
        while (host.strayBytes() != quint64(c.strayLength) && t.elapsed() < 3000)
            QThread::msleep(2);
        EXPECT_EQ(host.strayBytes(), quint64(c.strayLength));
    }
}

TEST(QmsimUsb, ReportsInPayloadsOut) {
    Instrument instrument;
    QList<QByteArray> payloads;
    QObject::connect(&instrument, &Instrument::usbOutput, [&](const QByteArray &p) { payloads.append(p); });

    // Report number 0, then the frame; the three bytes after six blocks are not read.
    instrument.receiveUsbReport(QByteArray(1, '\0') + packet(hex("00300000000000000000")).left(63));
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads[0], packet(hex("00303732343030303031")));

    // Six measuring channels read at once: one payload of six reading blocks.
    QByteArray reads;
    for (int ch = 7; ch <= 12; ++ch)
        reads += hex("07001000000000000000").replace(0, 1, QByteArray(1, char(ch)));
    instrument.receiveUsbReport(QByteArray(1, '\0') + reads + QByteArray(3, '\0'));
    ASSERT_EQ(payloads.size(), 2);
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(quint8(payloads[1][b * 10]), 7 + b);
    EXPECT_EQ(instrument.readingsSent(12), 1u);
}
