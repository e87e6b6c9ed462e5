#include "recording/TraceExport.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <QCoreApplication>

bool encodeTraceLines(const QStringList &lines, QByteArray *bytes, QString *error, const char *encoding) {
    QStringEncoder encode(encoding);
    if (!encode.isValid()) {
        if (error) *error = QCoreApplication::translate("TraceExport", "未知的文字编码：%1").arg(QLatin1String(encoding));
        return false;
    }
    // Into one buffer sized for the worst case, without a buffer per line: the trace of a fast
    // stream is thousands of lines a refresh.
    qsizetype room = 0;
    for (const QString &line : lines)
        room += encode.requiredSpace(line.size()) + 2;
    const qsizetype start = bytes->size();
    bytes->resize(start + room);
    char *const begin = bytes->data();
    char *out = begin + start;
    for (const QString &line : lines) {
        out = encode.appendToBuffer(out, line);
        *out++ = '\r';
        *out++ = '\n';
    }
    bytes->resize(out - begin);
    if (encode.hasError()) {
        if (error) *error = QCoreApplication::translate("TraceExport", "无法以 %1 编码保存").arg(QLatin1String(encoding));
        return false;
    }
    return true;
}

bool writeTraceFile(const QString &path, const QStringList &lines, QString *error, const char *encoding) {
    QByteArray bytes;
    if (!encodeTraceLines(lines, &bytes, error, encoding)) {
        if (error) *error += QCoreApplication::translate("TraceExport", "：%1").arg(path);
        return false;
    }
    // Written aside and renamed, so a failed save leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QCoreApplication::translate("TraceExport", "无法写入文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}
