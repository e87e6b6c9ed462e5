// Measurement log files: one folder per channel, one line per reading, split after a set
// number of lines.
#include "device/TQM720.h"
#include "shell/publicfun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QThread>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace {
// Local wall-clock time as a log line shows it, "hh:mm:ss:zzz". The time zone is read once
// (reading it per line costs more than the rest of the line); the broken-down time is worked
// out once a second.
void LocalTimeText(char out[13]) {
    static const bool zoneRead = [] {
        tzset();
        return true;
    }();
    (void)zoneRead;
    thread_local std::time_t second = -1;
    thread_local char hms[9] = "00:00:00";
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::time_t s = std::time_t(ms / 1000);
    const int milli = int(ms % 1000);
    if (s != second) {
        std::tm local{};
        localtime_r(&s, &local);
        std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        second = s;
    }
    std::memcpy(out, hms, 8);
    out[8] = ':';
    out[9] = char('0' + milli / 100);
    out[10] = char('0' + milli / 10 % 10);
    out[11] = char('0' + milli % 10);
    out[12] = 0;
}
} // namespace

void TQM720::StampLogTime() {
    LocalTimeText(logTime_);
}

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
    if (c.LogFile) { // a file left open by an earlier run is closed first, its lines written
        FlushLog(channel);
        if (c.LogFile) c.LogFile->close();
    }
    logLines_[channel].clear();
    QString name = LogFileName(channel);
    // A file this run made in the same second would be emptied: wait for the next second.
    while (name == split.lastName) {
        DelayPumping(MsToNextSecond());
        name = LogFileName(channel);
    }
    c.LogFile = std::make_unique<QFile>(name);
    // Unbuffered: the gathered lines go to the system in one write at each hand-over.
    if (!c.LogFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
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
    // Gathered lines go into the file first; lines waiting for the next file of a split go
    // into that one before the log closes.
    if (c.LogOpen && !FlushLog(channel)) {
        if (error) *error = logFlushError_;
        return false; // reported and closed by FlushLog
    }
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
    if (!FlushLog(n)) return; // the log failed and was closed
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
    const QByteArray text = Channels[n].ValueText.toLatin1();
    AppendLogLine(n, text.constData(), int(text.size()));
}

void TQM720::AppendLogLine(int n, const char *text, int len) {
    TQM720sub &c = Channels[n];
    if (view_->ContinuousRunning() && c.LogOpen) {
        LogSplit &split = logSplits_[n];
        QByteArray &out = split.pending ? split.lines : logLines_[n];
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, c.RecordNo).ptr;
        out.append(number, end - number);
        out.append("   \t", 4);
        out.append(logTime_, 12);
        out.append("   \t", 4);
        out.append(text, len);
        out.append("\r\n", 2);
        if (!split.pending && !logFlushTimer_.isActive()) logFlushTimer_.start();
        ++c.RecordNo;
        if (view_->SplitLogs() && view_->RecordsPerFile() < c.RecordNo) StartLogSplit(n);
    } else {
        c.RecordNo = 1;
    }
    view_->ShowRecordNo(n, c.RecordNo);
}

// Writes the channel's gathered lines into its file. A failed write closes that log and is
// reported to the view (the lines are lost, the readings keep flowing); returns false then.
bool TQM720::FlushLog(int n) {
    TQM720sub &c = Channels[n];
    QByteArray &lines = logLines_[n];
    if (lines.isEmpty()) return true;
    const bool written = c.LogFile && c.LogFile->write(lines) == lines.size() && c.LogFile->flush();
    lines.resize(0); // the buffer is kept for the next lines: no fresh pages every time
    if (written) return true;
    logFlushError_ = c.LogFile ? c.LogFile->errorString() : QString();
    if (c.LogFile) {
        c.LogFile->close();
        c.LogFile.reset();
    }
    c.LogOpen = false;
    logSplits_[n] = LogSplit{false, {}, logSplits_[n].lastName};
    view_->LogFailed(n, logFlushError_);
    view_->ShowRecordNo(n, c.RecordNo);
    return false;
}

void TQM720::FlushLogs() {
    for (int n = 1; n <= qm::ChannelCount; ++n)
        FlushLog(n);
}
