#include "bass/Analyzer.h"

#include "bass/AnalysisBands.h"
#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <utility>

#include <immintrin.h>

// The kernels must round exactly where the plain form rounds: nothing in this file may be
// contracted into fused multiply-adds, which the AVX-512 region (and what is inlined into it)
// has at hand. GCC contracts by default in C++; its switch is in the AVX-512 region below.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace kelvarin
{
void configureAnalysisBand(Biquad& section, double sampleRate, double frequency)
{
    const double w = twoPi * frequency / sampleRate;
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

// The transient sums and the note tracker: scalar, once per frame. What the record shows of
// them (the transient index, the note's level and duration) is derived when it is read.
inline void track(State& s, Features& f, double laneSum)
{
    const Analyzer::Coefficients& c = s.smoothing;
    s.fastSum = c.attack * s.fastSum + s.fastWeight * laneSum;
    s.slowSum = c.slow * s.slowSum + s.slowWeight * laneSum;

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
}

#define ANALYZER_KERNEL portableKernel
#define ANALYZER_KERNEL_WIDTH 2
#include "bass/AnalyzerKernel.inc"
#undef ANALYZER_KERNEL
#undef ANALYZER_KERNEL_WIDTH

// AVX2 only, deliberately without FMA: a fused multiply-add would round differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define ANALYZER_KERNEL avx2Kernel
#define ANALYZER_KERNEL_WIDTH 4
#include "bass/AnalyzerKernel.inc"
#undef ANALYZER_KERNEL
#undef ANALYZER_KERNEL_WIDTH
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// AVX-512 brings fused multiply-adds with it, and GCC would contract c * e + d * x into one
// (it does so in C++ by default): contraction is switched off for this region.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC's scheduling before register allocation is also on here: it spreads the long filter
// and envelope chains of this build better than the default order does (about 2.5 ns a tick
// on a Zen 4 core).
#pragma GCC optimize("fp-contract=off", "schedule-insns", "sched-pressure")
#endif
#define ANALYZER_KERNEL avx512Kernel
#define ANALYZER_KERNEL_WIDTH 8
#include "bass/AnalyzerKernel.inc"
#undef ANALYZER_KERNEL
#undef ANALYZER_KERNEL_WIDTH
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

using TickFunction = void (*)(State&, Features&, float, float, int);

bool supports(Analyzer::KernelPath path)
{
    __builtin_cpu_init();
    switch (path)
    {
    case Analyzer::KernelPath::avx512:
        return __builtin_cpu_supports("avx512f");
    case Analyzer::KernelPath::avx2:
        return __builtin_cpu_supports("avx2");
    case Analyzer::KernelPath::portable:
        break;
    }
    return true;
}

TickFunction tickOf(Analyzer::KernelPath path)
{
    switch (path)
    {
    case Analyzer::KernelPath::avx512:
        return &avx512Kernel::tick;
    case Analyzer::KernelPath::avx2:
        return &avx2Kernel::tick;
    case Analyzer::KernelPath::portable:
        break;
    }
    return &portableKernel::tick;
}

Analyzer::KernelPath fastestPath()
{
    for (auto path : {Analyzer::KernelPath::avx512, Analyzer::KernelPath::avx2})
        if (supports(path))
            return path;
    return Analyzer::KernelPath::portable;
}

const Analyzer::KernelPath bestPath = fastestPath();
std::atomic<TickFunction> selectedTick{tickOf(bestPath)};
} // namespace

bool Analyzer::usesWideVectors()
{
    return kernelPath() != KernelPath::portable;
}

void Analyzer::forcePortablePath(bool force)
{
    selectedTick.store(tickOf(force ? KernelPath::portable : bestPath), std::memory_order_relaxed);
}

Analyzer::KernelPath Analyzer::kernelPath()
{
    const TickFunction current = selectedTick.load(std::memory_order_relaxed);
    for (auto path : {KernelPath::avx512, KernelPath::avx2})
        if (current == tickOf(path))
            return path;
    return KernelPath::portable;
}

bool Analyzer::forceKernelPath(KernelPath path)
{
    if (!supports(path))
        return false;
    selectedTick.store(tickOf(path), std::memory_order_relaxed);
    return true;
}

const Features& Analyzer::features() const
{
    const float* envelope = state.envelopes;
    for (int i = 0; i < numSpectrumBands; ++i)
        record.spectrum[i] = envelope[i];
    for (int b = 0; b < numLaneBands; ++b)
        record.bandPower[b] = envelope[numSpectrumBands + b];
    constexpr int lastBand = numSpectrumBands - 1;
    for (int i = 0; i < lastBand; ++i)
    {
        record.midSpectrum[i] = envelope[midEnvelopes + i];
        record.sideSpectrum[i] = envelope[sideEnvelopes + i];
    }
    record.midSpectrum[lastBand] = envelope[lastBandEnvelopes];
    record.sideSpectrum[lastBand] = envelope[lastBandEnvelopes + 1];

    if (!state.ticked)
        return record;
    const double level = state.fastSum;
    const NoteTracker& note = state.note;
    // A sum that is not a number shows no transient.
    const double transient = (level / (state.slowSum + 1e-10) - 1.0) / 3.0;
    record.transient = static_cast<float>(transient > 0.0 ? std::min(transient, 1.0) : 0.0);
    const double relative = std::sqrt(level / (note.peak + 1e-12));
    record.noteLevel = note.inNote ? static_cast<float>(std::min(1.0, relative)) : 0.0f;
    const double duration =
        note.inNote ? std::max(note.elapsedMs, note.averageDurationMs) : note.averageDurationMs;
    record.noteDurationMs = static_cast<float>(std::clamp(duration, 10.0, 2000.0));
    return record;
}

Biquad Analyzer::section(int channel, int index) const
{
    Biquad b;
    const int slot = slotOf(index);
    b.b0 = state.b0[slot];
    b.b1 = 0.0;
    b.b2 = state.b2[slot];
    b.a1 = state.a1[slot];
    b.a2 = state.a2[slot];
    b.z1 = -state.minusZ1[channel][slot];
    b.z2 = -state.minusZ2[channel][slot];
    return b;
}

Analyzer::Analyzer() : record(Features::resetValues())
{
    state = State{};
    for (int slot = 0; slot < slots; ++slot)
    {
        state.b0[slot] = slot < numSections ? 1.0 : 0.0;
        state.b2[slot] = state.a1[slot] = state.a2[slot] = 0.0;
    }
    state.bandPass = false;
    setSmoothing({});
    clearFilterStates();
}

void Analyzer::setSmoothing(const Coefficients& c)
{
    state.smoothing = c;
    state.fastWeight = 1.0 - c.attack;
    state.slowWeight = 1.0 - c.slow;
    const double rule[4] = {c.attack, 1.0 - c.attack, c.release, 1.0 - c.release};
    for (int k = 0; k < 4; ++k)
        std::fill(std::begin(state.rule[k]), std::end(state.rule[k]), rule[k]);
}

void Analyzer::clearFilterStates()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill(std::begin(state.minusZ1[ch]), std::end(state.minusZ1[ch]), 0.0);
        std::fill(std::begin(state.minusZ2[ch]), std::end(state.minusZ2[ch]), 0.0);
    }
}

