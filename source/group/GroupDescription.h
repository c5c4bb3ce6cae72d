#pragma once

#include "group/Registry.h"

#include <string>

namespace kelvarin
{
// What the own instance shows of itself in its group view: live values rather than its last
// published record.
struct OwnInstanceStatus
{
    int role = roleMainBass;
    int workflow = 0;
    bool disabled = false; // group disabled or instance bypassed
    float correctorCutDb = 0.0f;
    float compCutDb = 0.0f;
    float deEssCutDb = 0.0f;
};

// The plain-text summary of the instances of `ownGroup` visible in this process, one two-line
// entry per instance in slot order. Message thread.
std::string groupDescription(Registry& registry, int ownSlot, int ownGroup, const OwnInstanceStatus& own);

// A reduction with one decimal, independent of the host's locale ("3.5").
std::string formatOneDecimal(float value);
} // namespace kelvarin
