#include "modules/Compressor.h"
#include "modules/OpticalCell737.h"

#include "support/AllocationCounter.h"
#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

using kelvarin::Compressor;
namespace t = kelvarin::test;

namespace
{
constexpr double fs = 48000.0;

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The designed static curve, written from the knee geometry: no change below the knee, the
// ratio's slope above it, a parabola that meets both across the knee.
double designGainDb(double level, double threshold, double ratio, double knee)
{
    const double slope = 1.0 / ratio - 1.0;
    const double over = level - threshold;
    if (knee <= 0.0)
        return over > 0.0 ? slope * over : 0.0;
    if (over <= -knee / 2)
        return 0.0;
    if (over >= knee / 2)
        return slope * over;
    return slope * (over + knee / 2) * (over + knee / 2) / (2 * knee);
}

Compressor::Settings settings(float threshold, float ratio, float knee, float attack = 10.0f,
                              float release = 120.0f, float makeup = 0.0f)
{
    Compressor::Settings s;
    s.enabled = true;
    s.threshold = threshold;
    s.ratio = ratio;
    s.knee = knee;
    s.attack = attack;
    s.release = release;
    s.makeup = makeup;
    return s;
}

Compressor prepared(const Compressor::Settings& s)
{
    Compressor c;
    c.prepare(fs, s);
    return c;
}

// Feeds a constant (DC) frame and returns the gain applied to it, in dB.
double tickDc(Compressor& c, double amplitude, float moderation = 0.0f, bool bypassed = false)
{
    float l = static_cast<float>(amplitude), r = l;
    c.tick(l, r, 2, bypassed, moderation, -1.0f);
    return t::toDb(l / amplitude);
}

double holdDc(Compressor& c, double amplitude, double seconds, float moderation = 0.0f, bool bypassed = false)
{
    double gain = 0.0;
    for (int i = 0; i < static_cast<int>(seconds * fs); ++i)
        gain = tickDc(c, amplitude, moderation, bypassed);
    return gain;
}
} // namespace

TEST(Compressor, StaticCurveFollowsThresholdRatioKneeAndMakeup)
{
    struct Case
    {
        float threshold, ratio, knee, makeup;
    };
    const Case cases[] = {{-18, 2, 6, 0}, {-30, 4, 0, 0}, {-10, 20, 24, 0}, {-24, 3, 12, 6}, {-40, 1, 6, -3}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "threshold " << k.threshold << " ratio " << k.ratio << " knee " << k.knee);
        auto c = prepared(settings(k.threshold, k.ratio, k.knee, 0.1f, 10.0f, k.makeup));
        // A slow DC sweep from -66 to 0 dBFS at 6 dB per second: the detector sits on the level.
        const int n = static_cast<int>(11.0 * fs);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double levelDb = -66.0 + 66.0 * i / (n - 1);
            const double gainDb = tickDc(c, dbToGain(levelDb));
            if (i % 240 == 0 && i > 4800)
            {
                const double expected = k.makeup + designGainDb(levelDb, k.threshold, k.ratio, k.knee);
                worst = std::max(worst, std::abs(gainDb - expected));
            }
        }
        EXPECT_LT(worst, 0.02);
    }
}

TEST(Compressor, KneeCornersMatchHandComputedValues)
{
    // Threshold -18 dB, 2:1 (slope -0.5), 6 dB knee.
    struct Point
    {
        double level, gainDb;
    };
    const Point points[] = {{-30, 0.0}, {-21, 0.0}, {-18, -0.375}, {-15, -1.5}, {-6, -6.0}, {0, -9.0}};
    for (const auto& p : points)
    {
        auto c = prepared(settings(-18, 2, 6, 1, 50));
        EXPECT_NEAR(holdDc(c, dbToGain(p.level), 0.2), p.gainDb, 1e-3) << "level " << p.level;
        EXPECT_NEAR(c.gainReductionDb(), -p.gainDb, 1e-3);
        EXPECT_NEAR(c.detectorLevelDb(), p.level, 1e-3);
        EXPECT_NEAR(c.outputLevelDb(), p.level + p.gainDb, 1e-3);
    }
}

