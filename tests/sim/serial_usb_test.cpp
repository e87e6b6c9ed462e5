// The simulator's serial side through a real pseudo-terminal opened the way the tool opens its
// port, and the USB seam that a simulated HID device builds on.

#include "sim/Instrument.h"
#include "sim/SimHost.h"
#include "sim/Wire.h"

#include <QElapsedTimer>
#include <QSerialPort>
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
