#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

namespace kelvarin::test
{
// The plug-in processes with denormals flushed to zero, as its block does. A filter ringing
// out in a pause then reaches exact zero instead of cycling among the smallest denormals.
class FlushDenormals
{
public:
    FlushDenormals() { _mm_setcsr(saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved = _mm_getcsr();
};

inline std::uint32_t bitsOf(float v)
{
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Equal bit patterns, or both NaN.
inline bool sameSample(float a, float b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// Equal numbers (a zero of either sign), or both NaN: how filter state words are compared.
inline bool sameState(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}
} // namespace kelvarin::test
