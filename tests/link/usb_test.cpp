#include "device/TQM720.h"
#include "link/HidController.h"
#include "link/SimHidBackend.h"
#include "link/SimUsbInstrument.h"
#include "link_support.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// A view that can act from inside the decoding of a reply, as a window handler may.
struct ReactingView : RecordingView {
    std::function<void()> onReceived; // runs once, at the next "收：" line
    void AddTraceLine(const QString &line) override {
        RecordingView::AddTraceLine(line);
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
    TQM720 device{&view};
    SimHidBackend backend;
    HidController hid{&backend};
    QStringList trace;
    int removed = 0;
    int changes = 0;

    UsbRig() {
        device.Transport = qm::TransportUsb;
        hid.SetDevice(&device);
        QObject::connect(&hid, &HidController::traceLine, [this](const QString &l) { trace << l; });
        QObject::connect(&hid, &HidController::instrumentRemoved, [this] { ++removed; });
        QObject::connect(&hid, &HidController::devicesChanged, [this] { ++changes; });
    }
    // Waits for the enumeration that follows a start, a plug or a pull.
    void Settle() {
        const int before = changes;
        ASSERT_TRUE(WaitUntil([&] { return changes > before; }));
    }
    HidDeviceInfo Info(const char *product, quint16 vendor, quint16 productId) {
        HidDeviceInfo info;
        info.product = product;
        info.vendorId = vendor;
        info.productId = productId;
        return info;
    }
};

QByteArray Report(const char *hex) {
    QByteArray r = Hex(hex);
    r.resize(64, '\0');
    return r;
}
} // namespace

TEST(Usb, OneInstrumentIsChosenAtOnceAndConnects) {
    UsbRig rig;
    SimUsbInstrument sim(rig.backend);
    rig.hid.Start();
    rig.Settle();
    ASSERT_EQ(rig.hid.HidDevices().size(), 1);
    EXPECT_EQ(rig.hid.HidDevice(), rig.hid.HidDevices()[0]);
    EXPECT_TRUE(rig.trace.contains("USB检测信息：QM724 USB HID VID:72A0"));

    const auto plan = rig.hid.PlanConnect();
    EXPECT_EQ(plan.kind, HidController::ConnectKind::One);
    EXPECT_EQ(plan.lines, QStringList{"VID:72A0  PID:1234"});
    EXPECT_EQ(rig.trace.last(), "连接USB的：VID:72A0  PID:1234\r");

    bool chooserHidden = false;
    EXPECT_EQ(rig.hid.ConnectChosen(0, QString(), [&] { chooserHidden = true; }),
              HidController::ConnectResult::Connected);
    EXPECT_TRUE(chooserHidden);
    EXPECT_EQ(rig.services.popup.shown, 1);
    EXPECT_GE(rig.services.popup.hidden, 1);
    EXPECT_TRUE(rig.device.Connected);
    EXPECT_EQ(rig.device.MachineNo, "72400001");
    EXPECT_EQ(rig.device.Channels[1].ModuleType, qm::ModuleOutput);
    EXPECT_EQ(rig.device.Channels[7].ModuleType, qm::ModuleMeasure33);
    EXPECT_FALSE(rig.device.Channels[7].ModuleName.isEmpty());

    // Output on channel 1 and a single read of channel 7 travel as reports.
    rig.device.ClearFrame();
    ASSERT_TRUE(rig.device.EncodeChannelBlock(1, 4, 2.5, false, false, 0, 0, QString()));
    rig.device.SendAndWait(rig.device.FrameLen, 50);
    EXPECT_TRUE(WaitUntil([&] { return sim.Host().outputValue(1) == 2.5; }));
    rig.device.ClearFrame();
    ASSERT_TRUE(rig.device.EncodeChannelBlock(7, 0 /* ±10V */, 0, false, false, 0, 1, QString()));
    rig.device.SendAndWait(rig.device.FrameLen, 50);
    EXPECT_TRUE(WaitUntil([&] {
        return std::any_of(rig.view.readings.begin(), rig.view.readings.end(),
                           [](const auto &r) { return r.first == 7; });
    }));
    EXPECT_TRUE(rig.services.prompts.infos.isEmpty());
}

