/*
 * Drives the main window through the Window test helper, checking its start-up form, the transport
 * radios and connecting over USB, TCP and serial against simulated instruments. Connected cases
 * either share the fixture's simulator or start their own SimHost when they need to stop it or
 * inject faults. Each connect click is followed by finishConnect before captions, rows or the
 * trace are checked. The last tests call the USB outcome and removal handlers directly after
 * assumeLink, and feed DeviceView updates to show that widgets stay untouched until the refresh
 * timer shows the latest state.
 */
#include "ShellTestSupport.h"

#include "device/Device.h"
#include "link/HidController.h"
#include "panel/ChannelPanel.h"
#include "shell/DemoMode.h"
#include "shell/MainWindow.h"
#include "sim/SimHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include "recording/TraceView.h"
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTcpServer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
// The simulator's TCP port on loopback, in the host:port form connectTcp takes.
QString simHostText(const qmsim::SimHost &sim) {
    return QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
}

// Module names are held in config as GBK bytes; decoding them gives the text a row's rangeText
// shows for channel n, taken from index n - 1.
QString expectedName(const qmsim::Config &config, int n) {
    return QStringDecoder("GBK")(config.names[n - 1]);
}
} // namespace

// Checks the unconnected window against its form: captions, default transport, sizes and timer
// settings.
TEST(StartUp, WindowAsTheFormDefines) {
    Window win;
    MainWindow &w = win.w;
    ASSERT_NE(w.device, nullptr);
    EXPECT_EQ(w.windowTitle(), "QM724控制&开发工具");
    EXPECT_EQ(w.device->transport(), qm::TransportUsb);
    EXPECT_TRUE(w.usbRadio()->isChecked());
    EXPECT_EQ(w.usbRadio()->text(), "USB  ");
    EXPECT_EQ(w.tcpRadio()->text(), "RJ45  ");
    EXPECT_EQ(w.serialRadio()->text(), "串口 ");
    EXPECT_EQ(w.portBox()->currentText(), "1"); // no serial port found: the form's default stays
    EXPECT_EQ(w.hostEdit()->text(), "192.168.1.225");
    EXPECT_EQ(win.caption(), "联机");
    EXPECT_FALSE(w.channelPanel()->isEnabled());
    EXPECT_TRUE(w.stepsButton()->isHidden());
    EXPECT_EQ(w.stepsButton()->text(), "多通道步级");
    EXPECT_FALSE(w.traceBox()->isChecked());
    EXPECT_EQ(w.width(), 790);
    EXPECT_EQ(w.height(), 691 + w.barsHeight()); // the form, and the menu and status bars
    EXPECT_TRUE(w.traceTabs()->isHidden());
    // With the trace hidden the window is 790 wide and the buttons sit at x 632; showing it gives
    // 984 and 824, a width gain of 194 and a shift of 192.
    EXPECT_EQ(w.windowButtons()->x(), 632);
    EXPECT_TRUE(w.manualRangeBox()->isChecked());
    EXPECT_TRUE(w.continuousRunningMark()->isHidden());
    EXPECT_FALSE(w.stepTimer()->isActive());
    EXPECT_EQ(w.stepTimer()->interval(), 200);
    EXPECT_EQ(w.recordsPerFile(), 50000);
    // isEnabledTo stops at the channel panel, which is disabled before any connect, so this tests
    // the buttons' own state.
    for (int n = 1; n <= 16; ++n)
        EXPECT_TRUE(w.row(n).rangeButton->isEnabledTo(w.channelPanel())) << n;

    // Window-level controls with their captions.
    const std::pair<const char *, const char *> captions[] = {
        {"RzCheckBox2", "输出全选"}, {"RzCheckBox3", "测量全选"}, {"RzCheckBox4", "测量信号手动切档"},
        {"rtc", "热电偶内置温补"},   {"Cjlwd", "记录分文档存储"}, {"czl", "显示通讯指令(HEX)"},
    };
    // Controls are found by objectName, so renaming any of them in the form makes findChild miss
    // it here.
    for (auto [name, text] : captions)
        EXPECT_EQ(w.findChild<QCheckBox *>(name)->text(), text) << name;
    const std::pair<const char *, const char *> buttons[] = {
        {"RzBitBtn17", "选中输出"}, {"RzBitBtn20", "选中切档"}, {"RzBitBtn18", "选中连续读取"},
        {"RzBitBtn3333", "关闭"},   {"RzBitBtn155", "关于"},    {"RzBitBtn2222", "写入设备网络信息"},
        {"RzBitBtn133", "清屏"},    {"RzBitBtn144", "导出"},
    };
    for (auto [name, text] : buttons)
        EXPECT_EQ(w.findChild<QPushButton *>(name)->text(), text) << name;

    // The trace box switches the width and the trace panel.
    w.traceBox()->click();
    EXPECT_EQ(w.width(), 984);
    EXPECT_FALSE(w.traceTabs()->isHidden());
    EXPECT_EQ(w.windowButtons()->x(), 824);
    w.traceBox()->click();
    EXPECT_EQ(w.width(), 790);

    // Unticking manual switching disables every range button.
    w.manualRangeBox()->click();
    for (int n = 1; n <= 16; ++n)
        EXPECT_FALSE(w.row(n).rangeButton->isEnabledTo(w.channelPanel())) << n;
}

