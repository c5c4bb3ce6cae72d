#pragma once

#include "bass/Features.h"
#include "eq/EqPoint.h"

namespace kelvarin
{
// Two limits on how deep the dynamic curve and the bass corrector may act together, each a
// scale 0..1 for both depths (found by bisection).

// Cooperative operation: the EQ (`curve` at `eqDepth`, focused by the two weights) and the
// corrector (its current cuts at `correctorDepth`) together may take no more energy out of
// the own track's spectral peaks than the corrector's own budget (`laneBudgetsDb`) would.
// 1 for a silent track or when they already stay within it.
float cooperativeEnergyBudget(const Features& own, const EqCurve& curve, const float laneCutsDb[5],
                              const float laneBudgetsDb[5], float eqDepth, float correctorDepth,
                              float midWeight, float sideWeight);

// The protected character interval: between `protectLowHz` and `protectHighHz` (17 test
// frequencies, log spaced) the EQ and the corrector together cut at most `protectMaxDb`.
float characterBudget(double sampleRate, const EqCurve& curve, const float laneCutsDb[5], float eqDepth,
                      float correctorDepth, float protectLowHz, float protectHighHz, float protectMaxDb);
} // namespace kelvarin
