#include "bass/Features.h"
#include "eq/AdaptiveUnmask.h"
#include "eq/DynamicEnergyLoss.h"
#include "eq/DynamicEqControl.h"
#include "eq/EnergyBudgets.h"
#include "eq/EqCentres.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The dynamic EQ's control work at 48 kHz: the 16-sample control step (conflict refresh plus
// envelopes or zones plus the shared budget, with the 128-sample budget refresh every eighth
// step), the adaptive unmask's zone update alone, and the once-per-block energy loss.
namespace
{
using namespace kelvarin;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A track and a reference with a little of everything, deterministic.
Features spectrumRecord(int role, int priority, unsigned seed)
{
    Features f = Features::resetValues(rate);
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        seed = seed * 1664525u + 1013904223u;
        const float power = 1e-4f * (0.2f + static_cast<float>(seed >> 8) / 16777216.0f);
        f.spectrum[j] = power;
        f.midSpectrum[j] = 0.8f * power;
        f.sideSpectrum[j] = 0.2f * power;
    }
    for (float& p : f.bandPower)
        p = 1e-4f;
    f.role = role;
    f.priority = priority;
    f.valid = true;
    return f;
}

DynamicEqBlock blockFor(bool adaptive)
{
    DynamicEqBlock b;
    b.dynamicOn = true;
    b.adaptiveOn = adaptive;
    b.frequencyLimit = fullRangeLimitHz;
    b.settings.priority = 1;
    const float gains[numEqPoints] = {0.0f, -3.0f, -3.0f, -4.0f, -2.0f, 0.0f};
    for (int i = 0; i < numEqPoints; ++i)
        b.curve[i] = {static_cast<float>(eqCentres[i]) * 1.3f, gains[i], 1.4f};
    return b;
}

// Arg 0: 0 point envelopes, 1 adaptive unmask. Arg 1: references merged into the block.
// Timed: one block's control work (the reference merge and 32 control steps); reported per
// control step.
void BM_DynamicEqControlStep(benchmark::State& state)
{
    const bool adaptive = state.range(0) == 1;
    const int references = static_cast<int>(state.range(1));
    DynamicEqControl control;
    control.prepare(rate);
    const Features own = spectrumRecord(roleAccompaniment, 1, 7);
    Features refs[8];
    for (int r = 0; r < references; ++r)
        refs[r] = spectrumRecord(roleVoice, 4, 100u + static_cast<unsigned>(r));
    DynamicEqDepths depths;
    depths.eq = 1.0f;
    const DynamicEqBlock block = blockFor(adaptive);
    constexpr int steps = blockSize / DynamicEqControl::controlInterval;
    for (auto _ : state)
    {
        control.beginBlock(block);
        for (int r = 0; r < references; ++r)
            control.addReference(refs[r]);
        for (int s = 0; s < steps; ++s)
        {
            control.refreshConflict(own, &control.blockReference());
            const auto out = control.step(own, DynamicEqControl::controlInterval, depths, s % 8 == 0);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * steps,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DynamicEqControlStep)->ArgsProduct({{0, 1}, {1, 4}});

void BM_AdaptiveUnmaskUpdate(benchmark::State& state)
{
    AdaptiveConflict conflict;
    const float peaks[] = {0.2f, 0.6f, 0.3f, 0.8f};
    for (int k = 0; k < 4; ++k)
        conflict.value[3 + 5 * k] = peaks[k];
    AdaptiveUnmask unmask;
    Settings s;
    s.priority = 1;
    for (auto _ : state)
    {
        const auto curve = unmask.update(conflict, s, rate, 16, true, fullRangeLimitHz);
        benchmark::DoNotOptimize(curve);
    }
}
BENCHMARK(BM_AdaptiveUnmaskUpdate);

void BM_DynamicEnergyLoss(benchmark::State& state)
{
    const Features own = spectrumRecord(roleMainBass, 2, 3);
    const auto curve = blockFor(false).curve;
    const float laneCuts[5] = {0.5f, 2.0f, 1.0f, 0.0f, 0.2f};
    for (auto _ : state)
        benchmark::DoNotOptimize(dynamicEnergyLoss(own, curve, 0.8f, laneCuts, 1.0f, 1.0f, 1.0f));
}
BENCHMARK(BM_DynamicEnergyLoss);

// The two 128-sample budget terms (cooperative operation, protected interval).
void BM_EnergyBudgets(benchmark::State& state)
{
    const Features own = spectrumRecord(roleMainBass, 2, 3);
    const auto curve = blockFor(false).curve;
    const float laneCuts[5] = {0.5f, 2.0f, 1.0f, 0.0f, 0.2f};
    const float laneBudgets[5] = {1.0f, 2.0f, 1.0f, 0.0f, 0.2f};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            cooperativeEnergyBudget(own, curve, laneCuts, laneBudgets, 1.0f, 1.0f, 1.0f, 1.0f));
        benchmark::DoNotOptimize(characterBudget(rate, curve, laneCuts, 1.0f, 1.0f, 80.0f, 160.0f, 1.5f));
    }
}
BENCHMARK(BM_EnergyBudgets);
} // namespace
