/*
 * Learns each lane's bass character from the per-block BassFrame references and blends it into the
 * lane targets. tick runs once per block: it detects hits, starts a holdoff that makes a lane live
 * when a reference departs from the learned profile, smooths a per-lane confidence and, while
 * capturing, adds time-weighted logs of rise, duration, band shares and hit intervals.
 * finishCapture turns those sums into a BassProfile after captureSeconds of joint sounding, and
 * apply then pulls attack, release and cuts toward it by the confidence.
 */
#include "bass/BassLearning.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvarin
{
namespace
{
using Shares = std::array<double, numLaneBands>;

// The share of each lane band in a record's low-band power; all 0 for silence, or for powers
// that are not numbers.
Shares bandShares(const Features& f)
{
    Shares shares{};
    double sum = 0.0;
    for (int b = 0; b < numLaneBands; ++b)
    {
        const double p = f.bandPower[b];
        shares[static_cast<size_t>(b)] = p > 0.0 && std::isfinite(p) ? p : 0.0;
        sum += shares[static_cast<size_t>(b)];
    }
    // The negated test also rejects a NaN sum; a total at or below 1e-20 returns all zeros, so the
    // division cannot blow up.
    if (!(sum > 1e-20) || !std::isfinite(sum))
        return Shares{};
    for (double& s : shares)
        s /= sum;
    return shares;
}

double lowBandSum(const Features& f)
{
    double sum = 0.0;
    for (float p : f.bandPower)
        sum += p;
    return sum;
}

// A hit worth following: the reference is inside a note with real low-band power (and its
// analysis consists of numbers).
bool usable(const Features& ref)
{
    const double sum = lowBandSum(ref);
    return ref.noteLevel > 0.04f && sum > 1e-10 && std::isfinite(sum) && std::isfinite(ref.noteRiseMs) &&
           std::isfinite(ref.noteDurationMs);
}

// The learned times, by the same laws as the automatic lane timing.
float learnedAttackMs(const BassLaneProfile& p)
{
    // Example: a learned rise of 20 ms gives a 6 ms attack; 2 ms would give 0.6 ms and is raised
    // to 1.
    return std::clamp(0.3f * p.rise, 1.0f, 15.0f);
}

float learnedReleaseMs(const BassLaneProfile& p)
{
    // Example: a 400 ms duration gives a 60 ms release; 50 ms would give 7.5 ms and is raised to
    // 12.
    return std::clamp(0.15f * p.duration, 12.0f, 160.0f);
}
} // namespace

void BassLearning::reset()
{
    *this = BassLearning{};
}

void BassLearning::startCapture()
{
    reset();
    isCapturing = true;
}

void BassLearning::forgetTimeline()
{
    // Clears hit timing, holdoffs and confidence only; capture sums, the capture state and the
    // learned result stay.
    for (Lane& lane : lanes)
    {
        lane.hitActive = false;
        lane.lastTransient = 0.0f;
        lane.sinceHit = 10.0;
        lane.holdoff = 0.0;
        lane.differentTime = 0.0;
        lane.confidence = 0.0;
    }
    silenceTime = 10.0;
    live = 0;
    longLive = 0;
    present = 0;
}

bool BassLearning::different(const Features& ref, const BassLaneProfile& p)
{
    if (!p.valid)
        return true;
    const Shares shares = bandShares(ref);
    double distance = 0.0;
    for (int b = 0; b < numLaneBands; ++b)
        distance += std::abs(shares[static_cast<size_t>(b)] - p.band[b]);
    // Half the L1 distance of two share vectors lies in 0..1: shares 0.6 and 0.4 against 0.2 and
    // 0.8 give 0.4, which already counts as different.
    if (0.5 * distance > 0.38)
        return true;
    // Example: with 80 ms learned, the limit is max(180, 200) = 200 ms.
    if (ref.noteDurationMs > std::max(p.duration + 100.0f, 2.5f * p.duration))
        return true;
    return ref.noteRiseMs > std::max(p.rise + 5.0f, 2.5f * p.rise);
}

void BassLearning::tick(const BassFrame& frame, const BassProfile& learned, double dt, bool useLearned)
{
    // A non-positive or NaN dt counts as 0 and a long one is capped at 100 ms, so one stalled
    // block cannot advance the timers further.
    dt = dt > 0.0 ? std::min(dt, 0.1) : 0.0;
    live = 0;
    present = 0;
    silenceTime += dt;
    // Pole with a 50 ms time constant: at dt 10 ms, a = exp(-0.2) ≈ 0.819, so the confidence moves
    // about 18 % toward its target per block.
    const double a = std::exp(-dt / 0.05);
    bool ownTrackHeard = false;

    for (int i = 0; i < numLanes; ++i)
    {
        Lane& lane = lanes[i];
        const Features& ref = frame.reference[i];
        const BassLaneProfile& p = learned.lane[i];
        const unsigned bit = 1u << i;

        lane.sinceHit += dt;
        const double s = lane.sinceHit;
        const bool isPresent = frame.present[i];
        if (isPresent)
            present |= bit;
        const bool isUsable = isPresent && usable(ref);

        bool newHit = false;
        bool holdoffSet = false;
        if (isUsable)
        {
            // A new note, or a fresh attack inside a sustained one.
            newHit = !lane.hitActive || (ref.transient > 0.35f && lane.lastTransient < 0.15f && s > 0.035);
            bool differs = different(ref, p);
            if (newHit)
            {
                // A hit well ahead of the learned rhythm is another pattern.
                differs = differs || (p.valid && p.interval > 0.06f && s < 0.65 * p.interval);
                lane.sinceHit = 0.0;
            }
            if (useLearned && differs)
            {
                lane.holdoff = liveHoldSeconds;
                holdoffSet = true;
            }
        }
        if (!holdoffSet)
            lane.holdoff = std::max(0.0, lane.holdoff - dt);

        if ((lane.holdoff > 0.0 || holdoffSet) && useLearned && isPresent)
        {
            live |= bit;
            lane.differentTime += dt;
            // longLive marks a lane that has stayed live through 2 s of consecutive present
            // blocks.
            if (lane.differentTime >= 2.0)
                longLive |= bit;
        }
        else
        {
            lane.differentTime = 0.0;
            longLive &= ~bit;
        }

        // The exact zero test holds because the countdown is floored at 0 by std::max.
        const double target = useLearned && isUsable && p.valid && lane.holdoff == 0.0 ? 1.0 : 0.0;
        lane.confidence = a * lane.confidence + (1.0 - a) * target;

        if (isUsable && frame.ownActive)
        {
            ownTrackHeard = true;
            if (isCapturing)
            {
                lane.captureWeight += dt;
                // Time-weighted sums of logs; finishCapture divides by captureWeight and
                // exponentiates, giving geometric means: 1 s at 4 ms and 1 s at 16 ms yield 8 ms.
                lane.logRise += std::log(std::clamp(static_cast<double>(ref.noteRiseMs), 1.0, 40.0)) * dt;
                lane.logDuration +=
                    std::log(std::clamp(static_cast<double>(ref.noteDurationMs), 10.0, 2000.0)) * dt;
                const Shares shares = bandShares(ref);
                for (int b = 0; b < numLaneBands; ++b)
                    lane.share[b] += shares[static_cast<size_t>(b)] * dt;
                if (newHit)
                {
                    // s still holds the time since the previous hit, read before the reset above;
                    // gaps count only after a first hit and between 35 ms and 3.5 s.
                    if (lane.hits >= 1 && s > 0.035 && s < 3.5)
                    {
                        lane.logInterval += std::log(s);
                        ++lane.intervals;
                    }
                    ++lane.hits;
                }
            }
        }

        // Stored after the checks, so the next block compares against this block's hit state and
        // transient.
        lane.hitActive = isUsable;
        lane.lastTransient = isPresent ? ref.transient : 0.0f;
    }
    if (ownTrackHeard)
        silenceTime = 0.0;

    // The capture's clock runs only while a reference sounds together with the own track.
    if (isCapturing && frame.ownActive && present != 0 && silenceTime < 0.5)
        captured += dt;
    captureProgress = static_cast<float>(std::min(1.0, captured / captureSeconds));
    if (isCapturing && captured >= captureSeconds)
        finishCapture();
}

void BassLearning::finishCapture()
{
    BassProfile profile;
    for (int i = 0; i < numLanes; ++i)
    {
        const Lane& lane = lanes[i];
        const double weight = lane.captureWeight;
        // Enough of the lane: a sustained reference, or at least two hits.
        if (!(weight >= 0.35 && (weight >= 1.5 || lane.hits >= 2)))
            continue;
        BassLaneProfile& p = profile.lane[i];
        p.valid = true;
        p.rise = static_cast<float>(std::exp(lane.logRise / weight));
        p.duration = static_cast<float>(std::exp(lane.logDuration / weight));
        p.interval =
            lane.intervals >= 2 ? static_cast<float>(std::exp(lane.logInterval / lane.intervals)) : 0.0f;
        for (int b = 0; b < numLaneBands; ++b)
            p.band[b] = static_cast<float>(lane.share[b] / weight);
    }

    if (!profile.anyValid())
    {
        // Nothing learned yet: listen for another half second and try again.
        captured = captureSeconds - 0.5;
        return;
    }
    learnedResult = profile;
    isCapturing = false;
    hasResult = true;
    captureProgress = 1.0f;
}

void BassLearning::apply(LaneTargets& targets, const BassFrame& frame, const BassProfile& learned,
                         bool useLearned) const
{
    if (!useLearned)
        return;
    for (int i = 0; i < numLanes; ++i)
    {
        const BassLaneProfile& p = learned.lane[i];
        // A skipped lane keeps its automatic targets unchanged.
        if (!targets.active[i] || !frame.present[i] || !p.valid || (live & (1u << i)) != 0 ||
            different(frame.reference[i], p))
            continue;
        const auto w = static_cast<float>(lanes[i].confidence);
        // Linear blend by confidence: at w 0.5 an automatic 10 ms attack and a learned 4 ms give 7
        // ms.
        targets.attackMs[i] += (learnedAttackMs(p) - targets.attackMs[i]) * w;
        targets.releaseMs[i] += (learnedReleaseMs(p) - targets.releaseMs[i]) * w;

        float strongest = 1e-12f;
        for (float share : p.band)
            strongest = std::max(strongest, share);
        for (int b = 0; b < numLaneBands; ++b)
        {
            // Bands that are weak in the learned character are cut up to 15 % less.
            const float weakness = 1.0f - std::max(0.0f, p.band[b]) / strongest;
            targets.cutDb[i][b] *= 1.0f - 0.15f * w * weakness;
        }
    }
}
} // namespace kelvarin
