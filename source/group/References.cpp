#include "group/References.h"

#include "group/Utf8Text.h"

#include <algorithm>
#include <cmath>

namespace kelvarin
{
namespace
{
int truncated(float value)
{
    // Parameters arrive as floats; choices and integers are truncated toward zero, and a value
    // that is not a number reads like a missing parameter.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -1.0e6f, 1.0e6f));
}
} // namespace

int selectedRole(float instrument, float role, float subkick)
{
    const int instrumentChoice = truncated(instrument);
    if (instrumentChoice > 0)
        return instrumentChoice + 3;
    const int roleChoice = truncated(role);
    if (roleChoice != 0)
        return roleChoice;
    return subkick > 0.5f ? roleSubkick : roleKick;
}

std::uint64_t nameKey(std::string_view utf8Name)
{
    if (utf8Name.empty())
        return 0;
    constexpr std::uint64_t offsetBasis = 0x14650fb0739d0383ull;
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::uint64_t hash = offsetBasis;
    for (const char c : toLowerUtf8(utf8Name))
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= prime;
    }
    return hash == 0 ? 1 : hash;
}

std::string defaultInstanceName(int slotIndex)
{
    return "KELVARIN " + std::to_string(slotIndex + 1);
}

const char* roleName(int roleCode)
{
    static const char* const names[] = {"Bombo", "Bajo",        "Subgrave",      "Subbombo",
                                        "Voz",   "Instrumento", "Acompanamiento"};
    return names[std::clamp(roleCode, 0, 6)];
}

const char* workflowFamily(int workflow)
{
    if (workflow == 1 || workflow == 2)
        return "Espacio";
    if (workflow >= 3)
        return "Canal";
    return "Graves";
}

std::vector<std::string> availableEqReferences(Registry& registry, int ownSlot, int ownGroup, int ownWorkflow,
                                               int ownPriority)
{
    // A selection is matched by the key of its first 40 characters, so two names that agree
    // there cannot be told apart however they go on: they count as one name.
    struct Candidate
    {
        std::string name;
        std::string folded;
        std::uint64_t key = 0;
        bool offered = false;
    };
    std::vector<Candidate> candidates;

    // In a voice or instrument workflow the named reference is followed in whatever group it
    // plays, so a namesake in another group makes the name ambiguous as well.
    const bool anyGroupMatches = ownWorkflow == 1 || ownWorkflow == 2;
    SlotReading reading;
    for (int index = 0; index < Registry::numSlots; ++index)
    {
        if (index == ownSlot || !readSlot(registry, index, reading) || !reading.used)
            continue;
        const std::string_view name(reading.name);
        if (name.empty())
            continue;
        const bool sameGroup = reading.current.group == ownGroup;
        if (!sameGroup && !anyGroupMatches)
            continue;
        if (ownWorkflow == 0 && reading.current.priority <= ownPriority)
            continue;
        candidates.push_back({std::string(name), toLowerUtf8(name),
                              nameKey(utf8PrefixCharacters(name, maxNameCharacters)), sameGroup});
    }

    std::vector<const Candidate*> offered;
    for (const auto& c : candidates)
    {
        const auto sameKey = std::count_if(candidates.begin(), candidates.end(),
                                           [&](const Candidate& other) { return other.key == c.key; });
        if (c.offered && sameKey == 1)
            offered.push_back(&c);
    }
    std::sort(offered.begin(), offered.end(),
              [](const Candidate* a, const Candidate* b) { return a->folded < b->folded; });

    std::vector<std::string> names;
    names.reserve(offered.size());
    for (const auto* c : offered)
        names.push_back(c->name);
    return names;
}
} // namespace kelvarin
