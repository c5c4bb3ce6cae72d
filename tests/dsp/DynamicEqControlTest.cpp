/*
 * Tests the dynamic EQ's control step through DynamicEqControl's public calls, in the order the
 * code uses them: prepare, then beginBlock with the block's settings, then addReference for each
 * other track's record, then refreshConflict followed by step for each 16-sample control step. The
 * helpers build records whose band powers are multiples of the -45 dB threshold power, a block
 * whose points are all flat, and a depth set with only the EQ at full depth. The cases cover how
 * references merge, how the curve and the corrector share one cut limit, when learning runs, what
 * a timeline reset keeps, when the control counts as idle, and that non-finite records never reach
 * any output.
 */
#include "eq/DynamicEqControl.h"
#include "bass/AnalysisBands.h"
#include "eq/EqCentres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

// The dynamic EQ's control step: the block's references, the conflict refresh, the curve and
// the one budget it shares with the corrector, and when learning runs.
using namespace kelvarin;

namespace
{
constexpr double rate = 48000.0;
// The -45 dB threshold as a power ratio, 10^-4.5; the powers given to record() are multiples of
// it, so 4.0 means four times the threshold.
const double thresholdPower = std::pow(10.0, -45.0 / 10.0);

// Starts from the reset values and writes power times the threshold power into each listed band,
// copying it into the mid spectrum too; every unlisted band keeps its reset value.
Features record(int role, int priority, std::initializer_list<std::pair<int, double>> bands)
{
    Features f = Features::resetValues(rate);
    for (const auto& [band, power] : bands)
    {
        f.spectrum[band] = static_cast<float>(power * thresholdPower);
        f.midSpectrum[band] = f.spectrum[band];
    }
    f.role = role;
    f.priority = priority;
    f.valid = true;
    return f;
}

// Each point sits flat (0 dB) on its default centre, so any cut that step() returns has to come
// from the dynamic envelopes and not from the static curve.
DynamicEqBlock unmaskBlock()
{
    DynamicEqBlock b;
    b.dynamicOn = true;
    b.adaptiveOn = true;
    b.frequencyLimit = fullRangeLimitHz;
    b.settings.priority = 1;
    for (int i = 0; i < numEqPoints; ++i)
        b.curve[i] = {static_cast<float>(eqCentres[i]), 0.0f, 0.7071f};
    return b;
}

// Only the EQ depth is set; every other field of the depths keeps its default.
DynamicEqDepths fullDepth()
{
    DynamicEqDepths d;
    d.eq = 1.0f;
    return d;
}

DynamicEqStep run(DynamicEqControl& control, const Features& own, int steps, const DynamicEqDepths& depths)
{
    DynamicEqStep out;
    for (int i = 0; i < steps; ++i)
    {
        // The merged block reference goes in only when one exists, otherwise null, so a block
        // without references has nothing to refresh against.
        control.refreshConflict(own, control.hasBlockReference() ? &control.blockReference() : nullptr);
        // The last argument is true on steps 0, 8, 16 and so on, the cadence at which the
        // cooperative energy term refreshes; out keeps only the final step's result.
        out = control.step(own, 16, depths, i % 8 == 0);
    }
    return out;
}
} // namespace

