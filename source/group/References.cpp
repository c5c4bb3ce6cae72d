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
    static const char* const names[] = {"Bombo", "Bajo", "Subgrave", "Subbombo", "Voz", "Instrumento", "Acompanamiento"};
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

std::vector<std::string> availableEqReferences(Registry& registry, int ownSlot, int ownGroup, int ownWorkflow, int ownPriority)
{
    struct Candidate
    {
        std::string name;
        std::string folded;
        bool ambiguous = false;
    };
    std::vector<Candidate> candidates;

    SlotReading reading;
    for (int index = 0; index < Registry::numSlots; ++index)
    {
        if (index == ownSlot || !readSlot(registry, index, reading) || !reading.used)
            continue;
        const std::string_view name(reading.name);
        if (name.empty() || reading.current.group != ownGroup)
            continue;
        if (ownWorkflow == 0 && reading.current.priority <= ownPriority)
            continue;

        auto folded = toLowerUtf8(name);
        const auto same = std::find_if(candidates.begin(), candidates.end(),
                                       [&](const Candidate& c) { return c.folded == folded; });
        if (same != candidates.end())
            same->ambiguous = true;
        else
            candidates.push_back({std::string(name), std::move(folded), false});
    }

    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.ambiguous; }),
                     candidates.end());
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.folded < b.folded; });

    std::vector<std::string> names;
    names.reserve(candidates.size());
    for (auto& c : candidates)
        names.push_back(std::move(c.name));
    return names;
}
} // namespace kelvarin
