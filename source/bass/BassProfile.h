#pragma once

#include "bass/Features.h"
#include "bass/Settings.h"

#include <array>

namespace kelvarin
{
// The learned character of one reference lane: how fast its hits rise, how long its notes
// last, how far apart its hits fall and how its low-band power spreads over the lane bands.
struct BassLaneProfile
{
    bool valid = false;
    float rise = 4.0f;             // ms
    float duration = 120.0f;       // ms
    float interval = 0.0f;         // s, 0 when no rhythm was measured
    float band[numLaneBands] = {}; // share of each lane band, summing to 1
};

// The learned character of the three lanes, in lane order kick, bass, subkick.
struct BassProfile
{
    BassLaneProfile lane[numLanes];

    bool anyValid() const
    {
        for (const auto& l : lane)
            if (l.valid)
                return true;
        return false;
    }
};

// How a profile is stored in the 27 `bassLearn` parameters: per lane (kick, bass, subkick)
// Valid, Rise, Duration, Interval, Band1 .. Band5.
constexpr int bassProfileValuesPerLane = 9;
constexpr int bassProfileValueCount = numLanes * bassProfileValuesPerLane;
using BassProfileValues = std::array<float, bassProfileValueCount>;

// The stored values as a profile. A host may have written anything into them: timings are
// held to their parameter ranges (a value that is not a number reads as the default), the
// bands are normalised to shares, and a lane without band power is not valid.
BassProfile bassProfileFromValues(const BassProfileValues& values);

// The values to store for a profile (Valid as 1 or 0).
BassProfileValues bassProfileValues(const BassProfile& profile);
} // namespace kelvarin
