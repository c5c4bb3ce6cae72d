/*
 * Gathers a track's conflict spectrum while it and its reference both sound, then turns it into
 * learned EQ zones. start resets everything and arms the run, and each tick adds conflict and
 * reference note timing weighted by the step's seconds. Once eight heard seconds have built up,
 * finish picks the four strongest bands, keeping them apart, and averages the timing.
 * eqLearningValues flattens the result for the message thread.
 */
#include "eq/EqLearning.h"

#include "bass/AnalysisBands.h"
#include "eq/PointConflictTargets.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
double spectrumSum(const float* spectrum)
{
    double sum = 0.0;
    for (int j = 0; j < numSpectrumBands; ++j)
        sum += spectrum[j];
    return sum;
}

// Frequencies a zone falls back to, with weight 0, when no band wins; the bass set applies when
// frequencyLimit is at most bassProfileLimitHz.
constexpr float bassDefaults[EqLearning::numZones] = {30.0f, 60.0f, 120.0f, 220.0f};
constexpr float fullRangeDefaults[EqLearning::numZones] = {300.0f, 1000.0f, 3500.0f, 8000.0f};
} // namespace

void EqLearning::start()
{
    *this = EqLearning{};
    active = true;
}

void EqLearning::cancel()
{
    *this = EqLearning{};
}

void EqLearning::tick(const AdaptiveConflict& conflict, const Features& own, const Features& ref,
                      double seconds, float frequencyLimit)
{
    if (!active || !ref.valid || !(seconds > 0.0) || !std::isfinite(seconds))
        return;
    // Both must sound; a sum that is not a number counts as silence.
    if (!(spectrumSum(own.spectrum) >= 1e-08) || !(spectrumSum(ref.spectrum) >= 1e-08))
        return;
    // Timing is summed into `timed` separately, so a step with no usable reference times still
    // counts as heard but does not dilute the averages.
    const bool timesUsable = std::isfinite(ref.noteRiseMs) && std::isfinite(ref.noteDurationMs);
    listened += seconds;
    if (timesUsable)
    {
        timed += seconds;
        attackSum += ref.noteRiseMs * seconds;
        durationSum += ref.noteDurationMs * seconds;
    }
    for (int j = 0; j < numSpectrumBands; ++j)
        accumulated[j] += conflict.value[j] * seconds;
    // 0.125 is one over the eight-second listen, e.g. 4 s heard gives 0.5.
    progress = static_cast<float>(std::min(listened * 0.125, 1.0));
    if (listened >= listenSeconds)
        finish(frequencyLimit);
}

void EqLearning::finish(float frequencyLimit)
{
    const bool bassProfile = frequencyLimit <= bassProfileLimitHz;
    bool suppressed[numSpectrumBands] = {};
    for (int k = 0; k < numZones; ++k)
    {
        // A band must exceed 1e-05 accumulated conflict to win a zone.
        double best = 1e-05;
        int winner = -1;
        for (int j = 0; j < numSpectrumBands; ++j)
            if (!suppressed[j] && spectrumBandCentre(j) <= frequencyLimit && accumulated[j] > best)
            {
                best = accumulated[j];
                winner = j;
            }
        if (winner < 0)
        {
            zoneFrequency[k] = bassProfile ? bassDefaults[k] : fullRangeDefaults[k];
            zoneWeight[k] = 0.0f;
            continue;
        }
        zoneFrequency[k] = static_cast<float>(spectrumBandCentre(winner));
        zoneWeight[k] = 1.0f;
        // Blocks the winner and two bands either side, so later zones sit at least three bands
        // away.
        for (int j = std::max(0, winner - 2); j <= std::min(numSpectrumBands - 1, winner + 2); ++j)
            suppressed[j] = true;
    }
    // Half the mean rise, e.g. 30 ms gives 15 ms; with no timed seconds the sums are 0, so this
    // gives 2 ms and release 60 ms.
    attack = static_cast<float>(std::clamp(0.5 * attackSum / std::max(timed, 0.001), 2.0, 25.0));
    release = static_cast<float>(std::clamp(0.2 * durationSum / std::max(timed, 0.001), 60.0, 350.0));
    active = false;
    done = true;
    progress = 1.0f;
}
EqLearningValues eqLearningValues(const EqLearning& learning)
{
    EqLearningValues v{};
    for (int z = 0; z < EqLearning::numZones; ++z)
    {
        v[static_cast<std::size_t>(z)] = learning.zoneFrequency[z];
        v[static_cast<std::size_t>(EqLearning::numZones + z)] = learning.zoneWeight[z];
    }
    v[2 * EqLearning::numZones] = learning.attack;
    v[2 * EqLearning::numZones + 1] = learning.release;
    return v;
}
} // namespace kelvarin
