#include "bass/AnalysisBands.h"
#include "eq/BassEqRelief.h"
#include "eq/DynamicEnergyLoss.h"
#include "eq/EqCentres.h"
#include "eq/PointConflictTargets.h"
#include "eq/PointEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

// The dynamic EQ's point targets and envelopes, the relief handed to the corrector and the
// broadband energy loss the compressor moderates by. Expected values come from the design
// formulas written out here (the cookbook peaking bell evaluated on the unit circle).
using namespace kelvarin;

namespace
{
constexpr double rate = 48000.0;
const double thresholdPower = std::pow(10.0, -45.0 / 10.0);

// A record with power `power` in spectral band `band` (and nowhere else).
Features record(int band, double power, int role, int priority)
{
    Features f = Features::resetValues(rate);
    if (band >= 0)
    {
        f.spectrum[band] = static_cast<float>(power);
        f.midSpectrum[band] = static_cast<float>(power);
    }
    f.role = role;
    f.priority = priority;
    f.valid = true;
    return f;
}

Features accompaniment(int band, double power)
{
    return record(band, power, roleAccompaniment, 1);
}
Features voice(int band, double power)
{
    return record(band, power, roleVoice, 4);
}

// The cookbook peaking bell (gain dB, Q) evaluated directly: |H| in dB at `frequency`.
std::complex<double> bell(double centre, double gainDb, double q, double frequency)
{
    const double w0 = 2.0 * M_PI * centre / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a = std::pow(10.0, gainDb / 40.0);
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    const std::complex<double> num = (1.0 + alpha * a) - 2.0 * std::cos(w0) * z + (1.0 - alpha * a) * z * z;
    const std::complex<double> den = (1.0 + alpha / a) - 2.0 * std::cos(w0) * z + (1.0 - alpha / a) * z * z;
    return num / den;
}

double bellDb(double centre, double gainDb, double q, double frequency)
{
    return 20.0 * std::log10(std::abs(bell(centre, gainDb, q, frequency)));
}

// Six flat points on the default centres with a bell (point 3 by default) where asked.
EqCurve curveWithBell(double frequency, float gainDb, float q = 1.0f, int point = 3)
{
    EqCurve c;
    for (int b = 0; b < numEqPoints; ++b)
        c[b] = {static_cast<float>(eqCentres[b]), 0.0f, 0.7071f};
    c[point] = {static_cast<float>(frequency), gainDb, q};
    return c;
}

Settings accompanimentSettings()
{
    Settings s;
    s.priority = 1;
    return s;
}

constexpr int band1k = 13; // 919 Hz
} // namespace

TEST(PointConflictTargets, AStrongerReferenceAtAPointAsksWhatTheFormulaSays)
{
    // Own at 4x, voice at 8x the threshold in one band; a point right on that band.
    const double fj = spectrumBandCentre(band1k);
    const auto own = accompaniment(band1k, 4.0 * thresholdPower);
    const auto ref = voice(band1k, 8.0 * thresholdPower);
    const Settings s = accompanimentSettings();

    PointConflictTargets t;
    t.add(own, ref, s, curveWithBell(fj, -6.0f), fullRangeLimitHz);

    const double share = (8.0 / 12.0 - 0.2) / 0.6; // level is 1 (both well above the threshold)
    const double expected = share * s.amount * s.laneAmount[laneKick];
    EXPECT_NEAR(t.lane[laneKick][3], expected, 1e-5);
    EXPECT_NEAR(t.total[3], expected, 1e-5);
    EXPECT_EQ(t.lane[laneBass][3], 0.0f);

    // A point an octave away sees the band through its +6 dB bell.
    PointConflictTargets away;
    away.add(own, ref, s, curveWithBell(2.0 * fj, -6.0f), fullRangeLimitHz);
    const double coverage = bellDb(2.0 * fj, 6.0, 1.0, fj) / 6.0;
    EXPECT_NEAR(away.lane[laneKick][3], expected * coverage, 1e-4);
    EXPECT_LT(coverage, 0.5);
}

