/*
 * Drives the main window Tfmmain through the Window test harness. It checks the start-up layout
 * and captions, the transport radio buttons, and connecting over TCP, serial and USB to a
 * simulated instrument. It also checks that readings and trace reach the widgets only on the
 * deferred refresh. Each test builds a fresh Window, so no form state carries from one test to the
 * next; the fixture's SimHost is shared by its tests. Tests that inject faults or stop the
 * instrument start their own host. Outcomes are checked both on widgets and on Device fields,
 * because the form reports results through both.
 */
#include "ShellTestSupport.h"

#include "device/TQM720.h"
#include "link/HidController.h"
#include "panel/ChannelPanel.h"
#include "shell/DemoMode.h"
#include "shell/mainform.h"
#include "sim/SimHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTcpServer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
// Builds the "host:port" text the connect field expects. startTcp is given port 0, so the real
// port is only known from tcpPort() after the host listens.
QString SimHostText(const qmsim::SimHost &sim) {
    return QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
}

// Module names are held as GBK bytes and slots are numbered from 1, so row n reads names[n - 1];
// for example, row 7 decodes names[6].
QString ExpectedName(const qmsim::Config &config, int n) {
    return QStringDecoder("GBK")(config.names[n - 1]);
}
} // namespace

TEST(StartUp, WindowAsTheFormDefines) {
    Window win;
    Tfmmain &w = win.w;
    ASSERT_NE(w.Device, nullptr);
    EXPECT_EQ(w.windowTitle(), "QM724控制&开发工具");
    EXPECT_EQ(w.Device->Transport, qm::TransportUsb);
    EXPECT_TRUE(w.RzRadioButton1->isChecked());
    EXPECT_EQ(w.RzRadioButton1->text(), "USB  ");
    EXPECT_EQ(w.RzRadioButton2->text(), "RJ45  ");
    EXPECT_EQ(w.RzRadioButton3->text(), "串口 ");
    EXPECT_EQ(w.ccom->currentText(), "1"); // no serial port found: the form's default stays
    EXPECT_EQ(w.RzEdit133->text(), "192.168.1.225");
    EXPECT_EQ(win.Caption(), "联机");
    EXPECT_FALSE(w.GroupBox1->isEnabled());
    EXPECT_TRUE(w.RzBitBtn21->isHidden());
    EXPECT_EQ(w.RzBitBtn21->text(), "多通道步级");
    EXPECT_FALSE(w.czl->isChecked());
    EXPECT_EQ(w.width(), 790);
    EXPECT_EQ(w.height(), 691);
    EXPECT_TRUE(w.RzPageControl1->isHidden());
    EXPECT_EQ(w.RzPanel1->x(), 632);
    EXPECT_TRUE(w.RzCheckBox4->isChecked());
    EXPECT_TRUE(w.clianxu->isHidden());
    EXPECT_FALSE(w.Timer2->isActive());
    EXPECT_EQ(w.Timer2->interval(), 200);
    EXPECT_EQ(w.RecordsPerFile(), 50000);
    // isEnabledTo(GroupBox1) ignores GroupBox1 itself, which starts disabled. Plain isEnabled()
    // would be false for every button whatever its own state.
    for (int n = 1; n <= 16; ++n)
        EXPECT_TRUE(w.Row(n).rangeButton->isEnabledTo(w.GroupBox1)) << n;

    // Window-level controls with their captions.
    const std::pair<const char *, const char *> captions[] = {
        {"RzCheckBox2", "输出全选"}, {"RzCheckBox3", "测量全选"}, {"RzCheckBox4", "测量信号手动切档"},
        {"rtc", "热电偶内置温补"},   {"Cjlwd", "记录分文档存储"}, {"czl", "显示通讯指令(HEX)"},
    };
    // findChild returns null for a name it cannot find, so a renamed control crashes the test here
    // instead of failing one expectation.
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
    w.czl->click();
    // Ticking the trace box widens the window by 194 pixels, from 790 to 984, and moves RzPanel1
    // right by 192, from 632 to 824.
    EXPECT_EQ(w.width(), 984);
    EXPECT_FALSE(w.RzPageControl1->isHidden());
    EXPECT_EQ(w.RzPanel1->x(), 824);
    w.czl->click();
    EXPECT_EQ(w.width(), 790);

    // Unticking manual switching disables every range button.
    w.RzCheckBox4->click();
    for (int n = 1; n <= 16; ++n)
        EXPECT_FALSE(w.Row(n).rangeButton->isEnabledTo(w.GroupBox1)) << n;
}

