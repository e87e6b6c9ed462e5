// Measurement log files: one folder per channel, one line per reading, split after a set
// number of lines.
#include "device/Device.h"
#include "base/Helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Local wall-clock time as a log line shows it, "hh:mm:ss:zzz". The time zone is read once
// (reading it per line costs more than the rest of the line); the broken-down time is worked
// out once a second.
void localTimeText(char out[13]) {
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

void Device::stampLogTime() {
    localTimeText(m_logTime);
}

QString Device::logFileName(int channel) const {
    return QDir(channels[channel].logFolder)
        .filePath(QStringLiteral("ch%1_%2.txt")
                      .arg(channel)
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))));
}

namespace {
// Milliseconds until the clock shows the next whole second.
int msToNextSecond() {
    return 1000 - QTime::currentTime().msec() + 5;
}
} // namespace

bool Device::openChannelLog(int channel, QString *error) {
    return openLogFile(channel, false, error);
}

// Creates `file` under `base` or, when that name is taken, under base_2, base_3, ... A name
// that is present is never opened, whatever it is (another writer's log, a link, a folder):
// the system creates the file only when nothing has that name (O_EXCL), so two writers in one
// folder never share or truncate a file, however close their starts. The reader of logs puts
// base, base_2, base_3 in that order.
bool Device::createLogFile(QFile &file, const QString &base, QString *why) {
    static constexpr int MostClashes = 1000;
    const QString stem = base.chopped(4); // ".txt"
    for (int k = 1; k <= MostClashes; ++k) {
        const QString name = k == 1 ? base : QStringLiteral("%1_%2.txt").arg(stem).arg(k);
        file.setFileName(name);
        // Unbuffered: the gathered lines go to the system in one write at each hand-over.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return true;
        struct stat present{};
        if (::lstat(QFile::encodeName(name).constData(), &present) != 0) {
            *why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), file.errorString());
            return false;
        }
    }
    *why = QStringLiteral("%1: %2 names taken").arg(QDir::toNativeSeparators(base)).arg(MostClashes);
    return false;
}

// Creates the channel's next file. `remakeFolder`: during a run the folder is made again when
// it went missing; at the start a missing folder is the operator's to fix.
bool Device::openLogFile(int channel, bool remakeFolder, QString *error) {
    ChannelRecord &c = channels[channel];
    LogSplit &split = m_logSplits[channel];
    if (c.logFile) { // a file left open by an earlier run is closed first, its lines written
        flushLog(channel);
        if (c.logFile) c.logFile->close();
    }
    m_logLines[channel].clear();
    if (remakeFolder && !QFileInfo(c.logFolder).isDir()) QDir().mkpath(c.logFolder);
    // A name taken in this second (by this run, an earlier run or another writer) gets a
    // number: nothing waits for the next second here.
    const QString name = logFileName(channel);
    c.logFile = std::make_unique<QFile>();
    QString why;
    if (!createLogFile(*c.logFile, name, &why)) {
        if (error) *error = why;
        c.logFile.reset();
        c.logOpen = false;
        return false;
    }
    m_logFileBytes[channel] = 0;
    split.lastName = name;
    c.logOpen = true;
    return true;
}

bool Device::closeChannelLog(int channel, QString *error) {
    ChannelRecord &c = channels[channel];
    // Gathered lines go into the file first; lines waiting for the next file of a split go
    // into that one before the log closes.
    if (c.logOpen && !flushLog(channel)) {
        if (error) *error = m_logFlushError;
        return false; // reported and closed by FlushLog
    }
    bool ok = finishLogSplit(channel, true);
    if (!ok && error) *error = m_logFlushError;
    c.logOpen = false;
    m_logSplits[channel] = LogSplit{false, {}, m_logSplits[channel].lastName};
    if (!c.logFile) return ok;
    if (!c.logFile->flush()) {
        ok = false;
        if (error) *error = c.logFile->errorString();
    }
    c.logFile->close();
    c.logFile.reset();
    return ok;
}

