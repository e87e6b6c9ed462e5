// Opening logs into the trend panel, against a baseline in the same run: reading the same bytes
// from disk and splitting them into lines.
//
// First a day of logs at ten readings a second (16 files of 50 000 lines: one channel's split
// series, and again 16 channels of one file each), timed through the reader alone and through
// the panel (reading, filling its history, to the end of the load).
//
// Then a long soak at full rate: 16 channels x 49 files x 48 470 lines (784 files, 38 M
// readings, about 1.3 GB), written by the bench into a temporary folder. The panel's load and
// the baseline each run in a child process of their own, so that each peak memory is its own;
// reported: the time to the first drawn frame, to the end, and the peak memory, each also as a
// ratio to the baseline's.
//
//   bench_log_open [--no-soak] [--soak-files-per-channel N]

#include "ProcessMemory.h"
#include "base/Helpers.h"
#include "plot/LogFileReader.h"
#include "plot/TrendPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The soak: every channel at 2000 readings a second, a new file every 48 470 lines.
qint64 writeSoak(const QString &folder, int filesPerChannel, int lines) {
    qint64 bytes = 0;
    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0, 0));
    char line[64];
    for (int channel = 1; channel <= 16; ++channel) {
        qint64 t = 0; // ms since the start
        for (int f = 0; f < filesPerChannel; ++f) {
            const QString name = QStringLiteral("ch%1_%2.txt")
                                     .arg(channel)
                                     .arg(start.addMSecs(t).toString(QStringLiteral("yyyyMMddHHmmss")));
            QByteArray out;
            out.reserve(qsizetype(lines) * 36);
            const qint64 startMs = start.time().msecsSinceStartOfDay();
            for (int i = 1; i <= lines; ++i) {
                const qint64 day = (startMs + t) % 86400000;
                const int n = std::snprintf(line, sizeof line, "%d   \t%02d:%02d:%02d:%03d   \t%.5f\r\n", i,
                                            int(day / 3600000), int(day / 60000 % 60), int(day / 1000 % 60),
                                            int(day % 1000), 1.25 + (i % 1000) * 0.001 + channel);
                out.append(line, n);
                if (i % 2 == 0) ++t; // 2000 a second
            }
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                return -1;
            }
            bytes += out.size();
        }
    }
    return bytes;
}

// Reads the files from disk and counts their lines, one slice at a time (as the reader does).
double baseline(const QStringList &paths, qint64 *linesOut = nullptr) {
    QElapsedTimer t;
    t.start();
    qint64 lines = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const QString &p : paths) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (qint64 k; (k = f.read(buffer.data(), buffer.size())) > 0;)
            lines += std::count(buffer.constData(), buffer.constData() + k, '\n');
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (lines == 0) std::printf("no lines\n");
    if (linesOut) *linesOut = lines;
    return ms;
}

// Runs the event loop until the panel's load ends; false when it showed nothing.
bool loadThrough(TrendPanel &panel, const QStringList &paths) {
    bool shown = false, ended = false;
    QObject::connect(&panel, &TrendPanel::logsOpened, &panel, [&](bool s) {
        shown = s;
        ended = true;
    });
    if (!panel.openLogs(paths)) return false;
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return shown;
}

QStringList filesIn(const QString &folder) {
    QStringList paths;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("ch*_*.txt")}, QDir::Files))
        paths << QDir(folder).filePath(name);
    return paths;
}

// Child: one case over the files of a folder, its figures on one line of standard output.
int runCase(const QString &what, const QString &folder) {
    const QStringList paths = filesIn(folder);
    if (what == QLatin1String("baseline")) {
        qint64 lines = 0;
        const double ms = baseline(paths, &lines);
        std::printf("%.0f %.1f %lld\n", ms, bench::peakSinceExecMiB(), lines);
        return 0;
    }
    TrendHistory live;
    TrendPanel panel(live);
    panel.resize(780, 330);
    panel.show();
    QElapsedTimer t;
    t.start();
    const bool ok = loadThrough(panel, paths);
    const double whole = t.nsecsElapsed() / 1e6;
    qint64 total = 0;
    for (int n = 1; n <= 16; ++n)
        total += panel.shown().channel(n).total();
    std::printf("%lld %.0f %.1f %lld %s\n", panel.firstFrameAfterMs(), whole, bench::peakSinceExecMiB(), total,
                ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

QList<QByteArray> child(const QString &what, const QString &folder) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), what, folder});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().split(' ');
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietPrompts prompts;
    setPromptService(&prompts);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--case")) return runCase(args[2], args[3]);
    int filesPerChannel = 49;
    if (const int at = int(args.indexOf(QStringLiteral("--soak-files-per-channel"))); at > 0 && at + 1 < args.size())
        filesPerChannel = args[at + 1].toInt();

    for (bool series : {true, false}) {
        QTemporaryDir dir;
        const QStringList paths = writeLogs(dir.path(), 16, 50000, series);
        baseline(paths); // warms the page cache too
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
        const bool ok = loadThrough(panel, paths);
        const double whole = t.nsecsElapsed() / 1e6;
        std::printf("%s: %lld lines (%lld damaged), read from disk and split %.0f ms; reader %.0f ms (%.1fx); "
                    "panel first frame %lld ms, whole load %.0f ms (%.1fx) %s\n",
                    series ? "one channel, 16 split files" : "16 channels, one file each", r.lines, r.damagedLines,
                    base, reader, reader / base, panel.firstFrameAfterMs(), whole, whole / base, ok ? "" : "FAILED");
        std::fflush(stdout);
    }
    if (args.contains(QStringLiteral("--no-soak"))) return 0;

    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    const qint64 bytes = writeSoak(dir.path(), filesPerChannel, 48470);
    if (bytes < 0) return 1;
    std::printf("soak: %d files, %.2f GB written in %.0f s\n", 16 * filesPerChannel, bytes / 1e9,
                t.elapsed() / 1000.0);
    std::fflush(stdout);
    child(QStringLiteral("baseline"), dir.path()); // warms the page cache
    const QList<QByteArray> base = child(QStringLiteral("baseline"), dir.path());
    const QList<QByteArray> panel = child(QStringLiteral("panel"), dir.path());
    if (base.size() < 3 || panel.size() < 5) {
        std::printf("a case failed\n");
        return 1;
    }
    const double baseMs = base[0].toDouble(), basePeak = base[1].toDouble();
    std::printf("soak: baseline (read and split into lines) %.0f ms, peak %.1f MiB, %lld lines\n", baseMs, basePeak,
                base[2].toLongLong());
    std::printf("soak: panel first frame %lld ms (%.3fx), whole load %.0f ms (%.1fx), peak %.1f MiB (%.1fx), "
                "%lld readings %s\n",
                panel[0].toLongLong(), panel[0].toDouble() / baseMs, panel[1].toDouble(),
                panel[1].toDouble() / baseMs, panel[2].toDouble(), panel[2].toDouble() / basePeak,
                panel[3].toLongLong(), panel[4].constData());
    setPromptService(nullptr);
    return 0;
}
