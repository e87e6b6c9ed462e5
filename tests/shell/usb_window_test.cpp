// The window's USB and serial wiring: the connect button, the device choice, removal, the
// serial port box. The HID controller's own rules are tested with the links.

#include "ShellTestSupport.h"

#include "device/TQM720.h"
#include "link/HidController.h"
#include "link/SimHidBackend.h"
#include "link/SimUsbInstrument.h"
#include "panel/ChannelPanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {
// A window whose USB side looks at a simulated HID bus.
struct UsbWindow {
    SimHidBackend bus;
    std::unique_ptr<Window> win;

    // Opens the window and waits for the controller's first scan.
    void Open() {
        win = std::make_unique<Window>(QStringList{}, [this](Tfmmain &w) { w.SetHidBackend(&bus); });
        ASSERT_NE(w().Hid(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return int(w().Hid()->HidSeen().size()) == bus.DeviceCount(); }));
    }
    Tfmmain &w() { return win->w; }
    QString Caption() const { return win->Caption(); }
    QStringList ChooserLines() {
        QStringList lines;
        for (int i = 0; i < w().ListBox1->count(); ++i)
            lines << w().ListBox1->item(i)->text();
        return lines;
    }
};

QString Number(SimUsbInstrument &sim) {
    return QString::fromLatin1(sim.Host().instrument()->config().machineNumber);
}
} // namespace

TEST(UsbWindow, OneInstrumentConnectsAtOnce) {
    UsbWindow u;
    SimUsbInstrument sim(u.bus);
    u.Open();
    EXPECT_TRUE(u.w().TraceLines().contains("USB检测信息：QM724 USB HID VID:72A0"));

    u.w().RzToolButton5->click();
    EXPECT_TRUE(u.w().TraceLines().contains("连接USB的：VID:72A0  PID:1234\r"));
    EXPECT_TRUE(u.w().GroupBox2->isHidden());
    EXPECT_EQ(u.ChooserLines(), QStringList{"VID:72A0  PID:1234"});
    EXPECT_EQ(u.Caption(), "724：" + Number(sim));
    EXPECT_TRUE(u.w().GroupBox1->isEnabled());
    EXPECT_FALSE(u.w().RzBitBtn21->isHidden());
    EXPECT_EQ(u.w().Row(7).kind->text(), "测"); // module types came over USB
    EXPECT_GT(u.win->popup.shows, 0);
    EXPECT_FALSE(u.win->popup.visible);
    EXPECT_TRUE(u.win->prompts.shown.isEmpty());
}

TEST(UsbWindow, TwoInstrumentsOfferTheChoice) {
    UsbWindow u;
    SimUsbInstrument first(u.bus);
    SimUsbInstrument second(u.bus, qmsim::Config::defaults(), {"QM724 USB HID", 0x72A1, 5678});
    u.Open();

    u.w().RzToolButton5->click();
    EXPECT_FALSE(u.w().GroupBox2->isHidden());
    EXPECT_EQ(u.w().GroupBox2->title(), "选择USB 端口");
    EXPECT_EQ(u.ChooserLines(), QStringList({"VID:72A0  PID:1234", "VID:72A1  PID:5678"}));
    EXPECT_EQ(u.Caption(), "联机");

    // "确定" without a choice.
    u.w().Button1->click();
    EXPECT_EQ(u.win->prompts.shown, QStringList{"请选择正确的"});
    EXPECT_FALSE(u.w().GroupBox2->isHidden());
    EXPECT_EQ(u.Caption(), "联机");
    EXPECT_EQ(u.win->popup.shows, 0);

    u.w().ListBox1->setCurrentRow(1);
    u.w().Button1->click();
    EXPECT_TRUE(u.w().GroupBox2->isHidden());
    EXPECT_EQ(u.Caption(), "724：" + Number(second));
    EXPECT_GT(second.Host().framesReceived(), 0u);
    EXPECT_EQ(first.Host().framesReceived(), 0u);
}

