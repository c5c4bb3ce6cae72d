#pragma once

#include <cmath>

namespace kelvarin
{
// Clamp that also maps NaN to `hi`, so a broken control value cannot poison a DSP state.
template <typename T> inline T clampControl(T value, T lo, T hi)
{
    return std::fmax(lo, std::fmin(value, hi));
}

// The largest sample magnitude a module takes in: +300 dBFS, far beyond any real signal. Squares,
// gains and sums of samples up to it stay deep inside the float range, so no envelope, power or
// filter state can overflow on the way.
constexpr float maxSampleMagnitude = 1.0e15f;

// A sample as a module's state takes it in: a sample that is not a number, or one beyond
// maxSampleMagnitude, counts as silence, so one damaged sample cannot leave a state infinite
// or NaN for good. An exact select (a compare and a mask, no branch): every other sample
// passes bit for bit.
inline float usableSample(float x)
{
    return std::fabs(x) <= maxSampleMagnitude ? x : 0.0f;
}
inline double usableSample(double x)
{
    return std::fabs(x) <= static_cast<double>(maxSampleMagnitude) ? x : 0.0;
}

// Both samples of a frame made usable (usableSample) behind one rarely taken branch: an
// ordinary frame costs two absolute values, an add and a compare, and its samples reach the
// module's arithmetic without a select in between.
inline void makeUsable(float& left, float& right)
{
    if (__builtin_expect(!(std::fabs(left) + std::fabs(right) <= maxSampleMagnitude), 0))
    {
        left = usableSample(left);
        right = usableSample(right);
    }
}

// Values this small carry no audible information but would turn into denormals.
inline double flushTiny(double value, double limit = 1e-30)
{
    return std::abs(value) < limit ? 0.0 : value;
}
} // namespace kelvarin