// The current file is full: it is closed at once, and the next one is created when the clock
// reaches the next second, so the two names differ. The log stays open meanwhile; the lines
// of the meantime are kept and written first into the next file.
void Device::startLogSplit(int n) {
    ChannelRecord &c = channels[n];
    LogSplit &split = m_logSplits[n];
    if (split.pending) return;
    if (!flushLog(n)) return; // the log failed and was closed
    if (c.logFile) {
        c.logFile->close();
        c.logFile.reset();
    }
    c.recordNo = 1;
    split.pending = true;
    if (!m_logSplitTimer.isActive()) m_logSplitTimer.start(msToNextSecond());
}

void Device::finishLogSplits() {
    for (int n = 1; n <= qm::ChannelCount; ++n)
        finishLogSplit(n, false);
    for (int n = 1; n <= qm::ChannelCount; ++n)
        if (m_logSplits[n].pending && !m_logSplitTimer.isActive()) m_logSplitTimer.start(msToNextSecond());
}

namespace {
quint64 lineCount(const QByteArray &lines) {
    return quint64(std::count(lines.cbegin(), lines.cend(), '\n'));
}
} // namespace

// Creates the next file of a pending split and writes the kept lines into it. Without
// `closing` it leaves the split pending while the clock is still in the old file's second.
// Returns false when the file could not be created or written (reported to the view).
bool Device::finishLogSplit(int n, bool closing) {
    ChannelRecord &c = channels[n];
    LogSplit &split = m_logSplits[n];
    if (!split.pending) return true;
    // While the run goes on the next file waits for the next second, so that a split series
    // reads in the order of the times in its names; at a close it is made at once (a
    // numbered name when this second's is taken).
    if (!closing && logFileName(n) == split.lastName) return true;
    split.pending = false;
    const QByteArray lines = std::exchange(split.lines, QByteArray());
    QString error;
    if (!openLogFile(n, true, &error)) {
        logBroke(n, error, lineCount(lines));
        return false;
    }
    quint64 unwritten = 0;
    if (!lines.isEmpty() && !writeLogLines(n, lines, &error, &unwritten)) {
        logBroke(n, error, unwritten);
        return false;
    }
    // The kept lines may already fill the new file.
    if (m_view->splitLogs() && m_view->recordsPerFile() < c.recordNo) startLogSplit(n);
    return true;
}

void Device::writeLogEntry(int n) {
    const QByteArray text = channels[n].valueText.toLatin1();
    appendLogLine(n, text.constData(), int(text.size()));
}

void Device::appendLogLine(int n, const char *text, int len) {
    ChannelRecord &c = channels[n];
    if (m_view->continuousRunning() && c.logOpen) {
        LogSplit &split = m_logSplits[n];
        QByteArray &out = split.pending ? split.lines : m_logLines[n];
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, c.recordNo).ptr;
        out.append(number, end - number);
        out.append("   \t", 4);
        out.append(m_logTime, 12);
        out.append("   \t", 4);
        out.append(text, len);
        out.append("\r\n", 2);
        if (!split.pending && !m_logFlushTimer.isActive()) m_logFlushTimer.start();
        ++c.recordNo;
        if (m_view->splitLogs() && m_view->recordsPerFile() < c.recordNo) startLogSplit(n);
    } else {
        // A log that failed during the run: every reading it misses is counted.
        if (m_view->continuousRunning() && !m_logTrouble[n].failure.isEmpty()) ++m_logTrouble[n].unlogged;
        c.recordNo = 1;
    }
    m_view->showRecordNo(n, c.recordNo);
}

