#include "bass/LaneTargets.h"

#include "bass/Conflict.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
void LaneTargets::add(const Features& own, const Features& ref, const Settings& s)
{
    if (!isHigherReference(ref, s))
        return;

    const int lane = laneForRole(ref.role);
    active[lane] = true;

    const BandCuts d = conflict(own, ref, s);
    // The reduction follows the reference's note: a curve above 1 keeps it to the loud part,
    // below 1 lets it linger into the tail.
    const double shape =
        std::pow(std::clamp(static_cast<double>(ref.noteLevel), 0.0, 1.0), static_cast<double>(s.laneCurve[lane]));
    for (int b = 0; b < numLaneBands; ++b)
    {
        const auto asked = static_cast<float>(d[static_cast<size_t>(b)] * shape * s.laneAmount[lane]);
        cutDb[lane][b] = std::max(cutDb[lane][b], asked);
    }

    if (s.adaptive)
    {
        // Duck as fast as the reference rises and let go once its typical note is over.
        attackMs[lane] = std::max(attackMs[lane], std::clamp(0.3f * ref.noteRiseMs, 1.0f, 15.0f));
        releaseMs[lane] = std::max(releaseMs[lane], std::clamp(0.15f * ref.noteDurationMs, 12.0f, 160.0f));
    }
    else
    {
        attackMs[lane] = s.attack;
        releaseMs[lane] = s.release;
    }
}
} // namespace kelvarin
