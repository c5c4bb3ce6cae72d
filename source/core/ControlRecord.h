#pragma once

#include "bass/Conflict.h"
#include "bass/Engine.h"
#include "bass/LaneTargets.h"
#include "eq/EqPoint.h"
#include "eq/ParametricEQ.h"

namespace kelvarin
{
// What one 16-sample control step decides for the corrector and the dynamic EQ. The default
// loop hands it over at once; the user-ordered chain computes every step of a block from its
// analysis pass first and hands each over at the same sample of its main and comparison
// passes.
struct ControlRecord
{
    static constexpr int interval = 16;

    bool laneTargetsGiven = false; // sidechain mode: the lane targets of this step
    LaneTargets laneTargets;
    bool reliefGiven = false; // the dynamic EQ's cut at the lane bands, taken off the corrector
    BandCuts relief{};
    bool pointsGiven = false; // the dynamic EQ's six points
    EqCurve dynamicPoints{};
    float budget = 1.0f; // depth budget of the corrector and the dynamic EQ for these samples

    void handToCorrector(Engine& engine) const
    {
        if (laneTargetsGiven)
            engine.setTargets(laneTargets);
        if (reliefGiven)
            engine.setRelief(relief);
    }

    void handToDynamicEq(ParametricEQ& dynamicEq) const
    {
        if (pointsGiven)
            dynamicEq.setPoints(dynamicPoints);
    }
};
} // namespace kelvarin