// Writes the channel's gathered lines into its file, then checks that the file is still the
// one at its path (one fstat and one stat per hand-over, not per line). When it is not, the
// lines just written went nowhere: the log goes on in a new file and they are written there.
// A failed write closes that log and is reported to the view (the readings keep flowing and
// those not written are counted); returns false then.
bool Device::flushLog(int n) {
    ChannelRecord &c = channels[n];
    QByteArray &lines = m_logLines[n];
    if (lines.isEmpty()) return true;
    QString why;
    quint64 unwritten = 0;
    bool ok = false;
    if (!c.logFile) {
        why = QStringLiteral("no open file");
        unwritten = lineCount(lines);
    } else {
        ok = writeLogLines(n, lines, &why, &unwritten);
        if (ok && !logFileStillThere(n)) {
            const QByteArray batch = lines;
            ok = reopenVanishedLog(n, &why);
            if (!ok)
                unwritten = lineCount(batch);
            else
                ok = writeLogLines(n, batch, &why, &unwritten);
        }
    }
    m_logLines[n].resize(0); // the buffer is kept for the next lines: no fresh pages every time
    if (ok) return true;
    logBroke(n, why, unwritten);
    return false;
}

// One write of the gathered lines, repeated for what the system did not take. When the file
// cannot take them all (disk full, file size limit), a line cut at the end is taken off
// again: the file ends with the last whole line, and the lines left out are counted.
bool Device::writeLogLines(int n, const QByteArray &lines, QString *why, quint64 *unwritten) {
    const int fd = channels[n].logFile->handle();
    const char *data = lines.constData();
    const qint64 size = lines.size();
    qint64 done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t k = ::write(fd, data + done, size_t(size - done));
        if (k > 0) {
            done += k;
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        err = k < 0 ? errno : ENOSPC;
        break;
    }
    if (done == size) {
        m_logFileBytes[n] += size;
        return true;
    }
    const qint64 whole = done > 0 ? lines.lastIndexOf('\n', done - 1) + 1 : 0;
    m_logFileBytes[n] += whole;
    *why = QString::fromLocal8Bit(std::strerror(err));
    if (whole != done &&
        (::ftruncate(fd, off_t(m_logFileBytes[n])) != 0 || ::lseek(fd, off_t(m_logFileBytes[n]), SEEK_SET) < 0))
        *why += QStringLiteral("; ") + QString::fromLocal8Bit(std::strerror(errno));
    *unwritten = quint64(std::count(data + whole, data + size, '\n'));
    return false;
}

// True while the open file is the one its name leads to. Cannot tell: true.
bool Device::logFileStillThere(int n) const {
    const QFile &file = *channels[n].logFile;
    struct stat open{}, named{};
    if (::fstat(file.handle(), &open) != 0) return true;
    if (::stat(QFile::encodeName(file.fileName()).constData(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool Device::reopenVanishedLog(int n, QString *why) {
    ChannelRecord &c = channels[n];
    const QString lost = c.logFile->fileName();
    c.logFile->close();
    c.logFile.reset();
    c.logOpen = false;
    if (!openLogFile(n, true, why)) return false;
    LogTrouble &t = m_logTrouble[n];
    t.lostFiles << QDir::toNativeSeparators(lost);
    t.newFiles << QDir::toNativeSeparators(c.logFile->fileName());
    m_view->logReopened(n, t.lostFiles.last(), t.newFiles.last());
    return true;
}

// The channel's log stops: its file is closed, the lines it could not take are counted, and
// the view is told why.
void Device::logBroke(int n, const QString &why, quint64 unwritten) {
    ChannelRecord &c = channels[n];
    if (c.logFile) {
        c.logFile->close();
        c.logFile.reset();
    }
    c.logOpen = false;
    LogSplit &split = m_logSplits[n];
    unwritten += lineCount(split.lines);
    m_logSplits[n] = LogSplit{false, {}, split.lastName};
    m_logLines[n].resize(0);
    LogTrouble &t = m_logTrouble[n];
    if (t.failure.isEmpty()) t.failure = why;
    t.unlogged += unwritten;
    m_logFlushError = why;
    m_view->logFailed(n, why);
    m_view->showRecordNo(n, c.recordNo);
}

void Device::flushLogs() {
    for (int n = 1; n <= qm::ChannelCount; ++n)
        flushLog(n);
}
