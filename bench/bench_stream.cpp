// End to end: the simulated instrument streams counting readings over loopback TCP into the
// tool, which logs them; every log line is checked. At rising rates (16 channels, readings
// counting up per channel) it runs, side by side in the same run:
//   - qm724ctl stream --log (the real program, real device object, real log files);
//   - bare_reader: a plain C++ reader that decodes the same blocks into the same lines and files;
//   - the main window (offscreen) with continuous reading and logs, a probe timer measuring the
//     longest event-loop stall, and the memory at start and end; with --plot, the window again
//     with its trend panel open (drawing from every reading), for the stall and the extra CPU
//     against the panel closed.
// It reports lines lost, repeated or out of order, the highest rate with nothing lost, and the
// CPU per reading of the tool against the bare reader's (a ratio).
//
//   bench_stream [--seconds S] [--rates R1,R2,...] [--window-rates R1,...] [--trace]
//                [--no-ctl] [--no-window] [--no-bare] [--plot] [--shots FOLDER]
// Rates are readings per second in total (16 channels). Defaults: 4 s per run,
// ctl at 32000..480000, window at 32000 and 320000.

#include "ProcessMemory.h"
#include "support/Wait.h"
#include "device/Device.h"
#include "shell/ShellTestSupport.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "base/Helpers.h"
#include "plot/TrendPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
const QString Range = QStringLiteral("±10V");
constexpr double Step = 1e-5; // of that range
QString binDir;
double seconds = 4;
QString shotFolder; // --shots: a picture of the window at the end of each window run

QString hex(const Frame &frame) {
    return QString::fromLatin1(frame.bytes().toHex());
}

double processCpu(qint64 pid) { // seconds of CPU used so far by a running process
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}
double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
void wait(int ms) {
    waitProcessingEvents(ms); // a nested event loop: the window keeps running, nothing spins
}

struct Sim {
    QProcess p;
    QTemporaryDir dir;
    quint16 port = 0;
    QJsonObject stats;
    explicit Sim(double totalRate) {
        QStringList layout;
        for (int i = 0; i < 16; ++i)
            layout << QStringLiteral("33");
        p.start(binDir + QStringLiteral("/qm724-sim"),
                {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--layout"), layout.join(','),
                 QStringLiteral("--noise"), QStringLiteral("0"), QStringLiteral("--counting"),
                 QStringLiteral("--stream-rate"), QString::number(totalRate / 16), QStringLiteral("--stats"),
                 dir.filePath(QStringLiteral("stats.json"))});
        p.waitForStarted();
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < 5000) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        port = quint16(out.mid(out.lastIndexOf(':') + 1).trimmed().toUInt());
    }
    void stop() {
        p.terminate();
        p.waitForFinished(5000);
        QFile f(dir.filePath(QStringLiteral("stats.json")));
        if (f.open(QIODevice::ReadOnly)) stats = QJsonDocument::fromJson(f.readAll()).object();
    }
    qint64 sentCount(int ch) const {
        for (const QJsonValue &v : stats.value("channels").toArray())
            if (v.toObject().value("channel").toInt() == ch) return v.toObject().value("readings_sent").toInteger();
        return -1;
    }
    qint64 dropped() const { return stats.value("readings_dropped").toInteger(); }
};

