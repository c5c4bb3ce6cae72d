#pragma once

#include "bass/Features.h"
#include "bass/Settings.h"

namespace kelvarin
{
// The loudest kick, main-bass and subkick reference of a block, kept whole for learning
// their character.
struct BassFrame
{
    Features reference[numLanes] = {Features::resetValues(), Features::resetValues(), Features::resetValues()};
    bool present[numLanes] = {};
    bool ownActive = false;

    void reset() { *this = BassFrame{}; }

    // Records one reference. Only kick, main bass and subkick have a bass character worth
    // learning; sub / other, voice and instruments are ignored.
    void add(const Features& own, const Features& ref, const Settings& s);
};
} // namespace kelvarin
