#pragma once
// The scene the README's pictures show: the main window connected to the standard simulated
// instrument, outputs 1 and 2 driven by a step run, channels 7 and 8 (wired to them) and 11
// read continuously. Shared by trend_screenshot and window_shots.

#include "shell/ShellTestSupport.h"

#include "device/RangeCatalog.h"
#include "panel/ChannelRow.h"
#include "plot/TrendPanel.h"
#include "steps/StepPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace scene {
inline void choose(MainWindow &w, int n, const QString &range) {
    QComboBox *box = w.row(n).range;
    const int i = box->findText(range);
    box->setCurrentIndex(i);
    emit box->activated(i);
}

// Outputs 1 and 2 in range, channels 7, 8 (wired to them) and 11 read continuously.
inline void startReadings(MainWindow &w) {
    w.manualRangeBox()->setChecked(false);
    choose(w, 1, QStringLiteral("10V"));
    choose(w, 2, QStringLiteral("10V"));
    for (int n : {7, 8, 11}) {
        choose(w, n,
               n == 11 ? rangeDisplayName(*findRange(qm::ModuleMeasure33, QStringLiteral("2")))
                       : QStringLiteral("±10V"));
        w.row(n).rate->setCurrentText(QStringLiteral("2.5"));
        w.setSamplingRate(n);
        w.row(n).select->setChecked(true);
    }
    w.continuousButton()->click();
}

// Every measuring channel read continuously, each in its first range.
inline void startAllReadings(MainWindow &w) {
    w.manualRangeBox()->setChecked(false);
    for (int n = 1; n <= 16; ++n) {
        if (!w.row(n).isMeasureRow() || w.row(n).range->count() == 0) continue;
        QComboBox *box = w.row(n).range;
        const int volts = box->findText(QStringLiteral("±10V"));
        box->setCurrentIndex(volts >= 0 ? volts : 0);
        emit box->activated(box->currentIndex());
        w.row(n).rate->setCurrentText(QStringLiteral("5"));
        w.setSamplingRate(n);
        w.row(n).select->setChecked(true);
    }
    w.continuousButton()->click();
}

// Four steps of a second on outputs 1 and 2, repeated while the pictures wait.
inline void runSteps(MainWindow &w) {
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
}
} // namespace scene
