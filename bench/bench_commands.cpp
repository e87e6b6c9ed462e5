// How long a command takes end to end, against the simulated instrument over loopback TCP, and
// how that compares with the instrument's own time measured in the same run by a bare client
// (a socket that sends the same frames and waits for the same answers, nothing else):
//   - "qm724ctl info" (the whole handshake, a process started each time);
//   - one single read and a read of six channels, as "MEASure?" through "qm724ctl serve";
//   - "*IDN?" of a second client sent right behind another client's read of six channels.
// Each against the simulator as it is and against one that holds every reply back DELAY ms.
//
//   bench_commands [--rounds N] [--delay MS] [--ctl PATH]
// Defaults: 15 rounds, 300 ms, the qm724ctl built beside this program. --ctl names another
// qm724ctl (an older build, to compare).

#include "device/Frame.h"
#include "sim/SimHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString ctlPath;

// A wait of the benchmark's own (the program under test runs in processes of its own).
bool waitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qmsim::Config simConfig(int delayMs) {
    qmsim::Config c = qmsim::Config::defaults();
    c.noise = 0;
    c.faults.delayMs = delayMs;
    return c;
}

// A socket that talks to the instrument directly: the instrument's own time.
struct Bare {
    QTcpSocket s;
    QByteArray in;
    explicit Bare(quint16 port) {
        s.connectToHost(QHostAddress::LocalHost, port);
        s.waitForConnected(5000);
    }
    // Sends `frame` and waits until `bytes` came back; milliseconds.
    double exchange(const Frame &frame, int bytes) {
        in.clear();
        QElapsedTimer t;
        t.start();
        s.write(frame.bytes());
        waitFor(
            [&] {
                in += s.readAll();
                return in.size() >= bytes;
            },
            10000);
        return double(t.nsecsElapsed()) / 1e6;
    }
};

Frame readFrame(int first, int count) {
    Frame f;
    for (int n = first; n < first + count; ++n)
        f.addRangeSelect(n, 0 /* ±10V */, ReadMode::Once);
    return f;
}

// The handshake a bare client does: the number (and the module types that follow it over TCP),
// then the names of the modules fitted, in three groups.
double bareHandshake(quint16 port, const std::array<int, 16> &modules) {
    int fitted = 0;
    for (int m : modules)
        fitted += m != qmsim::NoModule;
    Bare b(port);
    QElapsedTimer t;
    t.start();
    b.exchange(Frame::machineNumberQuery(), 10 + 10 * fitted); // the number, then the types
    for (const auto &[first, last] : {std::pair{1, 6}, std::pair{7, 12}, std::pair{13, 16}}) {
        Frame names;
        int asked = 0;
        for (int c = first; c <= last; ++c)
            if (modules[std::size_t(c - 1)] != qmsim::NoModule) {
                names.addNameQuery(c);
                ++asked;
            }
        if (asked) b.exchange(names, 10 * asked);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

double ctlInfo(quint16 port) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(ctlPath, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("info")});
    p.waitForFinished(60000);
    return double(t.nsecsElapsed()) / 1e6;
}

// The program's own start and end, without an instrument.
double ctlStart() {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(ctlPath, {QStringLiteral("--version")});
    p.waitForFinished(60000);
    return double(t.nsecsElapsed()) / 1e6;
}

struct Serve {
    QProcess p;
    quint16 port = 0;
    explicit Serve(quint16 simPort) {
        p.start(ctlPath, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(simPort), QStringLiteral("serve"),
                          QStringLiteral("--scpi"), QStringLiteral("127.0.0.1:0")});
        static const QRegularExpression re(QStringLiteral("SCPI server on 127\\.0\\.0\\.1:(\\d+)"));
        QString err;
        waitFor(
            [&] {
                err += QString::fromUtf8(p.readAllStandardError());
                const auto m = re.match(err);
                if (m.hasMatch()) port = quint16(m.captured(1).toUInt());
                return port != 0 || p.state() == QProcess::NotRunning;
            },
            60000);
    }
    ~Serve() {
        p.terminate();
        if (!p.waitForFinished(20000)) p.kill();
    }
};

