#pragma once

#include "bass/Analyzer.h"
#include "bass/Conflict.h"
#include "bass/Features.h"
#include "bass/LaneTargets.h"
#include "bass/Settings.h"
#include "dsp/SafeValues.h"
#include "eq/Biquad.h"

#include <cstdint>
#include <limits>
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
    // True while every section is flat with cleared state, so ticks skip them: decided at each
    // control step (after any redesign) and in prepare.
    bool sectionsIdle = true;
    // With false, every control step takes the full arithmetic even when the engine rests;
    // lets a test show the resting shortcut changes no bit.
    bool restShortcut = true;

    // A smoothing coefficient with the time it was derived from: a time that stays put costs
    // no exponential per control step. Cleared in prepare, as it depends on the rate.
    struct SmoothingMemo
    {
        float timeMs = std::numeric_limits<float>::quiet_NaN();
        double coefficient = 0.0;
    };
    SmoothingMemo attackMemo[numLanes];
    SmoothingMemo releaseMemo[numLanes];
    SmoothingMemo manualReleaseMemo;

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
    // current wet amount and only shapes the EQ relief. A sample that is not finite or beyond
    // maxSampleMagnitude is taken as silence, so the sections never hold it.
    // Inline, so that an idle engine costs the loop a counter, the wet glide and the mix.
    void tick(float& left, float& right, int channels, const Settings& s, bool analyze, float depth)
    {
        if (analyze)
            analyzer.tick(left, right, channels, s.threshold);

        const std::int32_t previous = counter;
        // Counted modulo 2^31, a multiple of the control interval, so a session that runs for
        // days neither overflows nor shifts the cadence.
        counter = static_cast<std::int32_t>((static_cast<std::uint32_t>(counter) + 1u) & 0x7fffffffu);
        if (previous % controlInterval == 0)
            updateControl(s, depth);

        const double target = s.bypass ? 0.0 : 1.0;
        wet = static_cast<float>(wet + wetCoefficient * (target - wet));

        // A damaged sample is silence to the sections (and idle sections pass it on as such).
        float inLeft = left, inRight = right;
        makeUsable(inLeft, inRight);
        if (channels <= 0)
            return;
        float outLeft = inLeft, outRight = inRight;
        if (!sectionsIdle)
            filterSections(outLeft, outRight, channels);
        const double w = wet;
        left = static_cast<float>(inLeft + (static_cast<double>(outLeft) - inLeft) * w);
        if (channels > 1)
            right = static_cast<float>(inRight + (static_cast<double>(outRight) - inRight) * w);
    }

    // Sum of the applied band cuts, dB.
    float totalAppliedCutDb() const;

    // Whether the next control step would change nothing but its smoothing caches: nothing
    // cuts, nothing asks for a cut and the EQ relieves nothing. Such a step is skipped (see
    // `restShortcut`).
    bool restsThisStep(const Settings& s) const;

private:
    void updateControl(const Settings& s, float depth);
    // The sections of `left` and, with two channels, of `right`, in place.
    void filterSections(float& left, float& right, int channels);
    void updateIdle();
    double smoothing(double timeMs) const;
    double smoothing(SmoothingMemo& memo, float timeMs);
};

static_assert(std::is_trivially_copyable_v<Engine>, "the audition snapshot copies the engine bytewise");
} // namespace kelvarin
