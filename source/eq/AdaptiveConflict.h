#pragma once

#include "bass/Features.h"
#include "bass/Settings.h"

namespace kelvarin
{
// The conflict spectrum of the adaptive unmask: per spectral band, how strongly the track
// masks its references there (0..1). Only bands where both sound well above their own floors
// count, weighted by how much the reference dominates the band and how close both are to
// their own loudest bands. Rebuilt at every conflict refresh.
struct AdaptiveConflict
{
    float value[numSpectrumBands] = {};

    void reset() { *this = AdaptiveConflict{}; }

    // Folds one reference in (nothing unless it is a live, higher reference of the group).
    void add(const Features& own, const Features& ref, const Settings& s);
};
} // namespace kelvarin
