#pragma once

namespace kelvarin
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 6.283185307179586476925286766559;

// Decibel conversions through the natural logarithm, which is cheaper than log10:
// gain = exp(dB * nepersPerDb), dB = dbPerNeper * ln(gain), dB = powerDbPerNeper * ln(power).
constexpr double nepersPerDb = 0.11512925464970229;    // ln 10 / 20
constexpr double dbPerNeper = 8.6858896380650366;      // 20 / ln 10
constexpr double powerDbPerNeper = 4.3429448190325183; // 10 / ln 10
} // namespace kelvarin