TEST(Usb, TwoInstrumentsOfferTheChooser) {
    UsbRig rig;
    SimUsbInstrument first(rig.backend);
    SimUsbInstrument second(rig.backend, qmsim::Config::defaults(), {"QM724 USB HID", 0x72A1, 5678});
    rig.hid.Start();
    rig.Settle();
    ASSERT_EQ(rig.hid.HidDevices().size(), 2);
    EXPECT_EQ(rig.hid.HidDevice(), rig.hid.HidDevices()[0]); // the first enumerated

    const auto plan = rig.hid.PlanConnect();
    EXPECT_EQ(plan.kind, HidController::ConnectKind::Several);
    EXPECT_EQ(plan.lines, QStringList({"VID:72A0  PID:1234", "VID:72A1  PID:5678"}));
    EXPECT_FALSE(rig.trace.last().startsWith("连接USB的"));

    // "确定" without a row: a message, nothing else.
    EXPECT_EQ(rig.hid.ConnectChosen(-1, QString()), HidController::ConnectResult::NoSelection);
    EXPECT_EQ(rig.services.prompts.infos, QStringList{"请选择正确的"});
    EXPECT_EQ(rig.services.popup.shown, 0);
    EXPECT_EQ(rig.hid.HidDevice(), rig.hid.HidDevices()[0]);

    EXPECT_EQ(rig.hid.ConnectChosen(1, QString()), HidController::ConnectResult::Connected);
    EXPECT_EQ(rig.hid.HidDevice(), rig.hid.HidDevices()[1]);
    EXPECT_GT(second.Host().framesReceived(), 0u);
    EXPECT_EQ(first.Host().framesReceived(), 0u);
    // The one chosen by the enumeration keeps reading.
    EXPECT_TRUE(rig.hid.HidDevices()[0]->HasDataHandler());
    EXPECT_TRUE(rig.hid.HidDevices()[1]->HasDataHandler());
}

TEST(Usb, NoInstrumentShowsTheMessageAndScansAgain) {
    UsbRig rig;
    rig.backend.AttachMouse();
    rig.hid.Start();
    rig.Settle();
    EXPECT_TRUE(rig.hid.HidDevices().isEmpty());
    const int scans = rig.changes;
    const auto plan = rig.hid.PlanConnect();
    EXPECT_EQ(plan.kind, HidController::ConnectKind::None);
    EXPECT_EQ(rig.services.prompts.infos, QStringList{HidController::NoDeviceMessage()});
    EXPECT_EQ(rig.changes, scans + 1);
    EXPECT_EQ(rig.hid.HidSeen().size(), 1u);
    EXPECT_EQ(rig.hid.HidDevice(), nullptr);
    EXPECT_EQ(rig.services.popup.shown, 0);
}

TEST(Usb, AcceptanceDecidesTheInstrumentList) {
    UsbRig rig;
    rig.backend.Attach(rig.Info("QM724 Remote", 0x1234, 1));
    rig.backend.Attach(rig.Info("Generic HID", 0x72A0, 2));
    rig.backend.Attach(rig.Info("Generic HID", 0x0072, 3));
    rig.hid.Start();
    rig.Settle();
    EXPECT_EQ(rig.hid.HidSeen().size(), 3u);
    EXPECT_EQ(rig.hid.ChooserLines(), QStringList({"VID:1234  PID:1", "VID:72A0  PID:2"}));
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
        rig.hid.Start();
        rig.Settle();
        ASSERT_EQ(rig.hid.ConnectChosen(0, QString()), HidController::ConnectResult::Connected);

        // Removal handling comes before the release of the checked-out devices.
        std::size_t seenAtRemoval = 0;
        QObject::connect(&rig.hid, &HidController::instrumentRemoved,
                         [&] { seenAtRemoval = rig.hid.HidSeen().size(); });
        sim.Unplug();
        rig.Settle();
        EXPECT_EQ(rig.removed, 1);
        EXPECT_EQ(seenAtRemoval, 1u);
        EXPECT_TRUE(rig.device.MachineNo.isEmpty());
        EXPECT_TRUE(rig.device.Connected); // left as it was
        EXPECT_TRUE(rig.hid.HidDevices().isEmpty());
        EXPECT_EQ(rig.hid.HidDevice(), nullptr);
        EXPECT_FALSE(rig.hid.Link()->isOpen());

        sim.Plug();
        rig.Settle();
        ASSERT_NE(rig.hid.HidDevice(), nullptr);
        EXPECT_TRUE(rig.hid.HidDevice()->HasDataHandler());
        EXPECT_EQ(rig.removed, 1);
        EXPECT_EQ(rig.hid.ConnectChosen(0, QString()), HidController::ConnectResult::Connected);
    }
}

