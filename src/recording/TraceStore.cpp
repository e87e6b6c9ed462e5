#include "recording/TraceStore.h"

#include "recording/TraceExport.h"

#include <QDir>
#include <QSaveFile>

namespace {
constexpr qint64 CopyChunk = 1 << 20;
}

TraceStore::TraceStore(QString folder) : folder_(folder.isEmpty() ? QDir::tempPath() : std::move(folder)) {}

TraceStore::~TraceStore() = default;

bool TraceStore::Open() {
    if (file_ && file_->isOpen()) return true;
    file_ =
        std::make_unique<QTemporaryFile>(QDir(folder_).filePath(QStringLiteral("qm724-trace-XXXXXX.txt")));
    if (!file_->open()) {
        const QString reason =
            QStringLiteral("%1：%2").arg(QDir(folder_).absolutePath(), file_->errorString());
        file_.reset();
        error_ = reason;
        return false;
    }
    return true;
}

bool TraceStore::Fail(const QString &reason, qint64 lines) {
    error_ = reason;
    lost_ += lines;
    return false;
}

bool TraceStore::Append(const QStringList &lines) {
    if (lines.isEmpty()) return true;
    QByteArray bytes;
    QString reason;
    if (!EncodeTraceLines(lines, &bytes, &reason)) return Fail(reason, lines.size());
    if (!Open()) return Fail(error_, lines.size());
    const qint64 before = file_->size();
    if (file_->write(bytes) != bytes.size() || !file_->flush()) {
        // Nothing of a batch that did not go whole: a later export holds no half line.
        const QString why = file_->errorString();
        file_->resize(before);
        file_->seek(before);
        return Fail(QStringLiteral("%1：%2").arg(file_->fileName(), why), lines.size());
    }
    lines_ += lines.size();
    return true;
}

void TraceStore::Clear() {
    if (file_) {
        file_->resize(0);
        file_->seek(0);
    }
    lines_ = 0;
    lost_ = 0;
    error_.clear();
}

bool TraceStore::Export(const QString &path, QString *error) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("无法写入文件 %1：%2").arg(path, out.errorString());
        return false;
    }
    if (file_ && file_->isOpen()) {
        const qint64 end = file_->size();
        file_->seek(0);
        QByteArray chunk;
        bool ok = true;
        QString why;
        for (qint64 done = 0; done < end && ok;) {
            chunk = file_->read(std::min(CopyChunk, end - done));
            if (chunk.isEmpty()) {
                ok = false;
                why = QStringLiteral("%1：%2").arg(file_->fileName(), file_->errorString());
            } else if (out.write(chunk) != chunk.size()) {
                ok = false;
                why = QStringLiteral("%1：%2").arg(path, out.errorString());
            }
            done += chunk.size();
        }
        file_->seek(end);
        if (!ok) {
            out.cancelWriting();
            if (error) *error = QStringLiteral("无法写入文件 %1：%2").arg(path, why);
            return false;
        }
    }
    if (!out.commit()) {
        if (error) *error = QStringLiteral("无法写入文件 %1：%2").arg(path, out.errorString());
        return false;
    }
    return true;
}

QStringList TraceStore::Lines() {
    QStringList lines;
    if (!file_ || !file_->isOpen()) return lines;
    const qint64 end = file_->size();
    file_->seek(0);
    QString text = QString::fromUtf8(file_->read(end));
    file_->seek(end);
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    if (lines_ > 0) lines = text.split(QStringLiteral("\r\n"));
    return lines;
}