TEST(StartUp, DesktopEntryIsCreatedOnceAndNeverReplaced) {
    // The entry's file name is the window title plus ".desktop". It is removed first, so the first
    // Window must create it.
    const QString path = QDir(TestDesktop().path()).filePath("QM724控制&开发工具.desktop");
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
    // Window takes the serial port names the form should find; the list order is kept, and the
    // first becomes the current item.
    Window win(QStringList{"ttyS0", "ttyUSB0", "ttyUSB2"});
    QStringList items;
    for (int i = 0; i < win.w.ccom->count(); ++i)
        items << win.w.ccom->itemText(i);
    EXPECT_EQ(items, QStringList({"ttyS0", "ttyUSB0", "ttyUSB2"}));
    EXPECT_EQ(win.w.ccom->currentText(), "ttyS0");
}

TEST(Transport, RadioButtonsOnlySetTheTransport) {
    Window win;
    win.w.RzRadioButton2->click();
    EXPECT_EQ(win.w.Device->Transport, qm::TransportTcp);
    win.w.RzRadioButton3->click();
    EXPECT_EQ(win.w.Device->Transport, qm::TransportSerial);
    win.w.RzRadioButton1->click();
    EXPECT_EQ(win.w.Device->Transport, qm::TransportUsb);
    // Choosing a transport only records it; no connection is opened, so no socket exists even
    // after TCP was picked.
    EXPECT_EQ(win.w.Device->Socket(), nullptr);
}

TEST(Connect, UsbWithoutAnInstrumentAsksToTryAgain) {
    Window win;
    // RzToolButton5 is the connect button. With USB chosen and no HID instrument, the prompt is
    // recorded in win.prompts and the caption does not change.
    win.w.RzToolButton5->click();
    EXPECT_EQ(win.prompts.shown,
              QStringList({"USB没有连接，或者通信线路存在异常，系统重新检测USB设备，再次连机！"}));
    EXPECT_EQ(win.Caption(), "联机");
}

// One simulated instrument for the connected cases; each test connects a fresh window.
class ConnectedToSimulator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One host serves every test of the fixture. Port 0 lets the system pick a free port, and
        // the test reads it back through SimHostText.
        sim = new qmsim::SimHost(qmsim::Config::defaults());
        ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, 0)) << qPrintable(sim->errorString());
    }
    static void TearDownTestSuite() {
        // Deleting the host closes its listener. The pointer is reset so that nothing in a later
        // suite sees a dangling host.
        delete sim;
        sim = nullptr;
    }
    static qmsim::SimHost *sim;
};
qmsim::SimHost *ConnectedToSimulator::sim = nullptr;