// The entry is removed first so the first window must create it; its contents are then replaced to
// show that a second window leaves an existing entry alone.
TEST(StartUp, DesktopEntryIsCreatedOnceAndNeverReplaced) {
    const QString path = QDir(testDesktop().path()).filePath("QM724控制&开发工具.desktop");
    QFile::remove(path);
    { Window first; }
    ASSERT_TRUE(QFile::exists(path));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept by the user\n");
    }
    { Window second; }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "kept by the user\n");
}

TEST(StartUp, SerialPortsFillThePortBox) {
    // The names given to Window fill the port box in their order, and the first becomes current.
    Window win(QStringList{"ttyS0", "ttyUSB0", "ttyUSB2"});
    QStringList items;
    for (int i = 0; i < win.w.portBox()->count(); ++i)
        items << win.w.portBox()->itemText(i);
    EXPECT_EQ(items, QStringList({"ttyS0", "ttyUSB0", "ttyUSB2"}));
    EXPECT_EQ(win.w.portBox()->currentText(), "ttyS0");
}

TEST(Transport, RadioButtonsOnlySetTheTransport) {
    Window win;
    win.w.tcpRadio()->click();
    EXPECT_EQ(win.w.device->transport(), qm::TransportTcp);
    win.w.serialRadio()->click();
    EXPECT_EQ(win.w.device->transport(), qm::TransportSerial);
    win.w.usbRadio()->click();
    EXPECT_EQ(win.w.device->transport(), qm::TransportUsb);
    // No socket exists after choosing TCP, so in this sequence a radio click does not open a link
    // by itself.
    EXPECT_EQ(win.w.device->socket(), nullptr);
}

TEST(Connect, UsbWithoutAnInstrumentAsksToTryAgain) {
    Window win;
    // With no instrument on the USB bus the connect ends in one prompt and the caption stays at
    // its idle text.
    win.w.connectButton()->click();
    finishConnect(win.w);
    EXPECT_EQ(win.prompts.shown,
              QStringList({"USB没有连接，或者通信线路存在异常，系统重新检测USB设备，再次连机！"}));
    EXPECT_EQ(win.caption(), "联机");
}

// One simulated instrument for the connected cases; each test connects a fresh window.
class ConnectedToSimulator : public SharedSimulatorTest {
protected:
};