// Every line of every channel against the counting readings the simulator sent.
struct Check {
    qint64 lines = 0, lost = 0, extra = 0, disorder = 0, malformed = 0;
    bool ok() const { return lost == 0 && extra == 0 && disorder == 0 && malformed == 0 && lines > 0; }
};
Check verify(const QString &folder, const Sim &sim) {
    Check c;
    const QDir dir(folder);
    for (int ch = 1; ch <= 16; ++ch) {
        qint64 expect = 1, n = 0;
        bool firstFile = true;
        for (const QString &name : dir.entryList({QStringLiteral("ch%1_*.txt").arg(ch)}, QDir::Files, QDir::Name)) {
            // Files split after 50000 lines (qm724ctl) number their lines from 1; the first file
            // of a run may start at 0 (no reading of the channel before).
            qint64 first = firstFile ? -1 : 1, inFile = 0;
            firstFile = false;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray all = f.readAll();
            if (!all.isEmpty() && !all.endsWith("\r\n")) ++c.malformed;
            for (const QByteArray &line : all.split('\n')) {
                if (line.isEmpty()) continue;
                const QList<QByteArray> parts = line.split('\t');
                if (parts.size() != 3 || !line.endsWith('\r') || parts[1].size() != 15) {
                    ++c.malformed;
                    continue;
                }
                const qint64 no = parts[0].trimmed().toLongLong();
                const qint64 value = qRound64(parts[2].trimmed().toDouble() / Step);
                if (first < 0) first = no;
                if (no != first + inFile++) ++c.disorder;
                if (value < expect) ++c.extra;
                else if (value > expect) c.lost += value - expect;
                expect = std::max(expect, value + 1);
                ++n;
            }
        }
        c.lines += n;
        const qint64 sent = sim.sentCount(ch);
        if (sent > expect - 1) c.lost += sent - (expect - 1);
    }
    return c;
}

struct Run {
    Check check;
    double cpuPerReadingUs = 0, cpuShare = 0; // of one core
    qint64 simDropped = 0;
    int exit = 0;
};

// Samples the CPU of a running process over the middle of its streaming.
template <class Cpu> void sample(Cpu cpu, double rate, Run &r, const std::function<bool()> &streaming) {
    QElapsedTimer t;
    t.start();
    while (!streaming() && t.elapsed() < 20000)
        wait(20);
    wait(500);
    const double c0 = cpu();
    QElapsedTimer span;
    span.start();
    wait(int(std::max(0.5, seconds - 1.2) * 1000));
    const double c1 = cpu(), wall = span.nsecsElapsed() * 1e-9;
    r.cpuShare = (c1 - c0) / wall;
    r.cpuPerReadingUs = (c1 - c0) / (rate * wall) * 1e6;
}

bool hasLogs(const QString &folder) {
    return !QDir(folder).entryList({QStringLiteral("ch*.txt")}, QDir::Files).isEmpty();
}

Run runCtl(double rate) {
    Run r;
    Sim sim(rate);
    QTemporaryDir logs;
    QStringList args{QStringLiteral("--json"), QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.port),
                     QStringLiteral("stream")};
    for (int ch = 1; ch <= 16; ++ch)
        args << QString::number(ch) << Range;
    args << QStringLiteral("--seconds") << QString::number(seconds) << QStringLiteral("--log") << logs.path();
    QProcess ctl;
    ctl.start(binDir + QStringLiteral("/qm724ctl"), args);
    ctl.waitForStarted();
    const qint64 pid = ctl.processId();
    sample([pid] { return processCpu(pid); }, rate, r, [&] { return hasLogs(logs.path()); });
    ctl.waitForFinished(int(seconds * 1000) + 30000);
    r.exit = ctl.exitCode();
    wait(200);
    sim.stop();
    r.simDropped = sim.dropped();
    r.check = verify(logs.path(), sim);
    return r;
}

Run runBare(double rate) {
    Run r;
    Sim sim(rate);
    QTemporaryDir logs;
    Device d;
    QString start, stop;
    for (ReadMode mode : {ReadMode::Continuous, ReadMode::None}) {
        Frame frame;
        for (int ch = 1; ch <= 16; ++ch) {
            d.channel(ch).present = true;
            d.channel(ch).moduleType = qm::ModuleMeasure33;
            frame.addRangeSelect(ch, 0, mode);
        }
        (mode == ReadMode::Continuous ? start : stop) = hex(frame);
    }
    QProcess bare;
    bare.start(binDir + QStringLiteral("/bare_reader"),
               {QString::number(sim.port), logs.path(), QString::number(seconds), start, stop});
    bare.waitForStarted();
    const qint64 pid = bare.processId();
    sample([pid] { return processCpu(pid); }, rate, r, [&] { return hasLogs(logs.path()); });
    bare.waitForFinished(int(seconds * 1000) + 30000);
    r.exit = bare.exitCode();
    wait(200);
    sim.stop();
    r.simDropped = sim.dropped();
    r.check = verify(logs.path(), sim);
    return r;
}

