#include "eq/AdaptiveUnmask.h"
#include "bass/AnalysisBands.h"
#include "eq/AdaptiveConflict.h"
#include "eq/Biquad.h"
#include "eq/EnergyBudgets.h"
#include "eq/EqCentres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

// The adaptive unmask: the conflict spectrum, the zones that follow its peaks, and the two
// energy budgets that can hold any dynamic curve back.
using namespace kelvarin;

namespace
{
constexpr double rate = 48000.0;
const double thresholdPower = std::pow(10.0, -45.0 / 10.0);

Features flatRecord(double power, int role, int priority)
{
    Features f = Features::resetValues(rate);
    for (int j = 0; j < numSpectrumBands; ++j)
        f.spectrum[j] = static_cast<float>(power);
    f.role = role;
    f.priority = priority;
    f.valid = true;
    return f;
}

Settings accompanimentSettings()
{
    Settings s;
    s.priority = 1;
    return s;
}

double bandHz(int band)
{
    return spectrumBandCentre(band);
}

AdaptiveConflict conflictWith(std::initializer_list<std::pair<int, float>> values)
{
    AdaptiveConflict c;
    for (const auto& [band, value] : values)
        c.value[band] = value;
    return c;
}

// Runs `steps` control steps of 16 samples with the same conflict.
EqCurve run(AdaptiveUnmask& u, const AdaptiveConflict& c, int steps,
            const Settings& s = accompanimentSettings())
{
    EqCurve out{};
    for (int i = 0; i < steps; ++i)
        out = u.update(c, s, rate, 16, true, fullRangeLimitHz);
    return out;
}

// A cut of `cutDb` at `frequency` mixed in at `depth`, at the bell's centre: the power gain.
double cutAtCentre(double cutDb, double depth)
{
    return 1.0 + (std::pow(10.0, -cutDb / 20.0) - 1.0) * depth;
}
} // namespace

TEST(AdaptiveConflict, BandsWhereTheReferenceDominatesBothFloorsConflict)
{
    // Own flat at 10x the threshold; the reference 40x in one band and 10x elsewhere.
    const auto own = flatRecord(10.0 * thresholdPower, roleAccompaniment, 1);
    auto ref = flatRecord(10.0 * thresholdPower, roleVoice, 4);
    ref.spectrum[12] = static_cast<float>(40.0 * thresholdPower);
    const Settings s = accompanimentSettings();
    AdaptiveConflict c;
    c.add(own, ref, s);

    // Floors: 0.06 x peak is below the threshold for both, so the floors are the threshold.
    const double share = (40.0 / 50.0 - 0.15) / 0.65;
    const double presence = 1.0; // both at their own loudest band
    EXPECT_NEAR(c.value[12], share * 1.0 * presence * s.amount, 1e-5);
    // Equal powers elsewhere: share (0.5 - 0.15) / 0.65, presence sqrt(min(10/40, 1)).
    EXPECT_NEAR(c.value[5], (0.5 - 0.15) / 0.65 * std::sqrt(0.25) * s.amount, 1e-5);

    AdaptiveConflict lower;
    ref.priority = 1;
    lower.add(own, ref, s);
    for (float v : lower.value)
        EXPECT_EQ(v, 0.0f) << "an equal-priority record is no reference";
}

