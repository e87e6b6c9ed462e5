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

#include <array>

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

void Tfmmain::StartContinuousReading() {
    // The state changes first, whatever follows: the running mark is set before the start
    // frame goes, so readings decoded during the send are logged.
    RzBitBtn18->setText(CaptionRunning);
    Cjlwd->setEnabled(false);
    rtc->setEnabled(false);
    clianxu->setChecked(true);
    if (!Device) return;

    const Rows all(*GroupBox1);
    const bool logging = Cjlwd->isChecked();
    QString logError;
    const auto openLog = [&](int n) {
        ClearLogFailure(Row(n));
        if (!logging) return true;
        TQM720sub &c = Device->Channels[n];
        if (IsBlank(c.LogFolder)) c.LogFolder = ExeDir();
        return Device->OpenChannelLog(n, &logError);
    };
    const ops::OpResult result = ops::StartContinuous(*Device, all.rows, openLog);
    // A channel without a range ends the start silently; a log file that cannot be made is
    // reported. Either way nothing was sent and the button stays "终止".
    if (result.error == ops::OpError::Aborted)
        ShowInfo(QStringLiteral("CH%1 记录文件无法创建：%2").arg(result.channel).arg(logError));
}

void Tfmmain::StopContinuousReading() {
    RzBitBtn18->setText(CaptionIdle);
    RzBitBtn20Click(); // the range-select frame ends continuous measurement on the instrument
    clianxu->setChecked(false);
    Cjlwd->setEnabled(true);
    rtc->setEnabled(true);
    if (!Device || !Cjlwd->isChecked()) return;

    const Rows all(*GroupBox1);
    QStringList failures;
    for (const int n : ops::IncludedChannels(all.rows)) {
        TQM720sub &c = Device->Channels[n];
        c.RecordNo = 1;
        QString error;
        if (c.LogOpen && !Device->CloseChannelLog(n, &error))
            failures << QStringLiteral("CH%1：%2").arg(n).arg(error);
    }
    // Every included log is closed even when one fails; the failures are reported together.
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
