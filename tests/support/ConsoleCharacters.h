#pragma once

#include "modules/ConsoleSettings.h"

namespace kelvarin::test
{
// The eight sound characters the editor offers, as console settings.
struct Character
{
    const char* name;
    int model;
    int profile;
    bool tube737;
    bool dualValve;
};

inline constexpr Character consoleCharacters[] = {
    {"Vintage", 0, 0, false, false},     {"Clean", 0, 1, false, false},
    {"BritishIron", 1, 0, false, false}, {"StudioConsole", 2, 0, false, false},
    {"Valve72", 3, 0, false, false},     {"AmericanPunch", 4, 0, false, false},
    {"Tube737", 0, 0, true, false},      {"DualValve", 0, 0, false, true},
};

// A switched-on console with character `c` at the given drive and character amounts.
inline ConsoleSettings settingsFor(const Character& c, double drive, double character)
{
    ConsoleSettings s;
    s.enabled = true;
    s.model = c.model;
    s.profile = c.profile;
    s.tube737 = c.tube737;
    s.dualValve = c.dualValve;
    s.drive = static_cast<float>(drive);
    s.character = static_cast<float>(character);
    return s;
}
} // namespace kelvarin::test