TEST(AdaptiveConflict, ArticulationProtectionHoldsBackOnlyWhereTheTrackDominatesAbove300Hz)
{
    struct Case
    {
        const char* what;
        bool protect;
        int refRole;
        float refTransient;
        int band;
        double ownOverRef; // own power / reference power in the band
        float ownTransient;
        double factor; // conflict relative to the unprotected value
    };
    const Case cases[] = {
        {"dominant own attack above 300 Hz", true, roleVoice, 0.0f, 12, 2.0, 1.0f, 0.5},
        {"half a transient", true, roleVoice, 0.0f, 12, 2.0, 0.5f, 0.75},
        {"protection off", false, roleVoice, 0.0f, 12, 2.0, 1.0f, 1.0},
        {"below 300 Hz", true, roleVoice, 0.0f, 6, 2.0, 1.0f, 1.0},
        {"own not 1.5 times louder", true, roleVoice, 0.0f, 12, 1.4, 1.0f, 1.0},
        {"percussive kick reference", true, roleKick, 0.3f, 12, 2.0, 1.0f, 1.0},
        {"soft kick reference", true, roleKick, 0.2f, 12, 2.0, 1.0f, 0.5},
        {"negative own transient", true, roleVoice, 0.0f, 12, 2.0, -0.5f, 1.0},
    };
    for (const auto& c : cases)
    {
        auto own = flatRecord(20.0 * thresholdPower, roleAccompaniment, 1);
        own.transient = c.ownTransient;
        auto ref = flatRecord(20.0 * thresholdPower, c.refRole, 4);
        ref.spectrum[c.band] = static_cast<float>(20.0 * thresholdPower / c.ownOverRef);
        ref.transient = c.refTransient;
        Settings protectedSettings = accompanimentSettings();
        protectedSettings.protectArticulation = c.protect;
        Settings plain = accompanimentSettings();
        plain.protectArticulation = false;
        AdaptiveConflict with, without;
        with.add(own, ref, protectedSettings);
        without.add(own, ref, plain);
        ASSERT_GT(without.value[c.band], 0.0f) << c.what;
        EXPECT_NEAR(with.value[c.band] / without.value[c.band], c.factor, 1e-5) << c.what;
    }
}

