/*
 * Tests the bass conflict logic. `conflict()` turns this instance's Features, a reference's
 * Features and the Settings into a cut request for each band. Other helpers map roles to lanes and
 * priorities, build an external reference from a sidechain, and read Settings from captured
 * parameters. `record()` builds Features with the same power in every band, so every band of a
 * result should match unless a test edits one band. `own()` is a priority-2 main-bass instance and
 * `kick()` is a priority-4 kick reference. Expected cuts are written as fractions of `fullAsk`.
 */
#include "bass/Conflict.h"
#include "core/ModuleControls.h"
#include "bass/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

using namespace kelvarin;

namespace
{
// -45 dBFS threshold as a power.
const double thresholdPower = std::pow(10.0, -45.0 / 10.0);

// Every band gets the same power, and `valid` is forced true because a reference that is not valid
// asks for nothing.
Features record(double power, int role, int priority, float transient)
{
    Features f = Features::resetValues();
    for (float& p : f.bandPower)
        p = static_cast<float>(power);
    f.role = role;
    f.priority = priority;
    f.transient = transient;
    f.valid = true;
    return f;
}

// The default power of 10x the threshold power is -35 dBFS, 10 dB above the -45 dBFS threshold.
Features own(double power = 10.0 * thresholdPower, float transient = 0.0f)
{
    return record(power, roleMainBass, 2, transient);
}

Features kick(double power = 10.0 * thresholdPower, float transient = 1.0f)
{
    return record(power, roleKick, 4, transient);
}

// amount 0.65 x cut 4 dB: what a fully dominant, fully transient reference asks per band.
constexpr double fullAsk = 0.65 * 4.0;
} // namespace

TEST(Conflict, OnlyALiveHigherReferenceOfTheSameGroupAsksForAnything)
{
    struct Case
    {
        const char* what;
        bool valid;
        int group;
        int priority;
        bool asks;
    };
    // Equal priority asks for nothing, so the reference must rank strictly higher. Group and
    // validity must also match.
    const Case cases[] = {
        {"higher, same group, valid", true, 1, 3, true},  {"other group", true, 2, 4, false},
        {"equal priority", true, 1, 2, false},             {"lower priority", true, 1, 1, false},
        {"not valid (stopped)", false, 1, 4, false},
    };
    const Settings s;
    for (const auto& c : cases)
    {
        Features ref = kick();
        ref.valid = c.valid;
        ref.group = c.group;
        ref.priority = c.priority;
        const BandCuts d = conflict(own(), ref, s);
        for (float v : d)
            EXPECT_EQ(v > 0.0f, c.asks) << c.what;
    }
}

TEST(Conflict, ShareFollowsHowStronglyTheReferenceDominatesTheBand)
{
    // Both powers far above the threshold, so strength is 1 and only the share varies.
    struct Case
    {
        double refOverOwn;
        double share;
    };
    // These are pairs of reference/own power ratio and expected share. Equal powers share 0.5, a
    // ratio of 4 or more saturates at 1, and 0.25 gives 0. A ratio of 1.5 gives about 0.667, so
    // 0.667 x 2.6 is about 1.73 dB per band.
    const Case cases[] = {{1.0, 0.5}, {4.0, 1.0}, {0.25, 0.0}, {1.5, (0.6 - 0.2) / 0.6}, {9.0, 1.0}};
    const Settings s;
    for (const auto& c : cases)
    {
        // Both tracks are 20 dB or more above the threshold, which keeps strength at 1 so that
        // only the share moves the result.
        const BandCuts d = conflict(own(100.0 * thresholdPower), kick(100.0 * thresholdPower * c.refOverOwn), s);
        for (float v : d)
            EXPECT_NEAR(v, c.share * fullAsk, 1e-5) << "ref/own " << c.refOverOwn;
    }
}

TEST(Conflict, SustainedReferenceAsksThirtyFivePercentOfAPercussiveOne)
{
    const Settings s;
    const BandCuts percussive = conflict(own(), kick(10.0 * thresholdPower, 1.0f), s);
    const BandCuts sustained = conflict(own(), kick(10.0 * thresholdPower, 0.0f), s);
    for (int b = 0; b < numLaneBands; ++b)
    {
        // Equal powers give share 0.5, so a fully transient kick asks 1.3 dB and a sustained one
        // asks 0.35 x 1.3 = 0.455 dB.
        EXPECT_NEAR(percussive[b], 0.5 * fullAsk, 1e-5);
        EXPECT_NEAR(sustained[b], 0.35 * percussive[b], 1e-5);
    }
}

