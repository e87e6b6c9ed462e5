// Continuous reading of the ticked measurement rows ("选中连续读取" / "终止") and how the window
// shows a log file that failed while readings were decoded.

#include "device/ChannelOps.h"
#include "device/Device.h"
#include "panel/ChannelCommands.h"
#include "panel/ChannelPanel.h"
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
    return QCoreApplication::translate("ContinuousReading", "选中连续读取");
}
QString captionRunning() {
    return QCoreApplication::translate("ContinuousReading", "终止");
}

struct Rows {
    std::array<RangeItem, 17> items;
    QList<ops::RowInput> rows;
    explicit Rows(const ChannelPanel &panel) {
        for (int n = 1; n <= 16; ++n)
            rows << readRowInput(panel, n, &items[n]);
    }
    Rows(const Rows &) = delete; // the rows point into items
    Rows &operator=(const Rows &) = delete;
};

void clearLogFailure(ChannelRow &r) {
    r.recordNo->setStyleSheet(QString());
    r.recordNo->setToolTip(QString());
}
} // namespace

void MainWindow::toggleContinuousReading() {
    if (continuousButton->text() == captionIdle())
        startContinuousReading();
    else
        stopContinuousReading();
}

void MainWindow::setContinuousState(bool running) {
    continuousButton->setText(running ? captionRunning() : captionIdle());
    splitLogsBox->setEnabled(!running);
    thermoCompensationBox->setEnabled(!running);
    continuousRunningMark->setChecked(running);
}

void MainWindow::startContinuousReading() {
    // The running mark is set before the start frame goes, so readings decoded during the send
    // are logged; a start that sends nothing puts it back.
    setContinuousState(true);
    m_continuousStarted.clear();
    if (!device) return;

    const Rows all(*channelPanel);
    const bool logging = splitLogsBox->isChecked();
    QList<int> opened;
    QString logError;
    const auto openLog = [&](int n) {
        clearLogFailure(row(n));
        if (!logging) return true;
        ChannelRecord &c = device->channels[n];
        if (isBlank(c.logFolder)) c.logFolder = programFolder();
        if (!device->openChannelLog(n, &logError)) return false;
        opened << n;
        return true;
    };
    const ops::OpResult result = ops::startContinuous(*device, all.rows, openLog, &m_continuousStarted);
    if (result.ok()) return;

    // Nothing was sent: the instrument measures nothing, so the window does not say it does,
    // and the logs this start opened are closed again.
    for (const int n : opened)
        device->closeChannelLog(n);
    setContinuousState(false);
    if (result.error == ops::OpError::Aborted)
        showInfo(QCoreApplication::translate("ContinuousReading", "CH%1 记录文件无法创建：%2").arg(result.channel).arg(logError));
    else if (!result.message.isEmpty())
        showInfo(result.message);
}

void MainWindow::stopContinuousReading() {
    continuousButton->setText(captionIdle());
    const QList<ops::StartedChannel> started = std::exchange(m_continuousStarted, {});
    if (!device) {
        setContinuousState(false);
        return;
    }
    const Rows all(*channelPanel);
    // The range-select frame ends continuous measurement on the instrument: for the rows
    // included now and for every channel the start put into it, whatever became of its row.
    const ops::OpResult stopped = ops::stopContinuous(*device, all.rows, started);
    if (!stopped.ok() && !stopped.message.isEmpty()) showInfo(stopped.message);
    setContinuousState(false);
    if (!splitLogsBox->isChecked()) return;

    QList<int> channels = ops::includedChannels(all.rows);
    for (const ops::StartedChannel &s : started)
        if (!channels.contains(s.channel)) channels << s.channel;
    std::sort(channels.begin(), channels.end());
    QStringList failures;
    for (const int n : channels) {
        ChannelRecord &c = device->channels[n];
        c.recordNo = 1;
        QString error;
        if (c.logOpen && !device->closeChannelLog(n, &error))
            failures << QCoreApplication::translate("ContinuousReading", "CH%1：%2").arg(n).arg(error);
    }
    // Every log is closed even when one fails; the failures are reported together.
    if (!failures.isEmpty())
        showInfo(QCoreApplication::translate("ContinuousReading", "记录文件关闭失败：\n") + failures.join(QLatin1Char('\n')));
}

void MainWindow::logFailed(int channel, const QString &reason) {
    if (channel < 1 || channel > 16) return;
    // Readings keep streaming: no box that waits for the operator. The failure goes to the
    // trace and marks the row's record counter until the next start.
    const QString text = QCoreApplication::translate("ContinuousReading", "CH%1 记录文件写入失败：%2").arg(channel).arg(reason);
    addTraceLine(text);
    QLabel *label = row(channel).recordNo;
    label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    label->setToolTip(text);
}
