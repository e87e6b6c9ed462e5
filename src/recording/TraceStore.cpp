#include "recording/TraceStore.h"

#include "recording/TraceExport.h"

#include <QDir>
#include <QSaveFile>
#include <QCoreApplication>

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
        const QString reason =
            QCoreApplication::translate("TraceStore", "%1：%2").arg(QDir(m_folder).absolutePath(), m_file->errorString());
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
    const qint64 before = m_file->size();
    if (m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        // Nothing of a batch that did not go whole: a later export holds no half line.
        const QString why = m_file->errorString();
        m_file->resize(before);
        m_file->seek(before);
        return fail(QCoreApplication::translate("TraceStore", "%1：%2").arg(m_file->fileName(), why), lines.size());
    }
    m_lines += lines.size();
    return true;
}

void TraceStore::clear() {
    if (m_file) {
        m_file->resize(0);
        m_file->seek(0);
    }
    m_lines = 0;
    m_lost = 0;
    m_error.clear();
}

bool TraceStore::exportTo(const QString &path, QString *error) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) *error = QCoreApplication::translate("TraceStore", "无法写入文件 %1：%2").arg(path, out.errorString());
        return false;
    }
    if (m_file && m_file->isOpen()) {
        const qint64 end = m_file->size();
        m_file->seek(0);
        QByteArray chunk;
        bool ok = true;
        QString why;
        for (qint64 done = 0; done < end && ok;) {
            chunk = m_file->read(std::min(CopyChunk, end - done));
            if (chunk.isEmpty()) {
                ok = false;
                why = QCoreApplication::translate("TraceStore", "%1：%2").arg(m_file->fileName(), m_file->errorString());
            } else if (out.write(chunk) != chunk.size()) {
                ok = false;
                why = QCoreApplication::translate("TraceStore", "%1：%2").arg(path, out.errorString());
            }
            done += chunk.size();
        }
        m_file->seek(end);
        if (!ok) {
            out.cancelWriting();
            if (error) *error = QCoreApplication::translate("TraceStore", "无法写入文件 %1：%2").arg(path, why);
            return false;
        }
    }
    if (!out.commit()) {
        if (error) *error = QCoreApplication::translate("TraceStore", "无法写入文件 %1：%2").arg(path, out.errorString());
        return false;
    }
    return true;
}

QStringList TraceStore::lines() {
    QStringList lines;
    if (!m_file || !m_file->isOpen()) return lines;
    const qint64 end = m_file->size();
    m_file->seek(0);
    QString text = QString::fromUtf8(m_file->read(end));
    m_file->seek(end);
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    if (m_lines > 0) lines = text.split(QStringLiteral("\r\n"));
    return lines;
}
