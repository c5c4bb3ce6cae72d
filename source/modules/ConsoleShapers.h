#pragma once

#include "dsp/TimeConstant.h"

#include <cmath>

namespace kelvarin::console
{
// The console stages are memoryless curves with unity slope at u = 0, so a stage blended in
// at any amount leaves small signals at their level; the bias b tilts the curve and makes the
// distortion asymmetric (even harmonics) without moving the operating point.

// Written once for a double and for a DoublePair (both channels of a frame, lane by lane).
template <typename V> inline V algebraic(V v)
{
    using std::sqrt;
    return v / sqrt(v * v + 1.0);
}

// S(u, k, b)
template <typename V> inline V algebraicStage(V u, double k, V b)
{
    using std::sqrt;
    const V b2 = b * b + 1.0;
    return (algebraic(k * u + b) - algebraic(b)) * b2 * sqrt(b2) / k;
}

// A(u, k, b)
inline double arctangentStage(double u, double k, double b)
{
    return (b * b + 1.0) * (std::atan(k * u + b) - std::atan(b)) / k;
}

// T(u, k, b)
inline double hyperbolicStage(double u, double k, double b)
{
    const double tb = std::tanh(b);
    return (std::tanh(k * u + b) - tb) / ((1.0 - tb * tb) * k);
}

// psi(v, gamma) = v / sqrt((gamma + 1) v^2 + 1) with gamma chosen by the sign of v: the valve
// curves bend one polarity harder than the other.
inline double valveCurve(double v, double gammaPositive, double gammaNegative)
{
    const double gamma = v >= 0.0 ? gammaPositive : gammaNegative;
    return v / std::sqrt((gamma + 1.0) * v * v + 1.0);
}
} // namespace kelvarin::console
