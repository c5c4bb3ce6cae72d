#pragma once

#include "group/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin
{
// Names are shown and keyed by their first 40 characters.
constexpr std::size_t maxNameCharacters = 40;

// The role code of an instance from the raw values of its `instrument`, `role` and `subkick`
// parameters (a missing parameter reads 0): an instrument choice wins, then a bass role other
// than Kick, then Subkick or Kick.
int selectedRole(float instrument, float role, float subkick);

// The 64-bit key of a name: FNV-1a over the lower-cased UTF-8 bytes; 0 for an empty name and
// never 0 otherwise. Two names differing only in letter case have the same key.
std::uint64_t nameKey(std::string_view utf8Name);

// "KELVARIN " followed by slot index + 1, so "KELVARIN 0" for an instance without a slot.
std::string defaultInstanceName(int slotIndex);

// "Bombo", "Bajo", ... for a role code, clamped to the seven roles.
const char* roleName(int roleCode);

// "Graves", "Espacio" or "Canal" for a workflow index.
const char* workflowFamily(int workflow);

// Names of the other instances of `ownGroup` that can be chosen as the named EQ reference.
// In workflow 0 only instances of higher priority than `ownPriority` are offered, in the
// others every named instance of the group. A name that cannot single out one instance is
// left out: one whose first 40 characters (the part a selection is keyed by, letter case
// ignored) another offered instance shares, or, in the voice and instrument workflows (1, 2),
// which follow the named instance in any group, an instance of another group shares.
// Sorted ignoring letter case. Message thread.
std::vector<std::string> availableEqReferences(Registry& registry, int ownSlot, int ownGroup, int ownWorkflow, int ownPriority);
} // namespace kelvarin
