#include "bass/Analyzer.h"

#include "bass/AnalysisBands.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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
using Sections = Analyzer::Sections;
constexpr int width = Analyzer::sectionsPerChannel;
constexpr int firstSpectrum = Analyzer::firstSpectrumSection;

struct Envelope
{
    double attack;
    double oneMinusAttack;
    double release;
    double oneMinusRelease;
};

// The envelope rule: attack while the input is above the envelope, release otherwise. The
// envelope lives in the float record; the arithmetic is double. Written branch-free so the
// loops below become vector selects.
[[gnu::always_inline]] inline float follow(float stored, double x, const Envelope& k)
{
    const double e = stored;
    const bool rising = x > e;
    const double c = rising ? k.attack : k.release;
    const double d = rising ? k.oneMinusAttack : k.oneMinusRelease;
    return static_cast<float>(c * e + d * x);
}

// Every section of the given channels, then every band envelope; returns the instantaneous
// lane-band power sum. All loops run across independent sections, never across time, and
// keep the operation order of a section-by-section evaluation, so every vector width gives
// the same bits.
template <int channels>
[[gnu::always_inline]] inline double analyse(Sections& s, Features& f, const Envelope& k, float left, float right)
{
    alignas(64) double y[2][width];
    if constexpr (channels > 0)
    {
        const double input[2] = {left, right};
        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = input[ch];
            double* __restrict z1 = s.z1[ch];
            double* __restrict z2 = s.z2[ch];
            double* __restrict out = y[ch];
            for (int i = 0; i < width; ++i)
            {
                const double v = s.b0[i] * x + z1[i];
                z1[i] = s.b1[i] * x - s.a1[i] * v + z2[i];
                z2[i] = s.b2[i] * x - s.a2[i] * v;
                out[i] = static_cast<float>(v);
            }
        }
    }

    double sum = 0.0;
    for (int b = 0; b < numLaneBands; ++b)
    {
        double p = 0.0;
        if constexpr (channels == 1)
            p = y[0][b] * y[0][b];
        else if constexpr (channels == 2)
            p = y[0][b] * y[0][b] / 2.0 + y[1][b] * y[1][b] / 2.0;
        f.bandPower[b] = follow(f.bandPower[b], p, k);
        sum += p;
    }

    for (int i = 0; i < numSpectrumBands; ++i)
    {
        double power = 0.0, mid = 0.0, side = 0.0;
        if constexpr (channels == 1)
        {
            const double a = y[0][firstSpectrum + i];
            power = a * a;
            mid = a;
        }
        else if constexpr (channels == 2)
        {
            const double a = y[0][firstSpectrum + i];
            const double b = y[1][firstSpectrum + i];
            power = a * a / 2.0 + b * b / 2.0;
            mid = (a + b) / 2.0;
            side = (a - b) / 2.0;
        }
        f.spectrum[i] = follow(f.spectrum[i], power, k);
        f.midSpectrum[i] = follow(f.midSpectrum[i], mid * mid, k);
        f.sideSpectrum[i] = follow(f.sideSpectrum[i], side * side, k);
    }
    return sum;
}

[[gnu::always_inline]] inline double analyseAny(Sections& s, Features& f, const Envelope& k, float left, float right,
                                                int channels)
{
    if (channels >= 2)
        return analyse<2>(s, f, k, left, right);
    if (channels == 1)
        return analyse<1>(s, f, k, left, right);
    return analyse<0>(s, f, k, left, right);
}

double analysePortable(Sections& s, Features& f, const Envelope& k, float left, float right, int channels)
{
    return analyseAny(s, f, k, left, right, channels);
}

// AVX2 only, deliberately without FMA: a fused multiply-add would round differently from
// the portable path.
__attribute__((target("avx2"))) double analyseAvx2(Sections& s, Features& f, const Envelope& k, float left,
                                                   float right, int channels)
{
    return analyseAny(s, f, k, left, right, channels);
}

using AnalyseFunction = double (*)(Sections&, Features&, const Envelope&, float, float, int);

AnalyseFunction bestAnalyse()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &analyseAvx2 : &analysePortable;
}

const AnalyseFunction fastestAnalyse = bestAnalyse();
std::atomic<AnalyseFunction> selectedAnalyse{fastestAnalyse};
} // namespace