TEST(PointConflictTargets, OnlyLiveHigherReferencesAboveTheThresholdCount)
{
    struct Case
    {
        const char* what;
        double ownPower, refPower;
        int group, priority;
        bool valid;
        bool asks;
    };
    const Case cases[] = {
        {"both above the threshold", 4.0, 8.0, 1, 4, true, true},
        {"reference exactly at the threshold", 4.0, 1.0, 1, 4, true, false},
        {"own exactly at the threshold", 1.0, 8.0, 1, 4, true, false},
        {"other group", 4.0, 8.0, 2, 4, true, false},
        {"equal priority", 4.0, 8.0, 1, 1, true, false},
        {"not valid", 4.0, 8.0, 1, 4, false, false},
    };
    const double fj = spectrumBandCentre(band1k);
    for (const auto& c : cases)
    {
        auto ref = voice(band1k, c.refPower * thresholdPower);
        ref.group = c.group;
        ref.priority = c.priority;
        ref.valid = c.valid;
        PointConflictTargets t;
        t.add(accompaniment(band1k, c.ownPower * thresholdPower), ref, accompanimentSettings(),
              curveWithBell(fj, -6.0f), fullRangeLimitHz);
        EXPECT_EQ(t.total[3] > 0.0f, c.asks) << c.what;
    }
}

TEST(PointConflictTargets, TheBassProfileNeverMovesAPointAbove300Hz)
{
    // A full collision at 500 Hz: only the full-range profile may answer it.
    const int band500 = 11; // 485 Hz
    const auto own = accompaniment(band500, 10.0 * thresholdPower);
    const auto ref = voice(band500, 40.0 * thresholdPower);
    for (const float limit : {bassProfileLimitHz, fullRangeLimitHz})
    {
        PointConflictTargets t;
        t.add(own, ref, accompanimentSettings(), curveWithBell(500.0, -6.0f), limit);
        if (limit == bassProfileLimitHz)
            EXPECT_EQ(t.total[3], 0.0f);
        else
            EXPECT_GT(t.total[3], 0.3f);
    }
}

TEST(PointConflictTargets, LaneTimesFollowTheReferenceOrTheSettings)
{
    struct Case
    {
        bool adaptive;
        float rise, duration;
        float attack, release;
    };
    // Automatic: attack min(12, clamp(0.3 rise, 1, 15)), release max(12, min(clamp(0.15 dur, 12, 160), 160)).
    const Case cases[] = {
        {true, 10.0f, 400.0f, 3.0f, 60.0f},
        {true, 100.0f, 2000.0f, 12.0f, 160.0f},
        {true, 1.0f, 10.0f, 1.0f, 12.0f},
        {false, 10.0f, 400.0f, 25.0f, 300.0f},
    };
    for (const auto& c : cases)
    {
        Settings s = accompanimentSettings();
        s.adaptive = c.adaptive;
        s.attack = 25.0f;
        s.release = 300.0f;
        auto ref = voice(band1k, 8.0 * thresholdPower);
        ref.noteRiseMs = c.rise;
        ref.noteDurationMs = c.duration;
        PointConflictTargets t;
        t.add(accompaniment(band1k, 4.0 * thresholdPower), ref, s, curveWithBell(1000.0, -6.0f),
              fullRangeLimitHz);
        EXPECT_FLOAT_EQ(t.attack[laneKick], c.attack) << c.rise;
        EXPECT_FLOAT_EQ(t.release[laneKick], c.release) << c.duration;
        EXPECT_EQ(t.attack[laneBass], 12.0f) << "a lane without a reference keeps the reset time";
    }
}

TEST(PointEnvelope, LanesAddUpToADepthOfOneNotMore)
{
    PointConflictTargets t;
    t.lane[laneKick][2] = 0.7f;
    t.lane[laneSubkick][2] = 0.7f;
    PointEnvelope e;
    EqCurve out;
    const auto curve = curveWithBell(300.0, -6.0f, 1.0f, 2);
    for (int step = 0; step < 3000; ++step)
        out = e.update(curve, t, true, rate, 16, 12.0f);
    EXPECT_NEAR(out[2].gain, -6.0f, 1e-4f) << "depth min(0.7 + 0.7, 1) = 1";
    EXPECT_NEAR(e.laneReduction[laneKick] + e.laneReduction[laneSubkick], 6.0f, 1e-4f);
    EXPECT_NEAR(e.laneReduction[laneKick], 3.0f, 1e-4f) << "equal envelopes share the cut equally";
}

