#include "eq/PointConflictTargets.h"

#include "bass/AnalysisBands.h"
#include "bass/Conflict.h"
#include "eq/Biquad.h"
#include "eq/UnitRange.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
void PointCoverage::design(const EqCurve& curve, double sampleRate, float frequencyLimit)
{
    for (int i = 0; i < numEqPoints; ++i)
    {
        EqPoint probe = curve[i];
        const bool outOfProfile =
            frequencyLimit <= bassProfileLimitHz && !(probe.frequency <= bassProfileLimitHz);
        probe.gain = 6.0f;
        Biquad section;
        configureEq(section, sampleRate, probe, i);
        for (int j = 0; j < numSpectrumBands; ++j)
        {
            const double fj = spectrumBandCentre(j);
            const bool outside = outOfProfile || fj > frequencyLimit || fj > 0.45 * sampleRate;
            value[i][j] =
                outside ? 0.0f : static_cast<float>(clamp01(responseDb(section, sampleRate, fj) / 6.0));
        }
    }
}

void PointConflictTargets::add(const Features& own, const Features& ref, const Settings& s,
                               const EqCurve& curve, float frequencyLimit)
{
    if (!isHigherReference(ref, s))
        return;
    PointCoverage coverage;
    coverage.design(curve, own.sampleRate, frequencyLimit);
    add(own, ref, s, coverage);
}

void PointConflictTargets::add(const Features& own, const Features& ref, const Settings& s,
                               const PointCoverage& coverage)
{
    if (!isHigherReference(ref, s))
        return;

    // In the records' own precision, so a band exactly at the threshold does not count.
    const double threshold = static_cast<float>(std::pow(10.0, s.threshold / 10.0));
    const int c = laneForRole(ref.role);

    // Per band, how much the reference dominates where both sound; a band where either is
    // at or below the threshold (or not a number) takes no part.
    double bandStrength[numSpectrumBands];
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        const double e = own.spectrum[j];
        const double r = ref.spectrum[j];
        if (!(e > threshold && r > threshold))
        {
            bandStrength[j] = 0.0;
            continue;
        }
        const double level = clamp01(std::min(r, e) / threshold - 1.0);
        const double share = clamp01((r / (e + r + 1e-12) - 0.2) / 0.6);
        bandStrength[j] = share * level;
    }

    const double laneScale = static_cast<double>(s.amount) * s.laneAmount[c];
    const double curveExponent = s.laneCurve[c];
    for (int i = 0; i < numEqPoints; ++i)
    {
        double strongest = 0.0;
        for (int j = 0; j < numSpectrumBands; ++j)
            strongest = std::max(strongest, bandStrength[j] * coverage.value[i][j]);
        const double shaped = curveExponent == 1.0 ? strongest : std::pow(strongest, curveExponent);
        const auto value = static_cast<float>(shaped * laneScale);
        // A damaged amount must not reach the envelopes.
        if (value > lane[c][i])
            lane[c][i] = value;
        total[i] = std::min(lane[0][i] + lane[1][i] + lane[2][i], 1.0f);
    }

    if (s.adaptive)
    {
        // Follow the reference's notes: duck as fast as they rise, let go once they are over.
        attack[c] = std::min(attack[c], std::clamp(ref.noteRiseMs * 0.3f, 1.0f, 15.0f));
        release[c] =
            std::max(12.0f, std::min(std::clamp(ref.noteDurationMs * 0.15f, 12.0f, 160.0f), release[c]));
    }
    else
    {
        attack[c] = s.attack;
        release[c] = s.release;
    }
}
} // namespace kelvarin
