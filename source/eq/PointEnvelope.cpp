/*
 * Moves each lane's per-point depth toward its conflict target once per block, with one-pole
 * smoothing. It then scales each point's gain by the summed depth of its lanes, limits the curve's
 * total cut, and splits each point's applied cut among the lanes in proportion to their envelopes.
 * heldRelease is the only state that carries a lane's release across blocks, so a lane whose
 * targets have dropped to zero still lets go at the release it last had.
 */
#include "eq/PointEnvelope.h"

#include "dsp/TimeConstant.h"
#include "eq/UnitRange.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
double stepCoefficient(double timeMs, double sampleRate, int sampleCount)
{
    // Times under 1 ms are raised to 1 ms; the coefficient covers one step of sampleCount samples.
    return decayCoefficient(std::max(timeMs, 1.0) * 0.001, sampleRate, static_cast<double>(sampleCount));
}
} // namespace

void limitTotalCut(EqCurve& curve, int first, int last, float maxTotalCutDb)
{
    double total = 0.0;
    for (int i = first; i <= last; ++i)
        total += std::max(-static_cast<double>(curve[i].gain), 0.0);
    const double limit = std::max(static_cast<double>(maxTotalCutDb), 0.0);
    // No cut, a total within the limit, or a total that is not a number leaves the curve as it is.
    // With cuts of -6 and -4 dB and a limit of 5, scale is 0.5 and they become -3 and -2.
    if (!(total > 0.0 && total > limit))
        return;
    const double scale = limit / total;
    for (int i = first; i <= last; ++i)
        if (curve[i].gain < 0.0f)
            curve[i].gain = static_cast<float>(curve[i].gain * scale);
}

EqCurve PointEnvelope::update(const EqCurve& curve, const PointConflictTargets& targets, bool active,
                              double sampleRate, int sampleCount, float maxTotalCutDb)
{
    EqCurve out = curve;
    for (int c = 0; c < numLanes; ++c)
    {
        // A time that is not a number falls back to the shortest, 1 ms.
        const double attack = stepCoefficient(std::isfinite(targets.attack[c]) ? targets.attack[c] : 1.0,
                                              sampleRate, sampleCount);
        const float laneRelease = std::isfinite(targets.release[c]) ? targets.release[c] : 1.0f;
        // Starts from the held release; the first point with a positive target and a changed lane
        // release replaces both.
        double release = stepCoefficient(heldRelease[c], sampleRate, sampleCount);
        for (int i = 0; i < numEqPoints; ++i)
        {
            const double target = active ? clamp01(targets.lane[c][i]) : 0.0;
            if (target > 0.0 && heldRelease[c] != laneRelease)
            {
                heldRelease[c] = laneRelease;
                release = stepCoefficient(laneRelease, sampleRate, sampleCount);
            }
            const double e = envelope[c][i];
            // Attack while rising, release while falling: with e = 0.2, target 1 and k = 0.9, next
            // is 0.28.
            const double k = e < target ? attack : release;
            const double next = k * e + (1.0 - k) * target;
            // A decayed envelope comes to rest at exactly 0 instead of creeping through denormals.
            envelope[c][i] = next >= 1e-6 ? static_cast<float>(next) : 0.0f;
        }
    }

    for (int i = 0; i < numEqPoints; ++i)
    {
        const double depth =
            std::min(static_cast<double>(envelope[0][i]) + envelope[1][i] + envelope[2][i], 1.0);
        // A gain that is not a number counts as 0 dB.
        const float gain = std::isfinite(curve[i].gain) ? curve[i].gain : 0.0f;
        out[i].gain = static_cast<float>(depth * gain);
    }
    // Applied after the depth scaling, so the limit bounds the cut that is actually used.
    limitTotalCut(out, 0, numEqPoints - 1, maxTotalCutDb);

    for (float& r : laneReduction)
        r = 0.0f;
    for (int i = 0; i < numEqPoints; ++i)
    {
        const double sum = static_cast<double>(envelope[0][i]) + envelope[1][i] + envelope[2][i];
        // Points with no envelope, or a sum that is not a number, attribute nothing.
        if (!(sum > 1e-08))
            continue;
        const double cut = std::max(-static_cast<double>(out[i].gain), 0.0);
        for (int c = 0; c < numLanes; ++c)
            laneReduction[c] += static_cast<float>(envelope[c][i] * cut / sum);
    }
    return out;
}
} // namespace kelvarin
