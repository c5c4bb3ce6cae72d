#pragma once

#include "eq/Biquad.h"

namespace kelvarin
{
// Every design at 0 dB gives a section whose numerator equals its denominator with b0 = 1.
// Fed from a cleared state, such a section returns each finite input unchanged and its state
// stays zero: y = x + 0, z1 = b1 x - a1 y + z2 = 0, z2 = b2 x - a2 y = 0 (the portable build
// has no fused multiply-add that could leave a rounding residue there). A cascade of such
// sections can therefore be skipped for finite samples without changing a bit. The modules
// that skip take a non-finite sample as silence before it reaches their sections
// (usableSample), so no sample that would poison the state is ever skipped.
inline bool isIdentity(const Biquad& s)
{
    return s.b0 == 1.0 && s.b1 == s.a1 && s.b2 == s.a2;
}

// Zero state in either sign: a zero's sign can only ever change the sign of a zero result.
inline bool isAtRest(const Biquad& s)
{
    return s.z1 == 0.0 && s.z2 == 0.0;
}

inline bool passesThrough(const Biquad* sections, int count)
{
    for (int n = 0; n < count; ++n)
        if (!isIdentity(sections[n]) || !isAtRest(sections[n]))
            return false;
    return true;
}
} // namespace kelvarin