struct WindowRun : Run {
    double stallMs = 0, rssStartMb = 0, rssWarmMb = 0, rssEndMb = 0; // warm: 10 s into the run
    double p99Ms = 0; // the 99th percentile of the probe's gaps beyond its period
    qint64 frames = 0;                                                // drawn by the trend panel
    double lastFrameMs = 0, longestFrameMs = 0;
};

WindowRun runWindow(double rate, bool trace, bool plot = false) {
    WindowRun r;
    Sim sim(rate);
    QTemporaryDir logs;
    Window win;
    MainWindow &w = win.w;
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.port));
    if (!w.device || !w.device->isConnected()) {
        std::fprintf(stderr, "window: no connection\n");
        r.exit = 1;
        return r;
    }
    w.manualRangeBox()->setChecked(false); // choosing a range sends nothing
    for (int ch = 1; ch <= 16; ++ch) {
        ChannelRow &row = w.row(ch);
        const int i = row.range->findText(Range);
        row.range->setCurrentIndex(i);
        emit row.range->activated(i);
        row.select->setChecked(true);
        w.device->channel(ch).logFolder = logs.path();
    }
    w.splitLogsBox()->setChecked(true);
    w.traceBox()->setChecked(trace);
    if (plot) {
        w.setTrendPanelShown(true);
        w.trendPanel().setSpanSeconds(10);
    }
    // The probe: a timer that should fire every 2 ms; the longest gap beyond that is a stall.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    bool measuring = false;
    qint64 worstNs = 0;
    std::vector<qint64> gaps;
    gaps.reserve(1 << 16);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (measuring) {
            worstNs = std::max(worstNs, since.nsecsElapsed());
            gaps.push_back(since.nsecsElapsed());
        }
        since.restart();
    });
    probe.start(2);
    w.continuousButton()->click();
    wait(300);
    r.rssStartMb = bench::residentMiB();
    QTimer warm; // the trace panel's tail is full by then; a run shorter than 10 s has no figure
    warm.setSingleShot(true);
    QObject::connect(&warm, &QTimer::timeout, [&r] { r.rssWarmMb = bench::residentMiB(); });
    warm.start(10000);
    since.restart();
    measuring = true;
    sample(selfCpu, rate, r, [] { return true; });
    measuring = false;
    r.rssEndMb = bench::residentMiB();
    r.stallMs = std::max(0.0, worstNs * 1e-6 - 2);
    if (!gaps.empty()) {
        auto at = gaps.begin() + qsizetype(gaps.size() * 99 / 100);
        std::nth_element(gaps.begin(), at, gaps.end());
        r.p99Ms = std::max(0.0, *at * 1e-6 - 2);
    }
    if (plot) {
        r.frames = w.trendPanel().framesDrawn();
        r.lastFrameMs = w.trendPanel().lastFrameMs();
        r.longestFrameMs = w.trendPanel().longestFrameMs();
    }
    if (!shotFolder.isEmpty())
        w.grab().save(QDir(shotFolder).filePath(
            QStringLiteral("window-%1%2%3.png").arg(qint64(rate)).arg(trace ? "-trace" : "").arg(plot ? "-plot" : "")));
    w.continuousButton()->click();
    wait(300);
    sim.stop();
    r.simDropped = sim.dropped();
    r.check = verify(logs.path(), sim);
    return r;
}

