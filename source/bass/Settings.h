#pragma once

#include "bass/Features.h"

#include <cstdint>

namespace kelvarin
{
// Reference lanes, always in this order.
constexpr int numLanes = 3;

enum Lane : int
{
    laneKick = 0,
    laneBass = 1,
    laneSubkick = 2,
};

// The corrector settings of one block. The defaults are those of a fresh record; the
// pipeline overwrites every field at the start of each block.
struct Settings
{
    std::int32_t group = 1;
    std::int32_t priority = 2;
    float amount = 0.65f;
    float cut = 4.0f;          // dB, one limit shared by all lanes and bands
    float threshold = -45.0f;  // dBFS, also the analyzers' note threshold
    float attack = 12.0f;      // ms, used when the timing is not automatic
    float release = 160.0f;    // ms
    bool bypass = false;
    bool adaptive = true;
    bool protectArticulation = false;
    float laneAmount[numLanes] = {1.0f, 0.35f, 0.65f};
    float laneCurve[numLanes] = {1.0f, 1.0f, 1.0f};
};

// Kick and voice sit in the kick lane, subkick and lead instrument in the subkick lane,
// everything else competes as a bass.
constexpr int laneForRole(int role)
{
    if (role == roleKick || role == roleVoice)
        return laneKick;
    if (role == roleSubkick || role == roleLeadInstrument)
        return laneSubkick;
    return laneBass;
}

constexpr int priorityForRole(int role)
{
    if (role == roleKick || role == roleVoice)
        return 4;
    if (role == roleSubkick || role == roleLeadInstrument)
        return 3;
    if (role == roleMainBass)
        return 2;
    return 1;
}

// The manual priority keeps its legacy three-level scale; its top level must still beat a
// subkick (3), so it maps to the kick's 4. Priority 5 stays reserved for the external sidechain.
constexpr int effectivePriority(bool overrideOn, int manualPriority, int selectedRole)
{
    if (overrideOn)
        return manualPriority == 3 ? 4 : manualPriority;
    return priorityForRole(selectedRole);
}

} // namespace kelvarin
