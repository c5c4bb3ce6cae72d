#pragma once

#include "eq/Biquad.h"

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

// A cascade of sections per channel computed for every sample, the way a module did before it
// learnt to skip identity sections. Before each frame it takes over the module's coefficients
// (they move only at the start of a tick); its state words are its own, so comparing them
// with the module's shows whether skipping kept the state exact.
template <int Bands>
struct SectionBankReference
{
    Biquad bank[2][Bands];

    void clear()
    {
        for (auto& channel : bank)
            for (auto& section : channel)
                section.resetState();
    }

    // `sectionOf(channel, band)` returns the module's section.
    template <typename SectionOf>
    void takeCoefficients(SectionOf&& sectionOf)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int band = 0; band < Bands; ++band)
            {
                Biquad& s = bank[ch][band];
                const Biquad& c = sectionOf(ch, band);
                s.b0 = c.b0;
                s.b1 = c.b1;
                s.b2 = c.b2;
                s.a1 = c.a1;
                s.a2 = c.a2;
            }
    }

    float filter(int channel, float x)
    {
        for (auto& section : bank[channel])
            x = section.tick(x);
        return x;
    }

    template <typename SectionOf>
    bool sameStateAs(SectionOf&& sectionOf) const
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int band = 0; band < Bands; ++band)
                if (!sameState(bank[ch][band].z1, sectionOf(ch, band).z1) ||
                    !sameState(bank[ch][band].z2, sectionOf(ch, band).z2))
                    return false;
        return true;
    }
};
} // namespace kelvarin::test
