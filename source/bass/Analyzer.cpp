#include "bass/Analyzer.h"

#include "bass/AnalysisBands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace kelvarin
{
void configureAnalysisBand(Biquad& section, double sampleRate, double frequency)
{
    const double w = 6.283185307179586476925286766559 * frequency / sampleRate;
    const double alpha = std::sin(w) / 2.8;
    const double norm = 1.0 + alpha;
    section.b0 = alpha / norm;
    section.b1 = 0.0;
    section.b2 = -alpha / norm;
    section.a1 = -2.0 * std::cos(w) / norm;
    section.a2 = (1.0 - alpha) / norm;
}

namespace
{
using State = Analyzer::State;

// std::clamp and std::min for numbers as min/max instructions: the values come out of
// chained divisions, and a branch on them would stall on every misprediction.
inline double clampNumber(double v, double lo, double hi)
{
    const __m128d low = _mm_max_sd(_mm_set_sd(v), _mm_set_sd(lo));
    return _mm_cvtsd_f64(_mm_min_sd(low, _mm_set_sd(hi)));
}

inline double minNumber(double v, double hi)
{
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(v), _mm_set_sd(hi)));
}

// The transient index and the note tracker: scalar, once per frame.
inline void track(State& s, Features& f, double laneSum, float thresholdDb)
{
    const Analyzer::Coefficients& c = s.smoothing;
    s.fastSum = c.attack * s.fastSum + (1.0 - c.attack) * laneSum;
    s.slowSum = c.slow * s.slowSum + (1.0 - c.slow) * laneSum;
    f.transient = static_cast<float>(clampNumber((s.fastSum / (s.slowSum + 1e-10) - 1.0) / 3.0, 0.0, 1.0));

    // The threshold is a block-rate value: convert it only when it changes.
    if (!(thresholdDb == s.lastThresholdDb))
    {
        s.lastThresholdDb = thresholdDb;
        s.thresholdPower = std::pow(10.0, thresholdDb / 10.0);
    }
    const double threshold = s.thresholdPower;
    const double dt = s.msPerSample;
    const double level = s.fastSum;
    Analyzer::NoteTracker& note = s.note;
    if (!note.inNote && level > 2.0 * threshold)
    {
        note.inNote = true;
        note.elapsedMs = 0.0;
        note.belowMs = 0.0;
        note.peak = level;
        f.noteRiseMs = 1.0f;
    }
    if (note.inNote)
    {
        note.elapsedMs += dt;
        if (level > note.peak)
        {
            note.peak = level;
            f.noteRiseMs = static_cast<float>(std::clamp(note.elapsedMs, 1.0, 40.0));
        }
        if (level < std::max(0.004 * note.peak, threshold))
        {
            note.belowMs += dt;
            if (note.belowMs >= 10.0)
            {
                note.averageDurationMs =
                    0.65 * note.averageDurationMs + 0.35 * std::max(note.elapsedMs - note.belowMs, 1.0);
                note.inNote = false;
            }
        }
        else
        {
            note.belowMs = 0.0;
        }
    }
    const double duration =
        note.inNote ? std::max(note.elapsedMs, note.averageDurationMs) : note.averageDurationMs;
    f.noteDurationMs = static_cast<float>(std::clamp(duration, 10.0, 2000.0));
    const double relative = std::sqrt(level / (note.peak + 1e-12));
    f.noteLevel = note.inNote ? static_cast<float>(minNumber(relative, 1.0)) : 0.0f;
}

#define ANALYZER_KERNEL portableKernel
#define ANALYZER_KERNEL_WIDE 0
#include "bass/AnalyzerKernel.inc"
#undef ANALYZER_KERNEL
#undef ANALYZER_KERNEL_WIDE

// AVX2 only, deliberately without FMA: a fused multiply-add would round differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define ANALYZER_KERNEL wideKernel
#define ANALYZER_KERNEL_WIDE 1
#include "bass/AnalyzerKernel.inc"
#undef ANALYZER_KERNEL
#undef ANALYZER_KERNEL_WIDE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void tickPortable(State& s, Features& f, float left, float right, int channels, float thresholdDb)
{
    portableKernel::tick(s, f, left, right, channels, thresholdDb);
}

