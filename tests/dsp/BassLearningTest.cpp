#include "bass/BassLearning.h"
#include "bass/BassLearningControl.h"
#include "bass/BassLearningExchange.h"
#include "bass/BassProfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

// Bass learning driven by hand-made reference records, so every expected value follows from
// the records fed in: geometric means, shares, the tests that tell a hit apart from the learned
// character, the capture's clock and the hand-over between threads.
using namespace kelvarin;

namespace
{
// Blocks of 1/128 s: the capture clock, the hit intervals and the holdoff add up exactly.
constexpr double blockSeconds = 1.0 / 128.0;
constexpr int blocksPerSecond = 128;
using Bands = std::array<float, numLaneBands>;

// A kick-lane record inside a note: band powers proportional to `shares`.
Features hit(const Bands& shares, float riseMs = 4.0f, float durationMs = 120.0f, float level = 1.0f,
             float transient = 0.0f)
{
    Features f = Features::resetValues();
    for (int b = 0; b < numLaneBands; ++b)
        f.bandPower[b] = 0.01f * shares[static_cast<size_t>(b)];
    f.noteRiseMs = riseMs;
    f.noteDurationMs = durationMs;
    f.noteLevel = level;
    f.transient = transient;
    f.role = roleKick;
    f.priority = 4;
    f.valid = true;
    return f;
}

// The same reference between notes: present, but nothing to follow.
Features between(const Bands& shares)
{
    return hit(shares, 4.0f, 120.0f, 0.0f);
}

BassFrame frame(const Features& kick, bool ownActive = true, int lane = laneKick)
{
    BassFrame f;
    f.reference[lane] = kick;
    f.present[lane] = true;
    f.ownActive = ownActive;
    return f;
}

const Bands kickShares = {0.2f, 0.5f, 0.2f, 0.1f, 0.0f};

BassProfile learnedKick(float rise = 4.0f, float duration = 120.0f, float interval = 0.0f,
                        const Bands& shares = kickShares)
{
    BassProfile p;
    BassLaneProfile& k = p.lane[laneKick];
    k.valid = true;
    k.rise = rise;
    k.duration = duration;
    k.interval = interval;
    for (int b = 0; b < numLaneBands; ++b)
        k.band[b] = shares[static_cast<size_t>(b)];
    return p;
}

// Drives `learning` with a repeating pattern: `hitBlocks` blocks inside a note, then
// `gapBlocks` blocks between notes, `count` times.
void pattern(BassLearning& learning, const BassProfile& profile, bool useLearned, const Features& note,
             int hitBlocks, int gapBlocks, int count, bool ownActive = true)
{
    for (int n = 0; n < count; ++n)
    {
        for (int i = 0; i < hitBlocks; ++i)
            learning.tick(frame(note, ownActive), profile, blockSeconds, useLearned);
        for (int i = 0; i < gapBlocks; ++i)
            learning.tick(frame(between(kickShares), ownActive), profile, blockSeconds, useLearned);
    }
}

LaneTargets kickTargets()
{
    LaneTargets t;
    t.active[laneKick] = true;
    t.attackMs[laneKick] = 9.0f;
    t.releaseMs[laneKick] = 150.0f;
    for (int b = 0; b < numLaneBands; ++b)
        t.cutDb[laneKick][b] = 2.0f;
    return t;
}
} // namespace