TEST(Compressor, DetectorAttackAndReleaseFollowTheirTimeConstants)
{
    struct Case
    {
        float attackMs, releaseMs;
    };
    const Case cases[] = {{0.5f, 10.0f}, {10.0f, 120.0f}, {100.0f, 1000.0f}};
    const double a = 0.5;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "attack " << k.attackMs << " release " << k.releaseMs);
        auto c = prepared(settings(-40, 4, 0, k.attackMs, k.releaseMs));
        // Step up: after one time constant the envelope has covered 1 - 1/e of the step.
        const int attackSamples = static_cast<int>(std::lround(k.attackMs * 0.001 * fs));
        for (int i = 0; i < attackSamples; ++i)
            tickDc(c, a);
        EXPECT_NEAR(c.detectorLevelDb(),
                    t::toDb(a * (1.0 - std::exp(-attackSamples / (k.attackMs * 0.001 * fs)))), 0.01);
        holdDc(c, a, 20 * k.attackMs * 0.001);
        EXPECT_NEAR(c.detectorLevelDb(), t::toDb(a), 0.01);
        // Step down to silence: one release time constant costs 1/e, 8.69 dB.
        const int releaseSamples = static_cast<int>(std::lround(k.releaseMs * 0.001 * fs));
        for (int i = 0; i < releaseSamples; ++i)
            tickDc(c, 0.0);
        EXPECT_NEAR(c.detectorLevelDb(), t::toDb(a) - 20.0 / std::log(10.0), 0.01);
    }
}

TEST(Compressor, StereoDetectionIsLinked)
{
    // One loud channel and one quiet: the quiet one takes the same reduction, so the image
    // stays put. Checked with the loud signal on either side.
    for (int loudSide = 0; loudSide < 2; ++loudSide)
    {
        auto c = prepared(settings(-20, 4, 0, 1, 100));
        const auto loud = t::sine(1000, fs, 24000, 0.9);
        const auto quiet = t::sine(700, fs, 24000, 0.01);
        std::vector<float> l = loudSide == 0 ? loud : quiet, r = loudSide == 0 ? quiet : loud;
        const auto inL = l, inR = r;
        for (size_t i = 0; i < l.size(); ++i)
            c.tick(l[i], r[i], 2, false, 0.0f, -1.0f);
        for (size_t i = 12000; i < l.size(); i += 97)
        {
            if (std::abs(inL[i]) < 1e-3f || std::abs(inR[i]) < 1e-3f)
                continue;
            EXPECT_NEAR(t::toDb(l[i] / inL[i]), t::toDb(r[i] / inR[i]), 1e-3) << "sample " << i;
        }
        EXPECT_GT(c.gainReductionDb(), 10.0f);
    }

    // A mono instance detects on the left channel only and leaves the right one alone.
    auto mono = prepared(settings(-20, 4, 0, 1, 100));
    auto l = t::sine(1000, fs, 24000, 0.01);
    auto r = t::sine(1000, fs, 24000, 0.9);
    const auto inL = l, inR = r;
    for (size_t i = 0; i < l.size(); ++i)
        mono.tick(l[i], r[i], 1, false, 0.0f, -1.0f);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
}

TEST(Compressor, ExternalDetectorReplacesTheOwnSignal)
{
    // No sidechain connected (detector 0): a full-scale signal gets only the makeup.
    for (float makeup : {0.0f, 6.0f, -3.0f})
    {
        auto c = prepared(settings(-40, 10, 0, 1, 100, makeup));
        auto l = t::whiteNoise(24000, 1.0, 3), r = t::whiteNoise(24000, 1.0, 4);
        const auto inL = l, inR = r;
        const float g = static_cast<float>(dbToGain(makeup));
        for (size_t i = 0; i < l.size(); ++i)
        {
            c.tick(l[i], r[i], 2, false, 0.0f, 0.0f);
            ASSERT_NEAR(l[i], inL[i] * g, 1e-6f) << "makeup " << makeup;
            ASSERT_NEAR(r[i], inR[i] * g, 1e-6f);
        }
        EXPECT_EQ(c.gainReductionDb(), 0.0f);
    }

    // A loud sidechain compresses a quiet track by the static curve of the sidechain's level.
    auto c = prepared(settings(-20, 4, 0, 1, 100));
    double gain = 0.0;
    for (int i = 0; i < 24000; ++i)
    {
        float l = 0.01f, r = 0.01f;
        c.tick(l, r, 2, false, 0.0f, 0.5f);
        gain = t::toDb(l / 0.01);
    }
    EXPECT_NEAR(gain, designGainDb(t::toDb(0.5), -20, 4, 0), 1e-3);
}

TEST(Compressor, ModerationGivesBackPartOfTheReduction)
{
    // 2:1 above -20 dB, hard knee.  A -4 dB level is reduced by 8 dB, a -12 dB level by 4 dB.
    // The give-back is min(0.65 * source, half the reduction, 3 dB); a negative source is 0.
    struct Case
    {
        double level, source, giveBack;
    };
    const Case cases[] = {{-4, 10, 3.0},  {-4, 2, 1.3},  {-12, 10, 2.0},
                          {-4, 100, 3.0}, {-4, -5, 0.0}, {-4, 0, 0.0}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << k.level << " source " << k.source);
        auto c = prepared(settings(-20, 2, 0, 1, 100));
        const double reduction = -designGainDb(k.level, -20, 2, 0);
        EXPECT_NEAR(holdDc(c, dbToGain(k.level), 1.0, static_cast<float>(k.source)), -reduction + k.giveBack,
                    1e-3);
        EXPECT_NEAR(c.gainReductionDb(), reduction - k.giveBack, 1e-3);
    }

    // The global bypass drops the moderation target to 0.
    auto c = prepared(settings(-20, 2, 0, 1, 100));
    holdDc(c, dbToGain(-4), 1.0, 10.0f);
    EXPECT_NEAR(c.moderationDb(), 3.0f, 1e-3f);
    holdDc(c, dbToGain(-4), 1.5, 10.0f, true);
    EXPECT_LT(c.moderationDb(), 1e-3f);
}