TEST(DynamicEqControl, SeveralReferencesMergeByTheirLoudestBands)
{
    DynamicEqControl control;
    control.prepare(rate);
    control.beginBlock(unmaskBlock());
    const auto own = record(roleAccompaniment, 1, {{8, 20.0}, {16, 20.0}});
    control.addReference(record(roleVoice, 4, {{8, 200.0}}));
    control.addReference(record(roleLeadInstrument, 3, {{16, 200.0}}));
    control.addReference(record(roleVoice, 1, {{12, 200.0}})); // not above this track: ignored
    ASSERT_TRUE(control.hasBlockReference());
    EXPECT_EQ(control.blockReference().spectrum[8], static_cast<float>(200.0 * thresholdPower));
    EXPECT_EQ(control.blockReference().spectrum[16], static_cast<float>(200.0 * thresholdPower));
    EXPECT_EQ(control.blockReference().spectrum[12], 0.0f);

    // 400 steps of 16 samples is 6400 samples, about 133 ms at 48 kHz.
    const auto out = run(control, own, 400, fullDepth());
    EXPECT_GT(control.conflictSpectrum().value[8], 0.3f);
    EXPECT_GT(control.conflictSpectrum().value[16], 0.3f);
    EXPECT_EQ(control.conflictSpectrum().value[12], 0.0f);
    int cutting = 0;
    for (int i = 1; i <= 4; ++i)
        if (out.curve[i].gain < -0.5f)
        {
            ++cutting;
            // Maps a point's frequency back to a spectral band at 2.5 bands per octave above 25
            // Hz: band 8 is 25 * 2^3.2, about 230 Hz, and band 16 is 25 * 2^6.4, about 2.1 kHz.
            const double band = 2.5 * std::log2(out.curve[i].frequency / 25.0);
            EXPECT_TRUE(std::abs(band - 8) < 0.5 || std::abs(band - 16) < 0.5) << out.curve[i].frequency;
        }
    // Exactly one cutting point for each of the two conflict bands; the ignored reference's band
    // 12 draws none.
    EXPECT_EQ(cutting, 2);
    EXPECT_TRUE(control.referenceReceived());

    // Without a reference the curve relaxes to flat.
    control.beginBlock(unmaskBlock());
    const auto relaxed = run(control, own, 8000, fullDepth());
    for (const auto& p : relaxed.curve)
        EXPECT_EQ(p.gain, 0.0f);
    EXPECT_FALSE(control.referenceReceived());
}

TEST(DynamicEqControl, TheDynamicEqAndTheCorrectorShareTheCutLimit)
{
    struct Case
    {
        const char* what;
        float eqDepth, correctorDepth;
        bool cooperative;
        float expectedScale;
    };
    // The curve asks 3 + 3 dB, which its envelope already holds to the 4 dB limit; the
    // corrector cuts 2 dB now and would cut 4 dB on its own.
    const Case cases[] = {
        {"within the limit", 0.5f, 0.0f, false, 1.0f},                              // 2 dB
        {"over the limit", 1.0f, 1.0f, false, 4.0f / 6.0f},                         // 4 + 2 dB
        {"cooperative: the corrector's own budget", 1.0f, 0.5f, true, 2.0f / 5.0f}, // 4 + 1 within 2
    };
    for (const auto& c : cases)
    {
        DynamicEqBlock b;
        b.dynamicOn = true;
        b.cooperative = c.cooperative;
        b.settings.priority = 1;
        // The shared limit is 4 dB, while the two points below ask for 3 + 3 dB.
        b.settings.cut = 4.0f;
        for (int i = 0; i < numEqPoints; ++i)
            b.curve[i] = {static_cast<float>(eqCentres[i]), 0.0f, 1.0f};
        // Points 1 and 2 sit on the centres of bands 5 and 8, the two bands where the reference
        // collides.
        b.curve[1] = {static_cast<float>(spectrumBandCentre(5)), -3.0f, 1.0f};
        b.curve[2] = {static_cast<float>(spectrumBandCentre(8)), -3.0f, 1.0f};
        DynamicEqControl control;
        control.prepare(rate);
        // Hold the envelopes at full depth through a full collision at both points.
        const auto own = record(roleMainBass, 1, {{5, 10.0}, {8, 10.0}});
        // The reference is 100 times the own power in both bands, at priority 4 over 1, so both
        // envelopes are driven to full depth.
        const auto ref = record(roleKick, 4, {{5, 1000.0}, {8, 1000.0}});
        b.settings.amount = 1.0f;
        control.beginBlock(b);
        DynamicEqDepths d;
        d.eq = c.eqDepth;
        d.corrector = c.correctorDepth;
        // Entry 1 of the corrector's arrays: it cuts 2 dB now and could spend a 4 dB budget.
        d.correctorCutsDb[1] = 2.0f;
        d.correctorBudgetsDb[1] = 4.0f;
        DynamicEqStep out;
        for (int i = 0; i < 3000; ++i)
        {
            control.refreshConflict(own, &ref);
            // The cooperative energy term is refreshed only every eighth step; this test is
            // about the sum, so it never refreshes and stays at 1.
            out = control.step(own, 16, d, false);
        }
        // In every case the curve's own sum is already held to the limit; only out.scale differs
        // between the cases.
        ASSERT_NEAR(out.curve[1].gain + out.curve[2].gain, -4.0f, 1e-3f) << c.what;
        EXPECT_NEAR(out.scale, c.expectedScale, 1e-4f) << c.what;
    }
}