// The edge cases of the learned-character comparison, each played as a hit while the profile
// is in use: a differing hit forces live detection.
TEST(BassLearning, HitsThatDifferFromTheLearnedCharacterGoLive)
{
    struct Case
    {
        const char* name;
        Bands shares;
        float rise;
        float duration;
        bool profileValid;
        bool differs;
    };
    // kickShares moved by half an L1 distance of 0.37 / 0.39 (limit 0.38, i.e. 0.76 in total).
    const Bands moved037 = {0.2f, 0.13f, 0.2f, 0.1f, 0.37f};
    const Bands moved039 = {0.2f, 0.11f, 0.2f, 0.1f, 0.39f};
    const Case cases[] = {
        {"same character", kickShares, 4.0f, 120.0f, true, false},
        {"spectrum moved 0.74 in total", moved037, 4.0f, 120.0f, true, false},
        {"spectrum moved 0.78 in total", moved039, 4.0f, 120.0f, true, true},
        {"rise 10 ms against 4 learned (limit max(4 + 5, 10))", kickShares, 10.0f, 120.0f, true, false},
        {"rise 11 ms against 4 learned", kickShares, 11.0f, 120.0f, true, true},
        {"note 300 ms against 120 learned (limit max(220, 300))", kickShares, 4.0f, 300.0f, true, false},
        {"note 310 ms against 120 learned", kickShares, 4.0f, 310.0f, true, true},
        {"no valid profile", kickShares, 4.0f, 120.0f, false, true},
    };
    for (const auto& c : cases)
    {
        BassProfile profile = learnedKick();
        profile.lane[laneKick].valid = c.profileValid;
        EXPECT_EQ(BassLearning::different(hit(c.shares, c.rise, c.duration), profile.lane[laneKick]),
                  c.differs)
            << c.name;
        if (!c.profileValid)
            continue;

        BassLearning learning;
        learning.tick(frame(hit(c.shares, c.rise, c.duration)), profile, blockSeconds, true);
        EXPECT_EQ(learning.liveMask() == (1u << laneKick), c.differs) << c.name;
        LaneTargets targets = kickTargets();
        const LaneTargets before = targets;
        learning.tick(frame(hit(c.shares, c.rise, c.duration)), profile, blockSeconds, true);
        learning.apply(targets, frame(hit(c.shares, c.rise, c.duration)), profile, true);
        EXPECT_EQ(targets.attackMs[laneKick] != before.attackMs[laneKick], !c.differs) << c.name;
    }
}

TEST(BassLearning, AHitAheadOfTheLearnedRhythmGoesLive)
{
    struct Case
    {
        double ratio; // of the learned interval, from the previous hit
        float learnedInterval;
        bool live;
    };
    const Case cases[] = {{0.6, 0.5f, true}, {0.7, 0.5f, false}, {1.0, 0.5f, false}, {0.6, 0.0f, false}};
    for (const auto& c : cases)
    {
        const BassProfile profile = learnedKick(4.0f, 120.0f, c.learnedInterval);
        BassLearning learning;
        // One hit of 50 ms, then the next one `ratio` learned intervals (0.5 s when none) later.
        const int spacing = static_cast<int>(std::lround(c.ratio * 0.5 / blockSeconds));
        pattern(learning, profile, true, hit(kickShares), 5, spacing - 5, 1);
        ASSERT_EQ(learning.liveMask(), 0u);
        learning.tick(frame(hit(kickShares)), profile, blockSeconds, true);
        EXPECT_EQ(learning.liveMask() == (1u << laneKick), c.live) << "ratio " << c.ratio;
    }
}

TEST(BassLearning, ADifferingHitHoldsLiveDetectionForFourTenthsOfASecondAfterIt)
{
    const BassProfile profile = learnedKick();
    BassLearning learning;
    // Hits of 12 blocks every half second (64 blocks).
    auto kickAt = [](int b, const Features& note) { return b % 64 < 12 ? note : between(kickShares); };
    for (int b = 0; b < 4 * 64; ++b)
    {
        learning.tick(frame(kickAt(b, hit(kickShares))), profile, blockSeconds, true);
        EXPECT_EQ(learning.liveMask(), 0u);
        if (b == 3 * 64 + 11)
            EXPECT_GT(learning.confidence(laneKick), 0.75) << "the learned kind of hit is followed";
    }

    // One hit with a slow rise (20 ms against 4 learned) among the learned kind.
    std::vector<bool> live;
    double confidenceAtLastHit = 0.0;
    for (int b = 0; b < 3 * 64; ++b)
    {
        const Features note = b < 12 ? hit(kickShares, 20.0f) : hit(kickShares);
        learning.tick(frame(kickAt(b, note)), profile, blockSeconds, true);
        live.push_back(learning.liveMask() == (1u << laneKick));
        if (b == 2 * 64 + 11)
            confidenceAtLastHit = learning.confidence(laneKick);
        if (b < 12)
        {
            LaneTargets targets = kickTargets();
            learning.apply(targets, frame(note), profile, true);
            EXPECT_EQ(targets.attackMs[laneKick], 9.0f) << "live timing during the differing hit";
        }
    }
    // Live from the hit until 0.4 s after its last block: 12 + 51 blocks (0.4 s = 51.2 blocks).
    int liveBlocks = 0;
    while (liveBlocks < static_cast<int>(live.size()) && live[static_cast<size_t>(liveBlocks)])
        ++liveBlocks;
    EXPECT_EQ(liveBlocks, 12 + 51);
    EXPECT_GE((liveBlocks - 11) * blockSeconds, BassLearning::liveHoldSeconds);
    for (size_t b = static_cast<size_t>(liveBlocks); b < live.size(); ++b)
        EXPECT_FALSE(live[b]) << b;
    EXPECT_GT(confidenceAtLastHit, 0.75) << "the learned character applies again";
}