QList<double> rates(const QString &text) {
    QList<double> out;
    for (const QString &s : text.split(',', Qt::SkipEmptyParts))
        out << s.toDouble();
    return out;
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    binDir = QCoreApplication::applicationDirPath();
    QList<double> ctlRates = rates(QStringLiteral("32000,64000,128000,192000,256000,320000,480000"));
    QList<double> windowRates = rates(QStringLiteral("32000,320000"));
    bool trace = false, ctlOn = true, windowOn = true, bareOn = true, plotOn = false;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == "--seconds" && i + 1 < a.size()) seconds = a[++i].toDouble();
        else if (a[i] == "--rates" && i + 1 < a.size()) ctlRates = rates(a[++i]);
        else if (a[i] == "--window-rates" && i + 1 < a.size()) windowRates = rates(a[++i]);
        else if (a[i] == "--trace") trace = true;
        else if (a[i] == "--no-ctl") ctlOn = false;
        else if (a[i] == "--no-window") windowOn = false;
        else if (a[i] == "--no-bare") bareOn = false; // the window alone (the long memory run)
        else if (a[i] == "--plot") plotOn = true;      // the window again with the trend panel open
        else if (a[i] == "--shots" && i + 1 < a.size()) shotFolder = a[++i];
        else {
            std::fprintf(stderr, "usage: bench_stream [--seconds S] [--rates R,...] [--window-rates R,...] "
                                 "[--trace] [--no-ctl] [--no-window] [--no-bare] [--plot] [--shots FOLDER]\n");
            return 2;
        }
    }
    if (seconds < 2) seconds = 2;
    const auto line = [](const char *who, double rate, const Run &r) {
        std::printf("%-8s %7.0f/s  lines %9lld  lost %lld  repeated %lld  disorder %lld  bad %lld  sim_dropped %lld  "
                    "exit %d  cpu %.3f us/reading (%.0f%% of a core)\n",
                    who, rate, r.check.lines, r.check.lost, r.check.extra, r.check.disorder, r.check.malformed,
                    r.simDropped, r.exit, r.cpuPerReadingUs, r.cpuShare * 100);
        std::fflush(stdout);
    };
    double bestCtl = 0, bestWindow = 0;
    if (ctlOn) {
        for (double rate : ctlRates) {
            const Run tool = runCtl(rate);
            line("qm724ctl", rate, tool);
            const Run bare = runBare(rate);
            line("bare", rate, bare);
            std::printf("         cpu ratio qm724ctl/bare: %.2f\n", tool.cpuPerReadingUs / bare.cpuPerReadingUs);
            if (tool.check.ok() && tool.simDropped == 0 && tool.exit == 0) bestCtl = std::max(bestCtl, rate);
        }
        std::printf("qm724ctl: highest rate with nothing lost: %.0f readings/s\n", bestCtl);
    }
    if (windowOn) {
        double bareAt = 0;
        for (double rate : windowRates) {
            const WindowRun win = runWindow(rate, trace);
            line(trace ? "window+T" : "window", rate, win);
            if (bareOn) {
                const Run bare = runBare(rate);
                line("bare", rate, bare);
                bareAt = bare.cpuPerReadingUs;
                std::printf("         cpu ratio window/bare: %.2f\n", win.cpuPerReadingUs / bareAt);
            }
            std::printf("         longest event-loop stall %.1f ms (99th percentile %.1f ms)  rss %.1f -> %.1f MB",
                        win.stallMs, win.p99Ms, win.rssStartMb, win.rssEndMb);
            if (win.rssWarmMb > 0) std::printf("  (%.1f MB at 10 s)", win.rssWarmMb);
            std::printf("\n");
            if (win.check.ok() && win.simDropped == 0) bestWindow = std::max(bestWindow, rate);
            if (plotOn) {
                const WindowRun withPlot = runWindow(rate, trace, true);
                line("window+P", rate, withPlot);
                std::printf("         plot open: longest event-loop stall %.1f ms (99th percentile %.1f ms; closed %.1f ms)  cpu %.0f%% of a core "
                            "(closed %.0f%%): %+.0f%% of a core, ratio %.2f  frames %lld (%.1f/s, last %.1f ms, longest %.1f ms)  "
                            "rss %.1f -> %.1f MB\n",
                            withPlot.stallMs, withPlot.p99Ms, win.stallMs, withPlot.cpuShare * 100, win.cpuShare * 100,
                            (withPlot.cpuShare - win.cpuShare) * 100, withPlot.cpuPerReadingUs / win.cpuPerReadingUs,
                            withPlot.frames, withPlot.frames / seconds, withPlot.lastFrameMs, withPlot.longestFrameMs, withPlot.rssStartMb,
                            withPlot.rssEndMb);
                if (withPlot.rssWarmMb > 0) std::printf("         plot open: rss %.1f MB at 10 s\n", withPlot.rssWarmMb);
            }
        }
        std::printf("window: highest rate with nothing lost: %.0f readings/s\n", bestWindow);
    }
    return 0;
}