TEST_F(ConnectedToSimulator, ConnectFillsTheRowsFromTheModules) {
    Window win;
    MainWindow &w = win.w;
    w.traceBox()->click(); // trace on
    win.connectTcp(simHostText(*sim));
    const qmsim::Config &config = sim->instrument()->config();

    EXPECT_EQ(win.caption(), "机器编号：" + QString::fromLatin1(config.machineNumber));
    EXPECT_TRUE(w.channelPanel()->isEnabled());
    EXPECT_FALSE(w.stepsButton()->isHidden());
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        const ChannelRow &r = w.row(n);
        const int type = config.modules[n - 1];
        // Empty slots leave their row disabled and the range box hidden; the other checks apply
        // only to fitted modules.
        if (type == qmsim::NoModule) {
            EXPECT_FALSE(r.panel->isEnabled());
            EXPECT_TRUE(r.range->isHidden());
            continue;
        }
        const bool output = type == qmsim::OutputModule || type == qmsim::SwitchOutputModule;
        EXPECT_EQ(r.kind->text(), output ? "输" : "测");
        EXPECT_EQ(r.rangeText->text(), expectedName(config, n));
        EXPECT_EQ(r.range->count(), int(rangeCatalog(type).size()));
    }

    // The trace holds the handshake: the number query and its answer, then the name queries.
    const QStringList lines = w.traceLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "发：00 30 00 00 00 00 00 00 00 00 ");
    // The handshake's first send is followed by a line holding one space; the receive line and a
    // two-space line come later, in an order not fixed here.
    EXPECT_EQ(lines[1], " ");
    EXPECT_TRUE(
        lines.contains("收：00 30 " + QString::fromLatin1(config.machineNumber.toHex(' ').toUpper()) + " "));
    EXPECT_TRUE(lines.contains("  "));
    // The name queries go out together: six ten-byte blocks, their first byte counting 01 to 06,
    // each followed by 30 and eight zero bytes.
    EXPECT_TRUE(lines.contains("发：01 30 00 00 00 00 00 00 00 00 02 30 00 00 00 00 00 00 00 00 "
                               "03 30 00 00 00 00 00 00 00 00 04 30 00 00 00 00 00 00 00 00 "
                               "05 30 00 00 00 00 00 00 00 00 06 30 00 00 00 00 00 00 00 00 "));
    // Everything shown is in the memo once the refresh ran.
    EXPECT_EQ(w.traceView()->toPlainText().split('\n'), lines);

    // "清屏" empties the trace.
    w.clearTraceButton()->click();
    EXPECT_TRUE(w.traceLines().isEmpty());
    EXPECT_TRUE(w.traceView()->toPlainText().isEmpty());

    // Choosing ranges in the connected window.
    const int out = 1, in = 7;
    ASSERT_EQ(w.row(out).kind->text(), "输");
    ASSERT_EQ(w.row(in).kind->text(), "测");
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
    // window's handling of a user's pick.
    auto choose = [&](int n, const QString &name) {
        const int i = w.row(n).range->findText(name);
        ASSERT_GE(i, 0);
        w.row(n).range->setCurrentIndex(i);
        emit w.row(n).range->activated(i);
    };
    choose(out, "10V");
    EXPECT_EQ(w.row(out).rangeText->text(), "0～10 V");
    EXPECT_EQ(w.row(out).unit->text(), "V");
    choose(in, "通道关");
    EXPECT_TRUE(w.row(in).rangeText->text().isEmpty());
    EXPECT_EQ(w.row(in).unit->text(), "－");
    EXPECT_FALSE(w.row(in).outputButton->isEnabled());

    // Runs only when QM724_SCREENSHOT is set and non-empty; its value is the path the window's
    // grab is saved to.
    if (const QByteArray shot = qgetenv("QM724_SCREENSHOT"); !shot.isEmpty()) {
        // docs/screenshot.png: the window connected to the simulator, trace shown.
        w.traceBox()->setChecked(true);
        // setChecked does not emit clicked, so applyTraceVisibility is called to widen the window
        // and show the trace panel.
        w.applyTraceVisibility();
        w.connectButton()->click(); // a second connect fills the trace again
        finishConnect(w);
        choose(out, "10V");
        w.row(out).value->setText("2.5");
        choose(in, "±10V");
        choose(13, "TC-K");
        w.flushView();
        ASSERT_TRUE(w.grab().save(QString::fromLocal8Bit(shot)));
    }
}

TEST_F(ConnectedToSimulator, ConnectingAgainToAnotherHostClosesTheOldConnection) {
    Window win;
    win.connectTcp(simHostText(*sim));
    ASSERT_TRUE(win.caption().startsWith("机器编号："));
    // Nothing listens on the new host: the old connection is not used for it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = probe.serverPort();
    probe.close();
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(deadPort));
    // The failed connect also leaves the device disconnected, so the earlier connection to the
    // shared simulator is no longer in use.
    EXPECT_EQ(win.caption(), "通讯失败");
    EXPECT_FALSE(win.w.channelPanel()->isEnabled());
    EXPECT_FALSE(win.w.device->isConnected());
}

