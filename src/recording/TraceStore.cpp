#include "recording/TraceStore.h"

#include "base/NamedFiles.h"
#include "recording/TraceExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr qint64 CopyChunk = 1 << 20;
}

TraceStore::TraceStore(QString folder) : m_folder(folder.isEmpty() ? QDir::tempPath() : std::move(folder)) {}

TraceStore::~TraceStore() = default;

bool TraceStore::open() {
    if (m_file && m_file->isOpen()) return true;
    m_file =
        std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(QStringLiteral("qm724-trace-XXXXXX.txt")));
    if (!m_file->open()) {
        const QString reason = QCoreApplication::translate("TraceStore", "%1：%2")
                                   .arg(QDir(m_folder).absolutePath(), m_file->errorString());
        m_file.reset();
        m_error = reason;
        return false;
    }
    return true;
}

bool TraceStore::fail(const QString &reason, qint64 lines) {
    m_error = reason;
    m_lost += lines;
    return false;
}

bool TraceStore::append(const QStringList &lines) {
    if (lines.isEmpty()) return true;
    QByteArray bytes;
    QString reason;
    if (!encodeTraceLines(lines, &bytes, &reason)) return fail(reason, lines.size());
    if (!open()) return fail(m_error, lines.size());
    // Written straight to the descriptor, right after the last whole batch: nothing of a batch
    // that did not fit waits in a buffer to reach the file later (when the disk has room
    // again, behind newer lines), and a batch that went in part is cut off again. The export
    // reads no further than the end of the whole batches even when the cut fails.
    const int fd = m_file->handle();
    qint64 done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, std::size_t(bytes.size() - done), off_t(m_bytes + done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (done < bytes.size()) {
        if (done > 0 && ::ftruncate(fd, off_t(m_bytes)) != 0) {
            // Left behind the end of the whole batches: overwritten by the next one, never exported.
        }
        return fail(QCoreApplication::translate("TraceStore", "%1：%2")
                        .arg(m_file->fileName(), QString::fromLocal8Bit(std::strerror(error))),
                    lines.size());
    }
    m_bytes += bytes.size();
    m_lines += lines.size();
    return true;
}

void TraceStore::clear() {
    if (m_file && m_file->isOpen() && ::ftruncate(m_file->handle(), 0) != 0) {
        // The old lines stay on disk, but behind the end that counts: never exported.
    }
    m_bytes = 0;
    m_lines = 0;
    m_lost = 0;
    m_error.clear();
}

bool TraceStore::readKept(qint64 from, qint64 length, QByteArray *chunk, QString *why) const {
    chunk->resize(length);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(m_file->handle(), chunk->data() + got, std::size_t(length - got), off_t(from + got));
        if (n > 0) {
            got += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A kept line that cannot be read back (or a file cut short behind the store's
            // back) fails the export rather than giving a file with a torn line.
            *why = QCoreApplication::translate("TraceStore", "%1：%2")
                       .arg(m_file->fileName(),
                            n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                  : QCoreApplication::translate("TraceStore", "暂存文件比记录的短"));
            return false;
        }
    }
    return true;
}

bool TraceStore::exportTo(const QString &path, QString *error) {
    // A pipe, a device or a folder is not replaced by the export: a pipe would not be written
    // at all, it would hold the window until a reader comes.
    if (!namedFileReplaceable(path)) {
        if (error)
            *error = QCoreApplication::translate("TraceStore", "无法写入文件 %1：%2")
                         .arg(path, QCoreApplication::translate(
                                        "TraceStore", "这不是普通文件（可能是管道、设备或文件夹）。"));
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error =
                QCoreApplication::translate("TraceStore", "无法写入文件 %1：%2").arg(path, out.errorString());
        return false;
    }
    if (m_file && m_file->isOpen()) {
        QByteArray chunk;
        QString why;
        for (qint64 done = 0; done < m_bytes;) {
            const qint64 length = std::min(CopyChunk, m_bytes - done);
            bool ok = readKept(done, length, &chunk, &why);
            if (ok && out.write(chunk) != chunk.size()) {
                ok = false;
                why = QCoreApplication::translate("TraceStore", "%1：%2").arg(path, out.errorString());
            }
            if (!ok) {
                out.cancelWriting();
                if (error)
                    *error = QCoreApplication::translate("TraceStore", "无法写入文件 %1：%2").arg(path, why);
                return false;
            }
            done += length;
        }
    }
    if (!out.commit()) {
        if (error)
            *error =
                QCoreApplication::translate("TraceStore", "无法写入文件 %1：%2").arg(path, out.errorString());
        return false;
    }
    return true;
}

QStringList TraceStore::lines() {
    QStringList lines;
    if (!m_file || !m_file->isOpen() || m_lines == 0) return lines;
    QByteArray bytes;
    QString why;
    if (!readKept(0, m_bytes, &bytes, &why)) return lines;
    QString text = QString::fromUtf8(bytes);
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}
