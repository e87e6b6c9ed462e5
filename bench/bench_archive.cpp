// The step archive of a large table through the window's buttons ("读取存档", "步级存档"): a
// table of 1000 x 1000 cells (the most a load accepts) read into the step panel and saved
// again. Each case runs in a child process of its own, so that its peak memory is its own.
// Figures are given as ratios against a baseline measured in the same run: reading the file's
// bytes and turning them into text, the least any reader of the file has to do.
//
//   bench_archive            runs every case and prints the table
//   bench_archive child MODE FILE    one case (used by the above)

#include "ProcessMemory.h"
#include "support/Wait.h"
#include "shell/MainWindow.h"
#include "steps/StepPanel.h"
#include "steps/StepTable.h"
#include "base/Helpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

using bench::peakMiB;
using bench::residentMiB;

namespace {
constexpr int Side = 1000;

// "empty": every cell empty, as a file of another program leaves them (the file is about 1 MB);
// "values": varied numbers and a few texts that need quotes.
QByteArray archiveFile(const QString &kind) {
    QByteArray bytes;
    bytes.reserve(kind == QLatin1String("empty") ? Side * (Side + 1) : Side * Side * 7);
    quint32 x = 12345;
    for (int r = 0; r < Side; ++r) {
        for (int c = 0; c < Side; ++c) {
            if (c > 0) bytes += ',';
            if (kind == QLatin1String("empty")) continue;
            x = x * 1103515245u + 12345u;
            const quint32 v = (x >> 8) % 100000;
            if (v % 97 == 0)
                bytes += "\"a,\"\"b\"\"\"";
            else
                bytes += QByteArray::number(v / 100.0, 'f', v % 3);
        }
        bytes += "\r\n";
    }
    return bytes;
}

int child(const QString &mode, const QString &file) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_archive";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const double startPeak = peakMiB();
    QElapsedTimer t;
    if (mode == QLatin1String("baseline")) {
        const double before = residentMiB();
        t.start();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return 1;
        const QByteArray bytes = f.readAll();
        QStringDecoder decoder("GBK");
        const QString text = decoder.decode(bytes);
        const qint64 ms = t.elapsed();
        std::printf("%lld %.1f %.1f %lld\n", ms, peakMiB() - before, 0.0, qint64(text.size()));
        return 0;
    }
    MainWindow window;
    window.show();
    window.stepsButton()->click();
    waitProcessingEvents(100);
    StepPanel &panel = window.stepPanel();
    QString chosen = file;
    StepPanel::setFileChooser([&](QWidget *, bool, const QString &) { return chosen; });
    const double before = std::max(residentMiB(), startPeak);
    t.start();
    panel.loadButton->click();
    waitProcessingEvents(1); // the grid lays out what it shows
    const qint64 loadMs = t.elapsed();
    const double loadPeak = peakMiB() - before;
    if (panel.gridTable().rowCount() != Side || panel.gridTable().colCount() != Side) {
        std::fprintf(stderr, "the table was not loaded\n");
        return 1;
    }
    chosen = file + QStringLiteral(".saved.CSV");
    t.restart();
    panel.saveButton->click();
    const qint64 saveMs = t.elapsed();
    if (!QFile::exists(chosen)) {
        std::fprintf(stderr, "the table was not saved\n");
        return 1;
    }
    std::printf("%lld %.1f %lld %lld\n", loadMs, loadPeak, saveMs, qint64(QFileInfo(chosen).size()));
    return 0;
}

QList<double> runChild(const QString &mode, const QString &file) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("child"), mode, file});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s on %s failed: %s\n", qPrintable(mode), qPrintable(file),
                     p.readAllStandardError().constData());
        return {};
    }
    QList<double> figures;
    for (const QByteArray &w : p.readAllStandardOutput().trimmed().split(' '))
        figures << w.toDouble();
    return figures;
}
} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "child") return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("1000 x 1000 step archive through the step panel; baseline: reading the file and\n"
                "decoding it to text (same run). ms = wall time, MiB = peak memory added.\n\n");
    std::printf("%-8s %9s | %9s %8s | %9s %8s %9s %8s | %8s\n", "cells", "file KiB", "base ms", "base MiB",
                "load ms", "x base", "load MiB", "x base", "save ms");
    for (const char *kindName : {"empty", "values"}) {
        const QString kind = QString::fromLatin1(kindName);
        const QString path = QDir(dir.path()).filePath(kind + QStringLiteral(".CSV"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        const QByteArray bytes = archiveFile(kind);
        f.write(bytes);
        f.close();
        const QList<double> base = runChild(QStringLiteral("baseline"), path);
        const QList<double> panel = runChild(QStringLiteral("panel"), path);
        if (base.size() < 2 || panel.size() < 4) {
            std::printf("%-8s %9lld | (the %s case failed)\n", qPrintable(kind), qint64(bytes.size() / 1024),
                        base.size() < 2 ? "baseline" : "panel");
            continue;
        }
        const double baseMs = std::max(1.0, base[0]), baseMiB = std::max(0.1, base[1]);
        std::printf("%-8s %9lld | %9.0f %8.1f | %9.0f %8.1f %9.1f %8.1f | %8.0f\n", qPrintable(kind),
                    qint64(bytes.size() / 1024), base[0], base[1], panel[0], panel[0] / baseMs, panel[1],
                    panel[1] / baseMiB, panel[2]);
    }
    return 0;
}
