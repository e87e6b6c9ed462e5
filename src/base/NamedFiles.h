#pragma once
// Files the operator names (archives, batch files, export targets). A name can point at a
// named pipe, a device or a folder as easily as at a file: opening a pipe for reading waits
// for a writer that may never come, and reading a device may never end. So a named file is
// opened without waiting and used only when it is a regular file.

#include <QString>

class QFile;

enum class NamedFileOpen {
    Opened,     // `file` is open for reading
    Failed,     // it could not be opened (missing, no permission, ...): the system's reason
    NotRegular, // it is a pipe, a device, a socket or a folder: left alone
};

// Opens `path` for reading into `file` (blocking reads from then on, as any file). `why`
// gets the system's reason for Failed.
NamedFileOpen openNamedFileForReading(const QString &path, QFile &file, QString *why = nullptr);

// Whether `path` may be replaced by a file that is written: false for a pipe, a device, a
// socket or a folder, which a writer must leave alone; true for a regular file, and when
// nothing is there or it cannot be looked at (the write then fails with the system's reason).
bool namedFileReplaceable(const QString &path);
