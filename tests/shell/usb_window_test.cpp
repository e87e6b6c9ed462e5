// The window's USB and serial wiring: the connect button, the device choice, removal, the
// serial port box, and what the window says and shows around the USB connect (its boxes, the
// busy popup, the wait before the next scan). The HID controller's own rules and outcomes are
// tested with the links.

#include "ShellTestSupport.h"
#include "support/Wait.h"

#include "device/Device.h"
#include "link/HidController.h"
#include "simusb/SimHidBackend.h"
#include "simusb/SimUsbInstrument.h"
#include "panel/ChannelPanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

#include <sys/resource.h>

namespace {
// A window whose USB side looks at a simulated HID bus.
struct UsbWindow {
    // The bus is declared before the window, so the window is destroyed first and its controller
    // never outlives the simulated bus it was given.
    SimHidBackend bus;
    std::unique_ptr<Window> win;

    // Opens the window and waits for the controller's first scan.
    void open() {
        // The setup lambda captures this, so a UsbWindow must stay where it is once open() has
        // run.
        win = std::make_unique<Window>(QStringList{}, [this](MainWindow &w) { w.setHidBackend(&bus); });
        ASSERT_NE(w().hid(), nullptr);
        // Waits until the controller has seen as many devices as the bus holds. With one simulated
        // instrument and a mouse, both counts are 2. Clicking connect before this could race the
        // first scan.
        ASSERT_TRUE(waitFor([&] { return int(w().hid()->hidSeen().size()) == bus.deviceCount(); }));
    }
    MainWindow &w() { return win->w; }
    QString caption() const { return win->caption(); }
    // Gives the device list's rows in order, for comparison with the expected "VID:…  PID:…"
    // lines.
    QStringList chooserLines() {
        QStringList lines;
        for (int i = 0; i < w().usbDeviceList()->count(); ++i)
            lines << w().usbDeviceList()->item(i)->text();
        return lines;
    }
};

// The instrument's configured machine number, read as Latin-1. A connected USB caption is "724："
// followed by this.
QString number(SimUsbInstrument &sim) {
    return QString::fromLatin1(sim.host().instrument()->config().machineNumber);
}
} // namespace

TEST(UsbWindow, OneInstrumentConnectsAtOnce) {
    UsbWindow u;
    SimUsbInstrument sim(u.bus);
    u.open();
    // The scan is traced as soon as the window opens, before any connect is asked for.
    EXPECT_TRUE(u.w().traceLines().contains("USB检测信息：QM724 USB HID VID:72A0"));

    u.w().connectButton()->click();

    finishConnect(u.w());
    EXPECT_TRUE(u.w().traceLines().contains("连接USB的：VID:72A0  PID:1234\r"));
    // With a single instrument the choice box stays hidden, though the list below still holds its
    // one line.
    EXPECT_TRUE(u.w().usbChoiceBox()->isHidden());
    EXPECT_EQ(u.chooserLines(), QStringList{"VID:72A0  PID:1234"});
    EXPECT_EQ(u.caption(), "724：" + number(sim));
    EXPECT_TRUE(u.w().channelPanel()->isEnabled());
    EXPECT_FALSE(u.w().stepsButton()->isHidden());
    EXPECT_EQ(u.w().row(7).kind->text(), "测"); // module types came over USB
    // The popup counter would read 2 if the busy popup were raised again after the handshake.
    EXPECT_EQ(u.win->popup.shows, 1);           // once, around the handshake, and down again
    EXPECT_FALSE(u.win->popup.visible);
    EXPECT_TRUE(u.win->prompts.shown.isEmpty());
}

