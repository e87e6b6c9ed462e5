// Measurement log files: one folder per channel, one line per reading, split after a set
// number of lines.
#include "device/TQM720.h"
#include "shell/publicfun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QThread>

#include <utility>

namespace {
QByteArray LogLine(int recordNo, const QString &valueText) {
    QByteArray line = QByteArray::number(recordNo);
    line += "   \t";
    line += QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1();
    line += "   \t";
    line += valueText.toLatin1();
    line += "\r\n";
    return line;
}
} // namespace

QString TQM720::LogFileName(int channel) const {
    return QDir(Channels[channel].LogFolder)
        .filePath(QStringLiteral("ch%1_%2.txt")
                      .arg(channel)
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))));
}

namespace {
// Milliseconds until the clock shows the next whole second.
int MsToNextSecond() {
    return 1000 - QTime::currentTime().msec() + 5;
}
} // namespace

bool TQM720::OpenChannelLog(int channel, QString *error) {
    TQM720sub &c = Channels[channel];
    LogSplit &split = logSplits_[channel];
    if (c.LogFile) c.LogFile->close(); // a file left open by an earlier run is closed first
    QString name = LogFileName(channel);
    // A file this run made in the same second would be emptied: wait for the next second.
    while (name == split.lastName) {
        DelayPumping(MsToNextSecond());
        name = LogFileName(channel);
    }
    c.LogFile = std::make_unique<QFile>(name);
    if (!c.LogFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), c.LogFile->errorString());
        c.LogFile.reset();
        c.LogOpen = false;
        return false;
    }
    split.lastName = name;
    c.LogOpen = true;
    return true;
}

bool TQM720::CloseChannelLog(int channel, QString *error) {
    TQM720sub &c = Channels[channel];
    // Lines waiting for the next file of a split go into it before the log closes.
    bool ok = FinishLogSplit(channel, true);
    if (!ok && error) *error = c.LogFile ? c.LogFile->errorString() : QString();
    c.LogOpen = false;
    logSplits_[channel] = LogSplit{false, {}, logSplits_[channel].lastName};
    if (!c.LogFile) return ok;
    if (!c.LogFile->flush()) {
        ok = false;
        if (error) *error = c.LogFile->errorString();
    }
    c.LogFile->close();
    c.LogFile.reset();
    return ok;
}

// The current file is full: it is closed at once, and the next one is created when the clock
// reaches the next second, so the two names differ. The log stays open meanwhile; the lines
// of the meantime are kept and written first into the next file.
void TQM720::StartLogSplit(int n) {
    TQM720sub &c = Channels[n];
    LogSplit &split = logSplits_[n];
    if (split.pending) return;
    if (c.LogFile) {
        c.LogFile->close();
        c.LogFile.reset();
    }
    c.RecordNo = 1;
    split.pending = true;
    if (!logSplitTimer_.isActive()) logSplitTimer_.start(MsToNextSecond());
}

void TQM720::FinishLogSplits() {
    for (int n = 1; n <= qm::ChannelCount; ++n)
        FinishLogSplit(n, false);
    for (int n = 1; n <= qm::ChannelCount; ++n)
        if (logSplits_[n].pending && !logSplitTimer_.isActive()) logSplitTimer_.start(MsToNextSecond());
}

// Creates the next file of a pending split and writes the kept lines into it. Without
// `mayWait` it leaves the split pending while the clock is still in the old file's second.
// Returns false when the file could not be created or written (reported to the view).
bool TQM720::FinishLogSplit(int n, bool mayWait) {
    TQM720sub &c = Channels[n];
    LogSplit &split = logSplits_[n];
    if (!split.pending) return true;
    if (LogFileName(n) == split.lastName) {
        if (!mayWait) return true;
        // No events while the device is being destroyed: they could reach it half gone.
        if (destroying_ || !QCoreApplication::instance())
            QThread::msleep(MsToNextSecond());
        else
            DelayPumping(MsToNextSecond());
        if (!split.pending) return true; // finished while waiting
    }
    split.pending = false;
    const QByteArray lines = std::exchange(split.lines, QByteArray());
    QString error;
    if (!OpenChannelLog(n, &error)) {
        view_->LogFailed(n, error);
        return false;
    }
    if (!lines.isEmpty() && (c.LogFile->write(lines) != lines.size() || !c.LogFile->flush())) {
        const QString why = c.LogFile->errorString();
        c.LogFile->close();
        c.LogFile.reset();
        c.LogOpen = false;
        view_->LogFailed(n, why);
        return false;
    }
    // The kept lines may already fill the new file.
    if (view_->SplitLogs() && view_->RecordsPerFile() < c.RecordNo) StartLogSplit(n);
    return true;
}

void TQM720::WriteLogEntry(int n) {
    TQM720sub &c = Channels[n];
    if (view_->ContinuousRunning() && c.LogOpen) {
        LogSplit &split = logSplits_[n];
        const QByteArray line = LogLine(c.RecordNo, c.ValueText);
        if (split.pending) {
            split.lines += line;
        } else if (!c.LogFile || c.LogFile->write(line) != line.size() || !c.LogFile->flush()) {
            // Each line is handed to the system at once, so a crash loses nothing written.
            const QString why = c.LogFile ? c.LogFile->errorString() : QString();
            CloseChannelLog(n);
            view_->LogFailed(n, why);
            view_->ShowRecordNo(n, c.RecordNo);
            return;
        }
        ++c.RecordNo;
        if (view_->SplitLogs() && view_->RecordsPerFile() < c.RecordNo) StartLogSplit(n);
    } else {
        c.RecordNo = 1;
    }
    view_->ShowRecordNo(n, c.RecordNo);
}