TEST(AdaptiveUnmask, PeakPickingTakesTheStrongestSeparatedMaxima)
{
    struct Case
    {
        const char* what;
        AdaptiveConflict conflict;
        int expected[4];
    };
    const Case cases[] = {
        {"nothing above 0.04", conflictWith({{10, 0.04f}, {15, 0.03f}}), {-1, -1, -1, -1}},
        {"two maxima two bands apart make one peak",
         conflictWith({{10, 0.5f}, {11, 0.3f}, {12, 0.6f}}),
         {12, -1, -1, -1}},
        {"strongest first, ties keep the lower band",
         conflictWith({{3, 0.2f}, {9, 0.5f}, {14, 0.5f}, {19, 0.8f}, {22, 0.1f}}),
         {19, 9, 14, 3}},
        {"band 0 needs to beat band 1", conflictWith({{0, 0.3f}, {1, 0.2f}}), {0, -1, -1, -1}},
    };
    for (const auto& c : cases)
    {
        const auto peaks = pickConflictPeaks(c.conflict, 20000.0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(peaks.band[k], c.expected[k]) << c.what << ", pick " << k;
    }
    // The limit keeps peaks above it out; the top band needs the limit to reach it.
    EXPECT_EQ(pickConflictPeaks(conflictWith({{20, 0.5f}}), 5000.0).band[0], -1);
    EXPECT_EQ(pickConflictPeaks(conflictWith({{24, 0.5f}}), 19000.0).band[0], -1);
    EXPECT_EQ(pickConflictPeaks(conflictWith({{24, 0.5f}}), 19500.0).band[0], 24);
}

TEST(AdaptiveUnmask, AZoneSettlesOnItsPeakAtCutTimesConflict)
{
    // cut 6 dB, conflict 0.5: the zone's target depth is 3 dB.
    Settings s = accompanimentSettings();
    s.cut = 6.0f;
    AdaptiveUnmask u;
    const auto c = conflictWith({{13, 0.5f}});
    const auto out = run(u, c, 2000, s);
    EXPECT_NEAR(u.zoneDepth[0], 3.0f, 1e-4f);
    EXPECT_NEAR(u.zoneFrequency[0], bandHz(13), 1e-2) << "a free zone jumps straight to a new peak";
    EXPECT_NEAR(out[1].gain, -3.0f, 1e-4f);
    EXPECT_EQ(out[1].q, 2.5f);
    EXPECT_EQ(out[0].gain, 0.0f);
    EXPECT_EQ(out[5].gain, 0.0f);

    // A peak between bands is found by the parabola through its neighbours.
    AdaptiveUnmask refined;
    const auto between = conflictWith({{12, 0.3f}, {13, 0.5f}, {14, 0.4f}});
    run(refined, between, 10, s);
    const double offset = (0.3 - 0.4) * 0.5 / (0.3 - 1.0 + 0.4);
    EXPECT_NEAR(refined.zoneFrequency[0], 25.0 * std::pow(2.0, (13 + offset) / 2.5), 1e-2);

    // Without a conflict the zone lets go and ends at exactly 0.
    run(u, AdaptiveConflict{}, 8000, s);
    EXPECT_EQ(u.zoneDepth[0], 0.0f);
}

TEST(AdaptiveUnmask, BusyZonesFollowNearPeaksAndLeaveFarOnesToFreeZones)
{
    // A busy zone at 932 Hz: band 14 (1213 Hz) is 0.38 octave away, band 15 (1600 Hz) 0.78.
    struct Case
    {
        int peakBand;
        bool follows;
    };
    for (const Case& c : {Case{14, true}, Case{15, false}})
    {
        AdaptiveUnmask u;
        u.zoneFrequency[0] = 300.0f;
        u.zoneFrequency[1] = 932.0f;
        u.zoneDepth[1] = 2.0f;
        ASSERT_NEAR(std::log2(bandHz(c.peakBand) / 932.0), c.follows ? 0.38 : 0.78, 0.01);
        u.update(conflictWith({{c.peakBand, 0.5f}}), accompanimentSettings(), rate, 16, true,
                 fullRangeLimitHz);
        if (c.follows)
        {
            // One 30 ms glide step in log frequency, the depth still above zero.
            const double g = std::exp(-16.0 / (0.03 * rate));
            EXPECT_NEAR(u.zoneFrequency[1],
                        std::exp((1 - g) * std::log(bandHz(c.peakBand)) + g * std::log(932.0)), 1e-2);
            EXPECT_EQ(u.zoneFrequency[0], 300.0f);
        }
        else
        {
            EXPECT_EQ(u.zoneFrequency[1], 932.0f) << "the busy zone keeps its place and lets go";
            EXPECT_NEAR(u.zoneFrequency[0], bandHz(c.peakBand), 1e-2) << "the first free zone takes the peak";
        }
    }
}

TEST(AdaptiveUnmask, WithAllZonesBusyAFarPeakIsIgnored)
{
    // Four busy zones on bands 3, 7, 15 and 20, and a new, stronger conflict at band 11
    // (485 Hz), more than 0.65 octave from every zone.
    AdaptiveUnmask u;
    const int busyBands[4] = {3, 7, 15, 20};
    for (int z = 0; z < 4; ++z)
    {
        u.zoneFrequency[z] = static_cast<float>(bandHz(busyBands[z]));
        u.zoneDepth[z] = 1.0f;
    }
    const auto c = conflictWith({{3, 0.5f}, {7, 0.5f}, {15, 0.5f}, {20, 0.5f}, {11, 0.9f}});
    const auto out = u.update(c, accompanimentSettings(), rate, 16, true, fullRangeLimitHz);
    for (int z = 0; z < 4; ++z)
        EXPECT_NEAR(u.zoneFrequency[z], bandHz(busyBands[z]), 1e-2) << "zone " << z << " stays on its peak";
    for (int i = 1; i <= 4; ++i)
        EXPECT_GT(std::abs(std::log2(out[i].frequency / bandHz(11))), 0.65) << "no bell goes to the new peak";
    // The new peak took the fourth pick, so the zone at band 20 lost its peak and lets go.
    EXPECT_LT(u.zoneDepth[3], 1.0f);
    EXPECT_GT(u.zoneDepth[0], 1.0f);
}

TEST(AdaptiveUnmask, LearnedZonesStayPutAndCutByWeight)
{
    const float frequencies[4] = {500.0f, 1000.0f, 3000.0f, 30000.0f};
    const float weights[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    AdaptiveConflict c;
    for (float& v : c.value)
        v = 0.5f;
    AdaptiveUnmask u;
    EqCurve out;
    for (int i = 0; i < 2000; ++i)
        out = u.update(c, accompanimentSettings(), rate, 16, true, fullRangeLimitHz, frequencies, weights);
    EXPECT_FLOAT_EQ(out[1].frequency, 500.0f);
    EXPECT_FLOAT_EQ(out[3].frequency, 3000.0f);
    EXPECT_FLOAT_EQ(out[4].frequency, 20000.0f) << "limited to the frequency limit";
    EXPECT_EQ(out[2].gain, 0.0f) << "weight 0: the zone does not cut";
    // Three zones asking 2 dB each (cut 4 x 0.5) are held together within cut 4.
    EXPECT_NEAR(out[1].gain + out[3].gain + out[4].gain, -4.0f, 1e-3f);
    EXPECT_NEAR(u.zoneDepth[0], 2.0f, 1e-3f) << "the stored depths are not scaled";
}

TEST(EnergyBudgets, CooperativeBudgetHoldsTheEqWithinWhatTheCorrectorWouldTake)
{
    Features own = Features::resetValues(rate);
    const int band = 3; // 57 Hz, a peak of the own spectrum
    own.spectrum[band] = 1e-3f;
    own.midSpectrum[band] = 1e-3f;
    const float none[5] = {};
    const float budget[5] = {0.0f, 3.0f, 0.0f, 0.0f, 0.0f};
    EqCurve curve;
    for (int b = 0; b < numEqPoints; ++b)
        curve[b] = {static_cast<float>(eqCentres[b]), 0.0f, 0.7071f};

    EXPECT_EQ(
        cooperativeEnergyBudget(Features::resetValues(rate), curve, none, budget, 1.0f, 1.0f, 1.0f, 1.0f),
        1.0f)
        << "a silent track";
    EXPECT_EQ(cooperativeEnergyBudget(own, curve, none, budget, 1.0f, 1.0f, 1.0f, 1.0f), 1.0f)
        << "a flat curve takes nothing";

    // The EQ cuts 6 dB where the corrector's own budget is 3 dB: the scale brings the energy
    // taken out at the peak back to what 3 dB there would take.
    curve[1] = {static_cast<float>(bandHz(band)), -6.0f, 1.4f};
    const float s = cooperativeEnergyBudget(own, curve, none, budget, 1.0f, 1.0f, 1.0f, 1.0f);
    ASSERT_GT(s, 0.0f);
    ASSERT_LT(s, 1.0f);
    Biquad eq, corrector;
    configureEq(eq, rate, curve[1], 1);
    configureEq(corrector, rate, {55.0f, -3.0f, 1.4f}, 1);
    const double f = bandHz(band);
    const double wanted = std::norm(response(corrector, rate, f));
    const double at = std::norm(1.0 + (response(eq, rate, f) - 1.0) * static_cast<double>(s));
    EXPECT_NEAR(10.0 * std::log10(at / wanted), 0.0, 0.02) << "nine bisection steps";
}

TEST(EnergyBudgets, CharacterBudgetKeepsTheIntervalWithinItsMaximum)
{
    const float none[5] = {};
    EqCurve curve;
    for (int b = 0; b < numEqPoints; ++b)
        curve[b] = {static_cast<float>(eqCentres[b]), 0.0f, 0.7071f};
    curve[3] = {1000.0f, -4.0f, 2.5f};

    EXPECT_EQ(characterBudget(rate, curve, none, 1.0f, 0.0f, 2000.0f, 8000.0f, 1.5f), 1.0f)
        << "far from the cut the interval is kept anyway";

    // An empty interval at the bell's centre still tests its 17 (identical) frequencies: the
    // scale that leaves 1.5 of the 4 dB, within the 2^-12 of twelve bisection steps.
    const float s = characterBudget(rate, curve, none, 1.0f, 0.0f, 1000.0f, 1000.0f, 1.5f);
    const double expected = (1.0 - std::pow(10.0, -1.5 / 20.0)) / (1.0 - std::pow(10.0, -4.0 / 20.0));
    EXPECT_LE(s, expected);
    EXPECT_GT(s, expected - 1.0 / 4096.0 - 1e-6);
    EXPECT_LE(-20.0 * std::log10(cutAtCentre(4.0, s)), 1.5);

    // The corrector's cut counts with its own depth; protectLow and protectHigh in any order.
    const float cuts[5] = {0.0f, 0.0f, 3.0f, 0.0f, 0.0f};
    const float both = characterBudget(rate, curve, cuts, 0.0f, 1.0f, 100.0f, 70.0f, 1.5f);
    EXPECT_LT(both, 1.0f);
    EXPECT_GT(both, 0.0f);
}