TEST(DynamicEqControl, LearningStartsWhenAskedOrNeededAndStopsWithTheSwitch)
{
    struct Case
    {
        const char* what;
        bool useLearned, adaptive, valid, request;
        bool runningBefore;
        bool runningAfter;
    };
    const Case cases[] = {
        {"the editor asks", true, true, true, true, false, true},
        {"no valid profile yet", true, true, false, false, false, true},
        {"a valid profile exists", true, true, true, false, false, false},
        {"not adaptive", true, false, false, false, false, false},
        {"learned zones switched off", false, true, false, true, true, false},
        {"a run continues", true, true, true, false, true, true},
    };
    for (const auto& c : cases)
    {
        DynamicEqControl control;
        control.prepare(rate);
        auto b = unmaskBlock();
        b.adaptiveOn = c.adaptive;
        // The first block has learned zones on and a valid profile, so only startLearning decides
        // whether a run is already going before the second block.
        b.useLearnedZones = true;
        b.learnedProfileValid = true;
        // With runningBefore, a first block starts a run, so the second beginBlock shows whether
        // an existing run continues or stops.
        if (c.runningBefore)
        {
            b.startLearning = true;
            control.beginBlock(b);
        }
        b.useLearnedZones = c.useLearned;
        b.learnedProfileValid = c.valid;
        b.startLearning = c.request;
        control.beginBlock(b);
        EXPECT_EQ(control.learningState().active, c.runningAfter) << c.what;
    }
}

TEST(DynamicEqControl, ATimelineResetClearsTheConflictButKeepsACapture)
{
    DynamicEqControl control;
    control.prepare(rate);
    auto b = unmaskBlock();
    b.useLearnedZones = true;
    control.beginBlock(b);
    // Learned zones on in the first block start learning here, without an explicit request.
    ASSERT_TRUE(control.learningState().active);
    const auto own = record(roleAccompaniment, 1, {{12, 20.0}});
    control.addReference(record(roleVoice, 4, {{12, 200.0}}));
    run(control, own, 3000, fullDepth()); // one second
    EXPECT_GT(control.learningState().progress, 0.1f);
    EXPECT_GT(control.unmask().zoneDepth[0], 0.5f);

    const float heard = control.learningState().progress;
    // resetMemory clears the conflict spectrum and the zone depths, but learning stays active and
    // its progress is kept.
    control.resetMemory();
    EXPECT_TRUE(control.learningState().active);
    EXPECT_EQ(control.learningState().progress, heard) << "a stop is a pause for the capture";
    EXPECT_EQ(control.unmask().zoneDepth[0], 0.0f);
    for (float v : control.conflictSpectrum().value)
        EXPECT_EQ(v, 0.0f);
}

