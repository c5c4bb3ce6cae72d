#pragma once

#include "bass/Features.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
// Centres of the five lane bands, Hz. The corrector's bells sit on the same frequencies.
inline constexpr double centres[numLaneBands] = {35.0, 55.0, 85.0, 130.0, 200.0};

// Centre of spectral band `index` (0..24): 2.5 bands per octave from 25 Hz.
inline double spectrumBandCentre(int index)
{
    return 25.0 * std::pow(2.0, index / 2.5);
}

// The same centre as the analyzer filters it: never above 0.45 * sampleRate.
inline double analyzedBandCentre(int index, double sampleRate)
{
    return std::min(spectrumBandCentre(index), 0.45 * sampleRate);
}
} // namespace kelvarin