TEST(Usb, AnUnrelatedDeviceRefillsTheListsAndKeepsTheInstrument) {
    UsbRig rig;
    SimUsbInstrument sim(rig.backend);
    rig.hid.Start();
    rig.Settle();
    const auto mouse = rig.backend.AttachMouse();
    rig.Settle();
    EXPECT_EQ(rig.hid.HidSeen().size(), 2u);
    ASSERT_EQ(rig.hid.HidDevices().size(), 1);
    ASSERT_NE(rig.hid.HidDevice(), nullptr);
    EXPECT_EQ(rig.hid.HidDevice()->Info().path, sim.Path());
    EXPECT_TRUE(rig.hid.HidDevice()->HasDataHandler());
    EXPECT_TRUE(rig.trace.contains("USB检测信息：USB Optical Mouse VID:046D"));

    rig.backend.Remove(mouse.path);
    rig.Settle();
    EXPECT_EQ(rig.removed, 0);
    EXPECT_EQ(rig.hid.HidDevices().size(), 1);
    EXPECT_EQ(rig.hid.ConnectChosen(0, QString()), HidController::ConnectResult::Connected);
}

TEST(Usb, ReportsDecodeWhileAnotherTransportIsSelected) {
    UsbRig rig;
    const auto dev = rig.backend.Attach(rig.Info("QM724", 0x72A0, 1));
    rig.hid.Start();
    rig.Settle();
    int decoded = 0;
    QObject::connect(&rig.device, &TQM720::replyDecoded, [&] { ++decoded; });
    const QByteArray number = Report("00 30 37 32 34 30 30 30 30 31");

    rig.device.Transport = qm::TransportTcp;
    rig.device.Reply.fill(0xEE);
    dev.input(number);
    ASSERT_TRUE(WaitUntil([&] { return decoded == 1; }));
    EXPECT_TRUE(
        std::all_of(rig.device.Reply.begin(), rig.device.Reply.begin() + 64, [](auto b) { return b == 0; }));
    EXPECT_EQ(rig.device.ReplyLen, 0);
    EXPECT_TRUE(rig.device.MachineNo.isEmpty());

    rig.device.Transport = qm::TransportUsb;
    dev.input(number);
    ASSERT_TRUE(WaitUntil([&] { return decoded == 2; }));
    EXPECT_EQ(rig.device.ReplyLen, 10);
    EXPECT_EQ(rig.device.MachineNo, "72400001");
}

TEST(Usb, ADeviceChangeFromInsideAReportHandlerDoesNotHang) {
    UsbRig rig;
    const auto dev = rig.backend.Attach(rig.Info("QM724", 0x72A0, 1));
    rig.hid.Start();
    rig.Settle();
    rig.view.trace = true;
    // Releasing the device whose report is being handled stops its read thread, which is
    // waiting for this very handler.
    rig.view.onReceived = [&] { rig.hid.hidDeviceChange(); };
    dev.input(Report("00 30 37 32 34 30 30 30 30 31"));
    ASSERT_TRUE(WaitUntil([&] { return rig.device.MachineNo == "72400001"; }));
    ASSERT_NE(rig.hid.HidDevice(), nullptr);
    dev.input(Report("00 30 37 32 34 30 30 30 30 32"));
    EXPECT_TRUE(WaitUntil([&] { return rig.device.MachineNo == "72400002"; }));
}

TEST(Usb, AnInstrumentNotYetAccessibleIsSkippedAndTakenLater) {
    UsbRig rig;
    SimUsbInstrument sim(rig.backend);
    rig.backend.SetOpenable(sim.Path(), false); // udev still setting the node up
    QStringList reasons;
    QObject::connect(&rig.hid, &HidController::deviceNotOpened, [&](const QString &r) { reasons << r; });
    rig.hid.Start();
    rig.Settle();
    EXPECT_TRUE(rig.hid.HidDevices().isEmpty());
    EXPECT_TRUE(rig.hid.HidSeen().empty());
    ASSERT_FALSE(reasons.isEmpty());
    EXPECT_TRUE(reasons[0].contains(sim.Path()));

    rig.backend.SetOpenable(sim.Path(), true);
    ASSERT_TRUE(WaitUntil([&] { return rig.hid.HidDevice() != nullptr; }));
    EXPECT_EQ(rig.hid.ConnectChosen(0, QString()), HidController::ConnectResult::Connected);
}
