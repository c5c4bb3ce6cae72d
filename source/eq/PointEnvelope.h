#pragma once

#include "bass/Settings.h"
#include "eq/EqPoint.h"
#include "eq/PointConflictTargets.h"

namespace kelvarin
{
// Turns the conflict targets of the dynamic curve into smooth depths per lane and point and
// the curve to apply: each point cuts as deep as its lanes ask, never more than its own gain,
// and the whole curve stays within the maximum total cut.
struct PointEnvelope
{
    float envelope[numLanes][numEqPoints] = {}; // smoothed depth 0..1
    // Release last seen while the lane had a target: a lane whose reference has gone lets
    // go as that reference asked.
    float heldRelease[numLanes] = {160.0f, 160.0f, 160.0f};
    float laneReduction[numLanes] = {}; // dB of the applied cut attributed to each lane

    void reset() { *this = PointEnvelope{}; }

    // Advances the envelopes by `sampleCount` samples and returns the curve to apply: the
    // given curve with each gain scaled by its point's depth. Inactive, every target is 0.
    EqCurve update(const EqCurve& curve, const PointConflictTargets& targets, bool active, double sampleRate,
                   int sampleCount, float maxTotalCutDb);
};

// Scales the cuts among `curve`'s points `first`..`last` so that together they cut at most
// `maxTotalCutDb` (boosts are left alone).
void limitTotalCut(EqCurve& curve, int first, int last, float maxTotalCutDb);
} // namespace kelvarin