void Analyzer::prepare(double newSampleRate)
{
    // A rate that cannot be real would turn every design into NaN.
    const double rate = newSampleRate > 0.0 && std::isfinite(newSampleRate) ? newSampleRate : 48000.0;
    record = Features::resetValues(rate);
    state.sampleRate = rate;
    state.msPerSample = 1000.0 / rate;
    state.fastSum = 0.0;
    state.slowSum = 0.0;
    state.note = NoteTracker{};
    state.ticked = false;
    std::fill(std::begin(state.envelopes), std::end(state.envelopes), 0.0f);

    const auto coefficient = [rate](double seconds) { return decayCoefficient(seconds, rate); };
    setSmoothing({coefficient(0.008), coefficient(0.090), coefficient(0.150)});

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
    state.bandPass = true;
    for (int slot = 0; slot < slots; ++slot)
        state.bandPass = state.bandPass && state.b2[slot] == -state.b0[slot];
    clearFilterStates();
}

__attribute__((noinline)) void Analyzer::tickCarefully(float left, float right, int channels,
                                                       float thresholdDb)
{
    // A non-finite sample would stay in the filter states for good and travel to every
    // instance that reads this record, and one beyond maxSampleMagnitude would overflow the
    // float envelopes to infinity; either counts as silence instead.
    left = usableSample(left);
    right = usableSample(right);
    // The threshold is a block-rate value: it is converted only when it changes.
    if (!(thresholdDb == state.lastThresholdDb))
    {
        state.lastThresholdDb = thresholdDb;
        state.thresholdPower = std::pow(10.0, thresholdDb / 10.0);
    }
    state.ticked = true;
    selectedTick.load(std::memory_order_relaxed)(state, record, left, right, channels);
}

void Analyzer::tick(float left, float right, int channels, float thresholdDb)
{
    // The rare cases -- a sample that is not finite or beyond maxSampleMagnitude (the sum is
    // then beyond it too, or not a number; two samples within it whose sum is not take the
    // careful path for nothing) or a new threshold -- go out of line behind one branch, so
    // that the samples reach the filters without a select at the head of the tick's longest
    // chains, and this function needs no frame.
    if (__builtin_expect(!(std::fabs(left) + std::fabs(right) <= maxSampleMagnitude) ||
                             !(thresholdDb == state.lastThresholdDb),
                         0))
    {
        tickCarefully(left, right, channels, thresholdDb);
        return;
    }
    state.ticked = true;
    selectedTick.load(std::memory_order_relaxed)(state, record, left, right, channels);
}
} // namespace kelvarin
