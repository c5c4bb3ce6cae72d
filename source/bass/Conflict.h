#pragma once

#include "bass/Features.h"
#include "bass/Settings.h"

#include <array>

namespace kelvarin
{
using BandCuts = std::array<float, numLaneBands>;

// The one rule every consumer of a reference applies: a live record of the same group that
// outranks this instance. Anything else is not a reference and asks for nothing.
constexpr bool isHigherReference(const Features& ref, const Settings& s)
{
    return ref.valid && ref.group == s.group && ref.priority > s.priority;
}

// Reduction in dB that `ref` asks of `own` in each lane band. A band only yields where both
// tracks are active in it; how much depends on how strongly the reference dominates the band,
// how far above the threshold the quieter of the two sits and how percussive the reference is.
BandCuts conflict(const Features& own, const Features& ref, const Settings& s);

// Role code of the host's sidechain as the user describes it: an instrument choice (1..3:
// voice, lead instrument, accompaniment) wins over the subkick switch, which wins over the
// plain reference role (0 kick, 1 main bass).
constexpr int externalReferenceRole(int externalInstrument, bool externalSubkick, int referenceRole)
{
    if (externalInstrument > 0)
        return externalInstrument + 3;
    if (externalSubkick)
        return roleSubkick;
    return referenceRole;
}

// The sidechain analyzer's record turned into a reference: always live, always of this
// instance's group and always above it (priority 5 is reserved for it).
constexpr int externalPriority = 5;

inline Features externalReference(const Features& sidechainRecord, int group, int role)
{
    Features ref = sidechainRecord;
    ref.valid = true;
    ref.group = group;
    ref.priority = externalPriority;
    ref.role = role;
    return ref;
}
} // namespace kelvarin
