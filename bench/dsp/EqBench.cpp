#include "eq/Biquad.h"
#include "eq/EqCentres.h"
#include "eq/ParametricEQ.h"

#include "../support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace kelvarin;

constexpr int blockSize = 512;

EqCurve curveWithGain(float gain)
{
    EqCurve c;
    for (int b = 0; b < numEqPoints; ++b)
        c[b] = {static_cast<float>(eqCentres[b]), b % 2 ? gain : -gain, 1.0f};
    return c;
}

// One stereo frame per iteration unit. Arg 0: a settled curve; arg 1: the curve is moving
// every block, so coefficients are redesigned every 16 samples; arg 2: flat, the EQ idles.
// `frames` runs one block through the EQ.
template <typename Frames> void runParametricEq(benchmark::State& state, Frames&& frames)
{
    const bool moving = state.range(0) == 1;
    ParametricEQ eq;
    eq.prepare(48000.0);
    eq.setPoints(curveWithGain(state.range(0) == 2 ? 0.0f : 6.0f));
    eq.snapToTargets();
    const auto left = bench::noiseBlock(1, blockSize);
    const auto right = bench::noiseBlock(2, blockSize);
    std::vector<float> l(blockSize), r(blockSize);
    int block = 0;
    for (auto _ : state)
    {
        if (moving)
            eq.setPoints(curveWithGain(++block % 2 ? 9.0f : -9.0f));
        l = left;
        r = right;
        frames(eq, l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    bench::countFrames(state, blockSize);
}

void BM_ParametricEqTick(benchmark::State& state)
{
    runParametricEq(state,
                    [](ParametricEQ& eq, float* l, float* r)
                    {
                        for (int i = 0; i < blockSize; ++i)
                            eq.tick(l[i], r[i], 2, true);
                    });
}
BENCHMARK(BM_ParametricEqTick)->Arg(0)->Arg(1)->Arg(2);

// The same blocks through process (same arguments as BM_ParametricEqTick, so the rows compare).
void BM_ParametricEqProcess(benchmark::State& state)
{
    runParametricEq(state,
                    [](ParametricEQ& eq, float* l, float* r) { eq.process(l, r, blockSize, 2, true); });
}
BENCHMARK(BM_ParametricEqProcess)->Arg(0)->Arg(1)->Arg(2);

void BM_ConfigureEq(benchmark::State& state)
{
    Biquad section;
    float gain = 3.0f;
    for (auto _ : state)
    {
        gain = -gain;
        configureEq(section, 48000.0, {1000.0f, gain, 1.0f}, 2);
        benchmark::DoNotOptimize(section);
    }
}
BENCHMARK(BM_ConfigureEq);
} // namespace
