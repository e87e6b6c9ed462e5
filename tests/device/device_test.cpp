#include "device/Device.h"
#include "support/Wait.h"
#include "device/ChannelOps.h"
#include "device/RangeCatalog.h"
#include "base/Helpers.h"
#include "support/Expect.h"
#include "support/fakes.h"
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {
// A device whose TCP and serial links are scripted.
struct Rig {
    RecordingView view;
    Device d{&view};
    ScriptLink *tcp = nullptr;
    ScriptLink *serial = nullptr;
    ScriptLink usb;
    // What a link answers, given to it when the device creates it (the handshake's first frame
    // leaves as soon as the link is open).
    std::function<void(const QByteArray &)> tcpResponder, serialResponder;
    Rig() {
        d.setLinkFactory([this](int transport, QObject *parent) -> InstrumentLink * {
            auto *l = new ScriptLink;
            l->setParent(parent);
            if (transport == qm::TransportSerial) {
                l->serialBytes = true;
                l->responder = serialResponder;
                serial = l;
            } else {
                l->responder = tcpResponder;
                tcp = l;
            }
            return l;
        });
        QObject::connect(&usb, &InstrumentLink::bytesReceived, &d, &Device::onHidData);
        d.setUsbLink(&usb);
    }
};

QByteArray pad(QByteArray b, int size) {
    b.resize(size, '\0');
    return b;
}

// The TCP decoder hands control back to the event loop after a few milliseconds (a slow
// machine or a sanitizer build gets there sooner): let it finish what it has.
// Lets the decoder finish what it has, and the pause after the last bytes come (what ends where
// the bytes end is taken then).
void drainTcp(Device &d) {
    for (;;) {
        const qint64 before = d.tcpBacklog();
        if (d.pausePending())
            waitProcessingEvents(1);
        else
            QCoreApplication::processEvents();
        if (d.tcpBacklog() == before && !d.pausePending()) break;
    }
}
} // namespace

