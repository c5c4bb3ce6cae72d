#pragma once

#include "bass/Features.h"
#include "bass/Settings.h"

namespace kelvarin
{
// What the references of one block (or one control step) ask of this instance: a target
// reduction per lane and lane band, and the times the engine should move with in each lane.
// Starts every block at the reset values below.
struct LaneTargets
{
    float cutDb[numLanes][numLaneBands] = {};
    float attackMs[numLanes] = {1.0f, 1.0f, 1.0f};
    float releaseMs[numLanes] = {12.0f, 12.0f, 12.0f};
    bool active[numLanes] = {};

    void reset() { *this = LaneTargets{}; }

    // Folds one reference in. References sharing a lane combine by maximum, so two kicks
    // never ask for more than the stronger of them.
    void add(const Features& own, const Features& ref, const Settings& s);
};
} // namespace kelvarin
