#include "modules/AnalogChannel.h"

#include "../support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace kelvarin;

constexpr int blockSize = 512;

// Runs `channel` on noise; `beforeBlock` may change its settings between blocks.
template <typename BeforeBlock>
void runChannel(benchmark::State& state, AnalogChannel& channel, BeforeBlock&& beforeBlock)
{
    const auto left = bench::noiseBlock(1, blockSize);
    const auto right = bench::noiseBlock(2, blockSize);
    std::vector<float> l(blockSize), r(blockSize);
    for (auto _ : state)
    {
        beforeBlock();
        l = left;
        r = right;
        for (int i = 0; i < blockSize; ++i)
            channel.tick(l[i], r[i], 2);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    bench::countFrames(state, blockSize);
}

// One stereo frame of one sound model at 48 kHz, settled (no crossfade running).
void BM_AnalogChannelTick(benchmark::State& state)
{
    AnalogChannel channel;
    channel.prepare(48000.0, bench::consoleCharacter(static_cast<int>(state.range(0))));
    runChannel(state, channel, [] {});
}
BENCHMARK(BM_AnalogChannelTick)->DenseRange(0, 7);

// Worst case: the model flips every block so two models always run in a crossfade.
void BM_AnalogChannelCrossfade(benchmark::State& state)
{
    AnalogChannel channel;
    channel.prepare(48000.0, bench::consoleCharacter(6));
    int block = 0;
    runChannel(state, channel, [&] { channel.setSettings(bench::consoleCharacter(++block % 2 ? 7 : 6)); });
}
BENCHMARK(BM_AnalogChannelCrossfade);
} // namespace
