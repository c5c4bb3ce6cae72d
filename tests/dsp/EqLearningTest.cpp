/*
 * Tests EqLearning against steady fake features: learning advances only while both the own and the
 * reference signal sound and are valid, finishes after eight seconds of that overlap, picks four
 * separated conflict bands under a frequency limit, and takes attack and release from the
 * reference's notes. Each test calls start, then feeds ticks through listen.
 */
#include "eq/EqLearning.h"
#include "bass/AnalysisBands.h"
#include "eq/PointConflictTargets.h"

#include <gtest/gtest.h>

// EQ learning: eight seconds of overlap become four zones and two times.
using namespace kelvarin;

namespace
{
// One learning tick stands for a 16-sample block at 48 kHz, about 0.33 ms.
constexpr double step = 16.0 / 48000.0;

Features sounding(float power, float rise = 10.0f, float duration = 400.0f)
{
    Features f = Features::resetValues(48000.0);
    for (float& p : f.spectrum)
        p = power;
    f.noteRiseMs = rise;
    f.noteDurationMs = duration;
    f.valid = true;
    return f;
}

// Learns for `seconds` with the same conflict and records.
void listen(EqLearning& l, const AdaptiveConflict& c, const Features& own, const Features& ref,
            double seconds, float limit = fullRangeLimitHz)
{
    // The loop also stops once learning finishes, so passing extra seconds is harmless.
    for (double t = 0.0; t < seconds && l.active; t += step)
        l.tick(c, own, ref, step, limit);
}
} // namespace

TEST(EqLearning, OnlyTimeWithBothSignalsCounts)
{
    AdaptiveConflict c;
    c.value[12] = 0.5f;
    EqLearning l;
    l.start();
    listen(l, c, sounding(1e-3f), sounding(0.0f), 20.0);
    EXPECT_EQ(l.progress, 0.0f) << "a silent reference";
    EXPECT_TRUE(l.active);
    Features stopped = sounding(1e-3f);
    stopped.valid = false;
    listen(l, c, sounding(1e-3f), stopped, 20.0);
    EXPECT_EQ(l.progress, 0.0f) << "a reference that is not live";

    // Four seconds of overlap give progress 0.5, since eight seconds complete learning.
    listen(l, c, sounding(1e-3f), sounding(1e-3f), 4.0);
    EXPECT_NEAR(l.progress, 0.5f, 0.001f);
    listen(l, c, sounding(1e-3f), sounding(1e-3f), 5.0);
    EXPECT_FALSE(l.active);
    EXPECT_TRUE(l.done);
    EXPECT_EQ(l.progress, 1.0f);
}

TEST(EqLearning, KeepsTheFourStrongestSeparatedBands)
{
    AdaptiveConflict c;
    c.value[10] = 0.9f;
    c.value[11] = 0.8f; // next to the strongest: suppressed
    c.value[14] = 0.6f;
    c.value[18] = 0.4f;
    c.value[4] = 0.2f;
    c.value[22] = 0.1f;
    EqLearning l;
    l.start();
    listen(l, c, sounding(1e-3f), sounding(1e-3f), 9.0);
    ASSERT_TRUE(l.done);
    // Zones come strongest first: band 11 is skipped beside band 10, and band 22 is left out as
    // the fifth candidate.
    const int expected[4] = {10, 14, 18, 4};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(l.zoneFrequency[k], static_cast<float>(spectrumBandCentre(expected[k]))) << k;
        EXPECT_EQ(l.zoneWeight[k], 1.0f) << k;
    }
}

TEST(EqLearning, TheBassProfileLearnsNothingAbove300HzAndFallsBackToItsDefaults)
{
    AdaptiveConflict c;
    c.value[12] = 0.9f; // 735 Hz
    c.value[5] = 0.5f;  // 100 Hz
    EqLearning l;
    l.start();
    listen(l, c, sounding(1e-3f), sounding(1e-3f), 9.0, bassProfileLimitHz);
    ASSERT_TRUE(l.done);
    // Only the 100 Hz band lies below the bass limit; the zones it cannot fill keep default
    // frequencies with zero weight.
    EXPECT_FLOAT_EQ(l.zoneFrequency[0], 100.0f);
    EXPECT_EQ(l.zoneWeight[0], 1.0f);
    const float defaults[4] = {30.0f, 60.0f, 120.0f, 220.0f};
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_EQ(l.zoneFrequency[k], defaults[k]) << k;
        EXPECT_EQ(l.zoneWeight[k], 0.0f) << k;
    }
}

TEST(EqLearning, TimesComeFromTheReferenceNotesWithinTheirClamps)
{
    struct Case
    {
        float rise, duration;
        float attack, release;
    };
    const Case cases[] = {
        {2.0f, 2000.0f, 2.0f, 350.0f}, // 0.5 x 2 = 1 -> 2; 0.2 x 2000 = 400 -> 350
        {20.0f, 800.0f, 10.0f, 160.0f},
        {40.0f, 100.0f, 20.0f, 60.0f},
    };
    AdaptiveConflict c;
    c.value[12] = 0.5f;
    for (const auto& k : cases)
    {
        EqLearning l;
        l.start();
        listen(l, c, sounding(1e-3f), sounding(1e-3f, k.rise, k.duration), 9.0);
        ASSERT_TRUE(l.done);
        EXPECT_NEAR(l.attack, k.attack, 1e-3f) << k.rise;
        EXPECT_NEAR(l.release, k.release, 1e-2f) << k.duration;
    }
}
