#pragma once

#include "dsp/Constants.h"

#include <cmath>

namespace kelvarin
{
// Pole of a one-pole smoother with time constant `seconds` that is advanced once every
// `everySamples` samples: state = pole * state + (1 - pole) * input.
inline double decayCoefficient(double seconds, double sampleRate, double everySamples = 1.0)
{
    return std::exp(-everySamples / (seconds * sampleRate));
}

// Step of the same smoother written as a glide: current += (target - current) * step.
inline double glideCoefficient(double seconds, double sampleRate)
{
    return 1.0 - decayCoefficient(seconds, sampleRate);
}

// Step of a one-pole low-pass with its corner at `hz`: state += (x - state) * step.
inline double onePoleCoefficient(double hz, double sampleRate)
{
    return 1.0 - std::exp(-twoPi * hz / sampleRate);
}
} // namespace kelvarin
