#include "device/Device.h"
#include "support/Wait.h"
#include "link/HidController.h"
#include "simusb/SimHidBackend.h"
#include "simusb/SimUsbInstrument.h"
#include "link_support.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// "确定" on a row, and the handshake it starts run to its end.
HidController::ConnectResult connectChosenNow(HidController &hid, int row, const QString &port,
                                              const std::function<void()> &hideChooser = {}) {
    std::shared_ptr<PendingResult> handshake;
    const HidController::ConnectResult result = hid.connectChosen(row, port, hideChooser, &handshake);
    awaitFinished(handshake);
    return result;
}
// A view that can act from inside the decoding of a reply, as a window handler may.
struct ReactingView : RecordingView {
    std::function<void()> onReceived; // runs once, at the next "收：" line
    void addTraceLine(const QString &line) override {
        RecordingView::addTraceLine(line);
        if (onReceived && line.startsWith(QStringLiteral("收："))) {
            auto f = std::move(onReceived);
            onReceived = nullptr;
            f();
        }
    }
};

struct UsbRig {
    InstalledServices services;
    ReactingView view;
    Device device{&view};
    SimHidBackend backend;
    HidController hid{&backend};
    QStringList trace;
    int removed = 0;
    int changes = 0;

    UsbRig() {
        device.setTransport(qm::TransportUsb);
        hid.setDevice(&device);
        QObject::connect(&hid, &HidController::traceLine, [this](const QString &l) { trace << l; });
        QObject::connect(&hid, &HidController::instrumentRemoved, [this] { ++removed; });
        QObject::connect(&hid, &HidController::devicesChanged, [this] { ++changes; });
    }
    // Waits for the enumeration that follows a start, a plug or a pull.
    void settle() {
        const int before = changes;
        ASSERT_TRUE(waitUntil([&] { return changes > before; }));
    }
    HidDeviceInfo info(const char *product, quint16 vendor, quint16 productId) {
        HidDeviceInfo info;
        info.product = product;
        info.vendorId = vendor;
        info.productId = productId;
        return info;
    }
};

QByteArray report(const char *hex) {
    QByteArray r = fromHex(hex);
    r.resize(64, '\0');
    return r;
}
} // namespace

TEST(Usb, OneInstrumentIsChosenAtOnceAndConnects) {
    UsbRig rig;
    SimUsbInstrument sim(rig.backend);
    rig.hid.start();
    rig.settle();
    ASSERT_EQ(rig.hid.hidDevices().size(), 1);
    EXPECT_EQ(rig.hid.hidDevice(), rig.hid.hidDevices()[0]);
    EXPECT_TRUE(rig.trace.contains("USB检测信息：QM724 USB HID VID:72A0"));

    const auto plan = rig.hid.planConnect();
    EXPECT_EQ(plan.kind, HidController::ConnectKind::One);
    EXPECT_EQ(plan.lines, QStringList{"VID:72A0  PID:1234"});
    EXPECT_EQ(rig.trace.last(), "连接USB的：VID:72A0  PID:1234\r");

    bool chooserHidden = false;
    EXPECT_EQ(connectChosenNow(rig.hid, 0, QString(), [&] { chooserHidden = true; }),
              HidController::ConnectResult::Started);
    EXPECT_TRUE(chooserHidden);
    // Boxes and the busy popup are the window's (tests/shell/usb_window_test.cpp).
    EXPECT_EQ(rig.services.popup.shown, 0);
    EXPECT_TRUE(rig.device.isConnected());
    EXPECT_EQ(rig.device.machineNumber(), "72400001");
    EXPECT_EQ(rig.device.channel(1).moduleType, qm::ModuleOutput);
    EXPECT_EQ(rig.device.channel(7).moduleType, qm::ModuleMeasure33);
    EXPECT_FALSE(rig.device.channel(7).moduleName.isEmpty());

    // Output on channel 1 and a single read of channel 7 travel as reports.
    Frame output;
    ASSERT_TRUE(output.addOutput(1, 4, 2.5));
    sendAndWait(rig.device, output, 50);
    EXPECT_TRUE(waitUntil([&] { return sim.host().outputValue(1) == 2.5; }));
    Frame read;
    ASSERT_TRUE(read.addRangeSelect(7, 0 /* ±10V */, ReadMode::Once));
    sendAndWait(rig.device, read, 50);
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(rig.view.readings.begin(), rig.view.readings.end(),
                           [](const auto &r) { return r.first == 7; });
    }));
    EXPECT_TRUE(rig.services.prompts.infos.isEmpty());
}

