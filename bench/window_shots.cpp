// Takes the pictures of the whole window for the README: the window on the screen it is run on
// (under Xvfb: no window manager), connected to the standard simulated instrument, three
// measuring channels read continuously (two of them wired to outputs 1 and 2, which a step run
// drives), the trace shown and the trend panel open below the rows.
//
//   window_shots OUT.png [--maximised] [--en] [--seconds S] [--sixteen] [--no-trace] [--lost]
//                        [--open FILE...]
//
// --maximised: the window takes the screen's available area (as a window manager would give
// it); otherwise it opens at its own size, placed and fitted by itself. --sixteen: an
// instrument with sixteen measuring modules, all read continuously (no step run). --no-trace:
// the trace hidden. --lost: the instrument goes away before the picture (the status bar says
// so). --open: no instrument; the log files after it are opened into the trend panel (as
// `qm724 --open` does) and the picture is taken once they are drawn. See
// scripts/window-shots.sh.

#include "ScreenshotScene.h"
#include "support/Wait.h"

#include "base/Language.h"
#include "device/Device.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "plot/TrendPanel.h"
#include "steps/StepPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QScreen>

#include <cstdio>


int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 2) {
        std::fprintf(stderr, "usage: window_shots OUT.png [--maximised] [--en] [--seconds S]\n");
        return 2;
    }
    const int at = a.indexOf(QStringLiteral("--seconds"));
    const int seconds = at > 0 ? a.value(at + 1).toInt() : 8;
    const bool maximised = a.contains(QStringLiteral("--maximised"));
    const bool sixteen = a.contains(QStringLiteral("--sixteen"));
    const bool lost = a.contains(QStringLiteral("--lost"));
    if (a.contains(QStringLiteral("--en")) && !installLanguage(Language::English)) return 1;
    const int open = a.indexOf(QStringLiteral("--open"));
    if (open > 0) {
        Window win({}, [](MainWindow &w) { w.setAvailableArea(QRect()); });
        MainWindow &w = win.w;
        if (maximised) w.setGeometry(w.screen()->availableGeometry());
        w.setTrendPanelShown(true);
        bool ended = false;
        QObject::connect(&w.trendPanel(), &TrendPanel::logsOpened, [&] { ended = true; });
        if (!w.openLogFiles(a.mid(open + 1))) return 1;
        while (!ended)
            waitProcessingEvents(50);
        w.trendPanel().redrawNow();
        waitProcessingEvents(300);
        for (const QString &text : win.prompts.shown) std::fprintf(stderr, "told: %s\n", qPrintable(text));
        const bool saved = w.grab().save(a[1]);
        std::printf("%s %s: window %dx%d\n", saved ? "saved" : "NOT saved", qPrintable(a[1]), w.width(), w.height());
        return saved ? 0 : 1;
    }
    qmsim::Config config = qmsim::Config::defaults();
    if (sixteen) {
        for (int i = 0; i < 16; ++i)
            config.modules[std::size_t(i)] = i % 4 == 3 ? qmsim::MeasuringModule2 : qmsim::MeasuringModule;
        config.wiring.clear();
        config.names = {};
        config.completeNames();
    }
    qmsim::SimHost sim(config);
    if (!sim.startTcp(QHostAddress::LocalHost, 0)) return 1;
    // The screen's own available area, not the tests' desktop.
    Window win({}, [](MainWindow &w) { w.setAvailableArea(QRect()); });
    MainWindow &w = win.w;
    w.traceBox()->setChecked(!a.contains(QStringLiteral("--no-trace")));
    if (maximised) w.setGeometry(w.screen()->availableGeometry());
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
    if (!w.device || !w.device->isConnected()) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    if (sixteen)
        scene::startAllReadings(w);
    else
        scene::startReadings(w);
    for (const QString &text : win.prompts.shown) std::fprintf(stderr, "told: %s\n", qPrintable(text));
    w.setTrendPanelShown(true);
    w.trendPanel().setSpanSeconds(10);
    waitProcessingEvents(800);
    if (!sixteen) scene::runSteps(w);
    waitProcessingEvents(seconds * 1000);
    if (lost) {
        sim.stop();
        waitProcessingEvents(1500);
    }
    w.updateStatusBar();
    w.trendPanel().setCursorTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 3.2);
    w.trendPanel().setPaused(true);
    w.trendPanel().redrawNow();
    w.flushView();
    waitProcessingEvents(100);
    const bool saved = w.grab().save(a[1]);
    std::printf("%s %s: window %dx%d at %d,%d on a %dx%d screen\n", saved ? "saved" : "NOT saved",
                qPrintable(a[1]), w.width(), w.height(), w.x(), w.y(), w.screen()->size().width(),
                w.screen()->size().height());
    if (w.continuousRunning()) w.continuousButton()->click();
    waitProcessingEvents(300);
    return saved ? 0 : 1;
}