bool Analyzer::usesWideVectors() { return selectedAnalyse.load(std::memory_order_relaxed) == &analyseAvx2; }

void Analyzer::forcePortablePath(bool force)
{
    selectedAnalyse.store(force ? &analysePortable : fastestAnalyse, std::memory_order_relaxed);
}

Analyzer::Analyzer() : features(Features::resetValues())
{
    for (int i = 0; i < sectionsPerChannel; ++i)
    {
        filters.b0[i] = 1.0;
        filters.b1[i] = filters.b2[i] = filters.a1[i] = filters.a2[i] = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            filters.z1[ch][i] = filters.z2[ch][i] = 0.0;
    }
}

void Analyzer::prepare(double newSampleRate)
{
    // A rate that cannot be real would turn every design into NaN.
    sampleRate = newSampleRate > 0.0 && std::isfinite(newSampleRate) ? newSampleRate : 48000.0;
    features = Features::resetValues(sampleRate);
    fastSum = 0.0;
    slowSum = 0.0;
    note = NoteTracker{};

    const auto coefficient = [this](double seconds) { return std::exp(-1.0 / (seconds * sampleRate)); };
    smoothing.attack = coefficient(0.008);
    smoothing.release = coefficient(0.090);
    smoothing.slow = coefficient(0.150);

    for (int i = 0; i < sectionsPerChannel; ++i)
    {
        Biquad design;
        if (i < firstSpectrumSection)
            configureAnalysisBand(design, sampleRate, centres[i]);
        else if (i < firstSpectrumSection + numSpectrumBands)
            configureAnalysisBand(design, sampleRate, analyzedBandCentre(i - firstSpectrumSection, sampleRate));
        else
            design.b0 = 0.0; // idle slot: silent, so its state never moves
        filters.b0[i] = design.b0;
        filters.b1[i] = design.b1;
        filters.b2[i] = design.b2;
        filters.a1[i] = design.a1;
        filters.a2[i] = design.a2;
        for (int ch = 0; ch < 2; ++ch)
            filters.z1[ch][i] = filters.z2[ch][i] = 0.0;
    }
}

void Analyzer::tick(float left, float right, int channels, float thresholdDb)
{
    // A non-finite sample would stay in the filter states for good and travel to every
    // instance that reads this record; it counts as silence instead.
    if (!std::isfinite(left))
        left = 0.0f;
    if (!std::isfinite(right))
        right = 0.0f;
    const Envelope envelope{smoothing.attack, 1.0 - smoothing.attack, smoothing.release, 1.0 - smoothing.release};
    const double sum = selectedAnalyse.load(std::memory_order_relaxed)(filters, features, envelope, left, right,
                                                                         channels);

    // Transient index: fast against slow view of the lane-band sum.
    fastSum = smoothing.attack * fastSum + (1.0 - smoothing.attack) * sum;
    slowSum = smoothing.slow * slowSum + (1.0 - smoothing.slow) * sum;
    features.transient = static_cast<float>(std::clamp((fastSum / (slowSum + 1e-10) - 1.0) / 3.0, 0.0, 1.0));

    // Note tracker on the fast lane-band power.
    // The threshold is a block-rate value: convert it only when it changes.
    if (!(thresholdDb == lastThresholdDb))
    {
        lastThresholdDb = thresholdDb;
        thresholdPower = std::pow(10.0, thresholdDb / 10.0);
    }
    const double threshold = thresholdPower;
    const double dt = 1000.0 / sampleRate;
    const double level = fastSum;
    if (!note.inNote && level > 2.0 * threshold)
    {
        note.inNote = true;
        note.elapsedMs = 0.0;
        note.belowMs = 0.0;
        note.peak = level;
        features.noteRiseMs = 1.0f;
    }
    if (note.inNote)
    {
        note.elapsedMs += dt;
        if (level > note.peak)
        {
            note.peak = level;
            features.noteRiseMs = static_cast<float>(std::clamp(note.elapsedMs, 1.0, 40.0));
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
    const double duration = note.inNote ? std::max(note.elapsedMs, note.averageDurationMs) : note.averageDurationMs;
    features.noteDurationMs = static_cast<float>(std::clamp(duration, 10.0, 2000.0));
    features.noteLevel = note.inNote ? static_cast<float>(std::min(1.0, std::sqrt(level / (note.peak + 1e-12)))) : 0.0f;
}
} // namespace kelvarin