TEST_F(ConnectedToSimulator, ConnectFillsTheRowsFromTheModules) {
    Window win;
    Tfmmain &w = win.w;
    // The trace must be on before connecting, otherwise the handshake lines are not recorded.
    w.czl->click(); // trace on
    win.ConnectTcp(SimHostText(*sim));
    const qmsim::Config &config = sim->instrument()->config();

    EXPECT_EQ(win.Caption(), "机器编号：" + QString::fromLatin1(config.machineNumber));
    EXPECT_TRUE(w.GroupBox1->isEnabled());
    EXPECT_FALSE(w.RzBitBtn21->isHidden());
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        const ChannelRow &r = w.Row(n);
        const int type = config.modules[n - 1];
        // An empty slot disables the whole row panel and hides its range box instead of filling
        // them.
        if (type == qmsim::NoModule) {
            EXPECT_FALSE(r.panel->isEnabled());
            EXPECT_TRUE(r.range->isHidden());
            continue;
        }
        // Both output module kinds show the output marker; every other present module is shown as
        // measuring.
        const bool output = type == qmsim::OutputModule || type == qmsim::SwitchOutputModule;
        EXPECT_EQ(r.kind->text(), output ? "输" : "测");
        EXPECT_EQ(r.rangeText->text(), ExpectedName(config, n));
        // The range box holds exactly one entry per RangeCatalog item for the slot's module type.
        EXPECT_EQ(r.range->count(), int(RangeCatalog(type).size()));
    }

    // The trace holds the handshake: the number query and its answer, then the name queries.
    const QStringList lines = w.TraceLines();
    ASSERT_GE(lines.size(), 4);
    // Only the first two lines have a fixed place: the query as sent, then a one-space separator
    // line. The reply and the name queries are matched with contains, because their order is not
    // pinned down.
    EXPECT_EQ(lines[0], "发：00 30 00 00 00 00 00 00 00 00 ");
    EXPECT_EQ(lines[1], " ");
    EXPECT_TRUE(
        lines.contains("收：00 30 " + QString::fromLatin1(config.machineNumber.toHex(' ').toUpper()) + " "));
    EXPECT_TRUE(lines.contains("  "));
    // The name queries go out batched, six 10-byte blocks in one send line.
    EXPECT_TRUE(lines.contains("发：01 30 00 00 00 00 00 00 00 00 02 30 00 00 00 00 00 00 00 00 "
                               "03 30 00 00 00 00 00 00 00 00 04 30 00 00 00 00 00 00 00 00 "
                               "05 30 00 00 00 00 00 00 00 00 06 30 00 00 00 00 00 00 00 00 "));
    // Everything shown is in the memo once the refresh ran.
    EXPECT_EQ(w.RzMemo1->toPlainText().split('\n'), lines);

    // "清屏" empties the trace.
    w.RzBitBtn133->click();
    EXPECT_TRUE(w.TraceLines().isEmpty());
    EXPECT_TRUE(w.RzMemo1->toPlainText().isEmpty());

    // Choosing ranges in the connected window.
    const int out = 1, in = 7;
    // Rows 1 and 7 must hold an output and a measuring module in the default config. These ASSERTs
    // stop the test if the defaults change, instead of letting the range checks below fail
    // confusingly.
    ASSERT_EQ(w.Row(out).kind->text(), "输");
    ASSERT_EQ(w.Row(in).kind->text(), "测");
    auto choose = [&](int n, const QString &name) {
        const int i = w.Row(n).range->findText(name);
        ASSERT_GE(i, 0);
        w.Row(n).range->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which QComboBox sends only for user choices.
        // The signal is emitted here by hand to run the form's handler.
        emit w.Row(n).range->activated(i);
    };
    choose(out, "10V");
    EXPECT_EQ(w.Row(out).rangeText->text(), "0～10 V");
    EXPECT_EQ(w.Row(out).unit->text(), "V");
    // Choosing the channel-off entry clears the range text, sets the unit to a dash and disables
    // the output button.
    choose(in, "通道关");
    EXPECT_TRUE(w.Row(in).rangeText->text().isEmpty());
    EXPECT_EQ(w.Row(in).unit->text(), "－");
    EXPECT_FALSE(w.Row(in).outputButton->isEnabled());

    // This runs only when QM724_SCREENSHOT names a file. The grabbed window is saved there, and a
    // failed save fails the test.
    if (const QByteArray shot = qgetenv("QM724_SCREENSHOT"); !shot.isEmpty()) {
        // docs/screenshot.png: the window connected to the simulator, trace shown.
        w.czl->setChecked(true);
        // setChecked is followed by an explicit ApplyTraceVisibility instead of relying on a
        // click.
        w.ApplyTraceVisibility();
        w.RzToolButton5->click(); // a second connect fills the trace again
        choose(out, "10V");
        w.Row(out).value->setText("2.5");
        choose(in, "±10V");
        choose(13, "TC-K");
        // FlushView pushes pending readings and trace into the widgets now, instead of waiting for
        // the refresh timer, so the grab shows them.
        w.FlushView();
        ASSERT_TRUE(w.grab().save(QString::fromLocal8Bit(shot)));
    }
}

TEST_F(ConnectedToSimulator, ConnectingAgainToAnotherHostClosesTheOldConnection) {
    Window win;
    win.ConnectTcp(SimHostText(*sim));
    ASSERT_TRUE(win.Caption().startsWith("机器编号："));
    // Nothing listens on the new host: the old connection is not used for it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // Listening on port 0 and closing at once gives a port that was just free, so connecting to it
    // is refused.
    const quint16 deadPort = probe.serverPort();
    probe.close();
    win.ConnectTcp(QStringLiteral("127.0.0.1:%1").arg(deadPort));
    // The failed second connect resets the form even though the first one succeeded: rows disabled
    // and Connected false.
    EXPECT_EQ(win.Caption(), "通讯失败");
    EXPECT_FALSE(win.w.GroupBox1->isEnabled());
    EXPECT_FALSE(win.w.Device->Connected);
}

