// Takes the picture of the trend panel for the README: the main window (offscreen) connected to
// the standard simulated instrument, three measuring channels read continuously (two of them
// wired to outputs 1 and 2) and a step run on those outputs, the panel open below the rows.
//
//   trend_screenshot OUT.png [--seconds S] [--en]   (--en: the English window)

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
#include <QPushButton>
#include <QTableView>

#include <cstdio>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 2) {
        std::fprintf(stderr, "usage: trend_screenshot OUT.png [--seconds S]\n");
        return 2;
    }
    const int seconds = a.indexOf(QStringLiteral("--seconds")) > 0 ? a.value(a.indexOf(QStringLiteral("--seconds")) + 1).toInt() : 9;
    if (a.contains(QStringLiteral("--en"))) installLanguage(Language::English);
    qmsim::SimHost sim(qmsim::Config::defaults());
    if (!sim.startTcp(QHostAddress::LocalHost, 0)) return 1;
    Window win;
    MainWindow &w = win.w;
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
    if (!w.device || !w.device->isConnected()) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    scene::startReadings(w);
    w.setTrendPanelShown(true);
    w.trendPanel().setSpanSeconds(10);
    waitProcessingEvents(800);
    scene::runSteps(w);
    waitProcessingEvents(seconds * 1000);
    w.trendPanel().setCursorTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 3.2);
    w.trendPanel().setPaused(true);
    w.trendPanel().redrawNow();
    w.flushView();
    const bool saved = w.grab().save(a[1]);
    w.continuousButton()->click();
    waitProcessingEvents(300);
    std::printf("%s %s\n", saved ? "saved" : "NOT saved", qPrintable(a[1]));
    return saved ? 0 : 1;
}
