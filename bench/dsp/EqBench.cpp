#include "eq/Biquad.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kelvarin;

void BM_BiquadTick(benchmark::State& state)
{
    Biquad section;
    configureEq(section, 48000.0, {1000.0f, 6.0f, 1.0f}, 2);
    float x = 0.25f;
    for (auto _ : state)
    {
        x = section.tick(x) * 0.5f + 0.1f;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_BiquadTick);
} // namespace
