#pragma once
#include <QElapsedTimer>
// Shared by the window tests: a temporary desktop folder (the tests never write to the real
// desktop), a prompt service that records and answers, a busy popup that records, and a
// main window started as the tool starts it.

#include "shell/PortComboBox.h"
#include "support/Wait.h"
#include "shell/MainWindow.h"
#include "base/Helpers.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>
#include <QHostAddress>

#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// The desktop folder of the tests: a temporary folder, set before any window starts.
inline QTemporaryDir &testDesktop() {
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("QM724_DESKTOP_DIR", QDir(dir.path()).absolutePath().toUtf8());
        return true;
    }();
    (void)set;
    return dir;
}

class AnsweringPrompts : public PromptService {
public:
    QStringList shown;
    bool answer = true;
    AnsweringPrompts() { setPromptService(this); }
    ~AnsweringPrompts() override { setPromptService(nullptr); }
    void info(const QString &text) override { shown << text; }
    bool askYesNo(const QString &text) override {
        shown << text;
        return answer;
    }
};

// Records whether the busy popup is shown.
class RecordingPopup : public BusyPopupService {
public:
    bool visible = false;
    int shows = 0;
    RecordingPopup() { setBusyPopupService(this); }
    ~RecordingPopup() override { setBusyPopupService(nullptr); }
    void show() override {
        visible = true;
        ++shows;
    }
    void hide() override { visible = false; }
};

// The room of a common desktop screen (1920x1080 less a panel): the offscreen platform's
// screen (800x600) is smaller than the window, which would fit itself into it.
inline QRect desktopArea() {
    return QRect(0, 0, 1920, 1040);
}

// Waits until the window showed the outcome of the connect just started (the handshake ended
// and "联机" takes presses again).
inline void finishConnect(MainWindow &w) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && (!w.connectButton()->isEnabled() || (w.device && w.device->handshakeRunning())))
        waitProcessingEvents(5);
    waitProcessingEvents(0);
}

// A main window started as the tool starts it, its desktop folder a temporary one.
struct Window {
    AnsweringPrompts prompts;
    RecordingPopup popup;
    MainWindow w;
    // `ports`: the serial ports the system is said to have. `beforeShow` runs before the
    // window is shown (a HID bus, the demo).
    explicit Window(const QStringList &ports = {}, const std::function<void(MainWindow &)> &beforeShow = {}) {
        testDesktop();
        w.setSerialPortLister([ports] { return ports; });
        w.setAvailableArea(desktopArea());
        if (beforeShow) beforeShow(w);
        w.show();
    }
    // Chooses "RJ45", types the address and presses "联机".
    void connectTcp(const QString &host) {
        w.tcpRadio()->click();
        w.hostEdit()->setText(host);
        w.connectButton()->click();
        finishConnect(w);
        w.flushView();
    }
    QString caption() const { return w.connectButton()->text(); }
};

// Waits (pumping events) until `done` or about `ms` milliseconds passed.
template <class F> bool waitFor(F done, int ms = 2000) {
    for (int i = 0; i < ms / 20 && !done(); ++i)
        waitProcessingEvents(20);
    return done();
}

// One simulated instrument on loopback TCP for a whole test suite; each test connects a fresh
// window to it (`sim->tcpPort()`).
class SharedSimulatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = new qmsim::SimHost(qmsim::Config::defaults());
        ASSERT_TRUE(sim->startTcp(QHostAddress::LocalHost, 0)) << qPrintable(sim->errorString());
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    static inline qmsim::SimHost *sim = nullptr;
};