TEST(Compressor, SwitchingOffOrBypassingFadesWithoutAStep)
{
    for (bool useBypass : {false, true})
    {
        auto s = settings(-30, 4, 0, 1, 100, 6);
        auto c = prepared(s);
        const double a = 0.5;
        const double compressed = holdDc(c, a, 0.5);
        EXPECT_LT(compressed, -8.0);

        s.enabled = useBypass; // either the module's own switch goes off, or the global bypass comes on
        c.setSettings(s);
        double previous = compressed, largestStep = 0.0, gain = 0.0;
        for (int i = 0; i < static_cast<int>(0.15 * fs); ++i)
        {
            gain = tickDc(c, a, 0.0f, useBypass);
            largestStep = std::max(largestStep, std::abs(gain - previous));
            previous = gain;
            if (i == static_cast<int>(0.05 * fs))
            {
                EXPECT_LT(std::abs(gain), 0.1) << "still audible after 50 ms";
            }
        }
        EXPECT_NEAR(gain, 0.0, 1e-3);
        EXPECT_LT(largestStep, 0.1);
        EXPECT_NEAR(c.gainReductionDb(), 0.0f, 1e-3f);
    }
}

TEST(Compressor, ADisabledOrBypassedCompressorIsTransparentFromTheFirstSample)
{
    auto s = settings(-40, 8, 0, 0.1f, 100, 12);
    auto in = t::whiteNoise(4800, 1.0, 9);

    s.enabled = false;
    Compressor off;
    off.prepare(fs, s);
    auto l = in, r = in;
    for (size_t i = 0; i < l.size(); ++i)
        off.tick(l[i], r[i], 2, false, 0.0f, -1.0f);
    EXPECT_EQ(l, in);

    // Prepared while the global bypass is on: no burst of makeup while fading out.
    s.enabled = true;
    Compressor bypassed;
    bypassed.prepare(fs, s, true);
    l = in;
    r = in;
    for (size_t i = 0; i < l.size(); ++i)
        bypassed.tick(l[i], r[i], 2, true, 0.0f, -1.0f);
    EXPECT_EQ(l, in);
}

TEST(Compressor, ControlChangesGlideOverTensOfMilliseconds)
{
    auto s = settings(-10, 4, 0, 1, 100);
    auto c = prepared(s);
    const double a = dbToGain(-2);
    const double before = holdDc(c, a, 0.2);
    EXPECT_NEAR(before, -6.0, 1e-3);

    s.threshold = -30.0f;
    c.setSettings(s);
    double previous = before, largestStep = 0.0, gain = 0.0;
    int settledAt = -1;
    for (int i = 0; i < static_cast<int>(0.3 * fs); ++i)
    {
        gain = tickDc(c, a);
        largestStep = std::max(largestStep, std::abs(gain - previous));
        previous = gain;
        if (settledAt < 0 && std::abs(gain + 21.0) < 0.1)
            settledAt = i;
    }
    EXPECT_NEAR(gain, -21.0, 1e-3);
    EXPECT_LT(largestStep, 0.25);
    EXPECT_GT(settledAt, static_cast<int>(0.04 * fs));
    EXPECT_LT(settledAt, static_cast<int>(0.15 * fs));
}

