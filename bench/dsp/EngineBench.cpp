#include "bass/Engine.h"

#include "../support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace kelvarin;

constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;

std::vector<float> bassBlock(double frequency, double phase)
{
    std::vector<float> v(blockSize);
    for (int i = 0; i < blockSize; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(phase + 6.283185307179586 * frequency * i / sampleRate));
    return v;
}

LaneTargets kickTargets(float depth)
{
    LaneTargets t;
    t.active[laneKick] = true;
    t.attackMs[laneKick] = 3.0f;
    t.releaseMs[laneKick] = 60.0f;
    t.active[laneSubkick] = true;
    t.attackMs[laneSubkick] = 5.0f;
    t.releaseMs[laneSubkick] = 90.0f;
    const float kick[numLaneBands] = {1.0f, 2.0f, 2.0f, 1.5f, 1.0f};
    const float subkick[numLaneBands] = {1.5f, 1.0f, 0.5f, 0.0f, 0.0f};
    for (int b = 0; b < numLaneBands; ++b)
    {
        t.cutDb[laneKick][b] = kick[b] * depth;
        t.cutDb[laneSubkick][b] = subkick[b] * depth;
    }
    return t;
}

// One stereo frame per item. Arg 0: targets held, the cuts settle and the sections stop being
// redesigned. Arg 1: the targets swing every block, as under a running kick, so every control
// step redesigns all five bands and the shared limit is active. Arg 2: references that ask for
// nothing, so the sections idle.
void BM_EngineTick(benchmark::State& state)
{
    const bool moving = state.range(0) == 1;
    Settings s;
    Engine engine;
    engine.prepare(sampleRate);
    engine.setTargets(kickTargets(state.range(0) == 2 ? 0.0f : 1.0f));
    const auto left = bassBlock(55.0, 0.0);
    const auto right = bassBlock(55.0, 0.5);
    std::vector<float> l(blockSize), r(blockSize);
    int block = 0;
    for (auto _ : state)
    {
        if (moving)
            engine.setTargets(kickTargets(++block % 2 ? 1.0f : 0.2f));
        l = left;
        r = right;
        for (int i = 0; i < blockSize; ++i)
            engine.tick(l[static_cast<size_t>(i)], r[static_cast<size_t>(i)], 2, s, false, 1.0f);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    bench::countFrames(state, blockSize);
}
BENCHMARK(BM_EngineTick)->Arg(0)->Arg(1)->Arg(2);
} // namespace
