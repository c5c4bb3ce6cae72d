#pragma once

#include <cmath>

namespace kelvarin
{
// Clamp that also maps NaN to `hi`, so a broken control value cannot poison a DSP state.
template <typename T> inline T clampControl(T value, T lo, T hi)
{
    return std::fmax(lo, std::fmin(value, hi));
}

// Values this small carry no audible information but would turn into denormals.
inline double flushTiny(double value, double limit = 1e-30)
{
    return std::abs(value) < limit ? 0.0 : value;
}
} // namespace kelvarin
