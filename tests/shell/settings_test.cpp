// What the window remembers between runs: set up, close, open again and find it as it was;
// forgotten, the window starts as on a first run. The settings live in a file of the test's
// own temporary folder, never in the user's.

#include "shell/ShellTestSupport.h"
#include "shell/WindowSettings.h"

#include "device/Device.h"
#include "plot/TrendPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QResizeEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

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

// Only a regular file of a settings file's size is read at the settings' place: a named pipe
// there (which would hold the window before it shows), a link to a device, a folder or a file
// of 200 MB are neither read nor written, and say why; the window then starts as on a first
// run. A file within the bound is read.
TEST_F(WindowSettingsTest, OnlyARegularFileOfASettingsFilesSizeIsRead) {
    struct Case {
        const char *name;
        std::function<bool(const QString &path)> make;
        const char *said; // in the reason; nullptr: read
    };
    auto sized = [](qint64 bytes) {
        return [bytes](const QString &path) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write("[trend]\nspanSeconds=600\n");
            return f.resize(bytes); // the rest a hole: nothing written, the size as given
        };
    };
    const Case cases[] = {
        {"a named pipe", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "not a regular file"},
        {"a link to /dev/zero", [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); },
         "not a regular file"},
        {"a folder", [](const QString &p) { return QDir().mkdir(p); }, "not a regular file"},
        {"200 MB", sized(200 << 20), "more than"},
        {"one byte past the bound", sized(SettingsFileLimit + 1), "more than"},
        {"at the bound", sized(SettingsFileLimit), nullptr},
        {"nothing there", [](const QString &) { return true; }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("qm724.conf"));
        ASSERT_TRUE(c.make(path));
        // Looked at on a thread of its own, so that a file that holds the reader fails the
        // test instead of holding it.
        auto opened = std::async(std::launch::async, [path] {
            QString why;
            std::unique_ptr<QSettings> s = openSettingsFile(path, &why);
            const int span = s ? s->value(QStringLiteral("trend/spanSeconds")).toInt() : -1;
            return std::pair(span, why);
        });
        if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "held by the file";
            ::unlink(QFile::encodeName(path).constData()); // the pipe goes: the reader may end
            opened.wait();
            continue;
        }
        const auto [span, why] = opened.get();
        if (c.said) {
            EXPECT_EQ(span, -1) << "read";
            EXPECT_TRUE(why.contains(QLatin1String(c.said))) << qPrintable(why);
            EXPECT_TRUE(why.contains(path)) << qPrintable(why);
        } else {
            EXPECT_TRUE(why.isEmpty()) << qPrintable(why);
            EXPECT_EQ(span, QString::fromLatin1(c.name) == "nothing there" ? 0 : 600);
        }
    }
}

// Records the largest size a widget is resized to.
class SizesSeen : public QObject {
public:
    QSize largest;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize) largest = largest.expandedTo(static_cast<QResizeEvent *>(event)->size());
        return false;
    }
};

// A saved geometry is fitted into the screen it lands on: a window saved on a second, larger
// screen to the left, one of 16000 x 16000, one hanging off the bottom right: each opens no
// larger than the desktop's free area, its frame and title bar on it; a maximised one opens
// maximised. Bytes that are no geometry leave the window where it was.
TEST_F(WindowSettingsTest, ARestoredGeometryKeepsTheWindowOnTheScreen) {
    struct Case {
        const char *name;
        QRect saved;
        bool maximised = false;
    };
    const Case cases[] = {
        {"from a 4K screen left of this one", QRect(-3040, 18, 2400, 1500)},
        {"16000 x 16000", QRect(0, 0, 16000, 16000)},
        {"hanging off the bottom right", QRect(1500, 900, 1000, 700)},
        {"above the screen", QRect(300, -500, 900, 700)},
        {"maximised", QRect(100, 100, 900, 700), true},
    };
    const QRect area = desktopArea();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray geometry;
        {
            QWidget saved; // never shown: only its geometry is wanted
            saved.setGeometry(c.saved);
            if (c.maximised) saved.setWindowState(Qt::WindowMaximized);
            geometry = saved.saveGeometry();
        }
        forgetWindowSettings(*settings());
        settings()->setValue(QStringLiteral("window/geometry"), geometry);
        Window win(Ports);
        // Every size the window is given on the way: the saved one never reaches it (a window
        // of 16000 x 16000 took seconds and a gigabyte to show).
        SizesSeen seen;
        win.w.installEventFilter(&seen);
        restoreWindowSettings(win.w, *settings());
        win.w.removeEventFilter(&seen);
        EXPECT_LE(seen.largest.width(), area.width());
        EXPECT_LE(seen.largest.height(), area.height());
        const QRect frame = win.w.frameGeometry(), inner = win.w.geometry();
        EXPECT_TRUE(area.contains(frame)) << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x'
                                          << frame.height();
        // The title bar: above the window's own area, inside the desktop's.
        EXPECT_GE(inner.top(), area.top());
        EXPECT_GE(inner.left(), area.left());
        EXPECT_LE(inner.right(), area.right());
        EXPECT_EQ(win.w.isMaximized(), c.maximised);
    }
    // Not a geometry, or too long to be one: the window stays as it opened.
    for (const QByteArray &bytes : {QByteArray("not a geometry"), QByteArray(GeometryLimit + 1, '\x01')}) {
        Window win(Ports);
        const QRect before = win.w.geometry();
        EXPECT_FALSE(restoreGeometryWithin(win.w, bytes));
        EXPECT_EQ(win.w.geometry(), before);
    }
}

} // namespace
