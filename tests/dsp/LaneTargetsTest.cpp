/*
 * Exercises the bass-conflict bookkeeping of an instance against the references it hears.
 * `LaneTargets::add` takes the instance's own features, one reference's features and the settings.
 * For a reference that outranks the instance, it routes the `conflict()` cuts into the lane chosen
 * by the reference's role, keeps the per-band maximum over all references, and sets that lane's
 * attack and release times. `BassFrame::add` keeps, per lane, the loudest accepted reference and
 * records whether the instance itself is active. Every test builds its features through `record`,
 * so only the fields a case changes differ from one reference to the next.
 */
#include "bass/BassFrame.h"
#include "bass/Conflict.h"
#include "bass/LaneTargets.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvarin;

namespace
{
// -45 dB expressed as a power ratio, about 3.16e-5; every level below is a multiple of it, so "10
// x" means 10 dB above the threshold.
const double thresholdPower = std::pow(10.0, -45.0 / 10.0);

// Builds a valid record with the same power in every band, so any band difference in a cut comes
// from role and settings alone; noteLevel 1 makes the note-level shaping a factor of 1.
Features record(double power, int role, int priority)
{
    Features f = Features::resetValues();
    for (float& p : f.bandPower)
        p = static_cast<float>(power);
    f.role = role;
    f.priority = priority;
    f.transient = 1.0f;
    f.noteLevel = 1.0f;
    f.valid = true;
    return f;
}

// A sub / other track: every other role outranks it.
Settings lowestSettings()
{
    // Default settings are a main bass at priority 2 (see the test on references that do not
    // outrank), so lowering the priority to 1 lets every reference role below outrank the
    // instance.
    Settings s;
    s.priority = 1;
    return s;
}

// The instance under test, passed as the first argument of every `add`; it is 10 x the threshold
// in every band, so its own activity is never what blocks a cut.
const Features own = record(10.0 * thresholdPower, roleSubOther, 1);
} // namespace

TEST(LaneTargets, StartAtTheResetValues)
{
    LaneTargets t;
    t.cutDb[1][2] = 3.0f;
    t.active[0] = true;
    t.attackMs[2] = 9.0f;
    // `reset` must restore 0 dB cuts, 1 ms attack, 12 ms release and an inactive flag in every
    // lane, whatever was written before.
    t.reset();
    for (int l = 0; l < numLanes; ++l)
    {
        for (float c : t.cutDb[l])
            EXPECT_EQ(c, 0.0f);
        EXPECT_EQ(t.attackMs[l], 1.0f);
        EXPECT_EQ(t.releaseMs[l], 12.0f);
        EXPECT_FALSE(t.active[l]);
    }
}

TEST(LaneTargets, EachRoleFeedsItsLaneScaledByTheLaneAmount)
{
    struct Case
    {
        int role;
        int priority;
        int lane;
    };
    // Each lane is fed by two roles: kick and voice go to the kick lane, main bass and
    // accompaniment to the bass lane, subkick and lead instrument to the subkick lane; all
    // priorities are above the instance's 1.
    const Case cases[] = {{roleKick, 4, laneKick},        {roleVoice, 4, laneKick},
                          {roleMainBass, 2, laneBass},    {roleAccompaniment, 2, laneBass},
                          {roleSubkick, 3, laneSubkick},  {roleLeadInstrument, 3, laneSubkick}};
    const Settings s = lowestSettings();
    for (const auto& c : cases)
    {
        const Features ref = record(10.0 * thresholdPower, c.role, c.priority);
        // The expected cuts come from `conflict()` itself, so the test checks routing and lane
        // scaling, not the conflict formula.
        const BandCuts d = conflict(own, ref, s);
        LaneTargets t;
        t.add(own, ref, s);
        for (int l = 0; l < numLanes; ++l)
        {
            EXPECT_EQ(t.active[l], l == c.lane) << "role " << c.role;
            for (int b = 0; b < numLaneBands; ++b)
            {
                const float expected = l == c.lane ? d[b] * s.laneAmount[l] : 0.0f;
                EXPECT_NEAR(t.cutDb[l][b], expected, 1e-6) << "role " << c.role << " lane " << l;
            }
        }
        // Guards against a pass in which every cut is simply zero.
        EXPECT_GT(t.cutDb[c.lane][0], 0.0f);
    }
}

