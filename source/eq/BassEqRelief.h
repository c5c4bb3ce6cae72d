#pragma once

#include "bass/Conflict.h"
#include "bass/Features.h"
#include "eq/EqPoint.h"

namespace kelvarin
{
// dB of cut that `curve`, mixed in at `depth` and focused on mid and side by the two weights,
// already applies at each of the five bass lanes (0..12 dB), judged by how much of the own
// track's power sits in the mid and in the side there. The corrector takes it off its own
// cut so that the two never remove the same energy twice. All zeros when depth <= 0.
BandCuts bassEqRelief(const Features& own, const EqCurve& curve, float depth, float midWeight,
                      float sideWeight);

// Spectral band that carries lane k: the nearest band to its centre (bands 1, 3, 4, 6, 8).
int laneSpectrumBand(int lane);
} // namespace kelvarin
