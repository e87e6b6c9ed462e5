#pragma once
// A main window connected over TCP to the simulated instrument on loopback, for the tests of the
// window's commands: what the instrument receives and holds, and what the window shows.

#include "shell/ShellTestSupport.h"
#include "support/Wait.h"

#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "shell/MainWindow.h"
#include "sim/SimHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

inline QString fromHex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A main window connected over TCP to a simulated instrument, with every frame the
// instrument receives recorded as hexadecimal text.
struct Bench {
    qmsim::SimHost sim;
    AnsweringPrompts prompts;
    MainWindow w;
    QObject sink;
    QStringList frames;

    explicit Bench(const qmsim::Config &config) : sim(config) {
        testDesktop();
        w.setSerialPortLister([] { return QStringList(); });
        w.setAvailableArea(QRect(0, 0, 1920, 1040)); // a desktop's room, not the 800x600 offscreen screen
        w.show();
        if (!sim.startTcp(QHostAddress::LocalHost, 0)) return;
        QObject::connect(sim.instrument(), &qmsim::Instrument::frameReceived, &sink,
                         [this](qmsim::Port, const QByteArray &frame) { frames << fromHex(frame); });
        w.tcpRadio()->click();
        w.hostEdit()->setText(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
        w.connectButton()->click();
        w.flushView();
        // The outcome is shown once the handshake ended ("联机" takes presses again).
        waitUntil([this] { return w.connectButton()->isEnabled() && !w.device->handshakeRunning(); }, 30000);
        waitProcessingEvents(0);
    }
    bool connected() const { return w.connectButton()->text().startsWith("机器编号："); }
    ChannelRow &row(int n) { return w.row(n); }

    // Chooses a range as the operator does (the change handler runs).
    void choose(int n, const QString &name) {
        QComboBox *box = row(n).range;
        const int i = box->findText(name);
        ASSERT_GE(i, 0) << qPrintable(name);
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    void unchoose(int n) {
        row(n).range->setCurrentIndex(-1);
        w.showChosenRange(n);
    }
    void setSwitches(int n, std::initializer_list<int> on) {
        for (int k = 1; k <= 16; ++k)
            row(n).switches[k]->setChecked(std::find(on.begin(), on.end(), k) != on.end());
    }
    void untickAll() {
        for (int n = 1; n <= 16; ++n)
            row(n).select->setChecked(false);
    }
    // Every command the window queued has ended and its outcome is shown.
    void settle() {
        waitUntil([this] { return w.device->commandsWaiting() == 0; }, 30000);
        waitProcessingEvents(0);
    }
    // Frames received from now on.
    void mark() {
        settle();
        waitProcessingEvents(30);
        frames.clear();
    }
    // The frames received since Mark, once `count` arrived and the window's commands ended (and a
    // moment more for strays).
    QStringList received(int count) {
        waitFor([&] { return frames.size() >= count; });
        settle();
        waitProcessingEvents(50);
        return frames;
    }
};

// One connected window and simulator for a whole test suite (starting them takes about a
// second): `Suite::config()` gives the simulator's configuration; each test finds the window
// as its suite left it, so a suite's SetUp puts back what its tests change.
template <class Suite>
class BenchSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bench = new Bench(Suite::config());
        ASSERT_TRUE(bench->connected()) << qPrintable(bench->w.connectButton()->text());
    }
    static void TearDownTestSuite() {
        delete bench;
        bench = nullptr;
    }
    static Bench &b() { return *bench; }
    static MainWindow &w() { return bench->w; }
    static inline Bench *bench = nullptr;
};

// A 10-byte block in hexadecimal from its leading bytes; the rest are zero.
inline QString block(const QString &head) {
    QString block = head;
    while (block.size() < 10 * 3 - 1)
        block += QStringLiteral(" 00");
    return block;
}
