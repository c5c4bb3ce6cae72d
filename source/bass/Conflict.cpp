#include "bass/Conflict.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
BandCuts conflict(const Features& own, const Features& ref, const Settings& s)
{
    BandCuts d{};
    if (!isHigherReference(ref, s))
        return d;

    const double threshold = std::pow(10.0, s.threshold / 10.0);
    // A percussive reference asks for its full share, a sustained one for about a third.
    const double transientFactor = 0.65 * ref.transient + 0.35;
    const double articulation =
        own.transient < 0.0f ? 1.0 : 1.0 - 0.5 * std::min(1.0, static_cast<double>(own.transient));
    // Only a clearly percussive kick may cut into the attack of the own notes.
    const bool protect = s.protectArticulation && !(ref.role == roleKick && ref.transient > 0.25f);

    for (int b = 0; b < numLaneBands; ++b)
    {
        const double o = own.bandPower[b];
        const double r = ref.bandPower[b];
        if (!(o > threshold && r > threshold))
            continue;

        const double share = std::clamp((r / (o + r + 1e-12) - 0.2) / 0.6, 0.0, 1.0);
        const double strength = std::clamp(std::min(r, o) / threshold - 1.0, 0.0, 1.0);
        double cut = share * strength * transientFactor * s.amount * s.cut;
        if (protect && b >= 3 && o > 1.5 * r)
            cut *= articulation;
        d[static_cast<size_t>(b)] = static_cast<float>(cut);
    }
    return d;
}
} // namespace kelvarin
