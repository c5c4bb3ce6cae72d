#pragma once

#include "modules/ConsoleSettings.h"

#include "../../tests/support/PinkFilter.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

// Shared pieces of the benchmark suites: deterministic input and the per-frame counter.
namespace kelvarin::bench
{
// Deterministic white noise in -0.5 .. 0.5.
inline std::vector<float> noiseBlock(unsigned seed, int length)
{
    std::vector<float> v(static_cast<std::size_t>(length));
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

// Deterministic pink noise (equal power per octave) of about `rms` RMS: the white noise above
// through the tests' pink filter.
inline std::vector<float> pinkNoiseBlock(unsigned seed, int length, double rms = 0.1)
{
    const auto white = noiseBlock(seed, length);
    std::vector<float> v(white.size());
    test::PinkFilter pink;
    for (std::size_t i = 0; i < white.size(); ++i)
        v[i] = static_cast<float>(pink.tick(2.0 * white[i]) * 0.11 * rms / 0.1);
    return v;
}

// Reports the cost per sample frame (items are frames) as "ns_per_frame".
inline void countFrames(benchmark::State& state, std::int64_t framesPerIteration)
{
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * framesPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The eight sound characters of the console, by benchmark argument 0 .. 7: Vintage, Clean,
// British Iron, Studio Console, Valve 72, American Punch, Tube 737, Dual Valve.
inline ConsoleSettings consoleCharacter(int character)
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
} // namespace kelvarin::bench
