// The status bar says in words how the link is and how continuous reading goes, in the
// window's language, and keeps the last event; the menus reach what the buttons do.

#include "ShellTestSupport.h"

#include "base/Language.h"
#include "device/Device.h"
#include "device/Protocol.h"
#include "panel/ChannelRow.h"
#include "plot/TrendPanel.h"
#include "shell/StatusTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Switches the window language to English for as long as the guard lives and goes back when it is
// destroyed. Code outside the guard therefore runs in the default language, which the expectations
// here show to be Chinese. A failed install is reported, but the test goes on.
struct English {
    English() { EXPECT_TRUE(installLanguage(Language::English)); }
    ~English() { removeLanguage(); }
};

// Pairs one set of link facts with the text expected in each language. The facts are the
// transport, the address, the machine number and the link state.
struct LinkCase {
    LinkFacts facts;
    const char *chinese;
    const char *english;
};

struct RunCase {
    RunFacts facts;
    const char *chinese;
    const char *english;
};

// In these cases, an empty address or machine number leaves its segment out of the text. For
// example, USB shows no address. A lost link still names the address and machine it had.
const LinkCase LinkCases[] = {
    {{qm::TransportUsb, {}, {}, Device::LinkState::Closed}, "未联机 · USB", "Not connected · USB"},
    {{qm::TransportTcp, QStringLiteral("192.168.1.225"), {}, Device::LinkState::Handshaking},
     "正在联机 · 网络 192.168.1.225",
     "Connecting · Network 192.168.1.225"},
    {{qm::TransportTcp, QStringLiteral("10.0.0.7:5000"), QStringLiteral("72400001"),
      Device::LinkState::Connected},
     "已联机 · 网络 10.0.0.7:5000 · 机器编号 72400001",
     "Connected · Network 10.0.0.7:5000 · machine 72400001"},
    {{qm::TransportSerial, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("72400001"),
      Device::LinkState::Lost},
     "连接已断开 · 串口 /dev/ttyUSB0 · 机器编号 72400001",
     "Link lost · Serial /dev/ttyUSB0 · machine 72400001"},
    {{qm::TransportUsb, {}, {}, Device::LinkState::Lost}, "连接已断开 · USB", "Link lost · USB"},
};

// The run facts read as: running, channel count, rate, logging, log folder and dropped count. The
// dropped segment appears only in the case where the count is 41, not where it is 0. The folder
// appears only when logging is on.
const RunCase RunCases[] = {
    {{false, 0, 0, false, {}, 0}, "连续读取：停止", "Continuous reading: stopped"},
    {{true, 3, 2000, true, QStringLiteral("/home/op/QM724"), 0},
     "连续读取：3 个通道，2000 读数/秒 · 记录到 /home/op/QM724",
     "Continuous reading: 3 channels, 2000 readings/s · logging to /home/op/QM724"},
    {{true, 16, 32000, false, {}, 41},
     "连续读取：16 个通道，32000 读数/秒 · 不记录 · 已丢弃 41 个读数",
     "Continuous reading: 16 channels, 32000 readings/s · not logging · 41 readings dropped"},
};

} // namespace

// The Chinese checks come first because no English guard exists yet. The guard built partway
// through switches every later check to English until the test ends.
TEST(StatusTexts, LinkAndRunInWordsInBothLanguages) {
    for (const LinkCase &c : LinkCases)
        EXPECT_EQ(status::linkText(c.facts), QString::fromUtf8(c.chinese));
    for (const RunCase &c : RunCases)
        EXPECT_EQ(status::runText(c.facts), QString::fromUtf8(c.chinese));
    // An event text is the given time, a space, then the message.
    EXPECT_EQ(status::linkLostEvent(QStringLiteral("12:00:01")), "12:00:01 与设备的连接已断开");
    English english;
    for (const LinkCase &c : LinkCases)
        EXPECT_EQ(status::linkText(c.facts), QString::fromUtf8(c.english));
    for (const RunCase &c : RunCases)
        EXPECT_EQ(status::runText(c.facts), QString::fromUtf8(c.english));
    EXPECT_EQ(status::linkLostEvent(QStringLiteral("12:00:01")), "12:00:01 Link to the instrument lost");
    EXPECT_EQ(status::runEndedByLossEvent(QStringLiteral("12:00:01")),
              "12:00:01 Link to the instrument lost, continuous reading stopped");
}