TEST(Compressor, OpticalModelReachesTheStaticCurveOnItsRmsLevel)
{
    // In the steady state the cell reduces by exactly what the knee curve asks for, measured on
    // the RMS level: on DC that is the peak curve, on a sine 3 dB less level than the peak.
    auto s = settings(-30, 4, 6);
    s.optical = true;
    for (double levelDb : {-40.0, -32.0, -30.0, -27.0, -20.0, -6.0})
    {
        auto c = prepared(s);
        EXPECT_NEAR(holdDc(c, dbToGain(levelDb), 3.0), designGainDb(levelDb, -30, 4, 6), 0.02)
            << "level " << levelDb;
        EXPECT_NEAR(c.detectorLevelDb(), levelDb, 0.01);
    }

    // A 4 kHz sine keeps the 1 ms power detector's ripple small.
    auto optical = prepared(s);
    auto classic = prepared(settings(-30, 4, 6, 1, 1000));
    const double peakDb = -6.0;
    auto lo = t::sine(4000, fs, static_cast<int>(3 * fs), dbToGain(peakDb)), ro = lo;
    auto lc = lo, rc = lo;
    const auto in = lo;
    for (size_t i = 0; i < lo.size(); ++i)
    {
        optical.tick(lo[i], ro[i], 2, false, 0.0f, -1.0f);
        classic.tick(lc[i], rc[i], 2, false, 0.0f, -1.0f);
    }
    const int from = static_cast<int>(2 * fs);
    const double opticalGain = t::toDb(t::rms(lo, from) / t::rms(in, from));
    const double classicGain = t::toDb(t::rms(lc, from) / t::rms(in, from));
    EXPECT_NEAR(opticalGain, designGainDb(peakDb - 3.0103, -30, 4, 6), 0.1);
    EXPECT_NEAR(classicGain, designGainDb(peakDb, -30, 4, 6), 0.1);
}

TEST(Compressor, OpticalReleaseRemembersLongCompression)
{
    // After a long stretch of heavy reduction the cell recovers more slowly than after a short
    // one: the slow light state lengthens the release and holds some reduction itself.
    auto s = settings(-30, 4, 0);
    s.optical = true;
    s.opticalAttack = 10.0f;
    s.opticalRelease = 300.0f;
    auto recoveryTime = [&](double burstSeconds)
    {
        auto c = prepared(s);
        holdDc(c, dbToGain(-10), burstSeconds);
        const double quiet = dbToGain(-60);
        for (int i = 0; i < static_cast<int>(10 * fs); ++i)
            if (tickDc(c, quiet) > -1.0)
                return i / fs;
        return 10.0;
    };
    const double afterShort = recoveryTime(0.04);
    const double afterLong = recoveryTime(4.0);
    EXPECT_GT(afterShort, 0.05);
    EXPECT_GT(afterLong, 1.3 * afterShort);
}

TEST(Compressor, SwitchingToTheOpticalModelCrossfadesOver20Milliseconds)
{
    auto s = settings(-30, 4, 0, 1, 100);
    auto c = prepared(s);
    auto reference = prepared(s); // stays classic
    const int n = static_cast<int>(2 * fs);
    const auto in = t::sine(1000, fs, n, 0.5);
    auto l = in, r = in, lr = in, rr = in;
    const int switchOn = static_cast<int>(0.5 * fs), switchOff = static_cast<int>(1.2 * fs);
    const int ramp = static_cast<int>(0.02 * fs);
    double largestStep = 0.0, previous = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (i == switchOn || i == switchOff)
        {
            s.optical = i == switchOn;
            c.setSettings(s);
        }
        c.tick(l[i], r[i], 2, false, 0.0f, -1.0f);
        reference.tick(lr[i], rr[i], 2, false, 0.0f, -1.0f);
        const double gainDb = -c.gainReductionDb();
        if (i > switchOn - 100)
            largestStep = std::max(largestStep, std::abs(gainDb - previous));
        previous = gainDb;
        if (i == switchOn + ramp - 2)
        {
            EXPECT_LT(c.opticalMix(), 1.0);
        }
        if (i == switchOn + ramp - 1)
        {
            EXPECT_EQ(c.opticalMix(), 1.0);
        }
        if (i == switchOff + ramp - 1)
        {
            EXPECT_EQ(c.opticalMix(), 0.0);
        }
    }
    // The two models differ by several dB here, yet the gain never jumps.
    EXPECT_LT(largestStep, 0.1);
    // Back on the classic model the output is the classic compressor's again.
    for (int i = switchOff + static_cast<int>(0.1 * fs); i < n; i += 31)
        ASSERT_NEAR(l[i], lr[i], 1e-6f) << "sample " << i;
}