TEST(UsbWindow, TwoInstrumentsOfferTheChoice) {
    UsbWindow u;
    SimUsbInstrument first(u.bus);
    // The second instrument gets its own vendor and product ids, so the chooser shows two distinct
    // lines in the bus's order.
    SimUsbInstrument second(u.bus, qmsim::Config::defaults(), {"QM724 USB HID", 0x72A1, 5678});
    u.open();

    u.w().connectButton()->click();

    finishConnect(u.w());
    EXPECT_FALSE(u.w().usbChoiceBox()->isHidden());
    EXPECT_EQ(u.w().usbChoiceBox()->title(), "选择USB 端口");
    EXPECT_EQ(u.chooserLines(), QStringList({"VID:72A0  PID:1234", "VID:72A1  PID:5678"}));
    // While the choice is open nothing is connected, and the caption keeps its idle text.
    EXPECT_EQ(u.caption(), "联机");

    // "确定" without a choice.
    u.w().usbChoiceButton()->click();
    // Confirming with no row selected only prompts. The box stays open, no popup is raised, and
    // the controller keeps its first device as the current one.
    finishConnect(u.w());
    EXPECT_EQ(u.win->prompts.shown, QStringList{"请选择正确的"});
    EXPECT_FALSE(u.w().usbChoiceBox()->isHidden());
    EXPECT_EQ(u.caption(), "联机");
    EXPECT_EQ(u.win->popup.shows, 0);
    EXPECT_EQ(u.w().hid()->hidDevice(), u.w().hid()->hidDevices()[0]); // the choice is unchanged

    // Row 1 is the second instrument. The frame counters below show that only the chosen
    // instrument received the handshake.
    u.w().usbDeviceList()->setCurrentRow(1);
    u.w().usbChoiceButton()->click();
    finishConnect(u.w());
    EXPECT_TRUE(u.w().usbChoiceBox()->isHidden());
    EXPECT_EQ(u.caption(), "724：" + number(second));
    EXPECT_EQ(u.win->prompts.shown, QStringList{"请选择正确的"}); // nothing more
    EXPECT_EQ(u.win->popup.shows, 1);
    EXPECT_FALSE(u.win->popup.visible);
    EXPECT_EQ(u.w().hid()->hidDevice(), u.w().hid()->hidDevices()[1]);
    EXPECT_GT(second.host().framesReceived(), 0u);
    EXPECT_EQ(first.host().framesReceived(), 0u);
}

TEST(UsbWindow, NoInstrumentAsksToTryAgain) {
    UsbWindow u;
    // Only a mouse is on the bus. It is seen (hidSeen has 1 entry) but never offered as an
    // instrument, so hidDevice stays null.
    u.bus.attachMouse();
    u.open();
    int scans = 0;
    // Connected after open(), so the first scan is not counted. Only a rescan the window asks for
    // after the prompt moves the count to 1.
    QObject::connect(u.w().hid(), &HidController::devicesChanged, [&] { ++scans; });
    u.w().connectButton()->click();
    finishConnect(u.w());
    EXPECT_EQ(u.win->prompts.shown,
              QStringList{"USB没有连接，或者通信线路存在异常，系统重新检测USB设备，再次连机！"});
    EXPECT_TRUE(waitFor([&] { return scans == 1; })) << "the window has the controller look again once the box is closed";
    EXPECT_EQ(u.w().hid()->hidSeen().size(), 1u);
    EXPECT_EQ(u.w().hid()->hidDevice(), nullptr);
    EXPECT_TRUE(u.w().usbChoiceBox()->isHidden());
    EXPECT_EQ(u.caption(), "联机");
    EXPECT_EQ(u.win->popup.shows, 0);
}

TEST(UsbWindow, PullingTheInstrumentOutShowsTheLoss) {
    UsbWindow u;
    SimUsbInstrument sim(u.bus);
    u.open();
    u.w().connectButton()->click();
    finishConnect(u.w());
    ASSERT_EQ(u.caption(), "724：" + number(sim));

    // Removal alone changes the caption. No click is made and no prompt is expected.
    sim.unplug();
    EXPECT_TRUE(waitFor([&] { return u.caption() == "724：失败"; })) << qPrintable(u.caption());
    EXPECT_TRUE(u.w().stepsButton()->isHidden());
    EXPECT_TRUE(u.w().device->machineNumber().isEmpty());
    EXPECT_FALSE(u.w().device->isConnected()) << "the link ends as over TCP and serial";
    // The channel panel is not disabled on loss, unlike a failed connect, which leaves it
    // disabled.
    EXPECT_TRUE(u.w().channelPanel()->isEnabled()) << "left as it was";
    EXPECT_TRUE(u.win->prompts.shown.isEmpty());
}