TEST(DynamicEqControl, IsIdleOnlyOutsideTheDynamicModeWithEverythingAtRest)
{
    DynamicEqControl control;
    control.prepare(rate);
    // Dynamic mode is off while point 1 carries a static -6 dB cut: a static cut alone does not
    // make the control busy.
    DynamicEqBlock b;
    b.settings.priority = 1;
    for (int i = 0; i < numEqPoints; ++i)
        b.curve[i] = {static_cast<float>(eqCentres[i]), i == 1 ? -6.0f : 0.0f, 1.0f};
    control.beginBlock(b);
    EXPECT_TRUE(control.isIdle());

    b.dynamicOn = true;
    control.beginBlock(b);
    EXPECT_FALSE(control.isIdle());
    const auto own = record(roleMainBass, 1, {{5, 10.0}});
    control.addReference(record(roleKick, 4, {{5, 1000.0}}));
    // 300 steps drive point 1's envelope into a cut before the mode is switched off.
    run(control, own, 300, fullDepth());

    // The mode ends while the point still cuts: busy until its envelope has let go.
    b.dynamicOn = false;
    control.beginBlock(b);
    auto out = run(control, own, 1, fullDepth());
    EXPECT_FALSE(control.isIdle());
    EXPECT_LT(out.curve[1].gain, -1.0f);
    // Steps one at a time until idle; the final gain has to be exactly 0, so a decayed envelope
    // must come to rest at zero and not merely near it.
    for (int i = 0; i < 20000 && !control.isIdle(); ++i)
        out = run(control, own, 1, fullDepth());
    EXPECT_TRUE(control.isIdle());
    EXPECT_EQ(out.curve[1].gain, 0.0f);
}

TEST(DynamicEqControl, DamagedRecordsNeverReachTheCurveOrTheBudget)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        std::function<void(Features&)> damage;
    };
    const Case cases[] = {
        {"NaN spectrum", [&](Features& f) { f.spectrum[12] = nan; }},
        {"infinite spectrum", [&](Features& f) { f.spectrum[12] = inf; }},
        {"NaN mid and side", [&](Features& f) { f.midSpectrum[3] = nan, f.sideSpectrum[3] = inf; }},
        {"NaN note times", [&](Features& f) { f.noteRiseMs = nan, f.noteDurationMs = inf; }},
        {"NaN transient", [&](Features& f) { f.transient = nan; }},
    };
    // Every damage case runs with adaptive timing both off and on.
    for (const bool adaptive : {false, true})
        for (const auto& c : cases)
        {
            DynamicEqControl control;
            control.prepare(rate);
            auto b = unmaskBlock();
            b.adaptiveOn = adaptive;
            b.useLearnedZones = true;
            b.protect = true;
            b.cooperative = true;
            // A static -6 dB at point 2 gives the scaling and budget path a real cut to work on.
            b.curve[2].gain = -6.0f;
            control.beginBlock(b);
            auto own = record(roleAccompaniment, 1, {{12, 20.0}, {3, 20.0}});
            auto ref = record(roleVoice, 4, {{12, 200.0}, {3, 200.0}});
            // The same damage goes into both the reference and the own record.
            c.damage(ref);
            c.damage(own);
            DynamicEqDepths d = fullDepth();
            d.corrector = 1.0f;
            // An active corrector with a cut and a budget makes the damaged values pass through
            // the shared-budget arithmetic as well.
            d.correctorCutsDb[1] = 1.0f;
            d.correctorBudgetsDb[1] = 2.0f;
            for (int i = 0; i < 200; ++i)
            {
                control.refreshConflict(own, &ref);
                const auto out = control.step(own, 16, d, i % 8 == 0);
                for (const auto& p : out.curve)
                    ASSERT_TRUE(std::isfinite(p.frequency) && std::isfinite(p.gain) && std::isfinite(p.q))
                        << c.what << (adaptive ? ", adaptive" : "");
                ASSERT_TRUE(std::isfinite(out.scale)) << c.what;
                for (float r : out.relief)
                    ASSERT_TRUE(std::isfinite(r)) << c.what;
            }
            // A clean record afterwards works as if nothing had happened.
            const auto clean = record(roleVoice, 4, {{12, 200.0}});
            const auto own2 = record(roleAccompaniment, 1, {{12, 20.0}});
            DynamicEqStep out;
            for (int i = 0; i < 400; ++i)
            {
                control.refreshConflict(own2, &clean);
                out = control.step(own2, 16, fullDepth(), i % 8 == 0);
            }
            // Starting from 0 means boosts are ignored and only cuts can lower the result.
            float deepest = 0.0f;
            for (const auto& p : out.curve)
                deepest = std::min(deepest, p.gain);
            EXPECT_LT(deepest, -0.5f) << c.what << (adaptive ? ", adaptive" : "");
        }
}
