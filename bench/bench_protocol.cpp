// Decoding readings and encoding output blocks: the two hot paths of the protocol.
#include "device/TQM720.h"

#include <benchmark/benchmark.h>

namespace {
// A window that takes every reading, as the real one does (it only stores the latest).
struct SinkView : DeviceView {
    QString last[17];
    qint64 records[17] = {};
    void ShowReading(int ch, const QString &text) override { last[ch] = text; }
    void ShowRecordNo(int ch, qint64 no) override { records[ch] = no; }
};

void FillReadingReply(TQM720 &d, int rangeCode) {
    for (int ch = 1; ch <= 16; ++ch) {
        d.Channels[ch].Present = true;
        d.Channels[ch].ModuleType = 33;
        std::uint8_t *b = d.Reply.data() + (ch - 1) * 10;
        b[0] = std::uint8_t(ch);
        b[1] = 0;
        b[2] = 0;
        b[3] = std::uint8_t(rangeCode);
        const std::uint32_t mag = 123456u * ch + 789u;
        b[4] = std::uint8_t(mag >> 24), b[5] = std::uint8_t(mag >> 16), b[6] = std::uint8_t(mag >> 8),
        b[7] = std::uint8_t(mag);
    }
    d.ReplyLen = 160;
}

void BM_DecodeReadingReply(benchmark::State &state) {
    SinkView view;
    TQM720 d(&view);
    FillReadingReply(d, int(state.range(0)));
    for (auto _ : state) {
        d.DecodeReply();
        benchmark::DoNotOptimize(d.Channels[16].ValueText);
    }
    state.SetItemsProcessed(state.iterations() * 16); // readings
}
BENCHMARK(BM_DecodeReadingReply)->Arg(0)->Arg(200)->Arg(201);

void BM_EncodeSixteenOutputBlocks(benchmark::State &state) {
    TQM720 d;
    for (int ch = 1; ch <= 16; ++ch)
        d.Channels[ch].ModuleType = 16;
    for (auto _ : state) {
        d.ClearFrame();
        for (int ch = 1; ch <= 16; ++ch)
            d.EncodeChannelBlock(ch, ch % 2 ? 4 : 103, 2.5 * ch, false, false, ch % 2 ? 0 : 3, 0, {});
        benchmark::DoNotOptimize(d.Frame);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_EncodeSixteenOutputBlocks);
} // namespace
