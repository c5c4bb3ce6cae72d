/*
 * Computes two scales in 0..1 that limit the dynamic EQ and corrector depths together.
 * cooperativeEnergyBudget looks for the largest scale at which the combined processing leaves at
 * least as much energy at the own spectrum's peaks as the corrector alone would at its budget
 * cuts. characterBudget looks for the largest scale that keeps the combined cut across a protected
 * interval within a maximum dB. Both return 1 when full scale already meets the limit, and
 * otherwise bisect.
 */
#include "eq/EnergyBudgets.h"

#include "bass/AnalysisBands.h"
#include "eq/CurveResponse.h"
#include "eq/UnitRange.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kelvarin
{
namespace
{
// 9 halvings resolve the scale to 1/512; the 12 halvings below resolve it to 1/4096.
constexpr int cooperativeSteps = 9;
constexpr int characterSteps = 12;
// Points are log-spaced at i/16 from the interval's low end to its high end.
constexpr int characterPoints = 17;

// A local maximum of the own spectrum, its frequency refined in the log-energy domain.
struct SpectralPeak
{
    double frequency;
    double energy;
    double midness;
    std::complex<double> eq, current, budget;
};

bool isLocalMaximum(const float* e, int j)
{
    constexpr int last = numSpectrumBands - 1;
    // Edge bands are compared with their one neighbour. Ties count as maxima, so a flat run yields
    // several peaks.
    if (j == 0)
        return e[1] <= e[0];
    if (j == last)
        return e[last - 1] <= e[last];
    return e[j - 1] <= e[j] && e[j] >= e[j + 1];
}

double peakFrequency(const float* e, int j)
{
    // Edge bands, or a non-positive value in the three bands, keep the band centre, since the
    // logarithms need positive values.
    if (j < 1 || j > numSpectrumBands - 2 || !(e[j - 1] > 0.0f && e[j] > 0.0f && e[j + 1] > 0.0f))
        return spectrumBandCentre(j);
    const double l0 = std::log(static_cast<double>(e[j - 1]));
    const double l1 = std::log(static_cast<double>(e[j]));
    const double l2 = std::log(static_cast<double>(e[j + 1]));
    const double den = l0 - 2.0 * l1 + l2;
    // Only a clearly concave log-energy gets a parabolic vertex; otherwise the band centre is
    // used.
    if (!(den < -0.0001))
        return spectrumBandCentre(j);
    // The vertex offset (l0 - l2) / (2 den) is clamped to half a band and mapped back through 2.5
    // bands per octave above 25 Hz. For example, band 5 with offset 0 gives 25 * 2^2 = 100 Hz.
    return 25.0 * std::pow(2.0, (j + std::clamp((l0 - l2) * 0.5 / den, -0.5, 0.5)) / 2.5);
}
} // namespace

float cooperativeEnergyBudget(const Features& own, const EqCurve& curve, const float laneCutsDb[5],
                              const float laneBudgetsDb[5], float eqDepth, float correctorDepth,
                              float midWeight, float sideWeight)
{
    const double sampleRate = own.sampleRate > 0.0 ? own.sampleRate : 48000.0;
    const CurveSections eq = curveSections(curve, sampleRate);
    const LaneBells current = laneBells(laneCutsDb, sampleRate);
    const LaneBells budget = laneBells(laneBudgetsDb, sampleRate);
    const double m = correctorDepth;

    SpectralPeak peaks[numSpectrumBands];
    int count = 0;
    double input = 0.0;
    double reference = 0.0;
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        const double energy = own.spectrum[j];
        // Energy is judged only at local maxima of the own spectrum, not at every band.
        if (spectrumBandCentre(j) > 0.45 * sampleRate || !isLocalMaximum(own.spectrum, j) ||
            !std::isfinite(energy))
            continue;
        SpectralPeak& p = peaks[count++];
        p.frequency = peakFrequency(own.spectrum, j);
        p.energy = energy;
        p.midness = midness(own, j);
        p.eq = eq.at(p.frequency);
        p.current = current.at(p.frequency);
        p.budget = budget.at(p.frequency);
        // Reference: the power that would remain with the corrector alone at its budget cuts and
        // no EQ.
        reference += energy * mixedPower(p.budget, m);
        input += energy;
    }
    if (!(input >= 1e-9))
        return 1.0f;

    auto out = [&](double s)
    {
        double sum = 0.0;
        for (int k = 0; k < count; ++k)
        {
            const SpectralPeak& p = peaks[k];
            sum += p.energy * mixedPower(p.current, s * m) *
                   (p.midness * mixedPower(p.eq, s * eqDepth * midWeight) +
                    (1.0 - p.midness) * mixedPower(p.eq, s * eqDepth * sideWeight));
        }
        return sum;
    };
    // This also returns 1 when the outputs are NaN.
    if (!(out(1.0) < reference))
        return 1.0f;
    // low holds the last scale whose output stayed at or above the reference, and high the last
    // that fell below it. The search treats the output as falling with the scale.
    double low = 0.0, high = 1.0;
    for (int step = 0; step < cooperativeSteps; ++step)
    {
        const double s = 0.5 * (low + high);
        if (out(s) < reference)
            high = s;
        else
            low = s;
    }
    return static_cast<float>(low);
}

float characterBudget(double sampleRate, const EqCurve& curve, const float laneCutsDb[5], float eqDepth,
                      float correctorDepth, float protectLowHz, float protectHighHz, float protectMaxDb)
{
    const double fMax = 0.44 * sampleRate;
    double lo = std::min(protectLowHz, protectHighHz);
    double hi = std::max(protectLowHz, protectHighHz);
    // A low end below 20 Hz or NaN becomes 20 Hz, and both ends are capped at 0.44 of the sample
    // rate. A high end below the low end collapses the interval to one frequency.
    lo = !(lo >= 20.0) ? 20.0 : std::min(lo, fMax);
    hi = !(hi >= lo) ? lo : std::min(hi, fMax);

    const CurveSections eq = curveSections(curve, sampleRate);
    const LaneBells corrector = laneBells(laneCutsDb, sampleRate);
    std::complex<double> he[characterPoints], ha[characterPoints];
    for (int i = 0; i < characterPoints; ++i)
    {
        // For 80..160 Hz, each step is 2^(1/16) times the previous one.
        const double f = lo * std::pow(hi / lo, i / 16.0);
        he[i] = eq.at(f);
        ha[i] = corrector.at(f);
    }

    auto within = [&](double s)
    {
        for (int i = 0; i < characterPoints; ++i)
        {
            // Magnitudes of the two parallel wet/dry mixes at the scaled depths, multiplied.
            // Unlike the energy budgets, this does not split mid and side.
            const double magnitude = std::abs((1.0 + (he[i] - 1.0) * (s * eqDepth)) *
                                              (1.0 + (ha[i] - 1.0) * (s * correctorDepth)));
            const double cut = -20.0 * std::log10(std::max(magnitude, 1e-12));
            // A NaN cut fails the test.
            if (!(cut <= protectMaxDb))
                return false;
        }
        return true;
    };
    if (within(1.0))
        return 1.0f;
    // low always holds a scale that passed, starting from 0, where both mixes are dry.
    double low = 0.0, high = 1.0;
    for (int step = 0; step < characterSteps; ++step)
    {
        const double s = 0.5 * (low + high);
        if (within(s))
            low = s;
        else
            high = s;
    }
    return static_cast<float>(low);
}
} // namespace kelvarin