TEST(Compressor, ACopyContinuesExactlyLikeTheOriginal)
{
    auto s = settings(-30, 4, 6, 5, 200, 3);
    s.optical = true;
    auto c = prepared(s);
    auto l = t::kickPattern(fs, 24000), r = t::bassTone(55, fs, 24000);
    for (size_t i = 0; i < l.size(); ++i)
        c.tick(l[i], r[i], 2, false, 4.0f, -1.0f);

    Compressor copy = c;
    auto l1 = t::kickPattern(fs, 24000), r1 = t::whiteNoise(24000, 0.3);
    auto l2 = l1, r2 = r1;
    for (size_t i = 0; i < l1.size(); ++i)
    {
        c.tick(l1[i], r1[i], 2, false, 4.0f, -1.0f);
        copy.tick(l2[i], r2[i], 2, false, 4.0f, -1.0f);
    }
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(Compressor, FullScaleAndSilenceStayFiniteAndTickDoesNotAllocate)
{
    for (bool optical : {false, true})
    {
        auto s = settings(-60, 20, 24, 0.1f, 10, 12);
        s.optical = optical;
        s.opticalAttack = 2.0f;
        auto c = prepared(s);
        const int n = static_cast<int>(fs);
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            const bool silent = (i / 4800) % 2 == 1;
            l[i] = silent ? 0.0f : (i % 2 ? 1.0f : -1.0f);
            r[i] = silent ? 0.0f : 1.0f;
        }
        {
            t::AllocationScope scope;
            for (int i = 0; i < n; ++i)
            {
                if (i % 512 == 0)
                {
                    s.optical = optical != ((i / 9600) % 2 == 1);
                    c.setSettings(s);
                }
                c.tick(l[i], r[i], 2, false, 12.0f, i < n / 2 ? -1.0f : 1.0f);
            }
            EXPECT_EQ(scope.allocations(), 0u);
        }
        EXPECT_TRUE(t::allFinite(l));
        EXPECT_TRUE(t::allFinite(r));
        EXPECT_TRUE(std::isfinite(c.outputLevelDb()));
        EXPECT_LE(t::peak(l), dbToGain(12.0) + 1e-4);
    }
}

TEST(OpticalCell737, ResetCellIsDarkAndSilenceKeepsItThere)
{
    kelvarin::OpticalCell737 cell;
    cell.prepare(fs);
    EXPECT_EQ(cell.levelDb(), -100.0f);
    for (int i = 0; i < 48000; ++i)
        EXPECT_EQ(cell.tick(0.0, -30.0f, 4.0f, 6.0f, 20.0f, 400.0f), 0.0f);
    for (int i = 0; i < 48000; ++i)
        cell.tick(1.0, -30.0f, 4.0f, 6.0f, 20.0f, 400.0f);
    EXPECT_LT(cell.tick(1.0, -30.0f, 4.0f, 6.0f, 20.0f, 400.0f), -20.0f);
    cell.reset();
    EXPECT_EQ(cell.levelDb(), -100.0f);
    EXPECT_EQ(cell.tick(0.0, -30.0f, 4.0f, 6.0f, 20.0f, 400.0f), 0.0f);
}

// Switched off, the compressor idles; switched on again it must take up the present level at
// once and glide in, as if it had been listening all along.
TEST(Compressor, ComingBackFromIdleGlidesInOnThePresentLevel)
{
    Compressor::Settings on;
    on.enabled = true;
    on.threshold = -30.0f;
    on.ratio = 4.0f;
    Compressor::Settings off = on;
    off.enabled = false;

    Compressor woken, steady;
    woken.prepare(48000.0, off);
    steady.prepare(48000.0, on);
    const auto tone = kelvarin::test::sine(300.0, 48000.0, 48000, 0.5);
    float previousGain = 1.0f;
    float largestStep = 0.0f;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        if (i == 24000)
            woken.setSettings(on);
        float l = tone[i], r = tone[i];
        woken.tick(l, r, 2, false, 0.0f, -1.0f);
        float sl = tone[i], sr = tone[i];
        steady.tick(sl, sr, 2, false, 0.0f, -1.0f);
        if (i < 24000)
            ASSERT_EQ(l, tone[i]) << "idle is exact pass-through";
        // The applied gain, read where the tone is far from its zero crossings.
        if (std::abs(tone[i]) > 0.3f)
        {
            const float gain = l / tone[i];
            if (i > 24000 && std::abs(tone[i - 1]) > 0.3f)
                largestStep = std::max(largestStep, std::abs(gain - previousGain));
            previousGain = gain;
        }
    }
    EXPECT_LT(largestStep, 0.005f) << "the reduction glides in over the 10 ms fade";
    EXPECT_NEAR(woken.gainReductionDb(), steady.gainReductionDb(), 0.01f) << "same state half a second later";
}

namespace
{
// The compressor as its description reads, every step on every sample, with no shortcut for
// an idle compressor: the independent source of the wake-up figures below. Settings are
// constant, so the control glides are at rest.
struct PlainCompressor
{
    double threshold, ratio, knee = 6.0, attackMs = 10.0, releaseMs = 120.0;
    double opticalAttackMs = 20.0, opticalReleaseMs = 400.0;
    bool optical;
    double envelope = 0.0, gainChange = 0.0, fade = 1.0;
    double power = 0.0, fast = 0.0, slow = 0.0;
    double fastAttack = 0.0, fastRelease = 0.0, slowAttack = 0.0, slowRelease = 0.0;
    int calls = 0;
    double shownReduction = 0.0, shownLevel = -100.0;

    static double curve(double over, double slope, double w)
    {
        if (w <= 0.001)
            return over > 0.0 ? slope * over : 0.0;
        if (over <= -w / 2)
            return 0.0;
        if (over >= w / 2)
            return slope * over;
        return slope * (over + w / 2) * (over + w / 2) / (2 * w);
    }

