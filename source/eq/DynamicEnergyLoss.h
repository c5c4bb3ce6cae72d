#pragma once

#include "bass/Features.h"
#include "eq/EqPoint.h"

namespace kelvarin
{
// Broadband energy, in dB (0..12), that the dynamic EQ (`curve` at `eqDepth`, focused by the
// two weights) and the bass corrector (`laneCutsDb` at `correctorDepth`) take out of the own
// track together, weighting each spectral band by the track's own power there. The
// compressor gives back part of its reduction by this much (its moderation).
float dynamicEnergyLoss(const Features& own, const EqCurve& curve, float eqDepth, const float laneCutsDb[5],
                        float correctorDepth, float midWeight, float sideWeight);
} // namespace kelvarin
