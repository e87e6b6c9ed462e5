#pragma once
// Writing the communication trace to a text file.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Encoding of exported trace files: the system's own multi-byte text, UTF-8 on Linux.
inline constexpr const char *TraceExportEncoding = "UTF-8";

// The bytes of `lines` as an exported file holds them: each line in `encoding`, followed by
// CR LF. False with a reason when the encoding is unknown or cannot hold a character.
bool encodeTraceLines(const QStringList &lines, QByteArray *bytes, QString *error,
                      const char *encoding = TraceExportEncoding);

// Writes `lines` to `path` exactly as given (no extension added), replacing any file there,
// each line followed by CR LF. False with a reason when the file cannot be written or a
// character cannot be encoded.
bool writeTraceFile(const QString &path, const QStringList &lines, QString *error,
                    const char *encoding = TraceExportEncoding);
