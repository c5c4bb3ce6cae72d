#include "modules/AnalogConsole.h"

#include <benchmark/benchmark.h>

#include <vector>

// Cost of the analog console per stereo frame at 48 kHz, block 512, for each sound character
// (arg 0: 0 Vintage, 1 Clean, 2 British Iron, 3 Studio Console, 4 Valve 72, 5 American Punch,
// 6 Tube 737, 7 Dual Valve) and oversampling choice (arg 1: 0 1x, 1 2x, 2 4x).
namespace
{
using namespace kelvarin;

constexpr int consoleBlock = 512;

std::vector<float> noise(unsigned seed)
{
    std::vector<float> v(consoleBlock);
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

ConsoleSettings characterSettings(int character)
{
    ConsoleSettings s;
    s.enabled = true;
    s.drive = 0.6f;
    s.model = character <= 1 ? 0 : (character <= 5 ? character - 1 : 0);
    s.profile = character == 1 ? 1 : 0;
    s.tube737 = character == 6;
    s.dualValve = character == 7;
    s.valveAir = 0.5f;
    return s;
}

void BM_AnalogConsole(benchmark::State& state)
{
    const auto settings = characterSettings(static_cast<int>(state.range(0)));
    AnalogConsole console;
    console.prepare(48000.0, consoleBlock, 2, static_cast<int>(state.range(1)), settings);
    const auto left = noise(1);
    const auto right = noise(2);
    std::vector<float> l(consoleBlock), r(consoleBlock);
    float* channels[2] = {l.data(), r.data()};
    for (auto _ : state)
    {
        console.setSettings(settings);
        l = left;
        r = right;
        console.process(channels, 2, 0, consoleBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * consoleBlock);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * consoleBlock),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalogConsole)->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1, 2}});
} // namespace
