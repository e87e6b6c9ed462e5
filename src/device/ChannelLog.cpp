// One channel's measurement log: one line per reading into a file of the channel's folder,
// split into several files after a set number of lines (the device decides when).
#include "device/ChannelLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {
quint64 lineCount(const QByteArray &lines) {
    return quint64(std::count(lines.cbegin(), lines.cend(), '\n'));
}
} // namespace

// The time zone is read once (reading it per line costs more than the rest of the line); the
// broken-down time is worked out once a second.
void ChannelLog::timeNow(char *out) {
    static const bool zoneRead = [] {
        tzset();
        return true;
    }();
    (void)zoneRead;
    thread_local std::time_t second = -1;
    thread_local std::tm local{};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::time_t s = std::time_t(ms / 1000);
    if (s != second) {
        localtime_r(&s, &local);
        second = s;
    }
    logformat::writeTime(out, local.tm_hour, local.tm_min, local.tm_sec, int(ms % 1000));
    out[logformat::TimeLength] = 0;
}

QString ChannelLog::nameNow() const {
    return QDir(m_host->logFolder(m_channel))
        .filePath(logformat::fileName(m_channel, QDateTime::currentDateTime()));
}

// Creates the channel's file of `created` in `folder` or, when that name is taken, the one
// numbered 2, 3, ... A name that is present is never opened, whatever it is (another writer's
// log, a link, a folder): the system creates the file only when nothing has that name (O_EXCL),
// so two writers in one folder never share or truncate a file, however close their starts. The
// reader of logs puts the plain name and the numbered ones in that order.
bool ChannelLog::createFile(QFile &file, int channel, const QString &folder, const QDateTime &created,
                            QString *why) {
    const QDir dir(folder);
    for (int k = 1; k <= logformat::MostClashes; ++k) {
        const QString name = dir.filePath(logformat::fileName(channel, created, k));
        file.setFileName(name);
        // Unbuffered: the gathered lines go to the system in one write at each hand-over.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return true;
        struct stat present {};
        if (::lstat(QFile::encodeName(name).constData(), &present) != 0) {
            *why = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), file.errorString());
            return false;
        }
    }
    *why = QStringLiteral("%1: %2 names taken")
               .arg(QDir::toNativeSeparators(dir.filePath(logformat::fileName(channel, created))))
               .arg(logformat::MostClashes);
    return false;
}

// Creates the log's next file. `remakeFolder`: during a run the folder is made again when it
// went missing; at the start a missing folder is the operator's to fix.
bool ChannelLog::openFile(bool remakeFolder, QString *error) {
    if (m_file) { // a file left open by an earlier run is closed first, its lines written
        flush();
        if (m_file) m_file->close();
    }
    m_lines.clear();
    const QString folder = m_host->logFolder(m_channel);
    if (remakeFolder && !QFileInfo(folder).isDir()) QDir().mkpath(folder);
    // A name taken in this second (by this run, an earlier run or another writer) gets a
    // number: nothing waits for the next second here.
    const QDateTime created = QDateTime::currentDateTime();
    m_file = std::make_unique<QFile>();
    QString why;
    if (!createFile(*m_file, m_channel, folder, created, &why)) {
        if (error) *error = why;
        m_file.reset();
        m_open = false;
        return false;
    }
    m_fileBytes = 0;
    m_split.lastName = QDir(folder).filePath(logformat::fileName(m_channel, created));
    m_open = true;
    return true;
}

bool ChannelLog::close(QString *error) {
    m_open = false;
    m_split = Split{false, {}, m_split.lastName};
    if (!m_file) return true;
    bool ok = true;
    if (!m_file->flush()) {
        ok = false;
        if (error) *error = m_file->errorString();
    }
    m_file->close();
    m_file.reset();
    return ok;
}

bool ChannelLog::startSplit() {
    if (m_split.waiting) return false;
    if (!flush()) return false; // the log failed and was closed
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_split.waiting = true;
    return true;
}

