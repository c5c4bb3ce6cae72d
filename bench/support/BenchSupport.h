#pragma once

#include "modules/ConsoleSettings.h"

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
// through a sum of one-pole low-passes spread over the audio band.
inline std::vector<float> pinkNoiseBlock(unsigned seed, int length, double rms = 0.1)
{
    const auto white = noiseBlock(seed, length);
    std::vector<float> v(white.size());
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;
    for (std::size_t i = 0; i < white.size(); ++i)
    {
        const double w = 2.0 * white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        v[i] = static_cast<float>(pink * 0.11 * rms / 0.1);
    }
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