TEST_F(ConnectedToSimulator, PeerClosingTheConnectionShowsTheLoss) {
    qmsim::Config config = qmsim::Config::defaults();
    // The test uses its own host rather than the shared one, because it stops it.
    qmsim::SimHost own(config);
    ASSERT_TRUE(own.startTcp(QHostAddress::LocalHost, 0));
    Window win;
    win.ConnectTcp(SimHostText(own));
    ASSERT_TRUE(win.Caption().startsWith("机器编号："));
    ASSERT_FALSE(win.w.RzBitBtn21->isHidden());
    own.stop(); // the instrument goes away
    // The loss is noticed asynchronously, so WaitFor polls until the caption changes. On timeout
    // the message shows the caption that was seen.
    EXPECT_TRUE(WaitFor([&] { return win.Caption() == "724:失败"; })) << qPrintable(win.Caption());
    EXPECT_TRUE(win.w.RzBitBtn21->isHidden());
    EXPECT_FALSE(win.w.Device->Connected);
    EXPECT_TRUE(win.w.Device->MachineNo.isEmpty());
    EXPECT_TRUE(win.w.GroupBox1->isEnabled()) << "the rows stay usable until the next connect";
}

TEST(Connect, HostWithNothingListeningFails) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Window win;
    win.ConnectTcp(QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(win.Caption(), "通讯失败");
    EXPECT_FALSE(win.w.GroupBox1->isEnabled());
    EXPECT_TRUE(win.w.RzBitBtn21->isHidden());
    EXPECT_TRUE(win.prompts.shown.isEmpty()) << "a failed connect shows no message box";
}

TEST(Connect, RepliesSplitAtOddBytePositionsStillDecode) {
    qmsim::Config config = qmsim::Config::defaults();
    // With the split fault, the simulator sends each reply in pieces 3 ms apart, so the reader
    // must put the blocks back together.
    config.faults.split = true;
    config.faults.splitGapMs = 3;
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    Window win;
    win.w.czl->click();
    win.ConnectTcp(SimHostText(sim));
    EXPECT_EQ(win.Caption(), "机器编号：" + QString::fromLatin1(config.machineNumber));
    for (int n = 1; n <= 16; ++n) {
        if (config.modules[n - 1] == qmsim::NoModule) continue;
        EXPECT_EQ(win.w.Row(n).rangeText->text(), ExpectedName(sim.instrument()->config(), n)) << n;
    }
    // Every reply was decoded in whole blocks: no "收：" line holds a part of a block.
    int replies = 0;
    for (const QString &line : win.w.TraceLines()) {
        if (!line.startsWith("收：")) continue;
        ++replies;
        // Each traced byte takes three characters after the two-character prefix, so (size - 2) /
        // 3 counts bytes, and a multiple of 10 means whole blocks. For example, a 32-character
        // line is (32 - 2) / 3 = 10 bytes.
        EXPECT_EQ((line.size() - 2) / 3 % 10, 0) << qPrintable(line);
    }
    // Requiring at least three replies keeps the loop above from passing when no replies were
    // traced at all.
    EXPECT_GE(replies, 3);
}

TEST(Demo, StartsOnUsbAndConnectsWithTheDefaultTransport) {
    std::unique_ptr<DemoInstrument> demo;
    QString error;
    // Window calls this callback with the form. On failure, error receives the reason and demo
    // stays empty.
    Window win({}, [&](Tfmmain &w) { demo = StartDemo(w, &error); });
    ASSERT_TRUE(demo) << qPrintable(error);
    const qmsim::Config &config = demo->Host().instrument()->config();
    EXPECT_TRUE(win.w.RzRadioButton1->isChecked());
    EXPECT_EQ(win.w.Device->Transport, qm::TransportUsb);
    // The demo's HID device appears asynchronously; connecting before it is found would take the
    // USB failure path.
    ASSERT_TRUE(WaitFor([&] { return win.w.Hid()->HidDevice() != nullptr; }));

    win.w.RzToolButton5->click();
    // A USB success uses a different caption prefix from TCP and serial, as the check at the end
    // of this test shows.
    EXPECT_EQ(win.Caption(), "724：" + QString::fromLatin1(config.machineNumber));
    EXPECT_TRUE(win.w.GroupBox1->isEnabled());
    for (int n = 1; n <= 16; ++n) {
        if (config.modules[n - 1] == qmsim::NoModule) continue;
        EXPECT_EQ(win.w.Row(n).rangeText->text(), ExpectedName(config, n)) << n;
    }

    // The same instrument listens on loopback for "RJ45", and offers a serial port.
    EXPECT_EQ(win.w.RzEdit133->text(), SimHostText(demo->Host()));
    // A pseudo-terminal may be unavailable. Only when the demo made one must it be the first port
    // listed.
    if (!demo->Host().ptyPath().isEmpty()) {
        EXPECT_EQ(win.w.ccom->itemText(0), demo->Host().ptyPath());
    }
    win.w.RzRadioButton2->click();
    win.w.RzToolButton5->click();
    EXPECT_EQ(win.Caption(), "机器编号：" + QString::fromLatin1(config.machineNumber));
}

