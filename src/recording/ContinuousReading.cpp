// Continuous reading of the ticked measurement rows ("选中连续读取" / "终止") and how the window
// shows a log file that failed while readings were decoded.

#include "device/ChannelOps.h"
#include "device/TQM720.h"
#include "panel/ChannelCommands.h"
#include "panel/ChannelPanel.h"
#include "shell/mainform.h"
#include "shell/publicfun.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <utility>

namespace {
const QString CaptionIdle = QStringLiteral("选中连续读取");
const QString CaptionRunning = QStringLiteral("终止");

struct Rows {
    std::array<TQm720dw, 17> items;
    QList<ops::RowInput> rows;
    explicit Rows(const ChannelPanel &panel) {
        for (int n = 1; n <= 16; ++n)
            rows << ReadRowInput(panel, n, &items[n]);
    }
    Rows(const Rows &) = delete; // the rows point into items
    Rows &operator=(const Rows &) = delete;
};

void ClearLogFailure(ChannelRow &r) {
    r.recordNo->setStyleSheet(QString());
    r.recordNo->setToolTip(QString());
}
} // namespace

void Tfmmain::RzBitBtn18Click() {
    if (RzBitBtn18->text() == CaptionIdle)
        StartContinuousReading();
    else
        StopContinuousReading();
}

void Tfmmain::SetContinuousState(bool running) {
    RzBitBtn18->setText(running ? CaptionRunning : CaptionIdle);
    Cjlwd->setEnabled(!running);
    rtc->setEnabled(!running);
    clianxu->setChecked(running);
}

void Tfmmain::StartContinuousReading() {
    // The running mark is set before the start frame goes, so readings decoded during the send
    // are logged; a start that sends nothing puts it back.
    SetContinuousState(true);
    continuousStarted_.clear();
    if (!Device) return;

    const Rows all(*GroupBox1);
    const bool logging = Cjlwd->isChecked();
    QList<int> opened;
    QString logError;
    const auto openLog = [&](int n) {
        ClearLogFailure(Row(n));
        if (!logging) return true;
        TQM720sub &c = Device->Channels[n];
        if (IsBlank(c.LogFolder)) c.LogFolder = ExeDir();
        if (!Device->OpenChannelLog(n, &logError)) return false;
        opened << n;
        return true;
    };
    const ops::OpResult result = ops::StartContinuous(*Device, all.rows, openLog, &continuousStarted_);
    if (result.ok()) return;

    // Nothing was sent: the instrument measures nothing, so the window does not say it does,
    // and the logs this start opened are closed again.
    for (const int n : opened)
        Device->CloseChannelLog(n);
    SetContinuousState(false);
    if (result.error == ops::OpError::Aborted)
        ShowInfo(QStringLiteral("CH%1 记录文件无法创建：%2").arg(result.channel).arg(logError));
    else if (!result.message.isEmpty())
        ShowInfo(result.message);
}

void Tfmmain::StopContinuousReading() {
    RzBitBtn18->setText(CaptionIdle);
    const QList<ops::StartedChannel> started = std::exchange(continuousStarted_, {});
    if (!Device) {
        SetContinuousState(false);
        return;
    }
    const Rows all(*GroupBox1);
    // The range-select frame ends continuous measurement on the instrument: for the rows
    // included now and for every channel the start put into it, whatever became of its row.
    const ops::OpResult stopped = ops::StopContinuous(*Device, all.rows, started);
    if (!stopped.ok() && !stopped.message.isEmpty()) ShowInfo(stopped.message);
    SetContinuousState(false);
    if (!Cjlwd->isChecked()) return;

    QList<int> channels = ops::IncludedChannels(all.rows);
    for (const ops::StartedChannel &s : started)
        if (!channels.contains(s.channel)) channels << s.channel;
    std::sort(channels.begin(), channels.end());
    QStringList failures;
    for (const int n : channels) {
        TQM720sub &c = Device->Channels[n];
        c.RecordNo = 1;
        QString error;
        if (c.LogOpen && !Device->CloseChannelLog(n, &error))
            failures << QStringLiteral("CH%1：%2").arg(n).arg(error);
    }
    // Every log is closed even when one fails; the failures are reported together.
    if (!failures.isEmpty())
        ShowInfo(QStringLiteral("记录文件关闭失败：\n") + failures.join(QLatin1Char('\n')));
}

void Tfmmain::LogFailed(int channel, const QString &reason) {
    if (channel < 1 || channel > 16) return;
    // Readings keep streaming: no box that waits for the operator. The failure goes to the
    // trace and marks the row's record counter until the next start.
    const QString text = QStringLiteral("CH%1 记录文件写入失败：%2").arg(channel).arg(reason);
    AddTraceLine(text);
    QLabel *label = Row(channel).recordNo;
    label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    label->setToolTip(text);
}
