// Memory of the communication trace shown at full rate: the window's trace is fed the lines
// of 16-reading replies as continuous reading at 32 000 readings/s gives them (2000 replies
// a second, a "收：" line and a blank line each, shown in 40 ms batches), as fast as the
// window takes them, for a chosen span of instrument time. Prints the resident memory at the
// start (window shown, trace on) and as the span runs, and the time the window spent.
//
//   bench_trace_memory [seconds of instrument time, default 600] [panel tail in lines]

#include "ProcessMemory.h"
#include "support/Wait.h"
#include "shell/MainWindow.h"
#include "base/Helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <malloc.h>

using bench::residentMiB;

namespace {
QString replyLine(quint32 seq) {
    // 16 blocks of a reading reply with varying values, as the trace writes them.
    QString text = QStringLiteral("收：");
    text.reserve(2 + 480);
    static const char hex[] = "0123456789ABCDEF";
    for (int b = 0; b < 16; ++b) {
        const quint32 v = seq * 16 + b;
        const quint8 bytes[10] = {
            quint8(b + 1), 0x31, quint8(v), quint8(v >> 8), quint8(v >> 16), 0, 0, 0, 0, 0};
        for (quint8 byte : bytes) {
            text += QLatin1Char(hex[byte >> 4]);
            text += QLatin1Char(hex[byte & 15]);
            text += QLatin1Char(' ');
        }
    }
    return text;
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 600;
    constexpr int RepliesPerSecond = 2000, BatchesPerSecond = 25;

    MainWindow window;
    const int tail = argc > 2 ? std::max(1, atoi(argv[2])) : MainWindow::TraceTailLines;
    window.setTraceTail(tail);
    window.show();
    window.traceBox()->setChecked(true);
    waitProcessingEvents(200);
    malloc_trim(0);
    const double start = residentMiB();
    std::printf("trace shown, %d s of 32 000 readings/s (%d lines/s), panel tail %d lines\n", seconds,
                2 * RepliesPerSecond, tail);
    std::printf("%8s %10s %12s %10s\n", "instr s", "RSS MiB", "growth MiB", "window s");
    QElapsedTimer clock;
    clock.start();
    quint32 seq = 0;
    DeviceView &view = window;
    for (int s = 1; s <= seconds; ++s) {
        for (int b = 0; b < BatchesPerSecond; ++b) {
            for (int r = 0; r < RepliesPerSecond / BatchesPerSecond; ++r) {
                view.addTraceLine(replyLine(seq++));
                view.addTraceLine(QStringLiteral("  "));
            }
            window.flushView();
            QCoreApplication::processEvents();
        }
        if (s % 60 == 0 || s == seconds || s == 5 || s == 30) {
            const double now = residentMiB();
            std::printf("%8d %10.1f %12.1f %10.1f\n", s, now, now - start, clock.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    const double end = residentMiB();
    malloc_trim(0);
    const double trimmed = residentMiB();
    std::printf("start %.1f MiB, end %.1f MiB (after malloc_trim %.1f): growth %.1f MiB (%.1f) for %u lines; "
                "%.2f ms of window time per 40 ms batch\n",
                start, end, trimmed, end - start, trimmed - start, seq * 2,
                clock.elapsed() / double(seconds * BatchesPerSecond));
    if (seconds <= 60) // reads every line back: only for short spans
        std::printf("every line kept for export: %s\n",
                    window.traceLines().size() == qsizetype(seq) * 2 ? "yes" : "NO");
    return 0;
}
