#include "bass/Analyzer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using kelvarin::Analyzer;

constexpr int blockSize = 512;

// ns per stereo frame of Analyzer::tick. Arg 0: the path this machine dispatches to;
// arg 1: the portable (baseline vector) path.
void BM_AnalyzerTick(benchmark::State& state)
{
    Analyzer::forcePortablePath(state.range(0) != 0);
    state.SetLabel(Analyzer::usesWideVectors() ? "avx2" : "portable");
    Analyzer an;
    an.prepare(48000.0);
    std::vector<float> left(blockSize), right(blockSize);
    unsigned seed = 1;
    for (int i = 0; i < blockSize; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        seed = seed * 1664525u + 1013904223u;
        right[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            an.tick(left[i], right[i], 2, -40.0f);
        benchmark::DoNotOptimize(an.features);
    }
    Analyzer::forcePortablePath(false);
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * blockSize),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzerTick)->Arg(0)->Arg(1);
} // namespace