TEST(Usb, TwoInstrumentsOfferTheChooser) {
    UsbRig rig;
    SimUsbInstrument first(rig.backend);
    SimUsbInstrument second(rig.backend, qmsim::Config::defaults(), {"QM724 USB HID", 0x72A1, 5678});
    rig.hid.start();
    rig.settle();
    ASSERT_EQ(rig.hid.hidDevices().size(), 2);
    EXPECT_EQ(rig.hid.hidDevice(), rig.hid.hidDevices()[0]); // the first enumerated

    const auto plan = rig.hid.planConnect();
    EXPECT_EQ(plan.kind, HidController::ConnectKind::Several);
    EXPECT_EQ(plan.lines, QStringList({"VID:72A0  PID:1234", "VID:72A1  PID:5678"}));
    EXPECT_FALSE(rig.trace.last().startsWith("连接USB的"));

    // "确定" without a row (or a row past the list): no choice, nothing changes; the window
    // says so.
    for (const int row : {-1, 2}) {
        EXPECT_FALSE(rig.hid.isChoice(row)) << row;
        bool chooserHidden = false;
        EXPECT_EQ(connectChosenNow(rig.hid, row, QString(), [&] { chooserHidden = true; }),
                  HidController::ConnectResult::NoSelection);
        EXPECT_FALSE(chooserHidden);
    }
    EXPECT_TRUE(rig.hid.isChoice(0));
    EXPECT_TRUE(rig.hid.isChoice(1));
    EXPECT_TRUE(rig.services.prompts.infos.isEmpty());
    EXPECT_EQ(rig.services.popup.shown, 0);
    EXPECT_EQ(rig.hid.hidDevice(), rig.hid.hidDevices()[0]);
    EXPECT_EQ(second.host().framesReceived(), 0u);

    EXPECT_EQ(connectChosenNow(rig.hid, 1, QString()), HidController::ConnectResult::Started);
    EXPECT_EQ(rig.hid.hidDevice(), rig.hid.hidDevices()[1]);
    EXPECT_GT(second.host().framesReceived(), 0u);
    EXPECT_EQ(first.host().framesReceived(), 0u);
    // The one chosen by the enumeration keeps reading.
    EXPECT_TRUE(rig.hid.hidDevices()[0]->hasDataHandler());
    EXPECT_TRUE(rig.hid.hidDevices()[1]->hasDataHandler());
}

// No instrument: the plan says so and changes nothing; the window tells the operator and asks
// for the scan again.
TEST(Usb, NoInstrumentIsReportedAndARescanLooksAgain) {
    UsbRig rig;
    rig.backend.attachMouse();
    rig.hid.start();
    rig.settle();
    EXPECT_TRUE(rig.hid.hidDevices().isEmpty());
    const int scans = rig.changes;
    const auto plan = rig.hid.planConnect();
    EXPECT_EQ(plan.kind, HidController::ConnectKind::None);
    EXPECT_TRUE(plan.lines.isEmpty());
    EXPECT_TRUE(rig.services.prompts.infos.isEmpty());
    EXPECT_EQ(rig.changes, scans);
    EXPECT_FALSE(rig.trace.last().startsWith("连接USB的"));

    rig.hid.rescan();
    EXPECT_EQ(rig.changes, scans + 1);
    EXPECT_EQ(rig.hid.hidSeen().size(), 1u);
    EXPECT_EQ(rig.hid.hidDevice(), nullptr);
    EXPECT_EQ(rig.services.popup.shown, 0);

    // An instrument plugged in meanwhile is found by the rescan.
    SimUsbInstrument sim(rig.backend);
    rig.settle();
    rig.hid.rescan();
    ASSERT_EQ(rig.hid.hidDevices().size(), 1);
    EXPECT_EQ(rig.hid.planConnect().kind, HidController::ConnectKind::One);
}

TEST(Usb, AcceptanceDecidesTheInstrumentList) {
    UsbRig rig;
    rig.backend.attach(rig.info("QM724 Remote", 0x1234, 1));
    rig.backend.attach(rig.info("Generic HID", 0x72A0, 2));
    rig.backend.attach(rig.info("Generic HID", 0x0072, 3));
    rig.hid.start();
    rig.settle();
    EXPECT_EQ(rig.hid.hidSeen().size(), 3u);
    EXPECT_EQ(rig.hid.chooserLines(), QStringList({"VID:1234  PID:1", "VID:72A0  PID:2"}));
    EXPECT_TRUE(rig.trace.contains("USB检测信息：Generic HID VID:0072"));
}