struct Client {
    QTcpSocket s;
    QByteArray in;
    explicit Client(quint16 port) {
        s.connectToHost(QHostAddress::LocalHost, port);
        s.waitForConnected(5000);
    }
    void send(const QByteArray &line) { s.write(line + '\n'); }
    bool answered() {
        in += s.readAll();
        return in.contains('\n');
    }
    QByteArray take() {
        const int end = int(in.indexOf('\n'));
        const QByteArray line = in.left(end);
        in.remove(0, end + 1);
        return line;
    }
    // A query and its answer; milliseconds.
    double query(const QByteArray &line) {
        QElapsedTimer t;
        t.start();
        send(line);
        waitFor([&] { return answered(); }, 20000);
        take();
        return double(t.nsecsElapsed()) / 1e6;
    }
};

struct Figures {
    double info = 0, bareInfo = 0, start = 0;
    double read1 = 0, bareRead1 = 0;
    double read6 = 0, bareRead6 = 0;
    double idnBehind = 0, idnAlone = 0;
};

Figures measure(int delayMs, int rounds) {
    qmsim::SimHost sim(simConfig(delayMs));
    sim.startTcp(QHostAddress::LocalHost, 0);
    const quint16 port = sim.tcpPort();
    std::vector<double> info, bareInfo, start, read1, bareRead1, read6, bareRead6, behind, alone;
    for (int i = 0; i < std::max(3, rounds / 3); ++i) {
        info.push_back(ctlInfo(port));
        bareInfo.push_back(bareHandshake(port, sim.instrument()->config().modules));
        start.push_back(ctlStart());
    }
    {
        Serve serve(port);
        Client a(serve.port), b(serve.port);
        const QByteArray one = QString::fromUtf8("MEAS? \"±10V\",(@7)").toUtf8();
        const QByteArray six = QString::fromUtf8("MEAS? \"±10V\",(@7:12)").toUtf8();
        for (int i = 0; i < rounds; ++i) {
            read1.push_back(a.query(one));
            read6.push_back(a.query(six));
            alone.push_back(b.query("*IDN?"));
            // B's *IDN? right behind A's read of six channels.
            a.send(six);
            behind.push_back(b.query("*IDN?"));
            waitFor([&] { return a.answered(); }, 20000);
            a.take();
        }
    }
    {
        // The instrument's own time, with the serve process gone (one client at a time).
        Bare bare(port);
        for (int i = 0; i < rounds; ++i) {
            bareRead1.push_back(bare.exchange(readFrame(7, 1), 10));
            bareRead6.push_back(bare.exchange(readFrame(7, 6), 60));
        }
    }
    return {median(info), median(bareInfo), median(start), median(read1), median(bareRead1),
            median(read6), median(bareRead6), median(behind), median(alone)};
}

void report(const char *what, const Figures &f) {
    std::printf("\n%s\n", what);
    std::printf("  %-34s %9s %9s %7s\n", "", "tool ms", "bare ms", "ratio");
    std::printf("  %-34s %9.1f %9.1f %7.2f   (program start and end alone: %.1f ms)\n", "qm724ctl info", f.info,
                f.bareInfo, f.info / f.bareInfo, f.start);
    std::printf("  %-34s %9.1f %9.1f %7.2f\n", "MEAS? (@7) through serve", f.read1, f.bareRead1, f.read1 / f.bareRead1);
    std::printf("  %-34s %9.1f %9.1f %7.2f\n", "MEAS? (@7:12) through serve", f.read6, f.bareRead6,
                f.read6 / f.bareRead6);
    std::printf("  %-34s %9.1f %9.1f %7.2f   (*IDN? alone against the ms)\n", "*IDN? behind another MEAS? (@7:12)",
                f.idnBehind, f.idnAlone, f.idnBehind / std::max(f.idnAlone, 0.001));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 15, delay = 300;
    ctlPath = QCoreApplication::applicationDirPath() + QStringLiteral("/qm724ctl");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds")) rounds = args[i + 1].toInt();
        if (args[i] == QLatin1String("--delay")) delay = args[i + 1].toInt();
        if (args[i] == QLatin1String("--ctl")) ctlPath = args[i + 1];
    }
    std::printf("qm724ctl: %s, %d rounds (medians)\n", qPrintable(ctlPath), rounds);
    report("simulator answering at once:", measure(0, rounds));
    report(qPrintable(QStringLiteral("simulator holding every reply back %1 ms:").arg(delay)), measure(delay, rounds));
    return 0;
}
