/*
 * Converts between the flat list of parameter values and a profile. Each lane reads a slice of
 * nine values starting at lane * 9. Reading clamps and cleans host-written values; writing copies
 * the profile's fields unchanged, with Valid as 1 or 0.
 */
#include "bass/BassProfile.h"

#include <cmath>

namespace kelvarin
{
namespace
{
// The stored value within [lo, hi]; `fallback` when it is not a number.
float storedValue(float value, float lo, float hi, float fallback)
{
    // NaN or infinity takes the fallback before clamping, since a comparison with NaN would let it
    // through.
    if (!std::isfinite(value))
        return fallback;
    return value < lo ? lo : (value > hi ? hi : value);
}
} // namespace

BassProfile bassProfileFromValues(const BassProfileValues& values)
{
    BassProfile profile;
    for (int l = 0; l < numLanes; ++l)
    {
        const float* v = values.data() + l * bassProfileValuesPerLane;
        BassLaneProfile& lane = profile.lane[l];
        const BassLaneProfile defaults;
        lane.rise = storedValue(v[1], 1.0f, 40.0f, defaults.rise);
        lane.duration = storedValue(v[2], 10.0f, 2000.0f, defaults.duration);
        lane.interval = storedValue(v[3], 0.0f, 3.5f, defaults.interval);

        double sum = 0.0;
        for (int b = 0; b < numLaneBands; ++b)
        {
            // A band that is not a number counts as 0, so it adds no power to the sum.
            lane.band[b] = storedValue(v[4 + b], 0.0f, 1.0f, 0.0f);
            sum += lane.band[b];
        }
        // A NaN Valid value fails the > 0.5 test, so that lane reads as not valid.
        lane.valid = v[0] > 0.5f && sum > 1e-12;
        // Bands 0.2, 0.2, 0.4, 0, 0 sum to 0.8 and become 0.25, 0.25, 0.5, 0, 0. All-zero bands
        // stay 0, which leaves the lane not valid.
        if (sum > 1e-12)
            for (float& share : lane.band)
                share = static_cast<float>(share / sum);
    }
    return profile;
}

BassProfileValues bassProfileValues(const BassProfile& profile)
{
    BassProfileValues values{};
    for (int l = 0; l < numLanes; ++l)
    {
        float* v = values.data() + l * bassProfileValuesPerLane;
        const BassLaneProfile& lane = profile.lane[l];
        v[0] = lane.valid ? 1.0f : 0.0f;
        v[1] = lane.rise;
        v[2] = lane.duration;
        v[3] = lane.interval;
        for (int b = 0; b < numLaneBands; ++b)
            v[4 + b] = lane.band[b];
    }
    return values;
}
} // namespace kelvarin