    // The cell: 1 ms RMS, the desired reduction, two light states, 14.4 dB per decade.
    double cell(double x, double& levelDb)
    {
        const double c = std::exp(-1.0 / (0.001 * fs));
        power = x * x * (1 - c) + c * power;
        levelDb = 10 * std::log10(std::max(power, 1e-10));
        const double d = curve(levelDb - threshold, 1 - 1 / std::max(ratio, 1.0), knee);
        if (calls++ % 16 == 0)
        {
            const double a = opticalAttackMs < 2 ? 0.002 : std::min(opticalAttackMs, 200.0) * 0.001;
            const double r = opticalReleaseMs < 100 ? 0.1 : std::min(opticalReleaseMs, 5000.0) * 0.001;
            fastAttack = std::exp(-1 / (a * fs));
            fastRelease = std::exp(-1 / (std::min((slow * 0.35 / (slow + 1) + 1) * r, 5.0) * fs));
            slowAttack = std::exp(-1 / (std::max(a, 0.08) * fs));
            slowRelease = std::exp(-1 / (std::min(4 * r, 5.0) * fs));
        }
        const double drive = (std::pow(10, std::min(d, 80.0) / 14.4) - 1) / 1.3;
        const double cf = drive > fast ? fastAttack : fastRelease;
        fast = cf * fast + (1 - cf) * drive;
        const double cs = drive > slow ? slowAttack : slowRelease;
        slow = cs * slow + (1 - cs) * drive;
        return -(14.4 / std::log(10.0)) * std::log(1 + fast + 0.3 * slow);
    }

    // Returns the gain applied to the frame; `on` is enabled and not bypassed.
    double tick(double left, double right, bool on)
    {
        const double x = std::max(std::abs(left), std::abs(right));
        const double ce =
            x > envelope ? std::exp(-1 / (attackMs * 0.001 * fs)) : std::exp(-1 / (releaseMs * 0.001 * fs));
        envelope = ce * envelope + (1 - ce) * x;
        double level = 20 * std::log10(std::max(envelope, 1e-5));
        double gr = curve(level - threshold, 1 / std::max(ratio, 1.0) - 1, knee);
        if (optical)
        {
            double cellLevel;
            gr = cell(x, cellLevel);
            level = cellLevel;
        }
        const double g = std::exp(-1 / (0.0005 * fs));
        gainChange = g * gainChange + (1 - g) * gr;
        const double target = on ? 1.0 : 0.0;
        fade += (target - fade) * (1 - std::exp(-1 / (0.01 * fs)));
        if (std::abs(target - fade) < 1e-7)
            fade = target;
        shownReduction = -gainChange * fade;
        shownLevel = level;
        return (std::pow(10, gainChange / 20) - 1) * fade + 1;
    }
};
} // namespace

// A loud passage, the compressor switched off (or the plug-in bypassed) at 1 s, a quiet
// passage from 1.5 s, switched on again at 4.5 s. While off, the detector and the optical
// cell go on listening: the wake shows the reduction a compressor that never idled shows,
// and so does the display's detector level before it. (Measured on a cell frozen ~160 ms
// after switching off: about 18 dB of reduction 50 ms after the wake instead of about 3.)
TEST(Compressor, WakesWithTheReductionItWouldHaveHadAllAlong)
{
    const int n = static_cast<int>(5.6 * fs);
    const int offAt = static_cast<int>(1.0 * fs), quietAt = static_cast<int>(1.5 * fs);
    const int onAt = static_cast<int>(4.5 * fs);
    std::vector<float> in(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>((i < quietAt ? dbToGain(-6.0) : dbToGain(-50.0)) *
                                   std::sin(2 * t::pi * 1000.0 * i / fs));
    for (bool optical : {true, false})
        for (bool useBypass : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << (optical ? "optical" : "classic") << (useBypass ? ", bypassed" : ", off"));
            auto s = settings(-30, 8, 6);
            s.optical = optical;
            auto c = prepared(s);
            PlainCompressor plain{-30.0, 8.0};
            plain.optical = optical;
            std::vector<float> out(in.size()), plainOut(in.size());
            const int checks[] = {onAt + static_cast<int>(0.05 * fs), onAt + static_cast<int>(1.0 * fs)};
            for (int i = 0; i < n; ++i)
            {
                const bool on = i < offAt || i >= onAt;
                if (!useBypass && (i == offAt || i == onAt))
                {
                    s.enabled = on;
                    c.setSettings(s);
                }
                float l = in[i], r = in[i];
                c.tick(l, r, 2, useBypass && !on, 0.0f, -1.0f);
                out[i] = l;
                plainOut[i] = static_cast<float>(in[i] * plain.tick(in[i], in[i], on));
                if (i == onAt - 1)
                {
                    EXPECT_EQ(l, in[i]) << "switched off, the signal passes untouched";
                    EXPECT_NEAR(c.detectorLevelDb(), plain.shownLevel, 0.1)
                        << "the display's detector level is live";
                }
                for (int check : checks)
                    if (i == check)
                        EXPECT_NEAR(c.gainReductionDb(), plain.shownReduction, 0.5)
                            << (i - onAt) / fs << " s after";
            }
            // What a listener hears: the level over five periods around each moment.
            for (int check : checks)
            {
                const int from = check - 120, to = check + 120;
                const double heard = -t::toDb(t::rms(out, from, to) / t::rms(in, from, to));
                const double expected = -t::toDb(t::rms(plainOut, from, to) / t::rms(in, from, to));
                EXPECT_NEAR(heard, expected, 0.5) << (check - onAt) / fs << " s after";
                if (optical)
                    EXPECT_GT(expected, 1.5) << "the cell still remembers the loud passage";
            }
        }
}