TEST(UsbWindow, AnUnrelatedDeviceKeepsTheInstrumentChosen) {
    UsbWindow u;
    SimUsbInstrument sim(u.bus);
    u.open();
    u.w().connectButton()->click();
    finishConnect(u.w());
    const QString connected = u.caption();
    ASSERT_EQ(connected, "724：" + number(sim));

    // A new device on the bus causes a rescan. The wait for 2 seen devices makes sure that rescan
    // is over before the current device is checked.
    u.bus.attachMouse();
    ASSERT_TRUE(waitFor([&] { return u.w().hid()->hidSeen().size() == 2u; }));
    EXPECT_TRUE(u.w().traceLines().contains("USB检测信息：USB Optical Mouse VID:046D"));
    EXPECT_EQ(u.caption(), connected);
    ASSERT_NE(u.w().hid()->hidDevice(), nullptr);
    // The current device is matched by its path, so a rescan that lists a new device leaves the
    // instrument chosen.
    EXPECT_EQ(u.w().hid()->hidDevice()->info().path, sim.path());

    // Still one instrument: "联机" connects at once, without the choice.
    u.w().connectButton()->click();
    finishConnect(u.w());
    EXPECT_TRUE(u.w().usbChoiceBox()->isHidden());
    EXPECT_EQ(u.caption(), connected);
}

TEST(SerialWindow, APortThatCannotBeOpenedIsNamedAndNothingIsSent) {
    // A missing port from the list, and a path typed into the box.
    const QString ports[] = {"ttyQM724-missing", "/dev/qm724-no-such-port"};
    // Each path is run in a fresh window, and SCOPED_TRACE names the path in any failure.
    for (const QString &port : ports) {
        SCOPED_TRACE(port.toStdString());
        Window win({"ttyQM724-missing"});
        // With trace on, any frame sent would land in the trace lines. An empty trace at the end
        // therefore shows the handshake never started.
        win.w.traceBox()->click(); // trace on: a frame sent would show
        win.w.serialRadio()->click();
        win.w.portBox()->setEditText(port);
        win.w.connectButton()->click();
        finishConnect(win.w);
        ASSERT_EQ(win.prompts.shown.size(), 1);
        EXPECT_TRUE(win.prompts.shown[0].startsWith("串口 " + port + " 打开失败"))
            << qPrintable(win.prompts.shown[0]);
        // Only this phrase of the open error is checked, not its full wording.
        EXPECT_TRUE(win.prompts.shown[0].contains("does not exist")) << qPrintable(win.prompts.shown[0]);
        EXPECT_EQ(win.caption(), "通讯失败");
        EXPECT_FALSE(win.popup.visible);
        EXPECT_FALSE(win.w.channelPanel()->isEnabled());
        EXPECT_TRUE(win.w.traceLines().isEmpty()) << "no handshake frame was sent";
    }
}

TEST(SerialWindow, ThePortListIsReadAgainWhenTheBoxOpens) {
    // The lister captures present by reference, so each call returns its contents at that moment.
    // Changing it after the text is typed stands for an adapter being plugged in.
    QStringList present{"ttyS0"};
    Window win;
    win.w.setSerialPortLister([&present] { return present; });
    win.w.portBox()->setEditText("/dev/pts/7"); // typed by the operator
    present = {"ttyS0", "ttyUSB0"};        // an adapter plugged in
    // Opening the popup reads the list again: the items become ttyS0 and ttyUSB0, while the typed
    // "/dev/pts/7" stays as the edit text.
    win.w.portBox()->showPopup();
    win.w.portBox()->hidePopup();
    QStringList items;
    for (int i = 0; i < win.w.portBox()->count(); ++i)
        items << win.w.portBox()->itemText(i);
    EXPECT_EQ(items, present);
    EXPECT_EQ(win.w.portBox()->currentText(), "/dev/pts/7");
}

