#include "bass/Analyzer.h"

#include "bass/AnalysisBands.h"
#include "bass/AnalyzerKernels.h"
#include "dsp/SafeValues.h"
#include "dsp/TimeConstant.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <utility>

#include <immintrin.h>

// The kernels must round exactly where the plain form (AnalyzerReference) rounds, so this
// file is built without contraction into fused multiply-adds (CMakeLists.txt). The portable
// build is the x86-64 baseline; the AVX2 build below gets its instruction set per function,
// for run-time dispatch; the AVX-512 build is in AnalyzerKernelAvx512.cpp.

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

namespace analyzerKernels
{
namespace
{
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
} // namespace
} // namespace analyzerKernels

namespace
{
using State = Analyzer::State;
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
        return &analyzerKernels::tickAvx512;
    case Analyzer::KernelPath::avx2:
        return &analyzerKernels::avx2Kernel::tick;
    case Analyzer::KernelPath::portable:
        break;
    }
    return &analyzerKernels::portableKernel::tick;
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
