#pragma once
// Every line of the communication trace since the last "清屏", kept once, on disk: lines go
// to a temporary file as the export holds them (one write per batch), so the window needs to
// keep only the tail it shows, and "导出" still writes every line, in order. The file goes
// when the store does.

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

class TraceStore {
public:
    // The temporary file is made in `folder` (the system's temporary folder by default) when
    // the first line comes.
    explicit TraceStore(QString folder = QString());
    ~TraceStore();

    // Keeps `lines` after those kept before. False when they could not be kept (the file
    // could not be made or written, for example a full disk): they are counted in Lost()
    // and the reason is Error(). A batch is kept whole or not at all.
    bool Append(const QStringList &lines);
    // Forgets every line, and what was lost.
    void Clear();

    qint64 LineCount() const { return lines_; }
    qint64 Lost() const { return lost_; }
    QString Error() const { return error_; }

    // Writes every kept line to `path` exactly as typed, replacing any file there, in the
    // export format (UTF-8, each line followed by CR LF). A failed export leaves an earlier
    // file as it was. False with a reason.
    bool Export(const QString &path, QString *error);
    // Every kept line, read back; for small traces and checks.
    QStringList Lines();

private:
    bool Open();
    bool Fail(const QString &reason, qint64 lines);

    QString folder_;
    std::unique_ptr<QTemporaryFile> file_;
    qint64 lines_ = 0;
    qint64 lost_ = 0;
    QString error_;
};