TEST_F(ConnectedToSimulator, PeerClosingTheConnectionShowsTheLoss) {
    qmsim::Config config = qmsim::Config::defaults();
    // An own simulator, so stopping it does not take the shared one from the other tests.
    qmsim::SimHost own(config);
    ASSERT_TRUE(own.startTcp(QHostAddress::LocalHost, 0));
    Window win;
    win.connectTcp(simHostText(own));
    ASSERT_TRUE(win.caption().startsWith("机器编号："));
    ASSERT_FALSE(win.w.stepsButton()->isHidden());
    own.stop(); // the instrument goes away
    // The loss arrives asynchronously, so the caption is polled until it shows the TCP loss text.
    EXPECT_TRUE(waitFor([&] { return win.caption() == "724:失败"; })) << qPrintable(win.caption());
    EXPECT_TRUE(win.w.stepsButton()->isHidden());
    EXPECT_FALSE(win.w.device->isConnected());
    EXPECT_TRUE(win.w.device->machineNumber().isEmpty());
    EXPECT_TRUE(win.w.channelPanel()->isEnabled()) << "the rows stay usable until the next connect";
}

TEST(Connect, HostWithNothingListeningFails) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Window win;
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(win.caption(), "通讯失败");
    EXPECT_FALSE(win.w.channelPanel()->isEnabled());
    EXPECT_TRUE(win.w.stepsButton()->isHidden());
    EXPECT_TRUE(win.prompts.shown.isEmpty()) << "a failed connect shows no message box";
}

TEST(Connect, RepliesSplitAtOddBytePositionsStillDecode) {
    qmsim::Config config = qmsim::Config::defaults();
    // Replies arrive in pieces 3 ms apart, so the window has to join them before decoding.
    config.faults.split = true;
    config.faults.splitGapMs = 3;
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    Window win;
    win.w.traceBox()->click();
    win.connectTcp(simHostText(sim));
    EXPECT_EQ(win.caption(), "机器编号：" + QString::fromLatin1(config.machineNumber));
    for (int n = 1; n <= 16; ++n) {
        if (config.modules[n - 1] == qmsim::NoModule) continue;
        EXPECT_EQ(win.w.row(n).rangeText->text(), expectedName(sim.instrument()->config(), n)) << n;
    }
    // Every reply was decoded in whole blocks: no "收：" line holds a part of a block.
    int replies = 0;
    for (const QString &line : win.w.traceLines()) {
        if (!line.startsWith("收：")) continue;
        ++replies;
        // Each line is the two-character prefix then three characters per byte, so one whole
        // 10-byte block gives 2 + 30 = 32 characters, (32 - 2) / 3 = 10 bytes, and 10 % 10 = 0.
        EXPECT_EQ((line.size() - 2) / 3 % 10, 0) << qPrintable(line);
    }
    // At least three replies must be seen so the check above does not pass on an empty trace.
    EXPECT_GE(replies, 3);
}

TEST(Demo, StartsOnUsbAndConnectsWithTheDefaultTransport) {
    std::unique_ptr<DemoInstrument> demo;
    QString error;
    // startDemo is given the window through its setup callback; on failure it returns nothing and
    // fills error.
    Window win({}, [&](MainWindow &w) { demo = startDemo(w, &error); });
    ASSERT_TRUE(demo) << qPrintable(error);
    const qmsim::Config &config = demo->host().instrument()->config();
    EXPECT_TRUE(win.w.usbRadio()->isChecked());
    EXPECT_EQ(win.w.device->transport(), qm::TransportUsb);
    // The demo's HID device may appear later, so the test waits for it before clicking connect.
    ASSERT_TRUE(waitFor([&] { return win.w.hid()->hidDevice() != nullptr; }));

    win.w.connectButton()->click();

    finishConnect(win.w);
    // A USB connect captions with the 724 prefix and a full-width colon, unlike the TCP caption
    // checked below.
    EXPECT_EQ(win.caption(), "724：" + QString::fromLatin1(config.machineNumber));
    EXPECT_TRUE(win.w.channelPanel()->isEnabled());
    for (int n = 1; n <= 16; ++n) {
        if (config.modules[n - 1] == qmsim::NoModule) continue;
        EXPECT_EQ(win.w.row(n).rangeText->text(), expectedName(config, n)) << n;
    }

    // The same instrument listens on loopback for "RJ45", and offers a serial port.
    EXPECT_EQ(win.w.hostEdit()->text(), simHostText(demo->host()));
    if (!demo->host().ptyPath().isEmpty()) {
        EXPECT_EQ(win.w.portBox()->itemText(0), demo->host().ptyPath());
    }
    win.w.tcpRadio()->click();
    win.w.connectButton()->click();
    finishConnect(win.w);
    EXPECT_EQ(win.caption(), "机器编号：" + QString::fromLatin1(config.machineNumber));
}

