#include "bass/Analyzer.h"
#include "bass/BassFrame.h"
#include "bass/BassLearning.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Bass learning on real signals: a synthetic kick and a bass, each through its own analyzer as
// in a group, the kick's record taken as the bass's reference block by block.
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 480; // 10 ms
constexpr double blockSeconds = blockSize / fs;
constexpr float thresholdDb = -30.0f;
const double laneCentres[numLaneBands] = {35.0, 55.0, 85.0, 130.0, 200.0};

// A tuned kick: a sine at `pitch` whose amplitude rises linearly over 10 ms and then decays
// with a 200 ms time constant, one hit every 0.6 s. At 0.3 it peaks about 16 dB above the
// -30 dBFS threshold, so each hit is one note of the analysis.
struct Kick
{
    static constexpr double period = 0.6;
    static constexpr double attack = 0.010;
    static constexpr double decay = 0.200;
    static constexpr double amplitude = 0.3;
    double pitch = 60.0;

    static double envelope(double t) { return t < attack ? t / attack : std::exp(-(t - attack) / decay); }
    float at(double t) const
    {
        return static_cast<float>(amplitude * envelope(t) * std::sin(2.0 * pi * pitch * t));
    }
};

// Straight from the analysis's definition, in plain double precision, for one hit of `kick`:
// the lane-band sum of the Q 1.4 band-passes, smoothed with the 8 ms attack, starts a note
// above twice the threshold power; the rise is the time to its highest value and the duration
// the time until it stays below max(-24 dB of that, the threshold) for 10 ms.
struct Note
{
    double riseMs = 0.0;
    double durationMs = 0.0;
};

Note measureOneHit(const Kick& kick)
{
    struct Section
    {
        double b0, a1, a2, z1 = 0.0, z2 = 0.0;
    };
    std::array<Section, numLaneBands> sections{};
    for (int b = 0; b < numLaneBands; ++b)
    {
        const double w = 2.0 * pi * laneCentres[b] / fs;
        const double alpha = std::sin(w) / 2.8;
        sections[static_cast<size_t>(b)] = {alpha / (1.0 + alpha), -2.0 * std::cos(w) / (1.0 + alpha),
                                            (1.0 - alpha) / (1.0 + alpha)};
    }
    const double attack = std::exp(-1.0 / (0.008 * fs));
    const double threshold = std::pow(10.0, thresholdDb / 10.0);
    const double ms = 1000.0 / fs;
    double smoothed = 0.0, peak = 0.0, elapsed = 0.0, below = 0.0;
    bool inNote = false;
    Note note;
    for (int i = 0; i < static_cast<int>(Kick::period * fs); ++i)
    {
        const double x = kick.at(i / fs);
        double sum = 0.0;
        for (auto& s : sections)
        {
            const double y = s.b0 * x + s.z1;
            s.z1 = -s.a1 * y + s.z2;
            s.z2 = -s.b0 * x - s.a2 * y;
            sum += y * y;
        }
        smoothed = attack * smoothed + (1.0 - attack) * sum;
        if (!inNote)
        {
            if (smoothed > 2.0 * threshold)
            {
                inNote = true;
                peak = smoothed;
            }
            continue;
        }
        elapsed += ms;
        if (smoothed > peak)
        {
            peak = smoothed;
            note.riseMs = elapsed;
        }
        below = smoothed < std::max(0.004 * peak, threshold) ? below + ms : 0.0;
        if (below >= 10.0)
        {
            note.durationMs = elapsed - below;
            break;
        }
    }
    return note;
}

// The steady share of each lane band in a sine at `pitch`: the band-passes' power gains
// |H(e^jw)|^2 = 1 / (1 + Q^2 (f/fc - fc/f)^2), normalised.
std::array<double, numLaneBands> expectedShares(double pitch)
{
    std::array<double, numLaneBands> shares{};
    double sum = 0.0;
    for (int b = 0; b < numLaneBands; ++b)
    {
        const double detune = pitch / laneCentres[b] - laneCentres[b] / pitch;
        shares[static_cast<size_t>(b)] = 1.0 / (1.0 + 1.96 * detune * detune);
        sum += shares[static_cast<size_t>(b)];
    }
    for (double& s : shares)
        s /= sum;
    return shares;
}

// The bass instance's view of the group: its own analysis (a steady 45 Hz bass) and the
// kick's, one frame per block.
class Group
{
public:
    Group()
    {
        ownAnalyzer.prepare(fs);
        kickAnalyzer.prepare(fs);
        settings.priority = priorityForRole(roleMainBass);
        settings.threshold = thresholdDb;
    }

    // The next block, with `kick` sounding its hits (silence instead while `kick` is null).
    BassFrame block(const Kick* kick)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const double t = sample / fs;
            const float k = kick != nullptr ? kick->at(std::fmod(t, Kick::period)) : 0.0f;
            kickAnalyzer.tick(k, k, 1, thresholdDb);
            const auto bass = static_cast<float>(0.2 * std::sin(2.0 * pi * 45.0 * t));
            ownAnalyzer.tick(bass, bass, 1, thresholdDb);
        }
        Features reference = kickAnalyzer.features();
        reference.role = roleKick;
        reference.priority = priorityForRole(roleKick);
        reference.group = settings.group;
        reference.valid = true;
        BassFrame frame;
        frame.add(ownAnalyzer.features(), reference, settings);
        return frame;
    }

    double time() const { return sample / fs; }

private:
    Analyzer ownAnalyzer, kickAnalyzer;
    Settings settings;
    long sample = 0;
};