TEST(Conflict, BandsNearOrBelowTheThresholdYieldLittleOrNothing)
{
    Features o = own();
    Features r = kick();
    // Each of the first three bands tests one edge. Bands 3 and 4 stay at the defaults as a
    // control.
    o.bandPower[0] = static_cast<float>(0.99 * thresholdPower); // just under the threshold: silent
    r.bandPower[1] = static_cast<float>(0.5 * thresholdPower);  // reference silent in this band
    o.bandPower[2] = static_cast<float>(1.5 * thresholdPower);  // quieter track half a step above
    r.bandPower[2] = static_cast<float>(1.5 * thresholdPower);
    const BandCuts d = conflict(o, r, Settings{});

    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[1], 0.0f);
    // Both tracks sit at 1.5x the threshold, so the share is 0.5 and the strength is 0.5, giving
    // 0.25 x 2.6 = 0.65 dB.
    EXPECT_NEAR(d[2], 0.5 * 0.5 * fullAsk, 1e-4);  // share 0.5, strength 0.5
    EXPECT_NEAR(d[3], 0.5 * fullAsk, 1e-5);
    EXPECT_NEAR(d[4], 0.5 * fullAsk, 1e-5);
}

TEST(Conflict, ArticulationProtectionHalvesTheUpperBandsOfALoudPercussiveTrack)
{
    struct Case
    {
        const char* what;
        bool protect;
        int refRole;
        float refTransient;
        float ownTransient;
        double upperFactor;
    };
    const Case cases[] = {
        {"off", false, roleMainBass, 0.0f, 1.0f, 1.0},
        {"bass reference, transient own", true, roleMainBass, 0.0f, 1.0f, 0.5},
        {"bass reference, half transient own", true, roleMainBass, 0.0f, 0.5f, 0.75},
        {"soft kick is protected against", true, roleKick, 0.2f, 1.0f, 0.5},
        {"percussive kick is never protected against", true, roleKick, 0.3f, 1.0f, 1.0},
    };
    for (const auto& c : cases)
    {
        // Own band twice as loud as the reference: above the 1.5x protection limit.
        const Features o = own(20.0 * thresholdPower, c.ownTransient);
        const Features r = record(10.0 * thresholdPower, c.refRole, 4, c.refTransient);
        Settings s;
        // The baseline uses default Settings. The second call differs only in
        // `protectArticulation`, so any change comes from protection alone.
        const BandCuts reference = conflict(o, r, s);
        s.protectArticulation = c.protect;
        const BandCuts d = conflict(o, r, s);
        // Protection touches only bands 3 and 4. A fully transient own track halves them and a
        // half-transient one scales them by 0.75. A kick reference disables protection once its
        // transient reaches 0.3.
        for (int b = 0; b < 3; ++b)
            EXPECT_FLOAT_EQ(d[b], reference[b]) << c.what << " band " << b;
        for (int b = 3; b < 5; ++b)
            EXPECT_NEAR(d[b], reference[b] * c.upperFactor, 1e-6) << c.what << " band " << b;
        EXPECT_GT(reference[3], 0.0f) << c.what;
    }

    // Below 1.5x the own band is not protected at all.
    Settings s;
    s.protectArticulation = true;
    // An own/reference ratio of 14/10 = 1.4 is under the 1.5x limit, so enabling protection must
    // change nothing.
    const BandCuts near = conflict(own(14.0 * thresholdPower, 1.0f), record(10.0 * thresholdPower, roleMainBass, 4, 0.0f), s);
    s.protectArticulation = false;
    const BandCuts open = conflict(own(14.0 * thresholdPower, 1.0f), record(10.0 * thresholdPower, roleMainBass, 4, 0.0f), s);
    EXPECT_FLOAT_EQ(near[4], open[4]);
}

TEST(Conflict, RolesMapToLanesAndPriorities)
{
    // The tables are indexed by role number 0 to 6 and give each role's lane and its automatic
    // priority when override is off.
    const int lanes[] = {laneKick, laneBass, laneBass, laneSubkick, laneKick, laneSubkick, laneBass};
    const int priorities[] = {4, 2, 1, 3, 4, 3, 1};
    for (int role = 0; role < 7; ++role)
    {
        EXPECT_EQ(laneForRole(role), lanes[role]) << role;
        EXPECT_EQ(effectivePriority(false, 1, role), priorities[role]) << role;
    }
    // The legacy manual scale: 3 must still outrank a subkick.
    EXPECT_EQ(effectivePriority(true, 1, roleKick), 1);
    EXPECT_EQ(effectivePriority(true, 2, roleKick), 2);
    EXPECT_EQ(effectivePriority(true, 3, roleSubOther), 4);
}

