#include "modules/Compressor.h"
#include "modules/DeEsser.h"
#include "modules/MonoBass.h"

#include "../support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace kelvarin;

constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

// Noise with a slow amplitude swing, so the dynamics processors keep moving in and out of
// reduction instead of settling.
std::vector<float> programBlock(unsigned seed, int numBlocks)
{
    std::vector<float> v(static_cast<size_t>(blockSize * numBlocks));
    for (size_t i = 0; i < v.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float swing = 0.55f + 0.45f * static_cast<float>(std::sin(6.2831853 * 3.0 * i / sampleRate));
        v[i] = swing * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    return v;
}

template <typename TickBlock> void runFrames(benchmark::State& state, TickBlock&& tickBlock)
{
    constexpr int numBlocks = 32;
    const auto left = programBlock(1, numBlocks);
    const auto right = programBlock(2, numBlocks);
    std::vector<float> l(blockSize), r(blockSize);
    int block = 0;
    for (auto _ : state)
    {
        const size_t offset = static_cast<size_t>(block * blockSize);
        std::copy(left.begin() + offset, left.begin() + offset + blockSize, l.begin());
        std::copy(right.begin() + offset, right.begin() + offset + blockSize, r.begin());
        tickBlock(l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        block = (block + 1) % numBlocks;
    }
    bench::countFrames(state, blockSize);
}

// Arg 0: the classic model; arg 1: the optical model; arg 2: switching between them every
// block, so the crossfade and both models run; arg 3: switched off and idle; arg 4: switched
// off with the optical model selected (the cell keeps listening); arg 5: the classic model
// without a moderation source, as the analysis branch runs it. A switched-off compressor gets
// no moderation source, as in the processor. `frames` runs one block through the compressor.
template <typename Frames> void runCompressor(benchmark::State& state, Frames&& frames)
{
    const int mode = static_cast<int>(state.range(0));
    Compressor::Settings s;
    s.enabled = mode < 3 || mode == 5;
    s.threshold = -24.0f;
    s.ratio = 4.0f;
    s.optical = mode == 1 || mode == 4;
    Compressor compressor;
    compressor.prepare(sampleRate, s);
    const float moderation = s.enabled && mode != 5 ? 2.0f : 0.0f;
    int block = 0;
    runFrames(state,
              [&](float* l, float* r)
              {
                  if (mode == 2)
                  {
                      s.optical = ++block % 2 == 1;
                      compressor.setSettings(s);
                  }
                  frames(compressor, l, r, moderation);
              });
}

void BM_CompressorTick(benchmark::State& state)
{
    runCompressor(state,
                  [](Compressor& compressor, float* l, float* r, float moderation)
                  {
                      for (int i = 0; i < blockSize; ++i)
                          compressor.tick(l[i], r[i], 2, false, moderation, -1.0f);
                  });
}
BENCHMARK(BM_CompressorTick)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

void BM_CompressorProcess(benchmark::State& state)
{
    runCompressor(state, [](Compressor& compressor, float* l, float* r, float moderation)
                  { compressor.process(l, r, blockSize, 2, false, moderation, nullptr); });
}
BENCHMARK(BM_CompressorProcess)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

// Arg 0: working (the signal crosses the threshold); arg 1: switched off and idle. `frames`
// runs one block through the de-esser.
template <typename Frames> void runDeEsser(benchmark::State& state, Frames&& frames)
{
    DeEsser::Settings s;
    s.enabled = state.range(0) == 0;
    s.threshold = -40.0;
    s.range = 8.0;
    DeEsser deEsser;
    deEsser.prepare(sampleRate, s);
    runFrames(state, [&](float* l, float* r) { frames(deEsser, l, r); });
}

void BM_DeEsserTick(benchmark::State& state)
{
    runDeEsser(state,
               [](DeEsser& deEsser, float* l, float* r)
               {
                   for (int i = 0; i < blockSize; ++i)
                       deEsser.tick(l[i], r[i], 2);
               });
}
BENCHMARK(BM_DeEsserTick)->Arg(0)->Arg(1);

// The same de-esser and signal as BM_DeEsserTick, a block at a time.
void BM_DeEsserProcess(benchmark::State& state)
{
    runDeEsser(state, [](DeEsser& deEsser, float* l, float* r) { deEsser.process(l, r, blockSize, 2); });
}
BENCHMARK(BM_DeEsserProcess)->Arg(0)->Arg(1);

// Arg 0: working; arg 1: switched off and asleep.
void BM_MonoBassTick(benchmark::State& state)
{
    MonoBass monoBass;
    monoBass.prepare(sampleRate, {state.range(0) == 0, 120.0});
    runFrames(state,
              [&](float* l, float* r)
              {
                  for (int i = 0; i < blockSize; ++i)
                      monoBass.tick(l[i], r[i], 2, false);
              });
}
BENCHMARK(BM_MonoBassTick)->Arg(0)->Arg(1);
} // namespace