TEST(Connect, SerialUsesThePortChosenInThePortBox) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startPty()) << qPrintable(sim.errorString());
    // The pty path is the only port offered, so it becomes the current port and the serial connect
    // uses it.
    Window win(QStringList{sim.ptyPath()});
    win.w.serialRadio()->click();
    win.w.connectButton()->click();
    finishConnect(win.w);
    EXPECT_EQ(win.caption(), "机器编号：" + QString::fromLatin1(sim.instrument()->config().machineNumber));
    EXPECT_EQ(win.w.device->transport(), qm::TransportSerial);
    EXPECT_EQ(win.w.device->serialPort(), sim.ptyPath());
    // Over serial the handshake asks for the module types: the rows follow them.
    EXPECT_EQ(win.w.row(7).kind->text(), "测");
    EXPECT_TRUE(win.w.channelPanel()->isEnabled());
}

TEST(UsbSeam, OutcomeCaptionsAndRemoval) {
    struct Case {
        bool connected;
        const char *number, *caption;
        bool rowsEnabled;
    };
    // The middle case has a link but a blank number; it ends like no link, with rows disabled and
    // the device disconnected.
    const Case cases[] = {
        {true, "72400001", "724：72400001", true},
        {true, "   ", "724：失败", false},
        {false, "72400001", "724：失败", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        Window win;
        // assumeLink sets the link state and number directly, with no transport, so
        // showUsbConnectOutcome is tested alone.
        win.w.device->assumeLink(c.connected ? Device::LinkState::Connected : Device::LinkState::Closed,
                                 c.number);
        win.w.showUsbConnectOutcome();
        EXPECT_EQ(win.caption(), c.caption);
        EXPECT_EQ(win.w.channelPanel()->isEnabled(), c.rowsEnabled);
        EXPECT_EQ(win.w.stepsButton()->isHidden(), !c.rowsEnabled);
        EXPECT_EQ(win.w.device->isConnected(), c.rowsEnabled);
    }
    // After a successful outcome, removal clears the number and hides the steps button.
    Window win;
    win.w.device->assumeLink(Device::LinkState::Connected, "72400001");
    win.w.showUsbConnectOutcome();
    win.w.usbInstrumentRemoved();
    EXPECT_EQ(win.caption(), "724：失败");
    EXPECT_TRUE(win.w.device->machineNumber().isEmpty());
    EXPECT_TRUE(win.w.stepsButton()->isHidden());
    EXPECT_TRUE(win.w.channelPanel()->isEnabled()) << "the rows stay as they were";
}

TEST(View, ReadingsAreShownFromTheLatestStateOnTheRefresh) {
    Window win;
    MainWindow &w = win.w;
    DeviceView &view = w;
    // Twenty thousand updates to channel 7 before any refresh; only the last, 19999, must appear.
    for (int i = 0; i < 20000; ++i) {
        view.showReading(7, QString::number(i), ReadingKind::Continuous);
        view.showRecordNo(7, i);
    }
    // Indices 1 to 16 hold the switches, as in ChannelRow; only switches 1 and 16 of row 6 are
    // set.
    std::array<std::uint8_t, 17> sw{};
    sw[1] = sw[16] = 1;
    view.showSwitches(6, sw);
    view.addTraceLine("a");
    view.addTraceLine("b");
    // Nothing touched the widgets yet.
    EXPECT_TRUE(w.row(7).value->text().isEmpty());
    EXPECT_TRUE(w.traceView()->toPlainText().isEmpty());
    EXPECT_EQ(w.traceLines(), QStringList({"a", "b"}));
    // The refresh timer shows the latest state.
    EXPECT_TRUE(waitFor([&] { return !w.row(7).value->text().isEmpty(); }));
    EXPECT_EQ(w.row(7).value->text(), "19999");
    EXPECT_EQ(w.row(7).recordNo->text(), "19999");
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(w.row(6).switches[k]->isChecked(), k == 1 || k == 16) << k;
    EXPECT_EQ(w.traceView()->toPlainText(), "a\nb");
}