TEST(LaneTargets, ReferencesThatDoNotOutrankTheInstanceLeaveTheTargetsAlone)
{
    Settings s;  // a main bass, priority 2
    Features otherGroup = record(10.0 * thresholdPower, roleKick, 4);
    // A group different from the instance's makes the reference irrelevant even though it is a
    // louder, higher-priority kick.
    otherGroup.group = 3;
    Features stopped = record(10.0 * thresholdPower, roleKick, 4);
    stopped.valid = false;
    // Same role and priority as the settings: equal rank does not count as outranking, so this one
    // is ignored too.
    const Features equal = record(10.0 * thresholdPower, roleMainBass, 2);
    LaneTargets t;
    for (const Features& ref : {otherGroup, stopped, equal})
        t.add(own, ref, s);
    for (int l = 0; l < numLanes; ++l)
    {
        EXPECT_FALSE(t.active[l]);
        EXPECT_EQ(t.attackMs[l], 1.0f);
        EXPECT_EQ(t.releaseMs[l], 12.0f);
        for (float c : t.cutDb[l])
            EXPECT_EQ(c, 0.0f);
    }
}

TEST(LaneTargets, TwoKicksCombineByMaximumNotSum)
{
    const Settings s = lowestSettings();
    Features a = record(10.0 * thresholdPower, roleKick, 4);
    Features b = record(10.0 * thresholdPower, roleKick, 4);
    // Band 0 and 1 of `a` are 4 x louder than its other bands, so `a` produces the larger cut
    // there; `b` does the same in bands 3 and 4.
    a.bandPower[0] = a.bandPower[1] = static_cast<float>(40.0 * thresholdPower);  // a dominates the low bands
    b.bandPower[3] = b.bandPower[4] = static_cast<float>(40.0 * thresholdPower);  // b the upper ones
    const BandCuts da = conflict(own, a, s);
    const BandCuts db = conflict(own, b, s);

    LaneTargets t;
    t.add(own, a, s);
    t.add(own, b, s);
    for (int band = 0; band < numLaneBands; ++band)
        EXPECT_FLOAT_EQ(t.cutDb[laneKick][band], std::max(da[band], db[band])) << band;
    // Each reference must win somewhere, otherwise a sum or a single reference could also pass the
    // max check above.
    EXPECT_GT(da[0], db[0]);
    EXPECT_GT(db[4], da[4]);
}

TEST(LaneTargets, NoteLevelShapesTheReductionThroughTheLaneCurve)
{
    struct Case
    {
        float noteLevel;
        float curve;
        double shape;
    };
    // The shape is the note level, clamped to 0..1, raised to the lane curve: 0.5^2 = 0.25,
    // 0.5^0.5 ≈ 0.707, 0 silences the cut, and 1.7 clamps to 1.
    const Case cases[] = {{1.0f, 1.0f, 1.0},  {0.5f, 1.0f, 0.5},       {0.5f, 2.0f, 0.25},
                          {0.5f, 0.5f, std::sqrt(0.5)}, {0.0f, 1.0f, 0.0}, {1.7f, 1.0f, 1.0}};
    for (const auto& c : cases)
    {
        Settings s = lowestSettings();
        s.laneCurve[laneKick] = c.curve;
        Features ref = record(10.0 * thresholdPower, roleKick, 4);
        ref.noteLevel = c.noteLevel;
        const BandCuts d = conflict(own, ref, s);
        LaneTargets t;
        t.add(own, ref, s);
        EXPECT_NEAR(t.cutDb[laneKick][2], d[2] * c.shape, 1e-5) << c.noteLevel << " ^ " << c.curve;
    }
}

TEST(LaneTargets, AutomaticTimingTakesTheLongestDerivedTimesWithinLimits)
{
    struct Ref
    {
        float riseMs;
        float durationMs;
    };
    struct Case
    {
        Ref refs[2];
        int count;
        float attackMs;
        float releaseMs;
    };
    // Automatic times are 0.3 x rise clamped to 1..15 ms and 0.15 x duration clamped to 12..160
    // ms, with the longest value kept over all references. For example, rises 10 and 20 give 3 and
    // 6, so 6 is kept; durations 200 and 100 give 30 and 15, so 30 is kept.
    const Case cases[] = {
        {{{10.0f, 200.0f}}, 1, 3.0f, 30.0f},
        {{{10.0f, 200.0f}, {20.0f, 100.0f}}, 2, 6.0f, 30.0f},
        {{{2.0f, 40.0f}}, 1, 1.0f, 12.0f},       // both clamp to their floors
        {{{40.0f, 2000.0f}}, 1, 12.0f, 160.0f},  // 0.3 x 40 = 12; release ceiling 160
        {{{100.0f, 50.0f}}, 1, 15.0f, 12.0f},    // attack ceiling 15
    };
    for (const auto& c : cases)
    {
        const Settings s = lowestSettings();
        LaneTargets t;
        for (int i = 0; i < c.count; ++i)
        {
            Features ref = record(10.0 * thresholdPower, roleKick, 4);
            ref.noteRiseMs = c.refs[i].riseMs;
            ref.noteDurationMs = c.refs[i].durationMs;
            t.add(own, ref, s);
        }
        EXPECT_FLOAT_EQ(t.attackMs[laneKick], c.attackMs);
        EXPECT_FLOAT_EQ(t.releaseMs[laneKick], c.releaseMs);
        EXPECT_FLOAT_EQ(t.attackMs[laneBass], 1.0f);  // untouched lanes keep the reset times
        EXPECT_FLOAT_EQ(t.releaseMs[laneBass], 12.0f);
    }
}

