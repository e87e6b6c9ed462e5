// What the window remembers between runs: set up, close, open again and find it as it was;
// forgotten, the window starts as on a first run. The settings live in a file of the test's
// own temporary folder, never in the user's.

#include "shell/ShellTestSupport.h"
#include "shell/WindowSettings.h"

#include "device/Device.h"
#include "plot/TrendPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What a user can set up and the window remembers.
struct Remembered {
    bool trace = false;
    bool trend = false;
    int span = 0; // seconds; 0 while the trend panel was never made
    QString transport, host, port;
    QSize size;

    static Remembered of(MainWindow &w) {
        Remembered r;
        r.trace = w.traceBox()->isChecked();
        r.trend = w.trendPanelShown();
        if (const auto *panel = w.findChild<TrendPanel *>()) r.span = panel->spanSeconds();
        r.transport = w.tcpRadio()->isChecked() ? "tcp" : w.serialRadio()->isChecked() ? "serial" : "usb";
        r.host = w.hostEdit()->text();
        r.port = w.portBox()->currentText();
        r.size = w.size();
        return r;
    }
    bool operator==(const Remembered &) const = default;
};

void PrintTo(const Remembered &r, std::ostream *os) {
    *os << "trace " << r.trace << " trend " << r.trend << " span " << r.span << ' '
        << r.transport.toStdString() << ' ' << r.host.toStdString() << ' ' << r.port.toStdString() << ' '
        << r.size.width() << 'x' << r.size.height();
}

const QStringList Ports = {"/dev/ttyS0", "/dev/ttyUSB0"};

class WindowSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings() {
        return std::make_unique<QSettings>(dir.filePath("qm724.conf"), QSettings::IniFormat);
    }
};

TEST_F(WindowSettingsTest, SetUpClosedAndOpenedAgain) {
    Remembered firstRun;
    {
        Window plain(Ports);
        firstRun = Remembered::of(plain.w);
    }
    EXPECT_FALSE(firstRun.trend);
    EXPECT_EQ(firstRun.transport, "usb");

    struct Case {
        const char *what;
        std::function<void(MainWindow &)> setUp;
    } cases[] = {
        {"trace off, trend panel open at 10 minutes, RJ45",
         [](MainWindow &w) {
             w.traceBox()->setChecked(!w.traceBox()->isChecked());
             w.setTrendPanelShown(true);
             w.trendPanel().setSpanSeconds(600);
             w.tcpRadio()->click();
             w.hostEdit()->setText("10.1.2.3:5025");
         }},
        {"serial port from the list, panel made then closed at 30 s",
         [](MainWindow &w) {
             w.serialRadio()->click();
             w.portBox()->setCurrentIndex(w.portBox()->findText("/dev/ttyUSB0"));
             w.setTrendPanelShown(true);
             w.trendPanel().setSpanSeconds(30);
             w.setTrendPanelShown(false);
         }},
        {"a typed device path that is not in the list",
         [](MainWindow &w) {
             w.serialRadio()->click();
             w.portBox()->setCurrentText("/dev/pts/42");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        forgetWindowSettings(*settings());
        Remembered setUp;
        {
            Window before(Ports);
            c.setUp(before.w);
            setUp = Remembered::of(before.w);
            EXPECT_NE(setUp, firstRun);
            saveWindowSettings(before.w, *settings());
        }
        Window after(Ports);
        restoreWindowSettings(after.w, *settings());
        EXPECT_EQ(Remembered::of(after.w), setUp);
        // The transport chosen reached the device, as a click on the radio button does.
        EXPECT_EQ(after.w.device->transport(), setUp.transport == "tcp"      ? qm::TransportTcp
                                               : setUp.transport == "serial" ? qm::TransportSerial
                                                                             : qm::TransportUsb);
    }
}

TEST_F(WindowSettingsTest, ResetGivesTheFirstRunState) {
    Remembered firstRun;
    {
        Window plain(Ports);
        firstRun = Remembered::of(plain.w);
        plain.w.setTrendPanelShown(true);
        plain.w.tcpRadio()->click();
        plain.w.hostEdit()->setText("10.1.2.3");
        saveWindowSettings(plain.w, *settings());
    }
    EXPECT_FALSE(settings()->allKeys().isEmpty());
    forgetWindowSettings(*settings()); // qm724 --reset-settings
    EXPECT_TRUE(settings()->allKeys().isEmpty());
    Window again(Ports);
    restoreWindowSettings(again.w, *settings());
    EXPECT_EQ(Remembered::of(again.w), firstRun);
}

// A settings file edited by hand or left by another version: what makes no sense is left out,
// the rest is taken.
TEST_F(WindowSettingsTest, NonsenseInTheFileIsLeftOut) {
    Remembered firstRun;
    {
        Window plain(Ports);
        firstRun = Remembered::of(plain.w);
    }
    {
        auto s = settings();
        s->setValue("window/geometry", QByteArray("not a geometry"));
        s->setValue("trend/spanSeconds", 7);
        s->setValue("connection/transport", "carrier pigeon");
        s->setValue("connection/host", "192.168.9.9");
    }
    Window w(Ports);
    restoreWindowSettings(w.w, *settings());
    Remembered want = firstRun;
    want.host = "192.168.9.9"; // the span of 7 s is no choice of the span box: no panel made for it
    EXPECT_EQ(Remembered::of(w.w), want);
}

// The demo brings its own connection: restoring without it leaves transport, host and port.
TEST_F(WindowSettingsTest, ConnectionLeftAloneWhenAsked) {
    {
        Window before(Ports);
        before.w.tcpRadio()->click();
        before.w.hostEdit()->setText("10.1.2.3");
        before.w.setTrendPanelShown(true);
        saveWindowSettings(before.w, *settings());
    }
    Window w(Ports);
    const QString host = w.w.hostEdit()->text();
    restoreWindowSettings(w.w, *settings(), false);
    EXPECT_TRUE(w.w.trendPanelShown());
    EXPECT_TRUE(w.w.usbRadio()->isChecked());
    EXPECT_EQ(w.w.hostEdit()->text(), host);
}

} // namespace
