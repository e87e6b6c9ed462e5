// Decoding readings and encoding output blocks: the two hot paths of the protocol.
#include "device/Device.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {
// A window that takes every reading, as the real one does (it only stores the latest).
struct SinkView : DeviceView {
    QString last[17];
    qint64 records[17] = {};
    void showReading(int ch, const QString &text, ReadingKind) override { last[ch] = text; }
    void showRecordNo(int ch, qint64 no) override { records[ch] = no; }
};

// 64 replies of 16 readings with varied magnitudes, signs and ranges (every digit count,
// trailing zeros, zero), decoded in turn so no value repeats on the fast path.
std::vector<std::array<std::uint8_t, 160>> variedReplies(int rangeCode) {
    std::vector<std::array<std::uint8_t, 160>> out(64);
    std::uint32_t x = 724;
    for (auto &r : out)
        for (int ch = 1; ch <= 16; ++ch) {
            x = x * 1103515245u + 12345u;
            std::uint8_t *b = r.data() + (ch - 1) * 10;
            b[0] = std::uint8_t(ch);
            b[1] = 0;
            b[2] = 0x20;
            b[3] = std::uint8_t(rangeCode == 0 ? (x >> 9) % 12 : rangeCode); // ranges 0..11 when 0
            const std::uint32_t mag = (x >> 3) % (x % 7 == 0 ? 100u : 2000000000u) * (x % 5 == 0 ? 1000u : 1u);
            b[4] = std::uint8_t(mag >> 24), b[5] = std::uint8_t(mag >> 16), b[6] = std::uint8_t(mag >> 8),
            b[7] = std::uint8_t(mag);
        }
    return out;
}

// A running log of every channel: one line per reading, handed to the system every 100 ms.
struct LoggingView : SinkView {};

void decodeVaried(benchmark::State &state, DeviceView &view, bool logging) {
    Device d(&view);
    QTemporaryDir dir;
    for (int ch = 1; ch <= 16; ++ch) {
        d.channel(ch).present = true;
        d.channel(ch).moduleType = 33;
        d.channel(ch).logFolder = dir.path();
        if (logging) d.openChannelLog(ch);
        d.setContinuousRun(logging);
    }
    const auto replies = variedReplies(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        d.decode(QByteArray::fromRawData(reinterpret_cast<const char *>(replies[i].data()), 160));
        if (logging && (i & 255) == 0) d.flushLogs(); // the 100 ms hand-over, without a timer
        i = (i + 1) % replies.size();
        benchmark::DoNotOptimize(d.channel(16).valueText);
    }
    state.SetItemsProcessed(state.iterations() * 16); // readings
    for (int ch = 1; ch <= 16; ++ch)
        d.closeChannelLog(ch);
}

void bm_DecodeReadingReply(benchmark::State &state) {
    SinkView view;
    decodeVaried(state, view, false);
}
// 0: ranges 0-11 mixed; 200: Pt100.
BENCHMARK(bm_DecodeReadingReply)->Arg(0)->Arg(200);

void bm_DecodeReadingReplyLogged(benchmark::State &state) {
    LoggingView view;
    decodeVaried(state, view, true);
}
BENCHMARK(bm_DecodeReadingReplyLogged)->Arg(0);

void bm_EncodeSixteenOutputBlocks(benchmark::State &state) {
    Device d;
    for (int ch = 1; ch <= 16; ++ch)
        d.channel(ch).moduleType = 16;
    for (auto _ : state) {
        Frame frame;
        for (int ch = 1; ch <= 16; ++ch)
            if (ch % 2)
                frame.addOutput(ch, 4, 2.5 * ch);
            else
                frame.addTemperature(ch, 103, 2.5 * ch, TempSensor::Thermocouple, false);
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(bm_EncodeSixteenOutputBlocks);
} // namespace