namespace {
// Selects serial, types the path, connects and waits for the connect to end, then flushes the view
// before the caller reads the caption.
void connectSerial(Window &win, const QString &path) {
    win.w.serialRadio()->click();
    win.w.portBox()->setEditText(path);
    win.w.connectButton()->click();
    finishConnect(win.w);
    win.w.flushView();
}
} // namespace

TEST(SerialWindow, APortThatVanishesShowsTheLinkAsLost) {
    qmsim::SimHost sim;
    // The simulator serves a pseudo-terminal, whose path is passed to the window as the port.
    ASSERT_TRUE(sim.startPty()) << qPrintable(sim.errorString());
    Window win;
    connectSerial(win, sim.ptyPath());
    ASSERT_EQ(win.caption(), "机器编号：72400001");
    // Stopping the host closes the terminal under an open link.
    sim.stop(); // the adapter is pulled out
    EXPECT_TRUE(waitFor([&] { return win.caption() == "724:失败"; })) << qPrintable(win.caption());
    EXPECT_TRUE(win.w.stepsButton()->isHidden());
    // A lost serial link shows only in the caption, never in a box.
    EXPECT_TRUE(win.prompts.shown.isEmpty()) << "no box while readings may stream";
}

TEST(SerialWindow, ALinkLostInsideTheHandshakeFailsTheConnect) {
    qmsim::Config config = qmsim::Config::defaults();
    config.faults.closeAfter = 1; // the machine number comes, then the line goes
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startPty()) << qPrintable(sim.errorString());
    Window win;
    connectSerial(win, sim.ptyPath());
    // A line that closes inside the handshake ends as a failed connect, with the same caption as a
    // port that cannot be opened, not as a lost link.
    EXPECT_EQ(win.caption(), "通讯失败");
    EXPECT_FALSE(win.w.channelPanel()->isEnabled());
    EXPECT_FALSE(win.popup.visible);
}

TEST(UsbWindow, AnInstrumentPulledOutAndPluggedInAgainConnectsAgain) {
    UsbWindow u;
    SimUsbInstrument sim(u.bus);
    u.open();
    u.w().connectButton()->click();
    finishConnect(u.w());
    ASSERT_EQ(u.caption(), "724：" + number(sim));

    sim.unplug();
    ASSERT_TRUE(waitFor([&] { return u.caption() == "724：失败"; })) << qPrintable(u.caption());
    // Nothing spins while the instrument is away.
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    // The event loop runs for half a second with the instrument away, so any retry timer or busy
    // poll would show up as CPU time.
    waitProcessingEvents(500);
    getrusage(RUSAGE_THREAD, &after);
    // Seconds and microseconds are subtracted separately, and a negative microsecond part still
    // sums correctly. For example, sec diff 1 and usec diff −999800 give 1 − 0.9998 = 0.0002 s.
    const double cpu = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec -
                              before.ru_stime.tv_sec) +
                       1e-6 * double(after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec -
                                     before.ru_stime.tv_usec);
    // A limit of 0.1 s allows 20% of one core over the 0.5 s wait.
    EXPECT_LT(cpu, 0.1) << "cpu " << cpu << " s in half an idle second";

    sim.plug();
    // Waits until the replugged instrument is listed again, so the click finds it.
    ASSERT_TRUE(waitFor([&] { return u.w().hid()->hidDevices().size() == 1; }));
    u.w().connectButton()->click();
    finishConnect(u.w());
    EXPECT_EQ(u.caption(), "724：" + number(sim));
    EXPECT_TRUE(u.w().channelPanel()->isEnabled());
    EXPECT_FALSE(u.w().stepsButton()->isHidden());
}
