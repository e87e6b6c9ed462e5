// The network settings dialog against the simulated instrument on loopback: the frames it
// writes, the settings it reads back, and what the main window shows afterwards.

#include "support/SimBench.h"

#include "device/Device.h"
#include "device/InstrumentLink.h"
#include "netcfg/NetworkSettingsDialog.h"

#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <array>

void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {
using Numbers = std::array<int, 12>;

Numbers shown(const NetworkSettingsDialog &d) {
    Numbers v{};
    for (int i = 1; i <= 12; ++i)
        v[i - 1] = d.addressEdits[i]->value();
    return v;
}

// Opens the dialog with "写入设备网络信息"; `work` presses its buttons. The numbers shown when
// the dialog opened and after `work`.
struct Opened {
    bool opened = false;
    QString machineNo;
    Numbers atOpen{}, atClose{};
};
Opened open(MainWindow &w, const std::function<void(NetworkSettingsDialog &)> &work) {
    Opened o;
    NetworkSettingsDialog::setModalRunner([&](NetworkSettingsDialog &d) {
        o.opened = true;
        o.machineNo = d.machineNumberEdit->text();
        o.atOpen = shown(d);
        if (work) work(d);
        o.atClose = shown(d);
        d.closeButton->click();
        return 0;
    });
    w.networkButton()->click();
    NetworkSettingsDialog::setModalRunner({});
    return o;
}

constexpr Numbers Defaults{192, 168, 1, 225, 192, 168, 1, 1, 255, 255, 255, 0};

qmsim::Config instrumentConfig() {
    qmsim::Config c = qmsim::Config::defaults();
    c.net.ip = {192, 168, 0, 10};
    c.net.gateway = {192, 168, 0, 1};
    c.net.mask = {255, 255, 0, 0};
    return c;
}

TEST(NetworkDialog, NotConnectedDoesNotOpen) {
    Window win;
    const Opened o = open(win.w, {});
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(win.prompts.shown, QStringList{"设备尚未联机，请联机后再进行本操作！"});
}

TEST(NetworkDialog, ReadBackWriteAndNoReply) {
    Bench b(instrumentConfig());
    RecordingPopup popup;
    ASSERT_TRUE(b.connected());

    // Read back: the instrument's settings fill the edits; a new dialog starts at the defaults.
    b.mark();
    // The dialog stays open until the operator saw what became of the read-back.
    const auto told = [&b] { return waitFor([&b] { return !b.prompts.shown.isEmpty(); }, 5000); };
    Opened o = open(b.w, [&](NetworkSettingsDialog &d) {
        d.readBackButton->click();
        told();
    });
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.machineNo, "72400001");
    EXPECT_EQ(o.atOpen, Defaults);
    EXPECT_EQ(o.atClose, (Numbers{192, 168, 0, 10, 192, 168, 0, 1, 255, 255, 0, 0}));
    EXPECT_EQ(b.frames, QStringList{"00 41 00 00 00 00 00 00 00 00 00 00 00 00"});
    EXPECT_EQ(b.prompts.shown, QStringList{"读取成功！"});
    EXPECT_EQ(popup.shows, 1);
    EXPECT_FALSE(popup.visible);
    EXPECT_EQ(open(b.w, {}).atOpen, Defaults);

    // Write the defaults: the frame, the message, the link marked lost.
    b.mark();
    b.prompts.shown.clear();
    o = open(b.w, [&](NetworkSettingsDialog &d) {
        d.writeButton->click();
        told();
    });
    EXPECT_EQ(b.received(1), QStringList{"00 01 C0 A8 01 E1 C0 A8 01 01 FF FF FF 00"});
    EXPECT_EQ(b.prompts.shown,
              QStringList{"写入成功，请重新启动设备并修改本软件设备连接的IP地址再次进行联机操作！"});
    EXPECT_EQ(b.w.connectButton()->text(), "720:失败  ");
    EXPECT_FALSE(b.w.device->isConnected());
    EXPECT_EQ(b.sim.netSettings(), qmsim::NetSettings{});

    // The instrument gone: no reply within the wait is told as a failure; the edits show the
    // last settings read.
    b.sim.stop();
    b.prompts.shown.clear();
    o = open(b.w, [&](NetworkSettingsDialog &d) {
        d.readBackButton->click();
        told();
    });
    ASSERT_TRUE(o.opened); // the machine number is still known
    EXPECT_EQ(o.atClose, (Numbers{192, 168, 0, 10, 192, 168, 0, 1, 255, 255, 0, 0}));
    ASSERT_EQ(b.prompts.shown.size(), 1);
    EXPECT_NE(b.prompts.shown[0], "读取成功！");
    EXPECT_TRUE(b.prompts.shown[0].startsWith(QStringLiteral("读取失败")));
}
TEST(NetworkDialog, WriteThatCouldNotBeSentSaysSo) {
    Bench b(instrumentConfig());
    ASSERT_TRUE(b.connected());
    b.mark();
    b.prompts.shown.clear();
    // The instrument goes away while the dialog is open; then "设定".
    const Opened o = open(b.w, [&](NetworkSettingsDialog &d) {
        b.sim.stop();
        ASSERT_TRUE(waitFor([&] { return !b.w.device->socket()->isOpen(); }));
        d.writeButton->click();
        waitFor([&b] { return !b.prompts.shown.isEmpty(); }, 5000);
    });
    ASSERT_TRUE(o.opened);
    EXPECT_TRUE(b.frames.isEmpty());
    ASSERT_EQ(b.prompts.shown.size(), 1);
    EXPECT_TRUE(b.prompts.shown[0].startsWith(QStringLiteral("写入失败：与设备的连接未打开")))
        << qPrintable(b.prompts.shown[0]);
    EXPECT_FALSE(b.prompts.shown[0].contains(QStringLiteral("写入成功")));
    EXPECT_NE(b.w.connectButton()->text(), "720:失败  "); // the link state is not a written one
}
} // namespace
