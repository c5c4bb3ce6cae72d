/*
 * Measures the cost of Analyzer::tick per stereo frame for each kernel build. A nonzero argument
 * forces one build through forceKernelPath before the Analyzer is constructed, and the label
 * records the path kernelPath() then reports. Each iteration feeds the same 512 frames of seeded
 * noise and reads features() so the work stays observable. After the loop,
 * forcePortablePath(false) is called before the rate counter is set.
 */
#include "bass/Analyzer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using kelvarin::Analyzer;

constexpr int blockSize = 512;

// Both the portable case and any value outside the enum fall through to "portable".
const char* nameOf(Analyzer::KernelPath path)
{
    switch (path)
    {
    case Analyzer::KernelPath::avx512:
        return "avx512";
    case Analyzer::KernelPath::avx2:
        return "avx2";
    case Analyzer::KernelPath::portable:
        break;
    }
    return "portable";
}

// ns per stereo frame of Analyzer::tick. Arg 0: the path this machine dispatches to; then
// each build of the kernel (1 portable, 2 AVX2, 3 AVX-512), skipped where the machine lacks it.
void BM_AnalyzerTick(benchmark::State& state)
{
    // Arg 0 leaves dispatch alone; Arg n casts n - 1 to KernelPath, so Arg 2 requests value 1.
    if (state.range(0) > 0 &&
        !Analyzer::forceKernelPath(static_cast<Analyzer::KernelPath>(state.range(0) - 1)))
    {
        state.SkipWithError("this machine cannot run that build");
        return;
    }
    state.SetLabel(nameOf(Analyzer::kernelPath()));
    Analyzer an;
    an.prepare(48000.0);
    std::vector<float> left(blockSize), right(blockSize);
    unsigned seed = 1;
    for (int i = 0; i < blockSize; ++i)
    {
        // The top 24 bits scaled by 2^-24 lie in [0, 1), so each sample lies in [-0.5, 0.5);
        // seed>>8 = 8388608 gives 0.
        seed = seed * 1664525u + 1013904223u;
        left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        seed = seed * 1664525u + 1013904223u;
        right[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            an.tick(left[i], right[i], 2, -40.0f);
        benchmark::DoNotOptimize(an.features());
    }
    Analyzer::forcePortablePath(false);
    // kIsRate with kInvert turns frames per second into seconds per frame.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * blockSize),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzerTick)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
} // namespace