TEST(Usb, PullingAnInstrumentOutShowsFailureAndPluggingItBackChoosesItAgain) {
    // Accepted by its product string, and accepted by its vendor id alone.
    const SimUsbInstrument::Identity identities[] = {{"QM724 USB HID", 0x1234, 1},
                                                     {"Generic HID", 0x72B0, 2}};
    for (const auto &id : identities) {
        SCOPED_TRACE(id.product.toStdString());
        UsbRig rig;
        SimUsbInstrument sim(rig.backend, qmsim::Config::defaults(), id);
        rig.hid.start();
        rig.settle();
        ASSERT_EQ(connectChosenNow(rig.hid, 0, QString()), HidController::ConnectResult::Started);

        // Removal handling comes before the release of the checked-out devices.
        std::size_t seenAtRemoval = 0;
        QObject::connect(&rig.hid, &HidController::instrumentRemoved,
                         [&] { seenAtRemoval = rig.hid.hidSeen().size(); });
        sim.unplug();
        rig.settle();
        EXPECT_EQ(rig.removed, 1);
        EXPECT_EQ(seenAtRemoval, 1u);
        EXPECT_TRUE(rig.device.machineNumber().isEmpty());
        // The instrument in use: the link ends as a closed TCP peer ends it.
        EXPECT_FALSE(rig.device.isConnected());
        EXPECT_EQ(rig.view.peerClosedCount, 1);
        EXPECT_TRUE(rig.hid.hidDevices().isEmpty());
        EXPECT_EQ(rig.hid.hidDevice(), nullptr);
        EXPECT_FALSE(rig.hid.link()->isOpen());

        sim.plug();
        rig.settle();
        ASSERT_NE(rig.hid.hidDevice(), nullptr);
        EXPECT_TRUE(rig.hid.hidDevice()->hasDataHandler());
        EXPECT_EQ(rig.removed, 1);
        EXPECT_EQ(connectChosenNow(rig.hid, 0, QString()), HidController::ConnectResult::Started);
    }
}

// Only the instrument in use, with USB the transport in use, ends the link.
TEST(Usb, OnlyTheInstrumentInUseEndsTheLink) {
    UsbRig rig;
    SimUsbInstrument first(rig.backend);
    SimUsbInstrument second(rig.backend, qmsim::Config::defaults(), {"QM724 USB HID", 0x72A1, 5678});
    rig.hid.start();
    rig.settle();
    ASSERT_EQ(connectChosenNow(rig.hid, 1, QString()), HidController::ConnectResult::Started);

    first.unplug(); // attached, not in use
    rig.settle();
    EXPECT_EQ(rig.removed, 1);
    EXPECT_EQ(rig.view.peerClosedCount, 0);
    EXPECT_EQ(rig.device.linkState(), Device::LinkState::Connected);

    // The one in use goes while TCP is the transport: the TCP link is not the one that ended.
    rig.device.setTransport(qm::TransportTcp);
    second.unplug();
    rig.settle();
    EXPECT_EQ(rig.removed, 2);
    EXPECT_EQ(rig.view.peerClosedCount, 0);
    EXPECT_EQ(rig.device.linkState(), Device::LinkState::Connected);

    // Back, connected over USB, and pulled out: that ends the link.
    rig.device.setTransport(qm::TransportUsb);
    second.plug();
    rig.settle();
    ASSERT_EQ(connectChosenNow(rig.hid, 0, QString()), HidController::ConnectResult::Started);
    second.unplug();
    rig.settle();
    EXPECT_EQ(rig.removed, 3);
    EXPECT_EQ(rig.view.peerClosedCount, 1);
    EXPECT_FALSE(rig.device.isConnected());
}

// Pulled out inside the handshake: the connect ends at that step, told as a lost link.
TEST(Usb, AnInstrumentPulledOutInTheHandshakeFailsTheConnect) {
    UsbRig rig;
    SimUsbInstrument sim(rig.backend);
    rig.hid.start();
    rig.settle();
    // Pulled out as soon as the machine number came (its module types are asked for next).
    QObject::connect(&rig.device, &Device::replyDecoded, [&] {
        if (!rig.device.machineNumber().isEmpty() && sim.isPlugged()) sim.unplug();
    });
    EXPECT_EQ(connectChosenNow(rig.hid, 0, QString()), HidController::ConnectResult::Started);
    EXPECT_TRUE(rig.device.handshakeFailure().linkLost);
    EXPECT_EQ(rig.device.handshakeFailure().step, Device::HandshakeStep::ModuleTypes);
    EXPECT_FALSE(rig.device.isConnected());
}

