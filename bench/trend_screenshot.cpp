// Takes the picture of the trend panel for the README: the main window (offscreen) connected to
// the standard simulated instrument, three measuring channels read continuously (two of them
// wired to outputs 1 and 2) and a step run on those outputs, the panel open below the rows.
//
//   trend_screenshot OUT.png [--seconds S] [--en]   (--en: the English window)

#include "shell/ShellTestSupport.h"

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
    w.manualRangeBox()->setChecked(false);
    auto choose = [&](int n, const QString &range) {
        QComboBox *box = w.row(n).range;
        const int i = box->findText(range);
        box->setCurrentIndex(i);
        emit box->activated(i);
    };
    choose(1, QStringLiteral("10V"));
    choose(2, QStringLiteral("10V"));
    for (int n : {7, 8, 11}) {
        choose(n, n == 11 ? rangeDisplayName(*findRange(qm::ModuleMeasure33, QStringLiteral("2")))
                          : QStringLiteral("±10V"));
        w.row(n).rate->setCurrentText(QStringLiteral("2.5"));
        w.setSamplingRate(n);
        w.row(n).select->setChecked(true);
    }
    w.setTrendPanelShown(true);
    w.trendPanel().setSpanSeconds(10);
    w.continuousButton()->click();
    waitProcessingEvents(800);

    // Four steps of a second on outputs 1 and 2 (wired to 7 and 8).
    StepPanel &steps = w.stepPanel();
    steps.buildStepGrid();
    const char *one[] = {"2", "6", "8.5", "3"}, *two[] = {"7", "1.5", "4", "5.5"};
    for (int s = 0; s < 4; ++s) {
        steps.setCellText(s + 1, 1, QStringLiteral("1"));
        steps.setCellText(s + 1, 2, QString::fromLatin1(one[s]));
        steps.setCellText(s + 1, 3, QString::fromLatin1(two[s]));
    }
    w.row(1).select->setChecked(true);
    w.row(2).select->setChecked(true);
    steps.runButton->click();
    steps.hide(); // the run goes on; the rows stay in view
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