ChannelLog::SplitStep ChannelLog::finishSplit(bool closing) {
    if (!m_split.waiting) return SplitStep::NoneWaiting;
    // At a close the next file is made at once (a numbered name when this second's is taken).
    if (!closing && nameNow() == m_split.lastName) return SplitStep::StillWaiting;
    m_split.waiting = false;
    const QByteArray lines = std::exchange(m_split.lines, QByteArray());
    QString error;
    if (!openFile(true, &error)) {
        broke(error, lineCount(lines));
        return SplitStep::Failed;
    }
    quint64 unwritten = 0;
    if (!lines.isEmpty() && !writeLines(lines, &error, &unwritten)) {
        broke(error, unwritten);
        return SplitStep::Failed;
    }
    return SplitStep::NextFileMade;
}

void ChannelLog::append(qint64 recordNo, const char *time, const char *value, int length) {
    logformat::appendLine(m_split.waiting ? m_split.lines : m_lines, recordNo, time, value, length);
}

void ChannelLog::countMissed() {
    if (!m_trouble.failure.isEmpty()) ++m_trouble.unlogged;
}

// One fstat and one stat per hand-over, not per line. A failed write closes the log (the
// readings keep flowing and those not written are counted).
bool ChannelLog::flush() {
    if (m_lines.isEmpty()) return true;
    QString why;
    quint64 unwritten = 0;
    bool ok = false;
    if (!m_file) {
        why = QStringLiteral("no open file");
        unwritten = lineCount(m_lines);
    } else {
        ok = writeLines(m_lines, &why, &unwritten);
        if (ok && !stillThere()) {
            // The lines just written went nowhere: they go into the new file.
            const QByteArray batch = m_lines;
            ok = reopenVanished(&why);
            if (!ok)
                unwritten = lineCount(batch);
            else
                ok = writeLines(batch, &why, &unwritten);
        }
    }
    m_lines.resize(0); // the buffer is kept for the next lines: no fresh pages every time
    if (ok) return true;
    broke(why, unwritten);
    return false;
}

// One write of the lines, repeated for what the system did not take. When the file cannot take
// them all (disk full, file size limit), a line cut at the end is taken off again: the file
// ends with the last whole line, and the lines left out are counted.
bool ChannelLog::writeLines(const QByteArray &lines, QString *why, quint64 *unwritten) {
    const int fd = m_file->handle();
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
        m_fileBytes += size;
        return true;
    }
    const qint64 whole = done > 0 ? lines.lastIndexOf('\n', done - 1) + 1 : 0;
    m_fileBytes += whole;
    *why = QString::fromLocal8Bit(std::strerror(err));
    if (whole != done &&
        (::ftruncate(fd, off_t(m_fileBytes)) != 0 || ::lseek(fd, off_t(m_fileBytes), SEEK_SET) < 0))
        *why += QStringLiteral("; ") + QString::fromLocal8Bit(std::strerror(errno));
    *unwritten = quint64(std::count(data + whole, data + size, '\n'));
    return false;
}

// True while the open file is the one its name leads to. Cannot tell: true.
bool ChannelLog::stillThere() const {
    struct stat open {
    }, named{};
    if (::fstat(m_file->handle(), &open) != 0) return true;
    if (::stat(QFile::encodeName(m_file->fileName()).constData(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool ChannelLog::reopenVanished(QString *why) {
    const QString lost = m_file->fileName();
    m_file->close();
    m_file.reset();
    m_open = false;
    if (!openFile(true, why)) return false;
    m_trouble.lostFiles << QDir::toNativeSeparators(lost);
    m_trouble.newFiles << QDir::toNativeSeparators(m_file->fileName());
    m_host->logReopened(m_channel, m_trouble.lostFiles.last(), m_trouble.newFiles.last());
    return true;
}

// The log stops: its file is closed, the lines it could not take (those of a waiting split
// too) are counted, and the host is told why.
void ChannelLog::broke(const QString &why, quint64 unwritten) {
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_open = false;
    unwritten += lineCount(m_split.lines);
    m_split = Split{false, {}, m_split.lastName};
    m_lines.resize(0);
    if (m_trouble.failure.isEmpty()) m_trouble.failure = why;
    m_trouble.unlogged += unwritten;
    m_lastError = why;
    m_host->logFailed(m_channel, why);
}