namespace
{
// One stretch of a host's run: the controls and arguments stay as given for `frames` frames.
struct ProcessSegment
{
    int frames;
    bool enabled, optical, bypassed;
    float moderationDb;
    int channels;
    bool sidechain; // one external detector value per frame (some negative: the own signal then)
    float threshold, ratio, knee, makeup;
    float gain; // of the program, so that the detector crosses the threshold, stays under it, or is silent
};

bool sameBytes(const Compressor& a, const Compressor& b)
{
    return std::memcmp(&a, &b, sizeof(Compressor)) == 0;
}
} // namespace

// process() over a run must give exactly what ticking each frame in order gives: the output
// bits and every byte of the state, whatever the run lengths, through every state the
// compressor passes (busy, fading in and out, idle and resting, gliding controls, the optical
// cell and its crossfade, moderation, bypass, mono, a sidechain) and with damaged samples.
TEST(Compressor, ProcessGivesTheBitsOfTickingEveryFrame)
{
    const std::vector<ProcessSegment> run = {
        {24000, true, false, false, 0.0f, 2, false, -30.0f, 4.0f, 6.0f, 0.0f,
         1.0f}, // busy, as the analysis branch
        {9600, true, false, false, 4.0f, 2, false, -40.0f, 8.0f, 12.0f, 0.0f, 1.0f}, // moderated, hard
        {9600, true, false, false, 1.0f, 2, false, -30.0f, 3.0f, 0.0f, 0.0f, 1.0f},  // hard knee, moderated
        {4800, true, false, false, 0.0f, 2, false, -30.0f, 1.0f, 24.0f, 0.0f,
         1.0f}, // ratio 1: nothing to reduce
        {9600, true, false, false, 12.0f, 2, false, -50.0f, 20.0f, 24.0f, 0.0f,
         1.0f}, // wide knee, most moderation
        {4800, true, false, false, 4.0f, 2, false, -12.0f, 2.0f, 6.0f, 3.0f,
         1.0f}, // threshold and makeup glide
        {4800, true, false, false, 0.0f, 2, false, -30.0f, 2.0f, 6.0f, 0.0f, 0.02f}, // under the knee: quiet
        {4800, true, false, false, 0.0f, 2, false, -30.0f, 2.0f, 6.0f, 2.0f, 0.0f},  // silence, makeup only
        {30000, false, false, false, 0.0f, 2, false, -30.0f, 2.0f, 6.0f, 0.0f,
         1.0f}, // off: fades out, idles, rests
        {4800, false, false, false, 0.0f, 2, false, -10.0f, 2.0f, 6.0f, 0.0f, 1.0f}, // controls glide at rest
        {9600, true, false, false, 0.0f, 2, false, -30.0f, 2.0f, 6.0f, 0.0f, 1.0f},  // woken
        {9600, true, false, true, 6.0f, 2, false, -30.0f, 2.0f, 6.0f, 0.0f, 1.0f},   // bypassed: fades out
        {9600, true, false, false, 6.0f, 1, false, -30.0f, 2.0f, 6.0f, 0.0f, 1.0f},  // back, mono
        {9600, false, false, false, 6.0f, 2, false, -40.0f, 2.0f, 6.0f, 0.0f,
         1.0f}, // off, moderation still follows
        {240000, false, false, false, 0.0f, 2, false, -40.0f, 2.0f, 6.0f, 0.0f,
         1.0f},                                                                     // releases, rests again
        {9600, true, true, false, 2.0f, 2, false, -30.0f, 2.0f, 6.0f, 0.0f, 1.0f},  // optical: crossfades in
        {4800, true, false, false, 2.0f, 2, false, -30.0f, 2.0f, 6.0f, 0.0f, 1.0f}, // and back out
        {9600, false, true, false, 0.0f, 2, false, -30.0f, 2.0f, 6.0f, 0.0f, 1.0f}, // off, the cell listening
        {24000, false, false, false, 0.0f, 1, false, -30.0f, 2.0f, 6.0f, 0.0f,
         1.0f}, // crossfaded back, rests, mono
        {9600, true, false, false, 3.0f, 2, true, -30.0f, 2.0f, 6.0f, 1.0f, 1.0f},   // sidechain
        {9600, true, false, false, 0.0f, 1, true, -24.0f, 2.0f, 6.0f, 0.0f, 1.0f},   // sidechain, mono
        {24000, false, false, false, 0.0f, 2, true, -30.0f, 2.0f, 6.0f, 0.0f, 1.0f}, // sidechain, off
    };
    // Run lengths, taken in turn: single frames, around the control glide's 16, and longer.
    const int lengths[] = {1, 2, 3, 15, 16, 17, 100, 512, 37, 211, 5, 64, 1, 129};

    int total = 0;
    for (const auto& segment : run)
        total += segment.frames;
    auto left = t::pinkNoise(total, 0.25, 3), right = t::pinkNoise(total, 0.25, 4);
    const auto side = t::pinkNoise(total, 0.4, 5);
    std::vector<float> detector(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
    {
        // A slow swing in and out of compression.
        const float swing = static_cast<float>(0.05 + 0.95 * std::abs(std::sin(2 * t::pi * 0.7 * i / fs)));
        left[i] *= swing;
        right[i] *= swing;
        detector[i] = i % 7 == 3 ? -1.0f : std::abs(side[i]) * swing;
    }
    // Damaged samples, zeros of either sign, in both channels and the sidechain.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < total; ++i)
    {
        if (i % 997 == 5)
            left[i] = nan;
        if (i % 1499 == 7)
            right[i] = -inf;
        if (i % 1201 == 3)
            right[i] = 1.0e30f;
        if (i % 2003 == 11)
            left[i] = inf;
        if (i % 89 == 1)
            left[i] = -0.0f;
        if (i % 113 == 2)
            right[i] = -0.0f;
        if (i % 1777 == 9)
            detector[i] = i % 2 ? nan : 1.0e30f;
    }

    Compressor::Settings s;
    Compressor processing;
    processing.prepare(fs, s);
    Compressor ticking = processing;

    int at = 0, runs = 0, mismatches = 0, restingRuns = 0, fadingRuns = 0, crossfadingRuns = 0,
        allocations = 0;
    for (const auto& segment : run)
    {
        s.enabled = segment.enabled;
        s.optical = segment.optical;
        s.threshold = segment.threshold;
        s.ratio = segment.ratio;
        s.knee = segment.knee;
        s.makeup = segment.makeup;
        processing.setSettings(s);
        ticking.setSettings(s);
        for (int done = 0; done < segment.frames; ++runs)
        {
            const int n = std::min(lengths[runs % std::size(lengths)], segment.frames - done);
            std::vector<float> l(static_cast<size_t>(n)), r(l.size()), el(l.size()), er(l.size());
            for (int k = 0; k < n; ++k)
            {
                l[k] = el[k] = left[at + k] * segment.gain;
                r[k] = er[k] = right[at + k] * segment.gain;
            }
            const float* ext = segment.sidechain ? detector.data() + at : nullptr;
            restingRuns += processing.restsFor(segment.bypassed, segment.moderationDb) ? 1 : 0;
            fadingRuns += processing.enableFade() > 0.0f && processing.enableFade() < 1.0f ? 1 : 0;
            crossfadingRuns += processing.opticalMix() > 0.0 && processing.opticalMix() < 1.0 ? 1 : 0;

            for (int k = 0; k < n; ++k)
                ticking.tick(el[k], er[k], segment.channels, segment.bypassed, segment.moderationDb,
                             ext != nullptr ? ext[k] : -1.0f);
            {
                t::AllocationScope scope;
                processing.process(l.data(), r.data(), n, segment.channels, segment.bypassed,
                                   segment.moderationDb, ext);
                allocations += static_cast<int>(scope.allocations());
            }
            bool same = sameBytes(processing, ticking) &&
                        t::bitsOf(processing.detectorLevelDb()) == t::bitsOf(ticking.detectorLevelDb());
            for (int k = 0; k < n; ++k)
                same = same && t::sameSample(l[k], el[k]) && t::sameSample(r[k], er[k]);
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << "run of " << n << " frames from frame " << at;
            done += n;
            at += n;
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << runs << " runs";
    EXPECT_EQ(allocations, 0);
    // The table keeps its teeth: rests, fades and crossfades were met at the start of runs.
    EXPECT_GT(restingRuns, 100);
    EXPECT_GT(fadingRuns, 10);
    EXPECT_GT(crossfadingRuns, 10);
}
