#pragma once

#include "bass/Analyzer.h"
#include "bass/Conflict.h"
#include "bass/Features.h"
#include "bass/LaneTargets.h"
#include "bass/Settings.h"
#include "eq/Biquad.h"

#include <cstdint>
#include <type_traits>

namespace kelvarin
{
// The bass corrector: five peaking cuts per channel on the lane bands (35..200 Hz) whose
// depths follow the lane targets with per-lane attack and release. Lanes add up per band and
// the whole correction is held within the shared `cut` limit. Plain data throughout, so the
// audition snapshot can copy it bytewise.
//
// Calling order: `prepare` (also at every timeline reset); per block or per control step
// `setTargets` with the references' lane targets; every 128 samples `setRelief` with what the
// dynamic EQ already cuts at the lane bands; every sample `tick`. Coefficients move only on
// the first tick after `prepare` and every 16th tick after it.
struct Engine
{
    static constexpr int controlInterval = 16;
    static constexpr double sectionQ = 1.4;

    double sampleRate = 48000.0;
    Biquad filters[2][numLaneBands];
    float wet = 1.0f;
    std::int32_t counter = 0;
    Analyzer analyzer;
    float bandCutDb[numLaneBands] = {};    // lanes summed and limited, before the EQ relief
    float reliefDb[numLaneBands] = {};     // what the dynamic EQ already cuts per band
    float appliedCutDb[numLaneBands] = {}; // what the sections actually cut
    float laneShownDb[numLanes][numLaneBands] = {};
    float laneCutDb[numLanes][numLaneBands] = {};
    float targetCutDb[numLanes][numLaneBands] = {};
    float targetAttackMs[numLanes] = {12.0f, 12.0f, 12.0f};
    float targetReleaseMs[numLanes] = {160.0f, 160.0f, 160.0f};
    bool targetsGiven = false;

    // Derived in prepare so that the per-sample path needs no exponential.
    double wetCoefficient = 0.0;
    // The cut each band's sections were last designed for; an unchanged cut skips the redesign.
    double designedCutDb[numLaneBands] = {};

    void prepare(double newSampleRate);

    // Takes over the targets of a block (or of a sidechain control step). A lane without a
    // reference keeps its last times, so it releases as its last reference asked.
    void setTargets(const LaneTargets& targets);

    // The dynamic EQ's reduction at the five lane bands, dB (positive numbers cut).
    void setRelief(const BandCuts& relief);

    // One sample frame in place. `channels` 0 leaves both samples alone, 1 processes only
    // `left`. With `analyze` the engine feeds its own analyzer first; the pipeline passes
    // false because it feeds the analyzer from its analysis branch. `depth` is the module's
    // current wet amount and only shapes the EQ relief.
    void tick(float& left, float& right, int channels, const Settings& s, bool analyze, float depth);

    // Sum of the applied band cuts, dB.
    float totalAppliedCutDb() const;

private:
    void updateControl(const Settings& s, float depth);
    double smoothing(double timeMs) const;
};

static_assert(std::is_trivially_copyable_v<Engine>, "the audition snapshot copies the engine bytewise");
} // namespace kelvarin
