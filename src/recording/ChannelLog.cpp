// Measurement log files: one folder per channel, one line per reading, split after a set
// number of lines.
#include "device/TQM720.h"
#include "shell/publicfun.h"

#include <QDateTime>
#include <QDir>

namespace {
QByteArray LogLine(int recordNo, const QString &valueText) {
    QByteArray line = QByteArray::number(recordNo);
    line += "   \t";
    line += QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1();
    line += "   \t";
    line += valueText.toLatin1();
    line += "\r\n";
    return line;
}
} // namespace

bool TQM720::OpenChannelLog(int channel, QString *error) {
    TQM720sub &c = Channels[channel];
    if (c.LogFile) c.LogFile->close(); // a file left open by an earlier run is closed first
    const QString name =
        QDir(c.LogFolder)
            .filePath(QStringLiteral("ch%1_%2.txt")
                          .arg(channel)
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))));
    c.LogFile = std::make_unique<QFile>(name);
    if (!c.LogFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), c.LogFile->errorString());
        c.LogFile.reset();
        c.LogOpen = false;
        return false;
    }
    c.LogOpen = true;
    return true;
}

bool TQM720::CloseChannelLog(int channel, QString *error) {
    TQM720sub &c = Channels[channel];
    c.LogOpen = false;
    if (!c.LogFile) return true;
    const bool ok = c.LogFile->flush();
    if (!ok && error) *error = c.LogFile->errorString();
    c.LogFile->close();
    c.LogFile.reset();
    return ok;
}

void TQM720::WriteLogEntry(int n) {
    TQM720sub &c = Channels[n];
    if (view_->ContinuousRunning() && c.LogOpen && c.LogFile) {
        const QByteArray line = LogLine(c.RecordNo, c.ValueText);
        // Each line is handed to the system at once, so a crash loses nothing written.
        if (c.LogFile->write(line) != line.size() || !c.LogFile->flush()) {
            const QString why = c.LogFile->errorString();
            CloseChannelLog(n);
            view_->LogFailed(n, why);
        } else {
            ++c.RecordNo;
            if (view_->SplitLogs() && view_->RecordsPerFile() < c.RecordNo) {
                CloseChannelLog(n);
                // Log names carry the second of creation: the pause keeps them distinct.
                DelayPumping(1000);
                c.RecordNo = 1;
                QString error;
                if (!OpenChannelLog(n, &error)) view_->LogFailed(n, error);
            }
        }
    } else {
        c.RecordNo = 1;
    }
    view_->ShowRecordNo(n, c.RecordNo);
}