TEST(UsbWindow, NoInstrumentAsksToTryAgain) {
    UsbWindow u;
    u.bus.AttachMouse();
    u.Open();
    u.w().RzToolButton5->click();
    EXPECT_EQ(u.win->prompts.shown,
              QStringList{"USB没有连接，或者通信线路存在异常，系统重新检测USB设备，再次连机！"});
    EXPECT_TRUE(u.w().GroupBox2->isHidden());
    EXPECT_EQ(u.Caption(), "联机");
    EXPECT_EQ(u.win->popup.shows, 0);
}

TEST(UsbWindow, PullingTheInstrumentOutShowsTheLoss) {
    UsbWindow u;
    SimUsbInstrument sim(u.bus);
    u.Open();
    u.w().RzToolButton5->click();
    ASSERT_EQ(u.Caption(), "724：" + Number(sim));

    sim.Unplug();
    EXPECT_TRUE(WaitFor([&] { return u.Caption() == "724：失败"; })) << qPrintable(u.Caption());
    EXPECT_TRUE(u.w().RzBitBtn21->isHidden());
    EXPECT_TRUE(u.w().Device->MachineNo.isEmpty());
    EXPECT_TRUE(u.w().Device->Connected) << "left as it was";
    EXPECT_TRUE(u.w().GroupBox1->isEnabled()) << "left as it was";
}

TEST(UsbWindow, AnUnrelatedDeviceKeepsTheInstrumentChosen) {
    UsbWindow u;
    SimUsbInstrument sim(u.bus);
    u.Open();
    u.w().RzToolButton5->click();
    const QString connected = u.Caption();
    ASSERT_EQ(connected, "724：" + Number(sim));

    u.bus.AttachMouse();
    ASSERT_TRUE(WaitFor([&] { return u.w().Hid()->HidSeen().size() == 2u; }));
    EXPECT_TRUE(u.w().TraceLines().contains("USB检测信息：USB Optical Mouse VID:046D"));
    EXPECT_EQ(u.Caption(), connected);
    ASSERT_NE(u.w().Hid()->HidDevice(), nullptr);
    EXPECT_EQ(u.w().Hid()->HidDevice()->Info().path, sim.Path());

    // Still one instrument: "联机" connects at once, without the choice.
    u.w().RzToolButton5->click();
    EXPECT_TRUE(u.w().GroupBox2->isHidden());
    EXPECT_EQ(u.Caption(), connected);
}

TEST(SerialWindow, APortThatCannotBeOpenedIsNamedAndNothingIsSent) {
    // A missing port from the list, and a path typed into the box.
    const QString ports[] = {"ttyQM724-missing", "/dev/qm724-no-such-port"};
    for (const QString &port : ports) {
        SCOPED_TRACE(port.toStdString());
        Window win({"ttyQM724-missing"});
        win.w.czl->click(); // trace on: a frame sent would show
        win.w.RzRadioButton3->click();
        win.w.ccom->setEditText(port);
        win.w.RzToolButton5->click();
        ASSERT_EQ(win.prompts.shown.size(), 1);
        EXPECT_TRUE(win.prompts.shown[0].startsWith("串口 " + port + " 打开失败"))
            << qPrintable(win.prompts.shown[0]);
        EXPECT_TRUE(win.prompts.shown[0].contains("does not exist")) << qPrintable(win.prompts.shown[0]);
        EXPECT_EQ(win.Caption(), "通讯失败");
        EXPECT_FALSE(win.popup.visible);
        EXPECT_FALSE(win.w.GroupBox1->isEnabled());
        EXPECT_TRUE(win.w.TraceLines().isEmpty()) << "no handshake frame was sent";
    }
}

TEST(SerialWindow, ThePortListIsReadAgainWhenTheBoxOpens) {
    QStringList present{"ttyS0"};
    Window win;
    win.w.SetSerialPortLister([&present] { return present; });
    win.w.ccom->setEditText("/dev/pts/7"); // typed by the operator
    present = {"ttyS0", "ttyUSB0"};        // an adapter plugged in
    win.w.ccom->showPopup();
    win.w.ccom->hidePopup();
    QStringList items;
    for (int i = 0; i < win.w.ccom->count(); ++i)
        items << win.w.ccom->itemText(i);
    EXPECT_EQ(items, present);
    EXPECT_EQ(win.w.ccom->currentText(), "/dev/pts/7");
}