TEST(Conflict, ExternalReferenceAlwaysOutranksTheInstance)
{
    // These are the role mappings asserted for the three selector arguments. The last argument
    // chooses between kick and bass only when the first argument is 0.
    EXPECT_EQ(externalReferenceRole(0, false, 0), roleKick);
    EXPECT_EQ(externalReferenceRole(0, false, 1), roleMainBass);
    EXPECT_EQ(externalReferenceRole(0, true, 1), roleSubkick);
    EXPECT_EQ(externalReferenceRole(1, true, 0), roleVoice);
    EXPECT_EQ(externalReferenceRole(2, false, 0), roleLeadInstrument);
    EXPECT_EQ(externalReferenceRole(3, false, 0), roleAccompaniment);

    Features sidechain = Features::resetValues();  // not valid, group 1, priority 2
    sidechain.bandPower[1] = 1.0f;
    Settings s;
    s.group = 42;
    s.priority = 4;  // even a kick instance yields to the sidechain
    // The reference takes the instance's group and the given role, keeps the sidechain's band
    // powers, and gets priority 5. That is one above the highest instance priority, so even this
    // priority-4 instance counts it as higher.
    const Features ref = externalReference(sidechain, s.group, roleKick);
    EXPECT_TRUE(isHigherReference(ref, s));
    EXPECT_EQ(ref.priority, 5);
    EXPECT_EQ(ref.role, roleKick);
    EXPECT_EQ(ref.bandPower[1], 1.0f);
}

TEST(Conflict, SettingsAreReadFromTheParameters)
{
    struct Param
    {
        const char* id;
        float value;
    };
    const Param params[] = {{"group", 7.9f},        {"override", 1.0f},       {"priority", 3.0f},
                            {"amount", 0.5f},       {"cut", 6.0f},            {"threshold", -50.0f},
                            {"attack", 20.0f},      {"release", 300.0f},      {"bypass", 1.0f},
                            {"adaptive", 0.0f},     {"protectArticulation", 1.0f}, {"kickAmount", 0.9f},
                            {"bassAmount", 0.5f},   {"bassWeight", 0.4f},     {"subkickAmount", 0.7f},
                            {"kickCurve", 2.0f},    {"bassCurve", 0.5f}};  // subkickCurve missing
    std::atomic<float> storage[sizeof(params) / sizeof(params[0])];
    LiveValues values;
    for (size_t i = 0; i < sizeof(params) / sizeof(params[0]); ++i)
    {
        storage[i].store(params[i].value);
        values.add(params[i].id, &storage[i]);
    }
    ControlSnapshot controls;
    controls.capture(values);
    const Settings s = correctorSettings(controls, roleMainBass);

    EXPECT_EQ(s.group, 7);
    EXPECT_EQ(s.priority, 4);
    EXPECT_FLOAT_EQ(s.amount, 0.5f);
    EXPECT_FLOAT_EQ(s.cut, 6.0f);
    EXPECT_FLOAT_EQ(s.threshold, -50.0f);
    EXPECT_FLOAT_EQ(s.attack, 20.0f);
    EXPECT_FLOAT_EQ(s.release, 300.0f);
    EXPECT_TRUE(s.bypass);
    EXPECT_FALSE(s.adaptive);
    EXPECT_TRUE(s.protectArticulation);
    EXPECT_FLOAT_EQ(s.laneAmount[laneKick], 0.9f);
    EXPECT_FLOAT_EQ(s.laneAmount[laneBass], 0.2f);
    EXPECT_FLOAT_EQ(s.laneAmount[laneSubkick], 0.7f);
    EXPECT_FLOAT_EQ(s.laneCurve[laneKick], 2.0f);
    EXPECT_FLOAT_EQ(s.laneCurve[laneBass], 0.5f);
    EXPECT_FLOAT_EQ(s.laneCurve[laneSubkick], 0.0f);  // a missing parameter reads 0

    storage[1].store(0.0f);  // override off: the role decides
    controls.capture(values);
    EXPECT_EQ(correctorSettings(controls, roleSubkick).priority, 3);
}
