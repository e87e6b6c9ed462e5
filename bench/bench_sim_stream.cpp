// Continuous streaming at full load: 16 measuring channels at 2000 readings per second each,
// received by a plain TCP client. Reports the readings per second that arrived and how close
// that is to the 32000 due (on_time = 1 means every reading came when due).

#include "sim/SimHost.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

namespace {

void streamSixteenChannelsAt2000(benchmark::State &state) {
    qmsim::Config config = qmsim::Config::defaults();
    config.modules.fill(qmsim::MeasuringModule);
    config.completeNames();
    qmsim::SimHost host(config);
    if (!host.startTcp()) {
        state.SkipWithError("cannot listen");
        return;
    }
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), host.tcpPort());
    if (!client.waitForConnected(3000)) {
        state.SkipWithError("cannot connect");
        return;
    }
    auto block = [](int ch, char command, char mode, char code) {
        QByteArray b(10, '\0');
        b[0] = char(ch), b[1] = command, b[2] = mode, b[3] = code;
        return b;
    };
    QByteArray rates, start, stop;
    for (int ch = 1; ch <= 16; ++ch) {
        rates += block(ch, 0x50, 0, 18); // rate code 18: 2000 per second
        start += block(ch, 0, 0x20, 0);  // continuous, ±10V
        stop += block(ch, 0, 0, 0);
    }
    client.write(rates);
    client.write(start);
    client.flush();

    const double seconds = double(state.range(0)) / 1000.0;
    qint64 received = 0;
    double elapsed = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        qint64 bytes = 0;
        while (t.elapsed() < qint64(seconds * 1000))
            if (client.waitForReadyRead(50)) bytes += client.readAll().size();
        received += bytes / 10;
        elapsed += t.nsecsElapsed() * 1e-9;
        state.SetIterationTime(t.nsecsElapsed() * 1e-9);
    }
    client.write(stop);
    client.flush();
    state.counters["readings_per_s"] = double(received) / elapsed;
    state.counters["on_time"] = double(received) / (elapsed * 16 * 2000);
    state.counters["dropped"] = double(host.stats()["readings_dropped"].toInteger());
}

} // namespace

BENCHMARK(streamSixteenChannelsAt2000)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