TEST(Connect, SerialUsesThePortChosenInThePortBox) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startPty()) << qPrintable(sim.errorString());
    // The port box is seeded with only the pty path, so the serial connect can only succeed by
    // using the chosen port.
    Window win(QStringList{sim.ptyPath()});
    win.w.RzRadioButton3->click();
    win.w.RzToolButton5->click();
    EXPECT_EQ(win.Caption(), "机器编号：" + QString::fromLatin1(sim.instrument()->config().machineNumber));
    EXPECT_EQ(win.w.Device->Transport, qm::TransportSerial);
    EXPECT_EQ(win.w.Device->SerialPort, sim.ptyPath());
    // Over serial the handshake asks for the module types: the rows follow them.
    EXPECT_EQ(win.w.Row(7).kind->text(), "测");
    EXPECT_TRUE(win.w.GroupBox1->isEnabled());
}

TEST(UsbSeam, OutcomeCaptionsAndRemoval) {
    struct Case {
        bool connected;
        const char *number, *caption;
        bool rowsEnabled;
    };
    // A blank machine number counts as failure even when Connected is set, and the outcome then
    // clears Connected; without a connection the number is ignored.
    const Case cases[] = {
        {true, "72400001", "724：72400001", true},
        {true, "   ", "724：失败", false},
        {false, "72400001", "724：失败", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        Window win;
        win.w.Device->Connected = c.connected;
        win.w.Device->MachineNo = c.number;
        win.w.ShowUsbConnectOutcome();
        EXPECT_EQ(win.Caption(), c.caption);
        EXPECT_EQ(win.w.GroupBox1->isEnabled(), c.rowsEnabled);
        EXPECT_EQ(win.w.RzBitBtn21->isHidden(), !c.rowsEnabled);
        EXPECT_EQ(win.w.Device->Connected, c.rowsEnabled);
    }
    Window win;
    win.w.Device->Connected = true;
    win.w.Device->MachineNo = "72400001";
    win.w.ShowUsbConnectOutcome();
    // Removal after a successful outcome clears the number, hides the multi-channel button and
    // sets the failure caption, but leaves the rows enabled.
    win.w.UsbInstrumentRemoved();
    EXPECT_EQ(win.Caption(), "724：失败");
    EXPECT_TRUE(win.w.Device->MachineNo.isEmpty());
    EXPECT_TRUE(win.w.RzBitBtn21->isHidden());
    EXPECT_TRUE(win.w.GroupBox1->isEnabled()) << "the rows stay as they were";
}

TEST(View, ReadingsAreShownFromTheLatestStateOnTheRefresh) {
    Window win;
    Tfmmain &w = win.w;
    DeviceView &view = w;
    // 20000 updates are made without running the event loop. Only the last value must reach the
    // widget, because the view keeps the latest state rather than queuing every call.
    for (int i = 0; i < 20000; ++i) {
        view.ShowReading(7, QString::number(i));
        view.ShowRecordNo(7, i);
    }
    // The switches are addressed 1 to 16, so the array needs 17 elements and index 0 is unused.
    std::array<std::uint8_t, 17> sw{};
    sw[1] = sw[16] = 1;
    view.ShowSwitches(6, sw);
    view.AddTraceLine("a");
    view.AddTraceLine("b");
    // Nothing touched the widgets yet.
    EXPECT_TRUE(w.Row(7).value->text().isEmpty());
    EXPECT_TRUE(w.RzMemo1->toPlainText().isEmpty());
    EXPECT_EQ(w.TraceLines(), QStringList({"a", "b"}));
    // The refresh timer shows the latest state.
    EXPECT_TRUE(WaitFor([&] { return !w.Row(7).value->text().isEmpty(); }));
    EXPECT_EQ(w.Row(7).value->text(), "19999");
    EXPECT_EQ(w.Row(7).recordNo->text(), "19999");
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(w.Row(6).switches[k]->isChecked(), k == 1 || k == 16) << k;
    EXPECT_EQ(w.RzMemo1->toPlainText(), "a\nb");
}
