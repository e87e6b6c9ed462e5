// The tool's receive path at full load: the device object with its real TCP link against the
// simulated instrument streaming 16 channels at 2000 readings per second. Counts what the
// instrument sent and what the device decoded per channel: `lost` must be 0.
#include "device/TQM720.h"
#include "link/TcpLink.h"
#include "shell/publicfun.h"
#include "sim/SimHost.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {
struct CountingView : DeviceView {
    quint64 readings[17] = {};
    QString host;
    QString HostText() const override { return host; }
    void ShowReading(int ch, const QString &) override { ++readings[ch]; }
};

void ToolReceivesSixteenChannelsAt2000(benchmark::State &state) {
    qmsim::Config config = qmsim::Config::defaults();
    config.modules.fill(qmsim::MeasuringModule);
    config.completeNames();
    qmsim::SimHost sim(config);
    if (!sim.startTcp()) {
        state.SkipWithError("cannot listen");
        return;
    }
    CountingView view;
    view.host = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
    TQM720 d(&view);
    d.SetLinkFactory([](int, QObject *parent) -> QmLink * { return new TcpLink(parent); });
    d.Connect();
    if (!d.Connected) {
        state.SkipWithError("handshake failed");
        return;
    }
    d.ClearFrame();
    for (int ch = 1; ch <= 16; ++ch) {
        std::uint8_t *b = d.Frame.data() + (ch - 1) * 10;
        b[0] = std::uint8_t(ch), b[1] = qm::CmdRate, b[2] = 1, b[3] = 18; // 2000 per second
    }
    d.FrameLen = 160;
    d.SendFrame();

    const int ms = int(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        d.ClearFrame();
        for (int ch = 1; ch <= 16; ++ch)
            d.EncodeChannelBlock(ch, 0, 0, false, false, 0, 2, {});
        QElapsedTimer t;
        t.start();
        d.SendFrame();
        DelayPumping(ms - 200);
        d.ClearFrame();
        for (int ch = 1; ch <= 16; ++ch)
            d.EncodeChannelBlock(ch, 0, 0, false, false, 0, 0, {});
        d.SendFrame();
        seconds += t.nsecsElapsed() * 1e-9;
        DelayPumping(300); // the last readings in flight
    }
    quint64 sent = 0, decoded = 0;
    for (int ch = 1; ch <= 16; ++ch) {
        sent += sim.readingsSent(ch);
        decoded += view.readings[ch];
    }
    state.counters["sent"] = double(sent);
    state.counters["decoded_per_s"] = double(decoded) / seconds;
    state.counters["lost"] = double(sent) - double(decoded);
    state.counters["sim_dropped"] = double(sim.stats()["readings_dropped"].toInteger());
}
} // namespace

BENCHMARK(ToolReceivesSixteenChannelsAt2000)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);