TEST(Handshake, TcpAsksNumberThenNamesAndTakesUnaskedModuleTypes) {
    Rig rig;
    rig.view.host = "10.0.0.5:9000";
    rig.d.setTransport(qm::TransportTcp);
    // The instrument answers the number, then sends its module types on its own.
    auto answer = [&](const QByteArray &unit) {
        if (unit == fromHex("00 30 00 00 00 00 00 00 00 00")) {
            rig.tcp->inject(fromHex("00 30 37 32 34 30 30 30 30 31"), 10);
            rig.tcp->inject(fromHex("00 55 01 10 00 00 00 00 00 00 00 55 07 21 00 00 00 00 00 00"), 30);
        } else if (unit.startsWith(fromHex("01 30"))) {
            rig.tcp->inject(fromHex("01 30 4F 55 54 2D 31 36 20 20"), 10);
        }
    };
    // The link is created on demand: hook the responder in once it exists.
    rig.tcpResponder = answer;
    awaitFinished(rig.d.connectInstrument());
    ASSERT_TRUE(rig.tcp);
    EXPECT_EQ(rig.tcp->opened, QStringList({"10.0.0.5:9000"}));
    EXPECT_TRUE(rig.d.isConnected());
    EXPECT_EQ(rig.d.machineNumber(), "72400001");
    // No module-type query over TCP; one name frame per group, empty groups send nothing.
    ASSERT_EQ(rig.tcp->units.size(), 3);
    EXPECT_EQ(rig.tcp->units[0], fromHex("00 30 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(rig.tcp->units[1], fromHex("01 30 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(rig.tcp->units[2], fromHex("07 30 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(rig.d.channel(1).moduleName, "OUT-16  "); // untrimmed
    EXPECT_EQ(rig.d.channel(7).moduleType, 33);
}

TEST(Handshake, SilentInstrumentFailsEvenAfterAnEarlierSuccess) {
    Rig rig;
    rig.d.setTransport(qm::TransportSerial);
    bool answering = true;
    auto answer = [&](const QByteArray &unit) {
        if (!answering) return;
        if (unit.startsWith(fromHex("00 30")))
            rig.serial->inject(pad(fromHex("00 30 41 42 43 00 00 00 00 00"), 64), 5);
        else if (unit.startsWith(fromHex("00 55")))
            rig.serial->inject(pad(fromHex("00 55 02 30 00 00 00 00 00 00"), 64), 5);
    };
    rig.serialResponder = answer;
    awaitFinished(rig.d.connectInstrument("/dev/ttyFAKE"));
    EXPECT_TRUE(rig.d.isConnected());
    EXPECT_EQ(rig.d.machineNumber(), "ABC");
    EXPECT_EQ(rig.d.transport(), qm::TransportSerial);
    EXPECT_EQ(rig.d.serialPort(), "/dev/ttyFAKE");
    // Serial: number, module types, then three name packets; always 64 bytes each.
    ASSERT_EQ(rig.serial->units.size(), 5);
    for (const auto &u : rig.serial->units)
        EXPECT_EQ(u.size(), 64);
    EXPECT_EQ(rig.serial->units[1].left(2), fromHex("00 55"));
    EXPECT_EQ(rig.serial->units[2].left(10), fromHex("02 30 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(rig.serial->units[3], QByteArray(64, '\0')); // empty group
    EXPECT_EQ(rig.serial->discards, 5 * 64);
    EXPECT_TRUE(rig.d.channel(2).present);

    answering = false;
    awaitFinished(rig.d.connectInstrument("/dev/ttyFAKE"));
    EXPECT_FALSE(rig.d.isConnected());
    EXPECT_TRUE(rig.d.machineNumber().isEmpty());
    EXPECT_EQ(rig.serial->opened.size(), 2); // reopened at each connect
}

// An instrument that answers the module-type query with "no modules" is connected, with no
// channels; silence to that query stays a failed step.
TEST(Handshake, NoModulesAnsweredIsAConnectWithNoChannels) {
    for (bool answerTypes : {true, false}) {
        Rig rig;
        rig.d.setTransport(qm::TransportSerial);
        auto answer = [&](const QByteArray &unit) {
            if (unit.startsWith(fromHex("00 30")))
                rig.serial->inject(pad(fromHex("00 30 41 42 43 00 00 00 00 00"), 64), 5);
            else if (unit.startsWith(fromHex("00 55")) && answerTypes)
                rig.serial->inject(pad(fromHex("00 55 00 00 00 00 00 00 00 00"), 64), 5);
        };
        rig.serialResponder = answer;
        awaitFinished(rig.d.connectInstrument("/dev/ttyFAKE"));
        EXPECT_EQ(rig.d.isConnected(), answerTypes);
        EXPECT_EQ(rig.d.handshakeFailure().step,
                  answerTypes ? Device::HandshakeStep::None : Device::HandshakeStep::ModuleTypes);
        for (int c = 1; c <= qm::ChannelCount; ++c)
            EXPECT_FALSE(rig.d.channel(c).present) << c;
    }
}

TEST(Handshake, PortThatWillNotOpenRunsNoHandshake) {
    Rig rig;
    rig.d.setLinkFactory([&](int, QObject *parent) -> InstrumentLink * {
        auto *l = new ScriptLink;
        l->setParent(parent);
        l->openOk = false;
        rig.serial = l;
        return l;
    });
    awaitFinished(rig.d.connectInstrument("/dev/ttyUSB9"));
    EXPECT_FALSE(rig.d.isConnected());
    EXPECT_TRUE(rig.serial->units.isEmpty());
    EXPECT_TRUE(rig.d.linkError().contains("/dev/ttyUSB9"));
}

TEST(Sending, PacketsPerTransport) {
    const struct {
        int transport, blocks, units;
    } cases[] = {
        {qm::TransportUsb, 0, 1},    {qm::TransportUsb, 6, 1},     {qm::TransportUsb, 7, 2},
        {qm::TransportUsb, 16, 3},   {qm::TransportSerial, 1, 1},  {qm::TransportSerial, 6, 1},
        {qm::TransportSerial, 7, 2}, {qm::TransportSerial, 16, 3},
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.view.trace = true;
        for (int ch = 1; ch <= 16; ++ch)
            rig.d.channel(ch).moduleType = 33;
        rig.d.setTransport(c.transport);
        ScriptLink serial;
        serial.serialBytes = true;
        if (c.transport == qm::TransportSerial) {
            rig.d.setLinkFactory([&](int, QObject *) { return &serial; });
            QString e;
            serial.open("x", &e);
            awaitFinished(rig.d.connectInstrument("x")); // creates and opens; the handshake fails quietly
            serial.units.clear();
            rig.view.traceLines.clear();
        }
        Frame frame;
        for (int i = 0; i < c.blocks; ++i)
            frame.addRangeSelect(i + 1, 0, ReadMode::Once);
        rig.d.send(frame);
        const auto &units = c.transport == qm::TransportUsb ? rig.usb.units : serial.units;
        ASSERT_EQ(units.size(), c.units) << c.transport << "/" << c.blocks;
        // Every block reaches the instrument exactly once, six per packet.
        QByteArray carried;
        for (int k = 0; k < units.size(); ++k) {
            ASSERT_EQ(units[k].size(), 64);
            const QByteArray payload = c.transport == qm::TransportUsb ? units[k].mid(1) : units[k];
            if (c.transport == qm::TransportUsb) {
                EXPECT_EQ(units[k][0], 0);
            }
            carried += payload.left(60);
        }
        const QByteArray sentFrame(reinterpret_cast<const char *>(rig.d.lastFrame().data()), c.blocks * 10);
        EXPECT_EQ(carried.left(c.blocks * 10), sentFrame);
        EXPECT_EQ(carried.mid(c.blocks * 10), QByteArray(carried.size() - c.blocks * 10, '\0'));
        // One "发：" line and one blank line per packet.
        EXPECT_EQ(rig.view.traceLines.size(), 2 * c.units);
    }
}

TEST(Sending, TellsWhetherTheFrameWentOut) {
    Rig rig;
    rig.d.channel(1).moduleType = 33;
    const auto send = [&](int transport, QString *why) {
        rig.d.setTransport(transport);
        Frame frame;
        frame.addRangeSelect(1, 0, ReadMode::Once);
        why->clear();
        return rig.d.send(frame, why);
    };
    const QString notOpen = QStringLiteral("与设备的连接未打开");
    QString why;
    // No link made yet, or made and not open.
    EXPECT_FALSE(send(qm::TransportTcp, &why));
    EXPECT_EQ(why, notOpen);
    EXPECT_FALSE(send(qm::TransportSerial, &why));
    EXPECT_EQ(why, notOpen);
    rig.d.setTransport(qm::TransportTcp);
    awaitFinished(rig.d.connectInstrument()); // opens the socket; nobody answers
    ASSERT_TRUE(rig.tcp);
    EXPECT_TRUE(send(qm::TransportTcp, &why)) << qPrintable(why);
    rig.tcp->refuse = true;
    EXPECT_FALSE(send(qm::TransportTcp, &why));
    EXPECT_EQ(why, "refused");
    rig.tcp->close();
    EXPECT_FALSE(send(qm::TransportTcp, &why));
    EXPECT_EQ(why, notOpen);
    // USB: the chosen device takes the report, refuses it, or there is no USB link at all.
    EXPECT_TRUE(send(qm::TransportUsb, &why));
    rig.usb.refuse = true;
    EXPECT_FALSE(send(qm::TransportUsb, &why));
    EXPECT_EQ(why, "refused");
    rig.d.setUsbLink(nullptr);
    EXPECT_FALSE(send(qm::TransportUsb, &why));
    EXPECT_EQ(why, notOpen);
}

TEST(Sending, UsbTraceRunsOnAndTcpSendsTheFrameLength) {
    Rig rig;
    rig.view.trace = true;
    rig.d.setTransport(qm::TransportUsb);
    for (int ch = 1; ch <= 16; ++ch)
        rig.d.channel(ch).moduleType = 33;
    Frame frame;
    for (int i = 0; i < 7; ++i)
        frame.addRangeSelect(i + 1, 0, ReadMode::Once);
    rig.d.send(frame);
    ASSERT_EQ(rig.view.traceLines.size(), 4);
    EXPECT_EQ(rig.view.traceLines[0].size(), 2 + 63 * 3);
    EXPECT_TRUE(rig.view.traceLines[0].startsWith("发：00 01 00 10 00 "));
    EXPECT_EQ(rig.view.traceLines[1], " ");
    EXPECT_EQ(rig.view.traceLines[2].size(), 2 + 2 * 63 * 3);
    EXPECT_TRUE(rig.view.traceLines[2].startsWith(rig.view.traceLines[0]));
    // Six blocks: one report, the last three data bytes 0.
    rig.usb.units.clear();
    frame = Frame();
    for (int i = 0; i < 6; ++i)
        frame.addRangeSelect(i + 1, 0, ReadMode::Once);
    rig.d.send(frame);
    ASSERT_EQ(rig.usb.units.size(), 1);
    EXPECT_EQ(rig.usb.units[0].right(3), QByteArray(3, '\0'));

    // TCP: the frame's bytes in one send; the trace shows at most 64.
    ScriptLink tcp;
    rig.d.setLinkFactory([&](int, QObject *) { return &tcp; });
    rig.d.setTransport(qm::TransportTcp);
    awaitFinished(rig.d.connectInstrument()); // opens the socket; nobody answers
    tcp.units.clear();
    rig.view.traceLines.clear();
    frame = Frame();
    for (int i = 0; i < 16; ++i)
        frame.addRangeSelect(i + 1, 0, ReadMode::Once);
    rig.d.send(frame);
    ASSERT_EQ(tcp.units.size(), 1);
    EXPECT_EQ(tcp.units[0].size(), 160);
    EXPECT_EQ(rig.view.traceLines[0].size(), 2 + 64 * 3);
}

TEST(Receiving, detectReplyLength) {
    Device d;
    const struct {
        const char *bytes;
        int len;
    } cases[] = {
        {"00 00", 0},
        {"01 00 00 00 00 00 00 00 00 00 00 00", 10},
        {"01 00 00 00 00 00 00 00 00 00 00 05", 60},
        {"01 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 03", 60},
    };
    for (const auto &c : cases) {
        QByteArray reply = fromHex(c.bytes).leftJustified(qm::BufferSize, '\0');
        if (c.len == 60) // fill the six blocks so none starts with two zeros
            for (int i = 0; i < 6; ++i)
                reply[10 * i] = char(i + 1);
        EXPECT_EQ(Device::detectReplyLength(reply), c.len) << c.bytes;
    }
}

TEST(Receiving, UsbReportsAndOtherTransports) {
    RecordingView view;
    Device d(&view);
    d.channel(7).present = true;
    d.channel(7).moduleType = 33;
    d.setTransport(qm::TransportUsb);
    expectRun(d, {7});
    d.onHidData(pad(fromHex("07 00 20 00 00 01 86 A0 00 00"), 64));
    EXPECT_EQ(d.lastReplyLength(), 10);
    EXPECT_EQ(d.channel(7).valueText, "1");
    // With another transport chosen nothing of the report is taken: lastReplyLength() is 0.
    d.setTransport(qm::TransportTcp);
    d.onHidData(pad(fromHex("07 00 20 00 00 03 D0 90 00 00"), 64));
    EXPECT_EQ(d.lastReplyLength(), 0);
    EXPECT_EQ(d.channel(7).valueText, "1");
    // An oversized report is taken as the 64 bytes a report holds; bytes that are no reply
    // are set aside and counted, never decoded.
    d.setTransport(qm::TransportUsb);
    d.onHidData(QByteArray(400, '\x07'));
    EXPECT_EQ(d.discardedBytes(), 64u);
    EXPECT_EQ(d.channel(7).valueText, "1");
}

// TCP delivers a byte stream: whatever the split, the same readings come out, once each.
TEST(Receiving, TcpStreamSplitAnywhere) {
    const QByteArray stream = fromHex("07 00 20 00 00 00 00 01 00 00  08 00 20 00 00 00 00 02 00 00"
                                  "00 41 C0 A8 00 0A C0 A8 00 01 FF FF 00 00"
                                  "07 00 20 00 00 00 00 03 00 00");
    for (int cut1 = 1; cut1 < stream.size(); cut1 += 3) {
        for (int cut2 : {cut1 + 1, cut1 + 7, cut1 + 13}) {
            if (cut2 >= stream.size()) continue;
            RecordingView view;
            ScriptLink tcp;
            Device d(&view);
            d.setLinkFactory([&](int, QObject *) { return &tcp; });
            QObject::connect(&tcp, &InstrumentLink::bytesReceived, &d, &Device::onSocketRead);
            for (int c : {7, 8})
                d.channel(c).present = true, d.channel(c).moduleType = 33;
            expectRun(d, {7, 8});
            d.expectReplies(Frame::netSettingsQuery());
            tcp.inject(stream.left(cut1));
            tcp.inject(stream.mid(cut1, cut2 - cut1), 5);
            tcp.inject(stream.mid(cut2), 10);
            waitProcessingEvents(80);
            QStringList got;
            for (const auto &r : view.readings)
                got << QStringLiteral("%1=%2").arg(r.first).arg(r.second);
            ASSERT_EQ(got, QStringList({"7=0.00001", "8=0.00002", "7=0.00003"})) << cut1 << "," << cut2;
            ASSERT_EQ(d.netInfo()[3], 10);
        }
    }
}

TEST(Receiving, TcpRepliesOfDifferentKindsInOneRead) {
    RecordingView view;
    Device d(&view);
    d.expectReplies(Frame::machineNumberQuery()); // over TCP the module types follow unasked
    d.onSocketRead(
        fromHex("00 30 37 32 34 30 30 30 30 31  00 55 03 21 00 00 00 00 00 00  00 55 04 10 00 00 00 00 00 00"));
    drainTcp(d);
    EXPECT_EQ(d.machineNumber(), "72400001");
    EXPECT_EQ(d.channel(3).moduleType, 33);
    EXPECT_EQ(d.channel(4).moduleType, 16);
    // A trailing part waits for its rest, however long that takes.
    d.onSocketRead(fromHex("00 30 41 42"));
    waitProcessingEvents(150);
    EXPECT_EQ(d.machineNumber(), "72400001");
    d.onSocketRead(fromHex("43 00 00 00 00 00"));
    drainTcp(d);
    EXPECT_EQ(d.machineNumber(), "ABC");
    // While another transport is chosen, TCP bytes wait and the reply buffer is not re-decoded.
    d.setTransport(qm::TransportUsb);
    d.onSocketRead(fromHex("00 30 58 59 00 00 00 00 00 00"));
    drainTcp(d);
    EXPECT_EQ(d.machineNumber(), "ABC");
    d.setTransport(qm::TransportTcp);
    d.onSocketRead(QByteArray());
    drainTcp(d);
    EXPECT_EQ(d.machineNumber(), "XY");
}

TEST(Receiving, SerialBytesAreDecodedOnceInOrder) {
    RecordingView view;
    Device d(&view);
    d.setTransport(qm::TransportSerial);
    for (int c : {7, 8})
        d.channel(c).present = true, d.channel(c).moduleType = 33;
    expectRun(d, {7, 8});
    ScriptLink comm;
    QObject::connect(&comm, &InstrumentLink::bytesReceived, &d, &Device::onCommData);
    // Three packets: the first arrives in pieces, the rest in one read beyond 64 bytes.
    const QByteArray p1 = pad(fromHex("07 00 20 00 00 00 00 01 00 00"), 64);
    const QByteArray p2 = pad(fromHex("08 00 20 00 00 00 00 02 00 00"), 64);
    const QByteArray p3 = pad(fromHex("07 00 20 00 00 00 00 03 00 00  08 00 20 00 00 00 00 04 00 00"), 64);
    comm.inject(p1.left(5));
    comm.inject(p1.mid(5), 3);
    comm.inject(p2 + p3, 10);
    waitProcessingEvents(150);
    QStringList got;
    for (const auto &r : view.readings)
        got << QStringLiteral("%1=%2").arg(r.first).arg(r.second);
    EXPECT_EQ(got, QStringList({"7=0.00001", "8=0.00002", "7=0.00003", "8=0.00004"}));
}

TEST(Receiving, PeerClosingAndErrorsClearTheLink) {
    RecordingView view;
    Device d(&view);
    d.assumeLink(Device::LinkState::Connected, "1");
    d.onSocketDisconnect();
    EXPECT_FALSE(d.isConnected());
    EXPECT_TRUE(d.machineNumber().isEmpty());
    EXPECT_EQ(view.peerClosedCount, 1);
    d.assumeLink(Device::LinkState::Connected, "1");
    d.onSocketError("refused");
    EXPECT_FALSE(d.isConnected());
    EXPECT_TRUE(d.machineNumber().isEmpty());
    EXPECT_EQ(view.peerClosedCount, 1);
}

namespace {
QStringList readingsOf(const RecordingView &view) {
    QStringList got;
    for (const auto &r : view.readings)
        got << QStringLiteral("%1=%2").arg(r.first).arg(r.second);
    return got;
}

void fitMeasuringModules(Device &d, std::initializer_list<int> channels) {
    for (int c : channels)
        d.channel(c).present = true, d.channel(c).moduleType = 33;
}
} // namespace

// A block cut in two whose rest comes long after (far beyond any short hold), with more data
// right behind it: the part waits, the stream stays aligned, every reading comes out once.
TEST(Receiving, TcpBlockCutInTwoWaitsForItsRestHoweverLate) {
    const QByteArray stream = fromHex("07 00 20 00 00 00 00 01 00 00  07 00 20 00 00 00 00 02 00 00"
                                      "0B 00 20 00 00 00 00 03 00 00  07 00 20 00 00 00 00 04 00 00");
    for (int cut : {1, 3, 9, 11, 15, 19, 21, 29, 33, 39}) {
        RecordingView view;
        Device d(&view);
        fitMeasuringModules(d, {7, 11});
        expectRun(d, {7, 11});
        d.onSocketRead(stream.left(cut));
        waitProcessingEvents(90);
        d.onSocketRead(stream.mid(cut));
        drainTcp(d);
        ASSERT_EQ(readingsOf(view), QStringList({"7=0.00001", "7=0.00002", "11=0.00003", "7=0.00004"})) << cut;
    }
}

// The machine number cut in two during the handshake: the whole number, then the modules.
TEST(Handshake, TcpMachineNumberCutInTwoComesOutWhole) {
    for (int cut : {1, 3, 7}) {
        Rig rig;
        rig.d.setTransport(qm::TransportTcp);
        const QByteArray number = fromHex("00 30 37 32 34 30 30 30 30 31");
        auto answer = [&](const QByteArray &unit) {
            if (unit == fromHex("00 30 00 00 00 00 00 00 00 00")) {
                rig.tcp->inject(number.left(cut), 5);
                rig.tcp->inject(number.mid(cut) + fromHex("00 55 07 21 00 00 00 00 00 00"), 120);
            }
        };
        rig.tcpResponder = answer;
        awaitFinished(rig.d.connectInstrument());
        EXPECT_TRUE(rig.d.isConnected()) << cut;
        EXPECT_EQ(rig.d.machineNumber(), "72400001") << cut;
        EXPECT_TRUE(rig.d.channel(7).present) << cut;
        EXPECT_EQ(rig.d.channel(7).moduleType, 33) << cut;
    }
}

// The end of a connection discards a waiting part (shown in the trace, not decoded); the
// next connection starts at a block boundary.
TEST(Receiving, TcpLeftoverEndsWithItsConnection) {
    const QByteArray block = fromHex("07 00 20 00 00 00 00 05 00 00");
    for (int how = 0; how < 3; ++how) {
        Rig rig;
        rig.view.trace = true;
        fitMeasuringModules(rig.d, {7});
        rig.d.setTransport(qm::TransportTcp);
        QTimer::singleShot(0, [&] { rig.tcp->inject(fromHex("07 00 00")); });
        awaitFinished(rig.d.connectInstrument()); // no answer: fails, but the link exists and is open
        ASSERT_TRUE(rig.tcp);
        if (how == 0) {
            rig.d.onSocketDisconnect();
        } else if (how == 1) {
            rig.d.onSocketError("reset");
        } else {
            rig.tcp->close(); // the connection went away; the next connect opens a new one
            QTimer::singleShot(700, [&] { rig.tcp->inject(block); });
            awaitFinished(rig.d.connectInstrument());
        }
        expectRun(rig.d, {7}); // a link that ended expects nothing more
        rig.d.onSocketRead(block);
        drainTcp(rig.d);
        EXPECT_EQ(readingsOf(rig.view).value(0), "7=0.00005") << how;
        EXPECT_TRUE(rig.view.traceLines.contains("收：07 00 00 ")) << how;
    }
}

// Every way of cutting a stream into three reads gives the same readings, a junk block
// (channel byte above 16) among them included: it is skipped alone and shown in the trace.
TEST(Receiving, TcpJunkBlocksDecodeTheSameWhateverTheSplit) {
    const QByteArray stream = fromHex("11 00 00 00 00 00 00 09 00 00  07 00 20 00 00 00 00 01 00 00"
                                      "08 00 20 00 00 00 00 02 00 00  FF 00 00 00 00 00 00 09 00 00"
                                      "07 00 20 00 00 00 00 03 00 00  20 55 07 10 00 00 00 00 00 00"
                                      "08 00 20 00 00 00 00 04 00 00");
    // A reading right before bad bytes is set aside with them (a stray inside a reply makes a
    // block just like the reply's own; only what follows can vouch for it).
    const QStringList want({"7=0.00001", "8=0.00004"});
    for (int cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (int cut2 = cut1; cut2 <= stream.size(); ++cut2) {
            RecordingView view;
            view.trace = true;
            Device d(&view);
            fitMeasuringModules(d, {7, 8});
            expectRun(d, {7, 8});
            d.setPauseMs(-1); // the only pause: after the last read
            d.onSocketRead(stream.left(cut1));
            d.onSocketRead(stream.mid(cut1, cut2 - cut1));
            d.onSocketRead(stream.mid(cut2));
            d.reachPause();
            ASSERT_EQ(readingsOf(view), want) << cut1 << "," << cut2;
            ASSERT_EQ(d.channel(7).moduleType, 33) << cut1 << "," << cut2; // junk names no module
            ASSERT_TRUE(view.traceLines.contains("收：11 00 00 00 00 00 00 09 00 00 ")) << cut1 << "," << cut2;
            ASSERT_TRUE(view.traceLines.join('|').contains("FF 00 00 00 00 00 00 09 00 00 ")) << cut1 << "," << cut2;
        }
    }
}

// Serial packets and USB reports: a junk block first in a packet does not take the others
// with it.
TEST(Receiving, SerialAndUsbJunkBlockFirstInAPacket) {
    const QByteArray packet = pad(fromHex("11 00 00 00 00 00 00 09 00 00  07 00 20 00 00 00 00 01 00 00"
                                          "FF 00 00 00 00 00 00 09 00 00  08 00 20 00 00 00 00 02 00 00"),
                                  64);
    {
        RecordingView view;
        view.trace = true;
        Device d(&view);
        fitMeasuringModules(d, {7, 8});
        d.setTransport(qm::TransportUsb);
        expectRun(d, {7, 8});
        d.onHidData(packet);
        // The reading between the two junk blocks has nothing to vouch for it: set aside.
        EXPECT_EQ(readingsOf(view), QStringList({"8=0.00002"}));
        EXPECT_TRUE(view.traceLines.value(0).startsWith("收：11 00 00 00 00 00 00 09 00 00 07 "));
    }
    {
        RecordingView view;
        Device d(&view);
        fitMeasuringModules(d, {7, 8});
        d.setTransport(qm::TransportSerial);
        expectRun(d, {7, 8});
        ScriptLink comm;
        QObject::connect(&comm, &InstrumentLink::bytesReceived, &d, &Device::onCommData);
        comm.inject(packet);
        waitProcessingEvents(100);
        EXPECT_EQ(readingsOf(view), QStringList({"8=0.00002"}));
    }
}

// Replies whose meaning would change with the blocks read together with them: two machine
// numbers, parameter replies of different sub-codes. In one read or in several, each block
// means the same.
TEST(Receiving, TcpRepliesMeanTheSameWhateverWasReadWithThem) {
    const QByteArray stream = fromHex("08 02 03 00 13 88 00 64 00 00  07 02 02 00 00 00 00 05 00 00"
                                      "08 02 02 00 00 00 00 06 00 00  00 30 41 42 00 00 00 00 00 00"
                                      "00 30 43 44 00 00 00 00 00 00  07 02 01 00 09 C4 00 00 00 00");
    for (int whole = 0; whole < 2; ++whole) {
        Device d;
        for (int c : {7, 8})
            d.channel(c).present = true, d.channel(c).moduleType = 16;
        d.expectReplies(Frame::machineNumberQuery());
        Frame comp;
        comp.addCompensationQuery(7);
        d.expectReplies(comp);
        if (whole) {
            d.onSocketRead(stream);
        } else {
            for (int i = 0; i < stream.size(); i += 10)
                d.onSocketRead(stream.mid(i, 10));
        }
        drainTcp(d);
        EXPECT_EQ(d.machineNumber(), "CD") << whole;
        EXPECT_DOUBLE_EQ(d.channel(7).compTemp, 25.0) << whole;
        // The tool never asks for the other parameter replies: they are set aside, whole.
        EXPECT_DOUBLE_EQ(d.channel(8).limitA, 0.0) << whole;
        EXPECT_TRUE(d.paramText().isEmpty()) << whole;
        EXPECT_EQ(d.discardedBytes(), 30u) << whole;
    }
}

// The protocol numbers no question: a reply that comes after its read timed out must not be
// taken as the answer to the next read of that channel.
TEST(Questions, ALateReplyNeverAnswersTheNextQuestion) {
    Rig rig;
    rig.d.setTransport(qm::TransportTcp);
    awaitFinished(rig.d.connectInstrument()); // opens the scripted socket; nobody answers the handshake
    ASSERT_TRUE(rig.tcp);
    rig.d.channel(7).present = true;
    rig.d.channel(7).moduleType = qm::ModuleMeasure33;
    buildRangeList(rig.d.channel(7));
    ops::RowInput row;
    row.channel = 7;
    row.range = &rig.d.channel(7).ranges.front();
    for (const RangeItem &r : rig.d.channel(7).ranges)
        if (r.name == "±10V") row.range = &r;
    row.output = false;
    int reads = 0;
    rig.tcp->responder = [&](const QByteArray &unit) {
        if (unit.size() < 2 || unit[0] != 7 || unit[1] != 0) return;
        if (++reads == 1) rig.tcp->inject(fromHex("07 00 10 00 00 00 00 05 00 00"), 500); // late
    };
    // The window's read waits its own time; the question stays open after it.
    const ops::OpResult first = finished(ops::outputChannel(rig.d, row, {}));
    EXPECT_EQ(first.error, ops::OpError::NoAnswer);
    // The late reply comes, answers the first read and shows on its row.
    ASSERT_TRUE(waitUntil([&] { return !rig.view.readings.isEmpty(); }));
    const ops::OpResult second = finished(ops::outputChannel(rig.d, row, {}));
    EXPECT_EQ(second.error, ops::OpError::NoAnswer) << "the first read's reply answered the second";
    EXPECT_EQ(rig.view.readings.size(), 1);
    EXPECT_EQ(reads, 2);
}