TEST(PointEnvelope, TheTotalCutIsScaledIntoTheLimit)
{
    EqCurve curve = curveWithBell(300.0, -6.0f, 1.0f, 1);
    curve[2].gain = -6.0f;
    curve[3].gain = -6.0f;
    curve[4].gain = 3.0f; // a boost is left alone
    PointConflictTargets t;
    for (int i = 0; i < numEqPoints; ++i)
        t.lane[laneKick][i] = 1.0f;
    PointEnvelope e;
    EqCurve out;
    for (int step = 0; step < 3000; ++step)
        out = e.update(curve, t, true, rate, 16, 12.0f);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(out[i].gain, -4.0f, 1e-4f) << i;
    EXPECT_NEAR(out[4].gain, 3.0f, 1e-4f);
}

TEST(PointEnvelope, AttacksWithTheLaneAttackAndReleasesWithTheHeldRelease)
{
    const auto curve = curveWithBell(1000.0, -6.0f);
    PointConflictTargets t;
    t.lane[laneKick][3] = 1.0f;
    t.attack[laneKick] = 12.0f;
    t.release[laneKick] = 300.0f;

    // 12 ms in 16-sample steps from 0 toward 1: 1 - e^-1.
    PointEnvelope e;
    const int steps12ms = static_cast<int>(0.012 * rate / 16);
    for (int step = 0; step < steps12ms; ++step)
        e.update(curve, t, true, rate, 16, 12.0f);
    EXPECT_NEAR(e.envelope[laneKick][3], 1.0 - std::exp(-1.0), 1e-4);

    for (int step = 0; step < 2000; ++step)
        e.update(curve, t, true, rate, 16, 12.0f);
    ASSERT_NEAR(e.envelope[laneKick][3], 1.0, 1e-5);

    // The dynamic mode ends and the targets go back to their reset times: the envelope lets
    // go with the 300 ms it last saw while a target was present, not with 12 or 160 ms.
    PointConflictTargets after;
    const int steps300ms = static_cast<int>(0.3 * rate / 16);
    EqCurve out;
    for (int step = 0; step < steps300ms; ++step)
        out = e.update(curve, after, false, rate, 16, 12.0f);
    EXPECT_NEAR(e.envelope[laneKick][3], std::exp(-1.0), 1e-3);
    EXPECT_NEAR(out[3].gain, -6.0 * std::exp(-1.0), 1e-2);

    for (int step = 0; step < 20000; ++step)
        out = e.update(curve, after, false, rate, 16, 12.0f);
    EXPECT_EQ(e.envelope[laneKick][3], 0.0f) << "a decayed envelope comes to rest at 0";
    EXPECT_EQ(out[3].gain, 0.0f);
}

TEST(BassEqRelief, WhatTheCurveAlreadyCutsAtEachLane)
{
    // Depth 0: nothing, whatever the curve.
    const auto cut55 = curveWithBell(55.0, -6.0f, 1.4f, 1);
    const Features own = accompaniment(3, 1e-3);
    for (float r : bassEqRelief(own, cut55, 0.0f, 1.0f, 1.0f))
        EXPECT_EQ(r, 0.0f);

    // Full depth on a centred track: the bell's own cut at every lane centre.
    const auto relief = bassEqRelief(own, cut55, 1.0f, 1.0f, 1.0f);
    for (int k = 0; k < numLaneBands; ++k)
        EXPECT_NEAR(relief[static_cast<size_t>(k)], -bellDb(55.0, -6.0, 1.4, centres[k]), 1e-4) << k;
    EXPECT_NEAR(relief[1], 6.0f, 1e-4f);

    // The lanes read the midness of bands 1, 3, 4, 6 and 8.
    const int expectedBands[numLaneBands] = {1, 3, 4, 6, 8};
    for (int k = 0; k < numLaneBands; ++k)
        EXPECT_EQ(laneSpectrumBand(k), expectedBands[k]) << k;
}

