// The main window's continuous reading of the ticked measurement rows ("选中连续读取" / "终止"),
// and how it shows a log file that failed or readings that were dropped while readings were
// decoded.

#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "panel/ChannelCommands.h"
#include "panel/ChannelPanel.h"
#include "recording/RunProblemTexts.h"
#include "shell/MainWindow.h"
#include "base/Helpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <utility>
#include <QCoreApplication>

namespace {
QString captionIdle() {
    return QCoreApplication::translate("MainWindow", "选中连续读取");
}
QString captionRunning() {
    return QCoreApplication::translate("MainWindow", "终止");
}

void clearLogFailure(ChannelRow &r) {
    r.recordNo->setStyleSheet(QString());
    r.recordNo->setToolTip(QString());
}
} // namespace

void MainWindow::toggleContinuousReading() {
    if (!continuousRunning())
        startContinuousReading();
    else
        stopContinuousReading();
}

bool MainWindow::continuousRunning() const {
    if (!m_continuous) return false;
    const ContinuousReading::State state = m_continuous->state();
    return state == ContinuousReading::State::Starting || state == ContinuousReading::State::Running;
}

void MainWindow::setContinuousState(bool running) {
    continuousButton()->setText(running ? captionRunning() : captionIdle());
    splitLogsBox()->setEnabled(!running);
    thermoCompensationBox()->setEnabled(!running);
    continuousRunningMark()->setChecked(running); // shown for whoever looks for the mark
}

void MainWindow::startContinuousReading() {
    if (!device) return;
    if (!m_continuous) m_continuous = std::make_unique<ContinuousReading>(*device);
    setContinuousState(true);

    const AllRowInputs all(*channelPanel());
    auto logError = std::make_shared<QString>();
    const ops::Pending pending = m_continuous->start(
        all.rows, splitLogsBox()->isChecked(), [this](int n) { clearLogFailure(row(n)); }, logError.get());
    connect(pending.get(), &PendingResult::finished, this, [this, logError, r = pending.get()] {
        const ops::OpResult &result = r->result();
        if (result.ok()) {
            tellRunStarted();
            return;
        }
        // Nothing was sent: the instrument measures nothing, so the window does not say it does
        // (unless a newer start runs by now).
        if (!continuousRunning()) setContinuousState(false);
        if (result.error == ops::OpError::Aborted)
            showInfo(QCoreApplication::translate("MainWindow", "CH%1 记录文件无法创建：%2").arg(result.channel).arg(*logError));
        else if (const QString said = refusalText(result); !said.isEmpty())
            showInfo(said);
    });
}

// Whether and where the run logs, said where the window tells what a run does.
void MainWindow::tellRunStarted() {
    QList<RunChannel> channels;
    for (const ops::StartedChannel &c : m_continuous->started())
        channels << RunChannel{c.channel, device->channel(c.channel).logFolder};
    addTraceLine(runStartText(splitLogsBox()->isChecked(), channels, recordsPerFile()));
}

void MainWindow::stopContinuousReading() {
    continuousButton()->setText(captionIdle());
    if (!device || !m_continuous) {
        setContinuousState(false);
        return;
    }
    // Until the stop has ended (its frame out, the logs closed) the button takes no new start.
    continuousButton()->setEnabled(false);
    const AllRowInputs all(*channelPanel());
    const auto stopping =
        m_continuous->stop(all.rows, splitLogsBox()->isChecked(), [this](const ops::OpResult &sent) {
            if (const QString said = refusalText(sent); !said.isEmpty()) showInfo(said);
            setContinuousState(false);
        });
    connect(stopping.get(), &PendingResult::finished, this, [this, r = stopping.get()] {
        continuousButton()->setEnabled(true);
        // Every log is closed even when one fails; the failures are reported together. What
        // went wrong with the logs during the run was shown in the trace as it happened; the
        // stop says it once more, with the readings that are not in the files.
        for (const QString &text : runProblemMessages(r->outcome().problems))
            showInfo(text);
    });
}

void MainWindow::leaveContinuousReadingAfterLoss() {
    // A stop in progress finishes by itself (its frame ends with the link); nothing runs otherwise.
    if (!continuousRunning()) return;
    setContinuousState(false);
    const bool logging = splitLogsBox()->isChecked();
    ContinuousReading::StopOutcome stopped;
    if (device && m_continuous) {
        const AllRowInputs all(*channelPanel());
        stopped = m_continuous->linkLost(all.rows, logging);
    }
    // No box: the caption shows the loss, and the trace says what became of the reading, as it
    // says what happens to the logs while readings stream.
    addTraceLine(logging ? tr("与设备的连接已断开，连续读取已终止，记录文件已关闭。")
                         : tr("与设备的连接已断开，连续读取已终止。"));
    for (const QString &text : runProblemMessages(stopped.problems))
        for (const QString &line : text.split(QLatin1Char('\n')))
            addTraceLine(line);
}

void MainWindow::logFailed(int channel, const QString &reason) {
    if (channel < 1 || channel > 16) return;
    // Readings keep streaming: no box that waits for the operator. The failure goes to the
    // trace and marks the row's record counter until the next start.
    const QString text = QCoreApplication::translate("MainWindow", "CH%1 记录文件写入失败：%2").arg(channel).arg(reason);
    addTraceLine(text);
    QLabel *label = row(channel).recordNo;
    label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    label->setToolTip(text);
}

void MainWindow::logReopened(int channel, const QString &lostFile, const QString &newFile) {
    if (channel < 1 || channel > 16) return;
    // Shown like a failed log (no box while readings stream); the readings go on in the new file.
    const QString text = QCoreApplication::translate("MainWindow", "CH%1 记录文件 %2 已不在原处（文件夹被删除？），已重建文件夹，继续记录到 %3")
                             .arg(channel)
                             .arg(lostFile, newFile);
    addTraceLine(text);
    QLabel *label = row(channel).recordNo;
    label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    label->setToolTip(text);
}

void MainWindow::bytesDiscarded(quint64 total) {
    addTraceLine(QCoreApplication::translate("MainWindow", "收到无法识别的数据，已丢弃 %1 字节").arg(total));
}

void MainWindow::readingsDropped(int channel, quint64 total) {
    // Shown like a failed log: a trace line, and the channel's record counter turns red with
    // the reason as its tooltip until the next start.
    const QString text = channel >= 1 && channel <= 16
                             ? QCoreApplication::translate("MainWindow", "CH%1 接收积压过多，已丢弃 %2 个读数").arg(channel).arg(total)
                             : QCoreApplication::translate("MainWindow", "接收积压过多，已丢弃 %1 个其他回复").arg(total);
    addTraceLine(text);
    if (channel < 1 || channel > 16) return;
    QLabel *label = row(channel).recordNo;
    label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    label->setToolTip(text);
}