namespace {
// The status field's whole text (a narrow window shows only its start).
QString whole(const QLabel *field) {
    return field->toolTip();
}

// Builds its own window inside, so the window takes whatever language the caller has already
// installed. `english` only chooses which expected text to compare against.
void checkLinkStates(bool english) {
    Window win;
    MainWindow &w = win.w;
    const auto words = [english](const char *chinese, const char *inEnglish) {
        return QString::fromUtf8(english ? inEnglish : chinese);
    };
    EXPECT_EQ(whole(w.linkStatusLabel()), words("未联机 · USB", "Not connected · USB"));
    EXPECT_EQ(whole(w.runStatusLabel()), words("连续读取：停止", "Continuous reading: stopped"));
    // What "联机" would use follows the transport and host chosen.
    w.tcpRadio()->click();
    // The link field changes before any connection is made. It shows what connecting would use,
    // here the network transport with the typed host.
    w.hostEdit()->setText(QStringLiteral("10.1.2.3"));
    EXPECT_EQ(whole(w.linkStatusLabel()),
              words("未联机 · 网络 10.1.2.3", "Not connected · Network 10.1.2.3"));
    // The states the device reports, in words.
    w.device->assumeLink(Device::LinkState::Connected, QStringLiteral("72400009"));
    // Once connected, the machine number the device reported joins the text, and the event field
    // records the change.
    EXPECT_EQ(whole(w.linkStatusLabel()), words("已联机 · 网络 10.1.2.3 · 机器编号 72400009",
                                                "Connected · Network 10.1.2.3 · machine 72400009"));
    EXPECT_TRUE(whole(w.eventStatusLabel()).contains(words("已联机", "Connected")))
        << qPrintable(whole(w.eventStatusLabel()));
    // The lost state keeps the network address but drops the machine segment, because the number
    // passed here is empty.
    w.device->assumeLink(Device::LinkState::Lost, QString());
    EXPECT_EQ(whole(w.linkStatusLabel()),
              words("连接已断开 · 网络 10.1.2.3", "Link lost · Network 10.1.2.3"));
    // The event ends with the same words as the linkLostEvent check, after its time prefix.
    EXPECT_TRUE(
        whole(w.eventStatusLabel()).endsWith(words("与设备的连接已断开", "Link to the instrument lost")))
        << qPrintable(whole(w.eventStatusLabel()));
    // No code of the instrument in the bar.
    for (const QLabel *field : {w.linkStatusLabel(), w.runStatusLabel(), w.eventStatusLabel()})
        EXPECT_FALSE(whole(field).contains(QStringLiteral("724"))) << qPrintable(whole(field));
}
} // namespace

TEST(StatusBar, TheLinkStateInWordsInChinese) {
    checkLinkStates(false);
}

TEST(StatusBar, TheLinkStateInWordsInEnglish) {
    // Declared before the check so the window inside is built in English.
    English english;
    checkLinkStates(true);
}

// The menus hold what the buttons do; the checkable entries follow the buttons and boxes.
TEST(Menus, TheMenusReachTheWindowsActions) {
    Window win;
    MainWindow &w = win.w;
    // Each listed action must be reachable from the menus, looked up by its object name.
    for (const char *name :
         {"actionOpenLogs", "actionExportTrace", "actionExportPlot", "actionExportData", "actionQuit",
          "actionTrace", "actionTrend", "actionLegend", "actionSteps", "actionResetLayout", "actionConnect",
          "actionNetwork", "actionCompensation", "actionKeyboard", "actionAbout"})
        EXPECT_NE(w.menuAction(QLatin1String(name)), nullptr) << name;
    // The trend action and the trend button must stay in step whichever one is used. Triggering
    // the action checks the button, and clicking the button clears the action.
    QAction *trend = w.menuAction(QStringLiteral("actionTrend"));
    trend->trigger();
    EXPECT_TRUE(w.trendPanelShown());
    EXPECT_TRUE(w.trendButton()->isChecked());
    w.trendButton()->click();
    EXPECT_FALSE(w.trendPanelShown());
    EXPECT_FALSE(trend->isChecked());
    // The trace action checks the trace box, and clearing the box from code clears the action.
    QAction *trace = w.menuAction(QStringLiteral("actionTrace"));
    trace->trigger();
    EXPECT_TRUE(w.traceBox()->isChecked());
    w.traceBox()->setChecked(false);
    EXPECT_FALSE(trace->isChecked());
    // The legend entry hides the plot's legend.
    w.menuAction(QStringLiteral("actionTrend"))->trigger();
    // The trend panel is shown again first, because the button click above hid it.
    w.menuAction(QStringLiteral("actionLegend"))->trigger();
    EXPECT_FALSE(w.trendPanel().legendShown());
    // The keyboard help is a message like every other.
    w.menuAction(QStringLiteral("actionKeyboard"))->trigger();
    // The prompts collected by the window's test support must hold exactly this one message.
    ASSERT_EQ(win.prompts.shown.size(), 1);
    EXPECT_TRUE(win.prompts.shown.first().contains(QStringLiteral("Ctrl+C")));
    // The menus' letters are none of the buttons' Alt letters.
    for (QAction *menu : w.menuBar()->actions()) {
        const QString text = menu->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // Stops if a menu title has no `&`, so the character after it is never read from a missing
        // position.
        ASSERT_GE(amp, 0) << qPrintable(text);
        EXPECT_TRUE(QStringLiteral("FVIP").contains(text.at(amp + 1).toUpper())) << qPrintable(text);
    }
}