TEST(BassEqRelief, TheFocusDecidesWhichPartOfTheTrackIsRelieved)
{
    const auto cut55 = curveWithBell(55.0, -6.0f, 1.4f, 1);
    const double g = std::pow(10.0, -6.0 / 20.0);
    struct Case
    {
        const char* what;
        float mid, side; // own band powers at lane 1's band
        float midWeight, sideWeight;
        double expectedDb;
    };
    const Case cases[] = {
        {"mid focus on a centred track", 1.0f, 0.0f, 1.0f, 0.0f, 6.0},
        {"side focus on a centred track", 1.0f, 0.0f, 0.0f, 1.0f, 0.0},
        {"side focus, half the power in the side", 1.0f, 1.0f, 0.0f, 1.0f,
         -10.0 * std::log10(0.5 + 0.5 * g * g)},
        {"silent band counts as centred", 0.0f, 0.0f, 1.0f, 0.0f, -10.0 * std::log10(0.5 * g * g + 0.5)},
    };
    for (const auto& c : cases)
    {
        Features own = accompaniment(-1, 0.0);
        own.midSpectrum[3] = c.mid * 1e-3f;
        own.sideSpectrum[3] = c.side * 1e-3f;
        const auto relief = bassEqRelief(own, cut55, 1.0f, c.midWeight, c.sideWeight);
        EXPECT_NEAR(relief[1], c.expectedDb, 1e-3) << c.what;
    }
}

TEST(DynamicEnergyLoss, WeighsEachBandByTheTracksOwnEnergy)
{
    const float noCuts[numLaneBands] = {};
    const auto flat = curveWithBell(1000.0, 0.0f);
    const double fj = spectrumBandCentre(band1k);
    Features own = accompaniment(band1k, 1e-3);
    EXPECT_EQ(dynamicEnergyLoss(own, flat, 1.0f, noCuts, 1.0f, 1.0f, 1.0f), 0.0f);

    // All the energy in one band, a 6 dB bell right on it: 6 dB at full depth; half depth
    // mixes the cut with the dry signal.
    const auto cut = curveWithBell(fj, -6.0f);
    EXPECT_NEAR(dynamicEnergyLoss(own, cut, 1.0f, noCuts, 0.0f, 1.0f, 1.0f), 6.0f, 1e-3f);
    const double half = -20.0 * std::log10(1.0 + (std::pow(10.0, -6.0 / 20.0) - 1.0) * 0.5);
    EXPECT_NEAR(dynamicEnergyLoss(own, cut, 0.5f, noCuts, 0.0f, 1.0f, 1.0f), half, 1e-3);

    // Half the energy in a band the curve leaves alone halves the power lost there.
    own.spectrum[band1k + 8] = 1e-3f;
    own.midSpectrum[band1k + 8] = 1e-3f;
    const double lost = std::norm(bell(fj, -6.0, 1.0, fj));
    const double other = std::norm(bell(fj, -6.0, 1.0, spectrumBandCentre(band1k + 8)));
    EXPECT_NEAR(dynamicEnergyLoss(own, cut, 1.0f, noCuts, 0.0f, 1.0f, 1.0f),
                -10.0 * std::log10(0.5 * (lost + other)), 1e-3);

    // The corrector's bells count with their own depth.
    const float laneCuts[numLaneBands] = {0.0f, 3.0f, 0.0f, 0.0f, 0.0f};
    const Features bass = accompaniment(3, 1e-3);
    EXPECT_NEAR(dynamicEnergyLoss(bass, flat, 0.0f, laneCuts, 1.0f, 1.0f, 1.0f),
                -bellDb(55.0, -3.0, 1.4, spectrumBandCentre(3)), 1e-3);
    EXPECT_EQ(dynamicEnergyLoss(bass, flat, 0.0f, laneCuts, 0.0f, 1.0f, 1.0f), 0.0f);
}

TEST(DynamicEnergyLoss, StaysWithinZeroToTwelveDecibelsAndIgnoresDamagedRecords)
{
    const float deep[numLaneBands] = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
    EqCurve deepCurve;
    for (int b = 0; b < numEqPoints; ++b)
        deepCurve[b] = {static_cast<float>(eqCentres[b]), -12.0f, 1.0f};
    Features own = accompaniment(3, 1e-3);
    EXPECT_EQ(dynamicEnergyLoss(own, deepCurve, 1.0f, deep, 1.0f, 1.0f, 1.0f), 12.0f);

    own.spectrum[5] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(dynamicEnergyLoss(own, deepCurve, 1.0f, deep, 1.0f, 1.0f, 1.0f), 0.0f);
    own.spectrum[5] = std::numeric_limits<float>::quiet_NaN();
    const float loss = dynamicEnergyLoss(own, deepCurve, 1.0f, deep, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(loss));
}
