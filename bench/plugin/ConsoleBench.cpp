#include "modules/AnalogConsole.h"

#include "../support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

// Cost of the analog console per stereo frame at 48 kHz, block 512, for each sound character
// (arg 0: 0 Vintage, 1 Clean, 2 British Iron, 3 Studio Console, 4 Valve 72, 5 American Punch,
// 6 Tube 737, 7 Dual Valve) and oversampling choice (arg 1: 0 1x, 1 2x, 2 4x).
namespace
{
using namespace kelvarin;

constexpr int consoleBlock = 512;

// One console with `settings` at oversampling choice `choice` (0 1x, 1 2x, 2 4x) on noise.
void runConsole(benchmark::State& state, const ConsoleSettings& settings, int choice)
{
    AnalogConsole console;
    console.prepare(48000.0, consoleBlock, 2, choice, settings);
    const auto left = bench::noiseBlock(1, consoleBlock);
    const auto right = bench::noiseBlock(2, consoleBlock);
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
    bench::countFrames(state, consoleBlock);
}

void BM_AnalogConsole(benchmark::State& state)
{
    runConsole(state, bench::consoleCharacter(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_AnalogConsole)->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1, 2}});

// Switched off (the default) at each oversampling choice: only the dry copy, the level
// trackers and the mix remain.
void BM_AnalogConsoleOff(benchmark::State& state)
{
    auto settings = bench::consoleCharacter(0);
    settings.enabled = false;
    runConsole(state, settings, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_AnalogConsoleOff)->Arg(0)->Arg(1)->Arg(2);
} // namespace