// Plays the kick until the analysis has settled on its notes (ten hits), then captures from
// a gap between two hits until the capture finishes.
BassProfile learn(Group& group, BassLearning& learning, const Kick& kick)
{
    while (group.time() < 10 * Kick::period - 0.06)
        learning.tick(group.block(&kick), BassProfile{}, blockSeconds, false);
    learning.startCapture();
    while (!learning.resultReady() && group.time() < 30.0)
        learning.tick(group.block(&kick), BassProfile{}, blockSeconds, false);
    return learning.result();
}
} // namespace

TEST(BassLearningSignal, ReproducesTheRiseDurationIntervalAndSpectrumOfASyntheticKick)
{
    const Kick kick;
    Group group;
    BassLearning learning;
    const double captureStart = 10 * Kick::period - 0.06;
    const BassProfile learned = learn(group, learning, kick);
    ASSERT_TRUE(learning.resultReady());
    // The clock starts with the first hit after the start (0.06 s later) and runs all along:
    // no pause between the hits reaches 0.5 s.
    EXPECT_NEAR(group.time() - (captureStart + 0.06), BassLearning::captureSeconds, blockSeconds);

    const BassLaneProfile& k = learned.lane[laneKick];
    ASSERT_TRUE(k.valid);
    EXPECT_FALSE(learned.lane[laneBass].valid);
    EXPECT_FALSE(learned.lane[laneSubkick].valid);

    // Each hit reads its rise as the time elapsed while the note still climbs (so the reading
    // grows with t over the first r ms) and as r after it: over a note of d + 10 ms the
    // time-weighted mean of ln(rise) is ln r - r / (d + 10), a geometric mean of r e^(-r/(d+10)).
    // The duration is the note's length d throughout, once the running average has settled.
    const Note note = measureOneHit(kick);
    ASSERT_GT(note.riseMs, 20.0); // the band-passes and the smoothing add to the 10 ms ramp
    ASSERT_GT(note.durationMs, 400.0);
    const double expectedRise = note.riseMs * std::exp(-note.riseMs / (note.durationMs + 10.0));
    EXPECT_NEAR(k.rise, expectedRise, 0.05 * expectedRise) << "per-hit rise " << note.riseMs << " ms";
    EXPECT_NEAR(k.duration, note.durationMs, 0.03 * note.durationMs);
    EXPECT_NEAR(k.interval, Kick::period, blockSeconds) << "hits are seen to the block";

    const auto shares = expectedShares(kick.pitch);
    for (int b = 0; b < numLaneBands; ++b)
        EXPECT_NEAR(k.band[b], shares[static_cast<size_t>(b)], 0.015) << "band " << laneCentres[b] << " Hz";
}

TEST(BassLearningSignal, AKickOfAnotherSpectrumFallsBackToLiveDetectionForAtLeastFourTenthsOfASecond)
{
    const Kick kick;
    Group group;
    BassLearning learning;
    const BassProfile learned = learn(group, learning, kick);
    ASSERT_TRUE(learned.lane[laneKick].valid);

    // Two more learned hits, one hit pitched at 150 Hz (its power moves to the 130 and 200 Hz
    // bands), then the learned kick again.
    Kick other;
    other.pitch = 150.0;
    const double otherStart = std::ceil(group.time() / Kick::period + 2.0) * Kick::period;
    std::vector<double> liveTimes;
    double lastOtherFrame = 0.0;
    double confidenceBefore = 0.0, confidenceAfter = 0.0;
    while (group.time() < otherStart + 4 * Kick::period)
    {
        const bool otherHit = group.time() >= otherStart && group.time() < otherStart + Kick::period;
        const BassFrame frame = group.block(otherHit ? &other : &kick);
        learning.tick(frame, learned, blockSeconds, true);
        const double t = group.time() - otherStart; // at the end of this block
        if (otherHit && frame.reference[laneKick].noteLevel > 0.04f)
            lastOtherFrame = t;
        if (learning.liveMask() & (1u << laneKick))
            liveTimes.push_back(t);
        // Confidence 200 ms into the hits before and after.
        if (std::abs(t - (-Kick::period + 0.2)) < 0.005)
            confidenceBefore = learning.confidence(laneKick);
        if (std::abs(t - (3 * Kick::period + 0.2)) < 0.005)
            confidenceAfter = learning.confidence(laneKick);

        LaneTargets targets;
        targets.active[laneKick] = true;
        targets.attackMs[laneKick] = 9.0f;
        const LaneTargets before = targets;
        learning.apply(targets, frame, learned, true);
        if (otherHit && frame.reference[laneKick].noteLevel > 0.04f)
            EXPECT_EQ(targets.attackMs[laneKick], before.attackMs[laneKick]) << "live timing at " << t;
    }

    EXPECT_GT(confidenceBefore, 0.9);
    ASSERT_FALSE(liveTimes.empty());
    EXPECT_LE(liveTimes.front(), 0.02) << "the differing hit is recognised in its first blocks";
    EXPECT_GE(liveTimes.back() - lastOtherFrame, BassLearning::liveHoldSeconds - blockSeconds - 1e-9)
        << "live detection holds 0.4 s after the last block of the differing hit";
    EXPECT_LE(liveTimes.back() - lastOtherFrame, BassLearning::liveHoldSeconds + 1e-9);
    EXPECT_EQ(static_cast<double>(liveTimes.size()),
              std::round((liveTimes.back() - liveTimes.front()) / blockSeconds) + 1)
        << "without a gap";
    EXPECT_GT(confidenceAfter, 0.9) << "the learned character applies again";
}
