// Opening a day of logs: 16 files of 50 000 lines (one channel's split series, and again 16
// channels of one file each), timed through the reader alone and through the trend panel
// (reading, filling its history, the first drawing). Against a baseline in the same run: reading
// the same bytes from disk and splitting them into lines.
//
//   bench_log_open

#include "base/Helpers.h"
#include "plot/LogFileReader.h"
#include "plot/TrendPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {
class QuietPrompts : public PromptService {
public:
    QStringList shown;
    void info(const QString &text) override { shown << text; }
    bool askYesNo(const QString &) override { return true; }
};

// Writes `files` files of `lines` readings; `sameChannel`: one channel's split series.
QStringList writeLogs(const QString &folder, int files, int lines, bool sameChannel) {
    QStringList paths;
    const QDateTime start(QDate(2026, 12, 1), QTime(0, 0, 0));
    qint64 ms = 0;
    for (int f = 0; f < files; ++f) {
        const int channel = sameChannel ? 3 : f + 1;
        const QDateTime created = start.addMSecs(sameChannel ? ms : 0);
        const QString path = QDir(folder).filePath(
            QStringLiteral("ch%1_%2.txt").arg(channel).arg(created.toString(QStringLiteral("yyyyMMddHHmmss"))));
        QByteArray out;
        out.reserve(lines * 32);
        qint64 t = sameChannel ? ms : 0;
        for (int i = 1; i <= lines; ++i, t += 100) { // ten readings a second: a day in 16 files
            const QTime time = QTime::fromMSecsSinceStartOfDay(int(t % 86400000));
            out += QByteArray::number(i) + "   \t" + time.toString(QStringLiteral("HH:mm:ss:zzz")).toLatin1() +
                   "   \t" + QByteArray::number(1.25 + (i % 1000) * 0.001, 'f', 5) + "\r\n";
        }
        ms = t + 1000;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(out);
        paths << path;
    }
    return paths;
}

double baseline(const QStringList &paths) {
    QElapsedTimer t;
    t.start();
    qint64 lines = 0;
    for (const QString &p : paths) {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        const QByteArray all = f.readAll();
        lines += all.count('\n');
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (lines == 0) std::printf("no lines\n");
    return ms;
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietPrompts prompts;
    setPromptService(&prompts);
    for (bool series : {true, false}) {
        QTemporaryDir dir;
        const QStringList paths = writeLogs(dir.path(), 16, 50000, series);
        const double read0 = baseline(paths); // warms the page cache too
        (void)read0;
        const double base = baseline(paths);
        QElapsedTimer t;
        t.start();
        const LogReadResult r = readLogFiles(paths);
        const double reader = t.nsecsElapsed() / 1e6;
        TrendHistory live;
        TrendPanel panel(live);
        panel.resize(780, 330);
        panel.show();
        t.restart();
        const bool ok = panel.openLogs(paths);
        const double whole = t.nsecsElapsed() / 1e6;
        std::printf("%s: %lld lines (%lld damaged), read from disk and split %.0f ms; reader %.0f ms (%.1fx); "
                    "panel (read, history, first drawing) %.0f ms (%.1fx) %s\n",
                    series ? "one channel, 16 split files" : "16 channels, one file each", r.lines, r.damagedLines,
                    base, reader, reader / base, whole, whole / base, ok ? "" : "FAILED");
    }
    setPromptService(nullptr);
    return 0;
}