TEST(Usb, AnUnrelatedDeviceRefillsTheListsAndKeepsTheInstrument) {
    UsbRig rig;
    SimUsbInstrument sim(rig.backend);
    rig.hid.start();
    rig.settle();
    const auto mouse = rig.backend.attachMouse();
    rig.settle();
    EXPECT_EQ(rig.hid.hidSeen().size(), 2u);
    ASSERT_EQ(rig.hid.hidDevices().size(), 1);
    ASSERT_NE(rig.hid.hidDevice(), nullptr);
    EXPECT_EQ(rig.hid.hidDevice()->info().path, sim.path());
    EXPECT_TRUE(rig.hid.hidDevice()->hasDataHandler());
    EXPECT_TRUE(rig.trace.contains("USB检测信息：USB Optical Mouse VID:046D"));

    rig.backend.remove(mouse.path);
    rig.settle();
    EXPECT_EQ(rig.removed, 0);
    EXPECT_EQ(rig.hid.hidDevices().size(), 1);
    EXPECT_EQ(connectChosenNow(rig.hid, 0, QString()), HidController::ConnectResult::Started);
}

TEST(Usb, ReportsDecodeWhileAnotherTransportIsSelected) {
    UsbRig rig;
    const auto dev = rig.backend.attach(rig.info("QM724", 0x72A0, 1));
    rig.hid.start();
    rig.settle();
    rig.device.decode(QByteArray(qm::BufferSize, char(0xEE)), 0); // a reply buffer full of junk
    int decoded = 0;
    QObject::connect(&rig.device, &Device::replyDecoded, [&] { ++decoded; });
    const QByteArray number = report("00 30 37 32 34 30 30 30 30 31");
    rig.device.expectReplies(Frame::machineNumberQuery()); // as a handshake asks

    rig.device.setTransport(qm::TransportTcp);
    dev.input(number);
    ASSERT_TRUE(waitUntil([&] { return decoded == 1; }));
    const QByteArray reply = rig.device.lastReply();
    EXPECT_TRUE(std::all_of(reply.begin(), reply.begin() + 64, [](auto b) { return b == 0; }));
    EXPECT_EQ(rig.device.lastReplyLength(), 0);
    EXPECT_TRUE(rig.device.machineNumber().isEmpty());

    rig.device.setTransport(qm::TransportUsb);
    dev.input(number);
    ASSERT_TRUE(waitUntil([&] { return decoded == 2; }));
    EXPECT_EQ(rig.device.lastReplyLength(), 10);
    EXPECT_EQ(rig.device.machineNumber(), "72400001");
}

TEST(Usb, ADeviceChangeFromInsideAReportHandlerDoesNotHang) {
    UsbRig rig;
    const auto dev = rig.backend.attach(rig.info("QM724", 0x72A0, 1));
    rig.hid.start();
    rig.settle();
    rig.view.trace = true;
    // Releasing the device whose report is being handled stops its read thread, which is
    // waiting for this very handler.
    rig.view.onReceived = [&] { rig.hid.hidDeviceChange(); };
    rig.device.expectReplies(Frame::machineNumberQuery()); // as a handshake asks
    dev.input(report("00 30 37 32 34 30 30 30 30 31"));
    ASSERT_TRUE(waitUntil([&] { return rig.device.machineNumber() == "72400001"; }));
    ASSERT_NE(rig.hid.hidDevice(), nullptr);
    dev.input(report("00 30 37 32 34 30 30 30 30 32"));
    EXPECT_TRUE(waitUntil([&] { return rig.device.machineNumber() == "72400002"; }));
}

TEST(Usb, AnInstrumentNotYetAccessibleIsSkippedAndTakenLater) {
    UsbRig rig;
    SimUsbInstrument sim(rig.backend);
    rig.backend.setOpenable(sim.path(), false); // udev still setting the node up
    QStringList reasons;
    QObject::connect(&rig.hid, &HidController::deviceNotOpened, [&](const QString &r) { reasons << r; });
    rig.hid.start();
    rig.settle();
    EXPECT_TRUE(rig.hid.hidDevices().isEmpty());
    EXPECT_TRUE(rig.hid.hidSeen().empty());
    ASSERT_FALSE(reasons.isEmpty());
    EXPECT_TRUE(reasons[0].contains(sim.path()));

    rig.backend.setOpenable(sim.path(), true);
    ASSERT_TRUE(waitUntil([&] { return rig.hid.hidDevice() != nullptr; }));
    EXPECT_EQ(connectChosenNow(rig.hid, 0, QString()), HidController::ConnectResult::Started);
}
