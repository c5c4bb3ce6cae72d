#pragma once

#include "bass/Features.h"
#include "bass/Settings.h"
#include "eq/EqPoint.h"

namespace kelvarin
{
// Frequency limits of the two dynamic EQ profiles: the bass-conflict curve works up to
// 300 Hz, the unmask curve over the whole range.
constexpr float bassProfileLimitHz = 300.0f;
constexpr float fullRangeLimitHz = 20000.0f;

// How far each point of a curve reaches into each spectral band: the point redesigned as a
// +6 dB section, its response at the band centre divided by 6 and clamped to 0..1 (1 at the
// point's centre, falling off with its bell). Zero for bands above the frequency limit or
// 0.45 * sampleRate, and for points above 300 Hz when the limit is 300 Hz or less. Depends
// only on the curve's frequencies and Qs, so the pipeline designs it when those change.
struct PointCoverage
{
    float value[numEqPoints][numSpectrumBands] = {};

    void design(const EqCurve& curve, double sampleRate, float frequencyLimit);
};

// Per point of the dynamic curve, how strongly the track collides with its references there,
// per reference lane, plus the times each lane should move with. Rebuilt at every conflict
// refresh.
struct PointConflictTargets
{
    float total[numEqPoints] = {};                      // min(lane sum, 1)
    float lane[numLanes][numEqPoints] = {};             // collision strength 0..1
    float attack[numLanes] = {12.0f, 12.0f, 12.0f};     // ms
    float release[numLanes] = {160.0f, 160.0f, 160.0f}; // ms

    void reset() { *this = PointConflictTargets{}; }

    // Folds one reference in (nothing unless it is a live, higher reference of the group).
    void add(const Features& own, const Features& ref, const Settings& s, const EqCurve& curve,
             float frequencyLimit);

    // The same with the curve's coverage already designed for the own sample rate.
    void add(const Features& own, const Features& ref, const Settings& s, const PointCoverage& coverage);
};
} // namespace kelvarin