TEST(BassLearning, ACaptureLearnsTimeWeightedGeometricMeansOfWhatTheReferenceReports)
{
    // Two kinds of hit take turns every half second, each 94 ms inside its note: rises of 4
    // and 9 ms, notes of 100 and 400 ms, spectra on the two lowest and the two middle bands.
    const Features a = hit({0.6f, 0.4f, 0.0f, 0.0f, 0.0f}, 4.0f, 100.0f);
    const Features b = hit({0.0f, 0.4f, 0.6f, 0.0f, 0.0f}, 9.0f, 400.0f);
    const BassProfile none;
    BassLearning learning;
    learning.startCapture();
    int blocks = 0;
    while (!learning.resultReady() && blocks < 4000)
    {
        const Features& note = (blocks / 64) % 2 == 0 ? a : b;
        learning.tick(frame(blocks % 64 < 12 ? note : between(kickShares)), none, blockSeconds, false);
        ++blocks;
    }
    ASSERT_TRUE(learning.resultReady());
    EXPECT_EQ(blocks, 8 * blocksPerSecond) << "8 s of both tracks sounding";
    EXPECT_FALSE(learning.capturing());
    EXPECT_EQ(learning.progress(), 1.0f);

    const BassLaneProfile& k = learning.result().lane[laneKick];
    EXPECT_TRUE(k.valid);
    EXPECT_NEAR(k.rise, 6.0f, 1e-3f) << "sqrt(4 * 9)";
    EXPECT_NEAR(k.duration, 200.0f, 1e-2f) << "sqrt(100 * 400)";
    EXPECT_NEAR(k.interval, 0.5f, 1e-4f);
    const float shares[numLaneBands] = {0.3f, 0.4f, 0.3f, 0.0f, 0.0f};
    for (int band = 0; band < numLaneBands; ++band)
        EXPECT_NEAR(k.band[band], shares[band], 1e-5f) << band;
    EXPECT_FALSE(learning.result().lane[laneBass].valid);
    EXPECT_FALSE(learning.result().lane[laneSubkick].valid);
}

// The capture's edge cases: what counts as enough of a lane, and when the clock runs.
TEST(BassLearning, TheCaptureClockAndWhatIsEnoughToLearn)
{
    struct Case
    {
        const char* name;
        // Per block b: the kick-lane record, the bass lane's (sustained when true) and whether
        // the own track sounds.
        Features (*kick)(int b);
        bool sustainedBass;
        bool ownActive;
        int blocks;
        bool ready;
        bool kickLearned;
        double captureTime;
    };
    // 1.2 s is 153.6 blocks, 0.2 s 25.6, 0.4 s 51.2.
    const auto oneLongHit = [](int b) { return b < 154 ? hit(kickShares) : between(kickShares); };
    const auto twoShortHits = [](int b)
    { return b < 26 || (b >= 64 && b < 90) ? hit(kickShares) : between(kickShares); };
    const auto blips = [](int b) { return b % 51 == 0 ? hit(kickShares) : between(kickShares); };
    const auto steady = [](int) { return hit(kickShares); };
    const Case cases[] = {
        // One hit of 1.2 s: not enough for the kick (under 1.5 s and a single hit); the
        // sustained bass keeps the clock running and is learned.
        {"one kick hit of 1.2 s", oneLongHit, true, true, 1024, true, false, 8.0},
        {"two kick hits of 0.2 s", twoShortHits, true, true, 1024, true, true, 8.0},
        // One-block blips every 0.4 s keep the clock running but give 0.16 s in 8 s: nothing
        // is learned, and the capture goes on half a second at a time.
        {"blips only, 8 s", blips, false, true, 1024, false, false, 7.5},
        {"blips only, 8.5 s", blips, false, true, 1088, false, false, 7.5},
        // 46 blips (0.36 s of them) finally make a lane, at the 0.5 s step after 17.5 s.
        {"blips only, 18 s", blips, false, true, 2305, true, true, 8.0},
        // The clock stops half a second after the last usable frame.
        {"one hit, then the reference pauses", oneLongHit, false, true, 1024, false, false, 1.7},
        {"the own track is silent", steady, false, false, 1024, false, false, 0.0},
    };
    for (const auto& c : cases)
    {
        BassLearning learning;
        learning.startCapture();
        for (int b = 0; b < c.blocks; ++b)
        {
            BassFrame f = frame(c.kick(b), c.ownActive);
            if (c.sustainedBass)
            {
                f.reference[laneBass] = hit(kickShares);
                f.reference[laneBass].role = roleMainBass;
                f.present[laneBass] = true;
            }
            learning.tick(f, BassProfile{}, blockSeconds, false);
        }
        EXPECT_EQ(learning.resultReady(), c.ready) << c.name;
        EXPECT_EQ(learning.capturing(), !c.ready) << c.name;
        EXPECT_NEAR(learning.captureTime(), c.captureTime, blockSeconds) << c.name;
        if (c.ready)
            EXPECT_EQ(learning.result().lane[laneKick].valid, c.kickLearned) << c.name;
        if (c.ready && c.sustainedBass)
            EXPECT_TRUE(learning.result().lane[laneBass].valid) << c.name;
    }
}

