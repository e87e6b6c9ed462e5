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
    // and the reason is lastError(). A batch is kept whole or not at all.
    bool append(const QStringList &lines);
    // Forgets every line, and what was lost.
    void clear();

    qint64 lineCount() const { return m_lines; }
    qint64 lost() const { return m_lost; }
    QString lastError() const { return m_error; }

    // Writes every kept line to `path` exactly as typed, replacing any regular file there, in
    // the export format (UTF-8, each line followed by CR LF). A failed export leaves an earlier
    // file as it was; a pipe, a device or a folder at `path` is refused and left alone. The
    // file holds whole lines only: a batch that was lost is missing whole. False with a reason.
    bool exportTo(const QString &path, QString *error);
    // Every kept line, read back; for small traces and checks.
    QStringList lines();

private:
    bool open();
    bool fail(const QString &reason, qint64 lines);
    bool readKept(qint64 from, qint64 length, QByteArray *chunk, QString *why) const;

    QString m_folder;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_bytes = 0; // the whole batches in the file end here; nothing after counts
    qint64 m_lines = 0;
    qint64 m_lost = 0;
    QString m_error;
};