TEST(LaneTargets, ManualTimingUsesTheSettingsTimes)
{
    Settings s = lowestSettings();
    // With adaptive timing off, the settings times are used as given, even past the 15 ms and 160
    // ms automatic ceilings.
    s.adaptive = false;
    s.attack = 30.0f;
    s.release = 400.0f;
    Features ref = record(10.0 * thresholdPower, roleSubkick, 3);
    ref.noteRiseMs = 40.0f;
    ref.noteDurationMs = 2000.0f;
    LaneTargets t;
    t.add(own, ref, s);
    EXPECT_FLOAT_EQ(t.attackMs[laneSubkick], 30.0f);  // not clamped to the automatic ranges
    EXPECT_FLOAT_EQ(t.releaseMs[laneSubkick], 400.0f);
    EXPECT_FLOAT_EQ(t.attackMs[laneKick], 1.0f);
}

TEST(BassFrame, KeepsTheLoudestKickBassAndSubkickReference)
{
    const Settings s = lowestSettings();
    BassFrame frame;
    const Features quietKick = record(2.0 * thresholdPower, roleKick, 4);
    Features loudKick = record(8.0 * thresholdPower, roleKick, 4);
    // The rise time only tags which kick was kept, and the check below reads it back.
    loudKick.noteRiseMs = 7.0f;
    const Features bass = record(3.0 * thresholdPower, roleMainBass, 2);
    const Features subkick = record(3.0 * thresholdPower, roleSubkick, 3);

    frame.add(own, quietKick, s);
    frame.add(own, loudKick, s);
    frame.add(own, quietKick, s);  // quieter than the kept one: ignored
    frame.add(own, bass, s);
    frame.add(own, subkick, s);

    EXPECT_TRUE(frame.present[laneKick] && frame.present[laneBass] && frame.present[laneSubkick]);
    EXPECT_EQ(frame.reference[laneKick].noteRiseMs, 7.0f);
    EXPECT_EQ(frame.reference[laneBass].role, roleMainBass);
    EXPECT_EQ(frame.reference[laneSubkick].role, roleSubkick);
    // The instance's 10 x threshold power makes it active once a reference has been taken.
    EXPECT_TRUE(frame.ownActive);
}

TEST(BassFrame, IgnoresRolesWithoutABassCharacterAndNonReferences)
{
    const Settings s = lowestSettings();
    BassFrame frame;
    Features otherGroup = record(10.0 * thresholdPower, roleKick, 4);
    otherGroup.group = 2;
    // Voice, lead instrument and accompaniment feed lanes in `LaneTargets`, but `BassFrame` takes
    // only kick, main bass and subkick roles; sub/other and a foreign group are dropped as well.
    for (const Features& ref :
         {record(10.0 * thresholdPower, roleSubOther, 2), record(10.0 * thresholdPower, roleVoice, 4),
          record(10.0 * thresholdPower, roleLeadInstrument, 3),
          record(10.0 * thresholdPower, roleAccompaniment, 2), otherGroup})
        frame.add(own, ref, s);
    for (bool p : frame.present)
        EXPECT_FALSE(p);
    // With no reference taken, ownActive stays false even though the instance is 10 x above the
    // threshold.
    EXPECT_FALSE(frame.ownActive);
    EXPECT_EQ(frame.reference[0].noteDurationMs, 120.0f);  // still the reset record
}

TEST(BassFrame, OwnActivityNeedsTheLaneBandSumAboveTheThresholdAndThenSticks)
{
    const Settings s = lowestSettings();
    const Features kick = record(10.0 * thresholdPower, roleKick, 4);
    Features quiet = Features::resetValues();
    quiet.bandPower[0] = static_cast<float>(0.1 * thresholdPower);
    Features active = quiet;
    // 0.1 + 0.95 = 1.05 x the threshold, just above it; 0.1 alone is below it.
    active.bandPower[3] = static_cast<float>(0.95 * thresholdPower);  // sum 1.05 x threshold

    BassFrame frame;
    frame.add(quiet, kick, s);
    EXPECT_FALSE(frame.ownActive);
    frame.add(active, kick, s);
    EXPECT_TRUE(frame.ownActive);
    frame.add(quiet, kick, s);
    // Once set, ownActive is not cleared by a later quiet frame.
    EXPECT_TRUE(frame.ownActive);
}