TEST(BassLearning, TheLearnedCharacterReshapesTheTargetsAsConfidenceGrows)
{
    // Learned rise 20 ms and note 200 ms: attack clamp(0.3 * 20, 1, 15) = 6 ms, release
    // clamp(0.15 * 200, 12, 160) = 30 ms.
    const BassProfile profile = learnedKick(20.0f, 200.0f);
    const Features note = hit(kickShares, 20.0f, 200.0f);
    BassLearning learning;
    learning.tick(frame(note), profile, blockSeconds, true);
    const double w1 = 1.0 - std::exp(-blockSeconds / 0.05);
    EXPECT_NEAR(learning.confidence(laneKick), w1, 1e-12) << "50 ms smoothing toward 1";

    LaneTargets targets = kickTargets();
    learning.apply(targets, frame(note), profile, true);
    EXPECT_NEAR(targets.attackMs[laneKick], 9.0f + (6.0f - 9.0f) * w1, 1e-5f);
    EXPECT_NEAR(targets.releaseMs[laneKick], 150.0f + (30.0f - 150.0f) * w1, 1e-4f);

    for (int i = 0; i < 100; ++i)
        learning.tick(frame(note), profile, blockSeconds, true);
    targets = kickTargets();
    learning.apply(targets, frame(note), profile, true);
    EXPECT_NEAR(targets.attackMs[laneKick], 6.0f, 1e-4f);
    EXPECT_NEAR(targets.releaseMs[laneKick], 30.0f, 1e-3f);
    // Bands weak in the learned spectrum (strongest share 0.5) are cut up to 15 % less.
    for (int b = 0; b < numLaneBands; ++b)
        EXPECT_NEAR(targets.cutDb[laneKick][b], 2.0f * (1.0f - 0.15f * (1.0f - kickShares[b] / 0.5f)), 1e-4f)
            << b;
    EXPECT_EQ(targets.cutDb[laneBass][0], 0.0f) << "other lanes untouched";

    // Nothing changes without the profile in use, or for a lane without a reference or targets.
    struct Case
    {
        const char* name;
        bool useLearned;
        bool active;
        bool present;
    };
    for (const auto& c :
         {Case{"profile not in use", false, true, true}, Case{"lane not active", true, false, true},
          Case{"no reference", true, true, false}})
    {
        LaneTargets t = kickTargets();
        t.active[laneKick] = c.active;
        const LaneTargets before = t;
        BassFrame f = frame(note);
        f.present[laneKick] = c.present;
        learning.apply(t, f, profile, c.useLearned);
        EXPECT_EQ(t.attackMs[laneKick], before.attackMs[laneKick]) << c.name;
        EXPECT_EQ(t.cutDb[laneKick][4], before.cutDb[laneKick][4]) << c.name;
    }
}

