// "qm724ctl serve" against the simulated instrument over loopback TCP, in one run:
//   - one MEASure? round trip over SCPI against the same read ("read 7 ±10V") in
//     "qm724ctl batch" fed line by line through a pipe: the median of each and their ratio;
//   - continuous reading of one channel at rising rates with a client reading FETCh:BUFFer?
//     every 20 ms: readings received against readings the simulator sent, the sequence checked,
//     and the highest rate received without loss.
//
//   bench_scpi [--seconds S] [--rates R1,R2,...] [--reads N]
// Rates are readings per second of the one channel. Defaults: 5 s per rate, 2000..200000 (the
// simulator's most), 30 reads.

#include "sim/SimHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Measures qm724ctl's SCPI server against its batch mode, and how fast a buffered-reading client
// keeps up. It starts a simulated instrument on loopback TCP and runs qm724ctl against it as a
// child process, reached through a socket or a pipe. Serve wraps the server process and Client
// wraps the socket; both block in waitFor, which keeps the event loop running so process output
// and socket data arrive. roundTrips times single reads both ways, and main then tries
// bufferedRate at rising rates until one loses readings. binDir must be set before any qm724ctl
// process is started.
QString binDir;

// Polls done, running events for up to 5 ms at a time, and returns false once more than ms
// milliseconds pass without it holding; a done that never holds makes it a pause of about ms, as
// bufferedRate uses it.
bool waitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// v is taken by value, so sorting leaves the caller's samples alone; for an even count the upper
// middle is taken, e.g. 4 samples give the third smallest, and no samples give 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qmsim::Config simConfig(double rate) {
    qmsim::Config c = qmsim::Config::defaults();
    c.noise = 0;
    c.streamRate = rate;
    return c;
}

struct Serve {
    QProcess p;
    quint16 port = 0;
    QString err;
    // The SCPI port is asked as 0 and read back from the server's standard error; port stays 0 if
    // the process ends or 60 s pass first, so callers must check it, and err keeps all stderr read
    // so far for the failure message.
    explicit Serve(quint16 simPort) {
        p.start(binDir + QStringLiteral("/qm724ctl"),
                {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(simPort),
                 QStringLiteral("serve"), QStringLiteral("--scpi"), QStringLiteral("127.0.0.1:0")});
        static const QRegularExpression re(QStringLiteral("SCPI server on 127\\.0\\.0\\.1:(\\d+)"));
        waitFor(
            [&] {
                err += QString::fromUtf8(p.readAllStandardError());
                const auto m = re.match(err);
                if (m.hasMatch()) port = quint16(m.captured(1).toUInt());
                return port != 0 || p.state() == QProcess::NotRunning;
            },
            60000);
    }
    // Asks the process to end, and kills it if it has not finished within 20 s.
    ~Serve() {
        p.terminate();
        if (!p.waitForFinished(20000)) p.kill();
    }
};

struct Client {
    QTcpSocket s;
    explicit Client(quint16 port) {
        s.connectToHost(QHostAddress::LocalHost, port);
        waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    QByteArray ask(const QByteArray &line) {
        s.write(line + '\n');
        if (!waitFor([&] { return s.canReadLine(); }, 20000)) return "<none>";
        return s.readLine().trimmed();
    }
};

void roundTrips(int reads) {
    qmsim::SimHost sim(simConfig(0));
    sim.startTcp(QHostAddress::LocalHost, 0);
    std::vector<double> scpiMs, batchMs;
    {
        Serve serve(sim.tcpPort());
        if (!serve.port) {
            std::printf("serve did not start: %s\n", qPrintable(serve.err));
            return;
        }
        Client c(serve.port);
        // Untimed, so the first exchange on the connection stays out of the samples.
        c.ask("*IDN?");
        for (int i = 0; i < reads; ++i) {
            QElapsedTimer t;
            t.start();
            const QByteArray a = c.ask(QString::fromUtf8("MEAS? \"±10V\",(@7)").toUtf8());
            scpiMs.push_back(t.nsecsElapsed() / 1e6);
            if (a == "<none>") std::printf("MEAS? got no answer\n");
        }
    }
    {
        QProcess batch;
        batch.start(binDir + QStringLiteral("/qm724ctl"),
                    {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()),
                     QStringLiteral("batch")});
        QByteArray out;
        for (int i = 0; i < reads; ++i) {
            QElapsedTimer t;
            t.start();
            batch.write(QString::fromUtf8("read 7 \"±10V\"\n").toUtf8());
            // The first line waits for the handshake as well: it is not counted.
            waitFor(
                [&] {
                    out += batch.readAllStandardOutput();
                    return out.contains('\n');
                },
                60000);
            // Drops the line just received and keeps any text after it for the next read.
            out = out.mid(out.indexOf('\n') + 1);
            if (i > 0) batchMs.push_back(t.nsecsElapsed() / 1e6);
        }
        batch.closeWriteChannel();
        batch.waitForFinished(20000);
    }
    // The ratio is SCPI over batch, e.g. 3.0 ms against 2.0 ms prints 1.50.
    const double s = median(scpiMs), b = median(batchMs);
    std::printf(
        "read round trip (median of %d): SCPI MEASure? %.1f ms, qm724ctl batch read %.1f ms, ratio %.2f\n",
        reads, s, b, b > 0 ? s / b : 0);
}

