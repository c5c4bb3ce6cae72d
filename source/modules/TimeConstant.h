#pragma once

#include <algorithm>
#include <cmath>

namespace kelvarin
{
// Pole of a one-pole smoother with time constant `seconds`: state = c * state + (1 - c) * input.
inline double decayCoefficient(double seconds, double sampleRate)
{
    return std::exp(-1.0 / (seconds * sampleRate));
}

// Clamp that also maps NaN to `hi`, so a broken control value cannot poison a DSP state.
template <typename T>
inline T clampControl(T value, T lo, T hi)
{
    return std::fmax(lo, std::fmin(value, hi));
}

// Values this small carry no audible information but would turn into denormals.
inline double flushTiny(double value, double limit = 1e-30)
{
    return std::abs(value) < limit ? 0.0 : value;
}
} // namespace kelvarin