TEST(BassLearning, ATimelineBreakKeepsTheCaptureAndAResetDropsIt)
{
    BassLearning learning;
    learning.startCapture();
    pattern(learning, BassProfile{}, false, hit(kickShares), 12, 52, 8);
    const double gathered = learning.captureTime();
    ASSERT_EQ(gathered, 4.0);

    learning.forgetTimeline();
    EXPECT_TRUE(learning.capturing());
    EXPECT_EQ(learning.captureTime(), gathered);
    pattern(learning, BassProfile{}, false, hit(kickShares), 12, 52, 8);
    ASSERT_TRUE(learning.resultReady()) << "the two halves make one capture";
    EXPECT_NEAR(learning.result().lane[laneKick].interval, 0.5f, 1e-4f)
        << "no interval spans the break (the history restarts at 10 s)";

    learning.reset();
    EXPECT_FALSE(learning.capturing());
    EXPECT_FALSE(learning.resultReady());
    EXPECT_EQ(learning.captureTime(), 0.0);
    EXPECT_EQ(learning.progress(), 0.0f);
}

TEST(BassLearning, RecordsThatAreNotNumbersNeitherLatchNorReachTheResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Features broken = hit(kickShares);
    broken.bandPower[2] = inf;
    Features nanTimes = hit(kickShares, nan, nan, 1.0f, nan);

    BassLearning learning;
    learning.startCapture();
    for (int n = 0; n < 30; ++n)
    {
        for (int i = 0; i < 10; ++i)
            learning.tick(frame(i % 2 ? broken : nanTimes), BassProfile{}, blockSeconds, false);
        pattern(learning, BassProfile{}, false, hit(kickShares), 10, 20, 1);
    }
    learning.tick(frame(hit(kickShares)), BassProfile{}, std::numeric_limits<double>::quiet_NaN(), false);
    ASSERT_TRUE(learning.resultReady());
    const BassLaneProfile& k = learning.result().lane[laneKick];
    EXPECT_TRUE(std::isfinite(k.rise) && std::isfinite(k.duration) && std::isfinite(k.interval));
    float sum = 0.0f;
    for (float share : k.band)
    {
        EXPECT_TRUE(std::isfinite(share));
        sum += share;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(BassProfile, StoredValuesBecomeAProfile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BassProfileValues values{};
    // Kick: valid, bands 2:1:1:0:0 (normalised to shares). Bass: valid but no band power.
    // Subkick: timings that are not numbers or out of range.
    const float kick[9] = {1.0f, 8.0f, 250.0f, 0.5f, 0.5f, 0.25f, 0.25f, 0.0f, 0.0f};
    const float bass[9] = {1.0f, 8.0f, 250.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float subkick[9] = {0.0f, nan, 5000.0f, -1.0f, nan, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 9; ++i)
    {
        values[static_cast<size_t>(i)] = kick[i];
        values[static_cast<size_t>(9 + i)] = bass[i];
        values[static_cast<size_t>(18 + i)] = subkick[i];
    }
    const BassProfile p = bassProfileFromValues(values);
    EXPECT_TRUE(p.lane[laneKick].valid);
    EXPECT_EQ(p.lane[laneKick].rise, 8.0f);
    EXPECT_EQ(p.lane[laneKick].duration, 250.0f);
    EXPECT_EQ(p.lane[laneKick].interval, 0.5f);
    EXPECT_FLOAT_EQ(p.lane[laneKick].band[0], 0.5f);
    EXPECT_FLOAT_EQ(p.lane[laneKick].band[1], 0.25f);
    EXPECT_FALSE(p.lane[laneBass].valid) << "a lane without band power is not valid";
    EXPECT_FALSE(p.lane[laneSubkick].valid);
    EXPECT_EQ(p.lane[laneSubkick].rise, 4.0f) << "not a number: the default";
    EXPECT_EQ(p.lane[laneSubkick].duration, 2000.0f);
    EXPECT_EQ(p.lane[laneSubkick].interval, 0.0f);
    EXPECT_EQ(p.lane[laneSubkick].band[0], 0.0f);
    EXPECT_TRUE(p.anyValid());

    // A learned profile survives being stored.
    const BassProfile stored = bassProfileFromValues(bassProfileValues(p));
    EXPECT_TRUE(stored.lane[laneKick].valid);
    EXPECT_FALSE(stored.lane[laneBass].valid);
    for (int b = 0; b < numLaneBands; ++b)
        EXPECT_FLOAT_EQ(stored.lane[laneKick].band[b], p.lane[laneKick].band[b]);
}

TEST(BassLearningExchange, AResultFinishedBeforeTheLatestRequestIsDropped)
{
    BassLearningExchange exchange;
    BassProfile result = learnedKick(7.0f, 90.0f, 0.5f);

    // A result of the current generation waits until it is written.
    exchange.requestStart();
    EXPECT_EQ(exchange.takeRequest(), BassLearningExchange::Request::start);
    EXPECT_EQ(exchange.takeRequest(), BassLearningExchange::Request::none);
    exchange.offerResult(result);
    auto waiting = exchange.waitingResult();
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ((*waiting)[0], 1.0f);
    EXPECT_EQ((*waiting)[1], 7.0f);
    EXPECT_TRUE(exchange.waitingResult().has_value()) << "still waiting until written";
    exchange.resultWritten();
    EXPECT_FALSE(exchange.waitingResult().has_value());

    // A capture that finishes on the audio thread after a cancel it has not yet seen.
    exchange.requestStart();
    EXPECT_EQ(exchange.takeRequest(), BassLearningExchange::Request::start);
    exchange.cancel();
    exchange.offerResult(result);
    EXPECT_FALSE(exchange.waitingResult().has_value());
    EXPECT_EQ(exchange.takeRequest(), BassLearningExchange::Request::cancel);

    // A result waiting when a cancel comes is gone with it.
    exchange.offerResult(result);
    exchange.cancel();
    EXPECT_FALSE(exchange.waitingResult().has_value());

    // Between two blocks only the last request counts.
    exchange.cancel();
    exchange.requestStart();
    EXPECT_EQ(exchange.takeRequest(), BassLearningExchange::Request::start);
}

TEST(BassLearningControl, CapturesByItselfWhileNoProfileIsValidAndHandsTheResultOverOnce)
{
    BassLearningExchange exchange;
    BassLearningControl control;
    Settings s;
    s.priority = 2;
    Features own = Features::resetValues();
    own.bandPower[1] = 0.01f;

    auto block = [&](bool engaged, const BassProfile& stored, const Features& ref)
    {
        control.beginBlock(engaged, stored, exchange);
        control.addReference(own, ref, s);
        LaneTargets targets;
        targets.add(own, ref, s);
        control.finishReferences(targets, blockSeconds);
        control.endBlock(false, blockSeconds, exchange);
    };

    // Not engaged: nothing starts.
    block(false, BassProfile{}, hit(kickShares));
    EXPECT_FALSE(control.state().capturing());

    // Engaged without a valid stored profile: a capture starts, the profile is not in use.
    block(true, BassProfile{}, hit(kickShares));
    EXPECT_TRUE(control.state().capturing());
    EXPECT_FALSE(control.usesLearnedProfile());
    EXPECT_TRUE(exchange.status().capturing);
    EXPECT_EQ(exchange.status().presentMask, 1u << laneKick);

    for (int b = 0; b < 2000 && !exchange.waitingResult(); ++b)
        block(true, BassProfile{}, b % 64 < 12 ? hit(kickShares) : between(kickShares));
    const auto waiting = exchange.waitingResult();
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ((*waiting)[0], 1.0f);
    EXPECT_NEAR((*waiting)[3], 0.5f, 0.01f) << "the interval";
    EXPECT_FLOAT_EQ(exchange.status().progress, 1.0f);

    // The fresh result is used at once, and offered only once.
    exchange.resultWritten();
    block(true, BassProfile{}, hit(kickShares));
    EXPECT_TRUE(control.usesLearnedProfile());
    EXPECT_TRUE(control.profileInUse().lane[laneKick].valid);
    EXPECT_FALSE(exchange.waitingResult().has_value());

    // A cancel returns to the stored profile, which, being empty, starts a new capture.
    exchange.cancel();
    block(true, BassProfile{}, hit(kickShares));
    EXPECT_TRUE(control.state().capturing());
    EXPECT_EQ(control.state().captureTime(), blockSeconds);
    EXPECT_FALSE(control.usesLearnedProfile());

    // With a valid stored profile nothing is captured: the profile is used.
    exchange.cancel();
    block(true, learnedKick(), hit(kickShares));
    EXPECT_FALSE(control.state().capturing());
    EXPECT_TRUE(control.usesLearnedProfile());
    EXPECT_TRUE(exchange.status().usingProfile);
}