// One rate: true when every reading the simulator sent reached the client, once and in order.
bool bufferedRate(double rate, double seconds) {
    qmsim::SimHost sim(simConfig(rate));
    sim.startTcp(QHostAddress::LocalHost, 0);
    Serve serve(sim.tcpPort());
    if (!serve.port) {
        std::printf("serve did not start: %s\n", qPrintable(serve.err));
        return false;
    }
    Client c(serve.port);
    // Configure, start and error query go in one line, so the single reply line that ask waits for
    // ends the exchange.
    c.ask(QString::fromUtf8("CONF \"±10V\",(@7);:INIT (@7);:SYST:ERR?").toUtf8());
    qint64 seq = 0, received = 0, lost = 0, disorder = 0, fetches = 0, biggest = 0;
    const auto drain = [&] {
        // As parsed, field 0 adds to lost, field 1 is this fetch's count, then three fields per
        // reading whose middle one is its sequence number; a reply of fewer than two fields counts
        // only as a fetch.
        const QList<QByteArray> f = c.ask("FETC:BUFF?").split(',');
        ++fetches;
        if (f.size() < 2) return;
        lost += f[0].toLongLong();
        const qint64 n = f[1].toLongLong();
        biggest = std::max(biggest, n);
        // i + 2 < size keeps only whole triples, e.g. 8 fields give readings starting at 2 and 5.
        for (qsizetype i = 2; i + 2 < f.size(); i += 3) {
            const qint64 s = f[i + 1].toLongLong();
            // Sequence numbers must run 1, 2, 3 and so on; a gap or repeat counts once, and
            // checking goes on from the number seen.
            if (s != seq + 1) ++disorder;
            seq = s;
            ++received;
        }
    };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        drain();
        // About 20 ms between fetches, with events still handled.
        waitFor([] { return false; }, 20);
    }
    // *OPC? is waited for before the final drain, so it runs after the abort has been answered.
    c.ask("ABOR;*OPC?");
    drain();
    const QByteArray dropped = c.ask("FETC:DROP?");
    const quint64 sent = sim.readingsSent(7);
    // Loss-free only when the client got exactly the simulator's count for channel 7 and no loss,
    // disorder or tool drop was reported.
    const bool whole = lost == 0 && disorder == 0 && dropped == "0" && quint64(received) == sent;
    std::printf("buffered read at %6.0f/s: sent %llu, received %lld, lost in the client's buffer %lld, "
                "out of order %lld, dropped by the tool %s, %lld fetches (largest %lld): %s\n",
                rate, static_cast<unsigned long long>(sent), received, lost, disorder, dropped.constData(),
                fetches, biggest, whole ? "nothing lost" : "LOSS");
    return whole;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    binDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    double seconds = 5;
    int reads = 30;
    QList<double> rates = {2000, 5000, 10000, 20000, 40000, 80000, 160000, 200000};
    const QStringList args = app.arguments();
    // i + 1 < size means each option needs a value after it; a last argument alone and any unknown
    // word are skipped.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[++i].toDouble();
        else if (args[i] == QLatin1String("--reads"))
            reads = args[++i].toInt();
        else if (args[i] == QLatin1String("--rates")) {
            rates.clear();
            for (const QString &r : args[++i].split(u','))
                rates << r.toDouble();
        }
    }
    roundTrips(reads);
    double best = 0;
    // Rates are tried in the order given and the first with loss stops the search, so best is the
    // rate before it, or 0 if the first fails.
    for (double r : rates) {
        if (!bufferedRate(r, seconds)) break;
        best = r;
    }
    std::printf("highest rate a buffered-read client received without loss: %.0f readings/s\n", best);
    return 0;
}
