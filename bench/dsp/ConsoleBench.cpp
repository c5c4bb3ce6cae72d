#include "modules/AnalogChannel.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace kelvarin;

constexpr int blockSize = 512;

std::vector<float> noiseBlock(unsigned seed)
{
    std::vector<float> v(blockSize);
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

// Arg: sound character 0 .. 7 (Vintage, Clean, British Iron, Studio Console, Valve 72,
// American Punch, Tube 737, Dual Valve).
ConsoleSettings characterSettings(int character)
{
    ConsoleSettings s;
    s.enabled = true;
    s.drive = 0.6f;
    s.character = 0.5f;
    s.model = character <= 1 ? 0 : (character <= 5 ? character - 1 : 0);
    s.profile = character == 1 ? 1 : 0;
    s.tube737 = character == 6;
    s.dualValve = character == 7;
    s.valveAir = 0.5f;
    return s;
}

void setCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * blockSize),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One stereo frame of one sound model at 48 kHz, settled (no crossfade running).
void BM_AnalogChannelTick(benchmark::State& state)
{
    AnalogChannel channel;
    channel.prepare(48000.0, characterSettings(static_cast<int>(state.range(0))));
    const auto left = noiseBlock(1);
    const auto right = noiseBlock(2);
    std::vector<float> l(blockSize), r(blockSize);
    for (auto _ : state)
    {
        l = left;
        r = right;
        for (int i = 0; i < blockSize; ++i)
            channel.tick(l[i], r[i], 2);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    setCounters(state);
}
BENCHMARK(BM_AnalogChannelTick)->DenseRange(0, 7);

// Worst case: the model flips every block so two models always run in a crossfade.
void BM_AnalogChannelCrossfade(benchmark::State& state)
{
    AnalogChannel channel;
    channel.prepare(48000.0, characterSettings(6));
    const auto left = noiseBlock(1);
    const auto right = noiseBlock(2);
    std::vector<float> l(blockSize), r(blockSize);
    int block = 0;
    for (auto _ : state)
    {
        channel.setSettings(characterSettings(++block % 2 ? 7 : 6));
        l = left;
        r = right;
        for (int i = 0; i < blockSize; ++i)
            channel.tick(l[i], r[i], 2);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    setCounters(state);
}
BENCHMARK(BM_AnalogChannelCrossfade);
} // namespace
