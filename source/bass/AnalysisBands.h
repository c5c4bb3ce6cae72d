#pragma once

#include "bass/Features.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
// Centres of the five lane bands, Hz. The corrector's bells sit on the same frequencies.
inline constexpr double centres[numLaneBands] = {35.0, 55.0, 85.0, 130.0, 200.0};

// Centre of spectral band `index` (0..24): 2.5 bands per octave from 25 Hz. Read from a table
// computed once: the control code asks for these centres many times per control step.
inline double spectrumBandCentre(int index)
{
    struct Table
    {
        double hz[numSpectrumBands];
        Table()
        {
            for (int j = 0; j < numSpectrumBands; ++j)
                hz[j] = 25.0 * std::pow(2.0, j / 2.5);
        }
    };
    static const Table table;
    return table.hz[index];
}

// The same centre as the analyzer filters it: never above 0.45 * sampleRate.
inline double analyzedBandCentre(int index, double sampleRate)
{
    return std::min(spectrumBandCentre(index), 0.45 * sampleRate);
}
} // namespace kelvarin
