#pragma once

#include "bass/BassFrame.h"
#include "bass/BassProfile.h"
#include "bass/LaneTargets.h"

namespace kelvarin
{
// Learns the character of each higher-priority reference lane over about eight seconds of
// both tracks playing, and, once a profile is in use, reshapes the lane targets after it:
// the lane times follow the learned rise and duration, and bands that are weak in the
// learned spectrum are cut a little less. A hit that does not resemble the learned
// character (other spectrum, longer note, slower rise, or too early for the learned rhythm)
// hands the lane back to live detection for at least `liveHoldSeconds`.
//
// Audio thread only; fixed-size plain data. `tick` once per block with the block's frame,
// `apply` on the block's targets (or on each control step's targets in sidechain mode).
class BassLearning
{
public:
    static constexpr double captureSeconds = 8.0;
    static constexpr double liveHoldSeconds = 0.4;

    // Everything back to idle: no capture, no result, no hit history.
    void reset();
    // A fresh capture from the idle state.
    void startCapture();
    // The timeline broke (a stop, a jump): the hit history no longer follows on, so it is
    // forgotten, but a running capture keeps what it gathered (its clock simply did not run
    // while nothing played) and a finished result stays.
    void forgetTimeline();

    // One block of `dt` seconds (held to 0..0.1) with the block's loudest reference per lane.
    // `useLearned`: the corrector uses `learned` in this block.
    void tick(const BassFrame& frame, const BassProfile& learned, double dt, bool useLearned);

    // Reshapes `targets` after the learned character in the lanes whose current hit
    // resembles it, as far as the lane's confidence has grown.
    void apply(LaneTargets& targets, const BassFrame& frame, const BassProfile& learned,
               bool useLearned) const;

    // Whether the hit in `ref` differs from the learned character `p` (always, when `p` is not
    // valid).
    static bool different(const Features& ref, const BassLaneProfile& p);

    bool capturing() const { return isCapturing; }
    bool resultReady() const { return hasResult; }
    const BassProfile& result() const { return learnedResult; }
    float progress() const { return captureProgress; }
    // Seconds of capture gathered so far.
    double captureTime() const { return captured; }
    // Lane bits (1 << lane): forced to live detection in the last block, forced for 2 s or
    // more, and fed by a reference in the last block.
    unsigned liveMask() const { return live; }
    unsigned longLiveMask() const { return longLive; }
    unsigned presentMask() const { return present; }
    // 0..1: how far the learned character is applied in the lane.
    double confidence(int lane) const { return lanes[lane].confidence; }

private:
    struct Lane
    {
        bool hitActive = false;
        float lastTransient = 0.0f;
        double sinceHit = 10.0;
        double holdoff = 0.0;
        double differentTime = 0.0;
        double confidence = 0.0;
        // Capture sums: time-weighted logarithms (geometric means) and shares.
        double captureWeight = 0.0;
        double logRise = 0.0;
        double logDuration = 0.0;
        double logInterval = 0.0;
        int intervals = 0;
        int hits = 0;
        double share[numLaneBands] = {};
    };

    void finishCapture();

    Lane lanes[numLanes];
    double silenceTime = 10.0;
    double captured = 0.0;
    bool isCapturing = false;
    bool hasResult = false;
    float captureProgress = 0.0f;
    unsigned live = 0;
    unsigned longLive = 0;
    unsigned present = 0;
    BassProfile learnedResult;
};
} // namespace kelvarin