__attribute__((target("avx2"))) void tickAvx2(State& s, Features& f, float left, float right, int channels,
                                              float thresholdDb)
{
    wideKernel::tick(s, f, left, right, channels, thresholdDb);
}

using TickFunction = void (*)(State&, Features&, float, float, int, float);

TickFunction fastestTick()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &tickAvx2 : &tickPortable;
}

const TickFunction bestTick = fastestTick();
std::atomic<TickFunction> selectedTick{bestTick};
} // namespace

bool Analyzer::usesWideVectors()
{
    return selectedTick.load(std::memory_order_relaxed) == &tickAvx2;
}

void Analyzer::forcePortablePath(bool force)
{
    selectedTick.store(force ? &tickPortable : bestTick, std::memory_order_relaxed);
}

namespace
{
int slotOf(int index)
{
    return index < Analyzer::firstSpectrumSection ? Analyzer::firstLaneSlot + index
                                                  : index - Analyzer::firstSpectrumSection;
}
} // namespace

Biquad Analyzer::section(int channel, int index) const
{
    const int slot = slotOf(index);
    Biquad b;
    b.b0 = state.b0[slot];
    b.b1 = 0.0;
    b.b2 = state.b2[slot];
    b.a1 = state.a1[slot];
    b.a2 = state.a2[slot];
    b.z1 = state.z1[channel][slot];
    b.z2 = state.z2[channel][slot];
    return b;
}

Analyzer::Analyzer() : features(Features::resetValues())
{
    state = State{};
    for (int slot = 0; slot < slots; ++slot)
    {
        state.b0[slot] = slot < numSections ? 1.0 : 0.0;
        state.b2[slot] = state.a1[slot] = state.a2[slot] = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            state.z1[ch][slot] = state.z2[ch][slot] = 0.0;
        state.power[slot] = 0.0f;
    }
    std::fill(std::begin(state.midPower), std::end(state.midPower), 0.0f);
    std::fill(std::begin(state.sidePower), std::end(state.sidePower), 0.0f);
}

void Analyzer::prepare(double newSampleRate)
{
    // A rate that cannot be real would turn every design into NaN.
    const double rate = newSampleRate > 0.0 && std::isfinite(newSampleRate) ? newSampleRate : 48000.0;
    features = Features::resetValues(rate);
    state.sampleRate = rate;
    state.msPerSample = 1000.0 / rate;
    state.fastSum = 0.0;
    state.slowSum = 0.0;
    state.note = NoteTracker{};

    const auto coefficient = [rate](double seconds) { return std::exp(-1.0 / (seconds * rate)); };
    state.smoothing.attack = coefficient(0.008);
    state.smoothing.release = coefficient(0.090);
    state.smoothing.slow = coefficient(0.150);

    for (int index = 0; index < numSections; ++index)
    {
        Biquad design;
        if (index < firstSpectrumSection)
            configureAnalysisBand(design, rate, centres[index]);
        else
            configureAnalysisBand(design, rate, analyzedBandCentre(index - firstSpectrumSection, rate));
        const int slot = slotOf(index);
        state.b0[slot] = design.b0;
        state.b2[slot] = design.b2;
        state.a1[slot] = design.a1;
        state.a2[slot] = design.a2;
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int slot = 0; slot < slots; ++slot)
            state.z1[ch][slot] = state.z2[ch][slot] = 0.0;
    std::fill(std::begin(state.power), std::end(state.power), 0.0f);
    std::fill(std::begin(state.midPower), std::end(state.midPower), 0.0f);
    std::fill(std::begin(state.sidePower), std::end(state.sidePower), 0.0f);
}

void Analyzer::tick(float left, float right, int channels, float thresholdDb)
{
    // A non-finite sample would stay in the filter states for good and travel to every
    // instance that reads this record; it counts as silence instead.
    if (!std::isfinite(left))
        left = 0.0f;
    if (!std::isfinite(right))
        right = 0.0f;
    selectedTick.load(std::memory_order_relaxed)(state, features, left, right, channels, thresholdDb);
}
} // namespace kelvarin
