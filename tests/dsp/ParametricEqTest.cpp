#include "eq/ParametricEQ.h"
#include "eq/EqCentres.h"
#include "eq/StereoFocus.h"
#include "support/AllocationCounter.h"
#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

using kelvarin::Biquad;
using kelvarin::EqCurve;
using kelvarin::EqPoint;
using kelvarin::ParametricEQ;
using kelvarin::StereoFocus;
namespace test = kelvarin::test;

namespace
{
EqCurve flatCurve()
{
    EqCurve c;
    for (int b = 0; b < kelvarin::numEqPoints; ++b)
        c[b] = {static_cast<float>(kelvarin::eqCentres[b]), 0.0f, 0.7071f};
    return c;
}

// Expected magnitude of a curve from the design formulas alone.
double curveDb(const EqCurve& curve, double rate, double frequency)
{
    std::complex<double> h = 1.0;
    for (int b = 0; b < kelvarin::numEqPoints; ++b)
    {
        Biquad s;
        kelvarin::configureEq(s, rate, curve[b], b);
        h *= kelvarin::response(s, rate, frequency);
    }
    return 20.0 * std::log10(std::abs(h));
}

// Runs one channel of `signal` through `eq` (which keeps its state between calls).
std::vector<float> run(ParametricEQ& eq, std::vector<float> signal, bool active = true)
{
    float unused = 0.0f;
    for (auto& s : signal)
        eq.tick(s, unused, 1, active);
    return signal;
}

ParametricEQ preparedOn(const EqCurve& curve, double rate)
{
    ParametricEQ eq;
    eq.prepare(rate);
    eq.setPoints(curve);
    eq.snapToTargets();
    return eq;
}

bool sameCoefficients(const Biquad& a, const Biquad& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

bool sameSections(const ParametricEQ& a, const ParametricEQ& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int band = 0; band < kelvarin::numEqPoints; ++band)
            if (!sameCoefficients(a.section(ch, band), b.section(ch, band)))
                return false;
    return true;
}
} // namespace

TEST(ParametricEq, SteadyStateMagnitudeMatchesTheDesignResponse)
{
    struct Case
    {
        const char* name;
        double rate;
        EqCurve curve;
        std::vector<double> frequencies;
    };
    const std::vector<Case> cases = {
        {"mixed extremes 48k",
         48000.0,
         {{{45, 12, 4}, {100, -12, 0.3f}, {300, 6, 1}, {1000, -6, 4}, {3500, 12, 0.3f}, {10000, -12, 4}}},
         {25, 45, 100, 200, 300, 1000, 2500, 3500, 10000, 18000}},
        {"near Nyquist 44.1k",
         44100.0,
         {{{20, -12, 4},
           {12000, 12, 4},
           {16000, -12, 0.3f},
           {19000, 12, 4},
           {19845, -12, 4},
           {25000, 12, 4}}},
         {20, 60, 12000, 16000, 18000, 19000, 19845, 20500, 21500}},
        {"all widest boosts 44.1k",
         44100.0,
         {{{60, 12, 0.3f},
           {150, 12, 0.3f},
           {700, 12, 0.3f},
           {2000, 12, 0.3f},
           {6000, 12, 0.3f},
           {15000, 12, 0.3f}}},
         {30, 150, 2000, 9000, 20000}},
        {"narrow cuts 96k",
         96000.0,
         {{{30, -12, 4}, {80, -12, 4}, {250, -12, 4}, {1500, -12, 4}, {8000, -12, 4}, {20000, -12, 4}}},
         {30, 80, 250, 1500, 8000, 20000, 40000}},
    };
    for (const auto& c : cases)
    {
        for (double f : c.frequencies)
        {
            auto eq = preparedOn(c.curve, c.rate);
            const int settle = static_cast<int>(c.rate);
            const int length = static_cast<int>(c.rate);
            const auto in = test::sine(f, c.rate, settle + length, 0.5);
            const auto out = run(eq, in);
            const double measured = test::toDb(test::toneAmplitude(out, f, c.rate, settle) /
                                               test::toneAmplitude(in, f, c.rate, settle));
            EXPECT_NEAR(measured, curveDb(c.curve, c.rate, f), 0.1) << c.name << " at " << f << " Hz";
        }
    }
}

TEST(ParametricEq, FlatCurveIsExactPassThroughAtAnyFrequencyAndQ)
{
    ParametricEQ eq;
    eq.prepare(44100.0);
    EqCurve curve{{{20, 0, 4},
                   {30000, 0.000001f, 0.3f},
                   {500, -0.000001f, 1},
                   {1000, 0, 4},
                   {5, 0, 0.1f},
                   {19000, 0, 2}}};
    eq.setPoints(curve);
    for (const auto& p : eq.targetPoints())
        EXPECT_EQ(p.gain, 0.0f);
    const auto noise = test::whiteNoise(20000, 1.0);
    auto left = noise;
    auto right = test::whiteNoise(20000, 0.7, 99);
    const auto rightIn = right;
    for (size_t i = 0; i < noise.size(); ++i)
        eq.tick(left[i], right[i], 2, true);
    EXPECT_EQ(left, noise);
    EXPECT_EQ(right, rightIn);
}

TEST(ParametricEq, TargetsAreClamped)
{
    ParametricEQ eq;
    eq.prepare(44100.0);
    const float nan = std::nanf("");
    eq.setPoints(
        {{{25000, 20, 10}, {5, -20, 0.01f}, {nan, nan, nan}, {1000, 3, 1}, {30000, 0, 1}, {1000, 0, 1}}});
    const auto& t = eq.targetPoints();
    EXPECT_FLOAT_EQ(t[0].frequency, 19845.0f);
    EXPECT_FLOAT_EQ(t[0].gain, 12.0f);
    EXPECT_FLOAT_EQ(t[0].q, 4.0f);
    EXPECT_FLOAT_EQ(t[1].frequency, 20.0f);
    EXPECT_FLOAT_EQ(t[1].gain, -12.0f);
    EXPECT_FLOAT_EQ(t[1].q, 0.3f);
    EXPECT_FLOAT_EQ(t[2].frequency, 300.0f); // a damaged point falls back to its default
    EXPECT_EQ(t[2].gain, 0.0f);
    EXPECT_FLOAT_EQ(t[2].q, 0.7071f);
    // At 96 kHz the 20 kHz ceiling applies rather than 0.45 * rate.
    eq.prepare(96000.0);
    eq.setPoints(
        {{{30000, 0, 1}, {30000, 0, 1}, {30000, 0, 1}, {30000, 0, 1}, {30000, 0, 1}, {30000, 0, 1}}});
    EXPECT_FLOAT_EQ(eq.targetPoints()[5].frequency, 20000.0f);
}

TEST(ParametricEq, CoefficientsMoveOnlyEverySixteenthTick)
{
    ParametricEQ eq;
    eq.prepare(48000.0);
    auto curve = flatCurve();
    curve[2].gain = 9.0f;
    eq.setPoints(curve);
    ParametricEQ before = eq;
    float l = 0.1f, r = 0.1f;
    for (int tick = 1; tick <= 50; ++tick)
    {
        eq.tick(l, r, 2, true);
        const bool shouldMove = (tick - 1) % 16 == 0;
        EXPECT_EQ(!sameSections(before, eq), shouldMove) << "tick " << tick;
        before = eq;
    }
}

TEST(ParametricEq, GainChangeGlidesWithTwentyMillisecondTimeConstant)
{
    const double rate = 48000.0;
    auto curve = flatCurve();
    auto eq = preparedOn(curve, rate);
    const double f = 1000.0;
    run(eq, test::sine(f, rate, 4800, 0.25)); // settle on the flat curve
    curve[3].gain = 12.0f;
    eq.setPoints(curve);

    // The designed gain follows the 16-sample one-pole glide exactly.
    const double g = std::exp(-16.0 / (0.02 * rate));
    const int updates = 200;
    std::vector<float> out;
    const auto in = test::sine(f, rate, updates * 16, 0.25, 2.0 * test::pi * f * 4800 / rate);
    for (int k = 0; k < updates; ++k)
    {
        std::vector<float> chunk(in.begin() + k * 16, in.begin() + (k + 1) * 16);
        chunk = run(eq, chunk);
        out.insert(out.end(), chunk.begin(), chunk.end());
        EXPECT_NEAR(eq.currentPoints()[3].gain, 12.0 * (1.0 - std::pow(g, k + 1)), 1e-4) << "update " << k;
    }

    // The sound follows: amplitude per 1 ms period rises smoothly, never by more than the
    // glide allows (about 0.2 dB per 16 samples, so about 0.6 dB per period plus the
    // filter's own ringing), and reaches 1 - 1/e of the change at about 20 ms.
    const int period = 48;
    double previousDb = 0.0;
    double largestStep = 0.0;
    for (int p = 0; p + 1 < static_cast<int>(out.size()) / period; ++p)
    {
        const double db = test::toDb(test::toneAmplitude(out, f, rate, p * period, (p + 1) * period) / 0.25);
        if (p > 0)
            largestStep = std::max(largestStep, std::abs(db - previousDb));
        previousDb = db;
    }
    EXPECT_LT(largestStep, 0.8);
    EXPECT_GT(largestStep, 0.2);
    const double at20ms = test::toDb(test::toneAmplitude(out, f, rate, 19 * period, 21 * period) / 0.25);
    EXPECT_NEAR(at20ms, 12.0 * (1.0 - std::exp(-1.0)), 1.0);
}

TEST(ParametricEq, SwitchingOffAndOnFadesInsteadOfClicking)
{
    const double rate = 48000.0;
    auto curve = flatCurve();
    curve[3] = {1000.0f, 12.0f, 1.0f};
    const auto in = test::sine(1000.0, rate, 24000, 0.25);

    for (bool startActive : {true, false})
    {
        auto eq = preparedOn(curve, rate);
        std::vector<float> out = in;
        float unused = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
        {
            // Active for the first quarter second, off after it (or the reverse).
            const bool active = (i < 12000) == startActive;
            eq.tick(out[i], unused, 1, active);
        }
        // The louder signal (+12 dB) moves at most 4 * 0.25 * 2 pi f / fs per sample; a cut
        // between the two levels would jump by up to 0.75.
        const double slope = 1.0 * 2.0 * test::pi * 1000.0 / rate;
        double largestJump = 0.0;
        for (size_t i = 11000; i < 14000; ++i)
            largestJump = std::max(largestJump, static_cast<double>(std::abs(out[i] - out[i - 1])));
        EXPECT_LT(largestJump, slope * 1.05) << "start active " << startActive;

        // 10 ms time constant: after 10 ms about 1/e of the way is left, after 150 ms nothing.
        const double wet = 0.25 * std::pow(10.0, 12.0 / 20.0); // the bell has zero phase at its centre
        const double dry = 0.25;
        const double before = startActive ? wet : dry;
        const double after = startActive ? dry : wet;
        EXPECT_NEAR(test::toneAmplitude(out, 1000.0, rate, 11000, 12000), before, 1e-3);
        const double at10ms = test::toneAmplitude(out, 1000.0, rate, 12000 + 432, 12000 + 528);
        EXPECT_NEAR(at10ms, after + (before - after) * std::exp(-1.0), 0.02 * wet);
        if (startActive)
        {
            EXPECT_FLOAT_EQ(eq.mixAmount(), 0.0f);
            for (size_t i = 12000 + 7200; i < out.size(); ++i)
                ASSERT_NEAR(out[i], in[i], 1e-6) << i;
        }
    }

    // Off from prepare onwards: starts fully in, reaches the input within tens of ms.
    auto eq = preparedOn(curve, rate);
    auto out = in;
    float unused = 0.0f;
    for (auto& s : out)
        eq.tick(s, unused, 1, false);
    EXPECT_GT(test::toneAmplitude(out, 1000.0, rate, 0, 48), 0.5);
    EXPECT_NEAR(test::toneAmplitude(out, 1000.0, rate, 4800, 9600), 0.25, 1e-4);
}

TEST(ParametricEq, ChannelCountDecidesWhatIsProcessed)
{
    auto curve = flatCurve();
    curve[1].gain = -9.0f;
    curve[4].gain = 6.0f;
    const auto left = test::whiteNoise(4800, 0.5, 3);
    const auto right = test::whiteNoise(4800, 0.5, 4);

    // Stereo: each channel equals its own mono run (own state, same coefficients).
    auto stereo = preparedOn(curve, 48000.0);
    auto monoLeft = preparedOn(curve, 48000.0);
    auto monoRight = preparedOn(curve, 48000.0);
    auto l = left, r = right;
    for (size_t i = 0; i < l.size(); ++i)
        stereo.tick(l[i], r[i], 2, true);
    EXPECT_EQ(l, run(monoLeft, left));
    EXPECT_EQ(r, run(monoRight, right));

    // One channel leaves the right sample alone, none leaves both alone.
    auto eq = preparedOn(curve, 48000.0);
    l = left;
    r = right;
    for (size_t i = 0; i < l.size(); ++i)
        eq.tick(l[i], r[i], 1, true);
    EXPECT_NE(l, left);
    EXPECT_EQ(r, right);
    l = left;
    for (size_t i = 0; i < l.size(); ++i)
        eq.tick(l[i], r[i], 0, true);
    EXPECT_EQ(l, left);
    EXPECT_EQ(r, right);
}

TEST(ParametricEq, SnapJumpsToTheTargetCurve)
{
    auto curve = flatCurve();
    curve[0] = {80.0f, -6.0f, 0.5f};
    curve[5] = {12000.0f, 4.0f, 0.9f};
    ParametricEQ eq;
    eq.prepare(44100.0);
    float l = 0.3f, r = -0.3f;
    eq.tick(l, r, 2, true);
    eq.setPoints(curve);
    eq.snapToTargets();
    EXPECT_EQ(eq.currentPoints()[0].gain, -6.0f);
    for (int band = 0; band < kelvarin::numEqPoints; ++band)
    {
        Biquad expected;
        kelvarin::configureEq(expected, 44100.0, curve[band], band);
        EXPECT_TRUE(sameCoefficients(eq.section(0, band), expected));
        EXPECT_TRUE(sameCoefficients(eq.section(1, band), expected));
        EXPECT_EQ(eq.section(0, band).z1, 0.0);
    }
}

TEST(ParametricEq, ClearStateSilencesTheFiltersAndKeepsTheCurve)
{
    auto curve = flatCurve();
    curve[1] = {100.0f, 12.0f, 4.0f}; // rings for a long time
    auto eq = preparedOn(curve, 48000.0);
    run(eq, test::sine(100.0, 48000.0, 4800, 0.5));
    const ParametricEQ before = eq;
    eq.clearState();
    EXPECT_TRUE(sameSections(before, eq));
    EXPECT_EQ(eq.mixAmount(), before.mixAmount());
    // No ringing left: silence in, silence out.
    const auto out = run(eq, std::vector<float>(480, 0.0f));
    EXPECT_EQ(test::peak(out), 0.0);
}

TEST(ParametricEq, TickNeverAllocatesAndStaysFinite)
{
    ParametricEQ eq;
    eq.prepare(44100.0);
    auto in = test::whiteNoise(44100, 1.0);
    bool finite = true;
    {
        test::AllocationScope scope;
        EqCurve curve = flatCurve();
        for (size_t i = 0; i < in.size(); ++i)
        {
            if (i % 512 == 0)
            {
                // Extreme curves changing every block.
                const float sign = (i / 512) % 2 ? 1.0f : -1.0f;
                for (int b = 0; b < kelvarin::numEqPoints; ++b)
                    curve[b] = {sign > 0 ? 25000.0f : 10.0f, 12.0f * sign, sign > 0 ? 4.0f : 0.3f};
                eq.setPoints(curve);
            }
            float l = in[i], r = -in[i];
            eq.tick(l, r, 2, (i / 3000) % 2 == 0);
            finite = finite && std::isfinite(l) && std::isfinite(r);
        }
        EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(finite);
}

namespace
{
using test::FlushDenormals;
using test::sameSample;
using test::sameState;

// Every section computed for every sample, as the EQ did before it learnt to idle: the
// coefficients are taken over from the EQ after each tick (they move only at the start of a
// tick), the state is the reference's own.
struct SectionArithmetic : kelvarin::test::SectionBankReference<kelvarin::numEqPoints>
{
    static auto sectionsOf(const ParametricEQ& eq)
    {
        return [&eq](int ch, int band) { return eq.section(ch, band); };
    }

    // The frame after `eq.tick(...)` on `in`; `channels` as given to the EQ.
    void expected(const ParametricEQ& eq, const float (&in)[2], int channels, float (&out)[2])
    {
        takeCoefficients(sectionsOf(eq));
        for (int ch = 0; ch < 2; ++ch)
            out[ch] = ch < channels ? in[ch] + (filter(ch, in[ch]) - in[ch]) * eq.mixAmount() : in[ch];
    }

    bool sameStateAs(const ParametricEQ& eq) const
    {
        return SectionBankReference::sameStateAs(sectionsOf(eq));
    }
};
} // namespace

// A flat EQ skips its sections. Gains going from 0 dB to a boost and back (the EQ goes idle,
// busy, and idle again once its filters have rung out in a pause, or at a clear or a jump),
// switching, a mono stretch, silence and negative zeros: every output sample and every state
// word must match the full arithmetic.
TEST(ParametricEq, IdleSkipIsBitExactWithTheSectionArithmetic)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    constexpr int blocks = 660;
    const int n = block * blocks;
    auto left = test::sine(80.0, rate, n, 0.3);
    auto right = test::bassTone(55.0, rate, n, 0.3);
    const auto noiseL = test::whiteNoise(n, 0.1, 5);
    const auto noiseR = test::whiteNoise(n, 0.05, 6);
    for (int i = 0; i < n; ++i)
    {
        const int b = i / block;
        left[i] += (i / 3000) % 3 == 0 ? noiseL[i] : 0.0f;
        right[i] += noiseR[i];
        if ((b >= 100 && b < 500) || b % 37 == 36) // a long pause, and short silent blocks
            left[i] = right[i] = (i % 5 == 0) ? -0.0f : 0.0f;
    }

    FlushDenormals flush;
    ParametricEQ eq;
    eq.prepare(rate);
    SectionArithmetic reference;
    reference.clear();
    int idleTicks = 0, wakes = 0, rests = 0, mismatches = 0;
    bool wasIdle = eq.isIdle();
    bool restedInThePause = false;
    for (int b = 0; b < blocks; ++b)
    {
        auto curve = flatCurve();
        if ((b >= 20 && b < 40) || (b >= 610 && b < 620))
        {
            curve[1].gain = 6.0f;
            curve[4].gain = -3.0f;
        }
        if (b >= 550 && b < 555)
            curve[0].gain = 0.5f;
        eq.setPoints(curve);
        if (b == 600)
        {
            eq.clearState();
            reference.clear();
        }
        if (b == 620)
        {
            eq.snapToTargets();
            reference.clear();
        }
        const int channels = (b >= 550 && b < 580) ? 1 : 2;
        const bool active = !(b >= 612 && b < 616);
        for (int k = 0; k < block; ++k)
        {
            const int i = b * block + k;
            const float in[2] = {left[i], right[i]};
            float l = in[0], r = in[1];
            eq.tick(l, r, channels, active);
            float expected[2];
            reference.expected(eq, in, channels, expected);
            if (!sameSample(l, expected[0]) || !sameSample(r, expected[1]) || !reference.sameStateAs(eq))
                ++mismatches;
            idleTicks += eq.isIdle() ? 1 : 0;
            wakes += !eq.isIdle() && wasIdle ? 1 : 0;
            rests += eq.isIdle() && !wasIdle ? 1 : 0;
            restedInThePause = restedInThePause || (eq.isIdle() && b >= 100 && b < 500);
            wasIdle = eq.isIdle();
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The skip really was taken, and left and re-entered: after the pause, the clear and the jump.
    EXPECT_GT(idleTicks, n / 4);
    EXPECT_TRUE(restedInThePause);
    EXPECT_GE(wakes, 3);
    EXPECT_GE(rests, 3);

    // A damaged sample is silence to the idle cascade too: the EQ stays idle, and every frame
    // is the full arithmetic's on the input with silence in the damaged sample's place.
    ASSERT_TRUE(eq.isIdle());
    for (float damaged :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f})
        for (int k = 0; k < 100; ++k)
        {
            const float in[2] = {k == 3 ? damaged : left[k], right[k]};
            const float silenced[2] = {k == 3 ? 0.0f : left[k], right[k]};
            float l = in[0], r = in[1];
            eq.tick(l, r, 2, true);
            float expected[2];
            reference.expected(eq, silenced, 2, expected);
            EXPECT_TRUE(sameSample(l, expected[0]) && sameSample(r, expected[1])) << damaged << " " << k;
            EXPECT_TRUE(eq.isIdle()) << damaged << " " << k;
        }
    EXPECT_TRUE(reference.sameStateAs(eq));
}

// --- Stereo focus -----------------------------------------------------------------------

namespace
{
struct FocusRun
{
    std::vector<float> inL, inR, outL, outR;
};

// A strong EQ on different left and right material, then the focus.
FocusRun runFocused(int space, int mainChannels)
{
    auto curve = flatCurve();
    curve[2] = {300.0f, 12.0f, 0.5f};
    curve[4] = {3500.0f, -12.0f, 1.0f};
    auto eq = preparedOn(curve, 48000.0);
    StereoFocus focus;
    focus.prepare(48000.0, mainChannels, space);
    FocusRun r;
    r.inL = test::whiteNoise(9600, 0.5, 11);
    r.inR = test::bassTone(110.0, 48000.0, 9600, 0.5);
    r.outL = r.inL;
    r.outR = r.inR;
    const int channels = std::min(mainChannels, 2);
    for (size_t i = 0; i < r.inL.size(); ++i)
    {
        eq.tick(r.outL[i], r.outR[i], channels, true);
        focus.apply(r.inL[i], r.inR[i], r.outL[i], r.outR[i], channels);
    }
    return r;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, static_cast<double>(std::abs(a[i] - b[i])));
    return d;
}

std::vector<float> midOf(const std::vector<float>& l, const std::vector<float>& r, float sign = 1.0f)
{
    std::vector<float> m(l.size());
    for (size_t i = 0; i < l.size(); ++i)
        m[i] = (l[i] + sign * r[i]) * 0.5f;
    return m;
}
} // namespace

TEST(StereoFocus, MidAndSideFocusLeaveTheOtherPartUntouched)
{
    const auto stereo = runFocused(StereoFocus::stereo, 2);
    const auto midOnly = runFocused(StereoFocus::mid, 2);
    const auto sideOnly = runFocused(StereoFocus::side, 2);
    const double tolerance = 1e-6; // float rounding of the outputs

    // Mid focus: side as it came in, mid as the full EQ made it.
    EXPECT_LT(largestDifference(midOf(midOnly.outL, midOnly.outR, -1), midOf(midOnly.inL, midOnly.inR, -1)),
              tolerance);
    EXPECT_LT(largestDifference(midOf(midOnly.outL, midOnly.outR), midOf(stereo.outL, stereo.outR)),
              tolerance);
    // Side focus: the reverse.
    EXPECT_LT(largestDifference(midOf(sideOnly.outL, sideOnly.outR), midOf(sideOnly.inL, sideOnly.inR)),
              tolerance);
    EXPECT_LT(largestDifference(midOf(sideOnly.outL, sideOnly.outR, -1), midOf(stereo.outL, stereo.outR, -1)),
              tolerance);
    // And the EQ did do something.
    EXPECT_GT(largestDifference(stereo.outL, stereo.inL), 0.1);
    EXPECT_GT(largestDifference(stereo.outR, stereo.inR), 0.1);
}

TEST(StereoFocus, MonoInstanceAlwaysProcessesTheWholeSignal)
{
    const auto plain = runFocused(StereoFocus::stereo, 1);
    for (int space : {StereoFocus::mid, StereoFocus::side})
    {
        const auto focused = runFocused(space, 1);
        EXPECT_EQ(focused.outL, plain.outL);
        EXPECT_EQ(focused.outR, focused.inR);
    }
    EXPECT_GT(largestDifference(plain.outL, plain.inL), 0.1);
}

TEST(StereoFocus, SideFocusOnMonoCompatibleSignalChangesNothing)
{
    auto curve = flatCurve();
    curve[3].gain = 12.0f;
    auto eq = preparedOn(curve, 48000.0);
    StereoFocus focus;
    focus.prepare(48000.0, 2, StereoFocus::side);
    const auto in = test::whiteNoise(4800, 0.5);
    for (float x : in)
    {
        float l = x, r = x;
        eq.tick(l, r, 2, true);
        focus.apply(x, x, l, r, 2);
        ASSERT_EQ(l, x);
        ASSERT_EQ(r, x);
    }
}

TEST(StereoFocus, ChangingTheSpaceGlidesOverTenMilliseconds)
{
    StereoFocus focus;
    focus.prepare(48000.0, 2, StereoFocus::stereo);
    EXPECT_EQ(focus.midWeightValue(), 1.0);
    focus.setSpace(2, StereoFocus::mid);
    float l = 0, r = 0;
    for (int i = 0; i < 480; ++i)
        focus.apply(0, 0, l, r, 2);
    EXPECT_EQ(focus.midWeightValue(), 1.0);
    EXPECT_NEAR(focus.sideWeightValue(), std::exp(-1.0), 1e-3);
    for (int i = 0; i < 48000; ++i)
        focus.apply(0, 0, l, r, 2);
    EXPECT_EQ(focus.sideWeightValue(), 0.0);
}

namespace
{
EqCurve boostCurve(float gain)
{
    EqCurve c;
    for (int b = 0; b < kelvarin::numEqPoints; ++b)
        c[b] = {static_cast<float>(kelvarin::eqCentres[b]) * 1.3f, b % 2 ? gain : -gain, 0.5f + 0.4f * b};
    return c;
}

// Pink noise with damaged samples (and both zeros, and the largest usable magnitude) sprinkled
// over both channels at positions that move from step to step. `silent`: zeros with only what
// the EQ takes as silence sprinkled in, so that ringing filters come to rest.
std::vector<float> damagedNoise(int n, std::uint32_t seed, bool silent)
{
    std::vector<float> s =
        silent ? std::vector<float>(static_cast<size_t>(n), 0.0f) : test::pinkNoise(n, 0.3, seed);
    const float damage[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1e30f,
                            -1e30f,
                            -0.0f,
                            kelvarin::maxSampleMagnitude,
                            -1.1e15f,
                            0.0f};
    const size_t kinds = silent ? 6 : std::size(damage);
    for (int i = static_cast<int>(seed % 97); i < n; i += 389 + static_cast<int>(seed % 13))
        s[static_cast<size_t>(i)] = damage[(static_cast<unsigned>(i) / 389u + seed) % kinds];
    return s;
}
} // namespace

// A block through process against the same EQ ticked frame by frame: every output and the whole
// object must have the same bits after each call, whatever the run lengths. The steps walk
// through the settled cascade, a curve gliding (sections redesigned every sixteenth frame), the
// mix fading out to 0 and back in to its stall below 1, mono and no channel, bands ringing out
// into rest inside a run, the resting EQ, clear and snap, all with damaged samples.
TEST(ParametricEq, ProcessGivesTheBitsOfTickingFrameByFrame)
{
    static_assert(std::is_trivially_copyable_v<ParametricEQ>);
    struct Step
    {
        const char* what;
        void (*change)(ParametricEQ&);
        int frames, channels;
        bool active, silent;
    };
    const Step steps[] = {
        {"settled boost", [](ParametricEQ& eq) { eq.setPoints(boostCurve(6.0f)), eq.snapToTargets(); }, 3000,
         2, true, false},
        {"gliding to another curve", [](ParametricEQ& eq) { eq.setPoints(boostCurve(-9.0f)); }, 4000, 2, true,
         false},
        {"switched off: the mix fades to 0", nullptr, 12000, 2, false, false},
        {"switched on: the mix stalls below 1", nullptr, 3000, 2, true, false},
        {"mono", nullptr, 2000, 1, true, false},
        {"mono, gliding", [](ParametricEQ& eq) { eq.setPoints(boostCurve(3.0f)); }, 2000, 1, true, false},
        {"no channel", nullptr, 700, 0, true, false},
        {"no channel, switched off", nullptr, 700, 0, false, false},
        {"flattened: rings out into rest", [](ParametricEQ& eq) { eq.setPoints(flatCurve()); }, 120000, 2,
         true, true},
        {"resting", nullptr, 2000, 2, true, false},
        {"resting, mono", nullptr, 1000, 1, true, false},
        {"boost glides in from rest", [](ParametricEQ& eq) { eq.setPoints(boostCurve(12.0f)); }, 2000, 2,
         true, false},
        {"cleared", [](ParametricEQ& eq) { eq.clearState(); }, 1000, 2, true, false},
        {"snapped, mono", [](ParametricEQ& eq) { eq.setPoints(boostCurve(-4.0f)), eq.snapToTargets(); }, 1000,
         1, true, false},
        {"flattened in mono, silence", [](ParametricEQ& eq) { eq.setPoints(flatCurve()); }, 120000, 1, true,
         true},
        {"switched off while flat", nullptr, 12000, 2, false, false},
        {"flat and off: boosted, still off", [](ParametricEQ& eq) { eq.setPoints(boostCurve(6.0f)); }, 3000,
         2, false, false},
    };
    const int runLengths[] = {1, 2, 3, 15, 16, 17, 100, 512, 7, 250, 33, 1021};

    for (const bool flushed : {true, false})
    {
        std::optional<test::FlushDenormals> flush;
        if (flushed)
            flush.emplace();
        ParametricEQ processed;
        processed.prepare(44100.0);
        ParametricEQ ticked = processed;
        int rests = 0;
        std::uint32_t seed = 1;
        for (const Step& step : steps)
        {
            if (step.change)
            {
                step.change(processed);
                step.change(ticked);
            }
            auto left = damagedNoise(step.frames, ++seed, step.silent);
            auto right = damagedNoise(step.frames, ++seed, step.silent);
            auto expectedLeft = left, expectedRight = right;
            int mismatches = 0;
            for (int done = 0, call = 0; done < step.frames; ++call)
            {
                const int n = std::min(runLengths[(call + seed) % std::size(runLengths)], step.frames - done);
                rests += processed.restsFor(step.active) ? 1 : 0;
                processed.process(left.data() + done, right.data() + done, n, step.channels, step.active);
                for (int i = done; i < done + n; ++i)
                    ticked.tick(expectedLeft[static_cast<size_t>(i)], expectedRight[static_cast<size_t>(i)],
                                step.channels, step.active);
                bool same = std::memcmp(&processed, &ticked, sizeof(ParametricEQ)) == 0;
                for (int i = done; i < done + n; ++i)
                    same = same &&
                           test::bitsOf(left[static_cast<size_t>(i)]) ==
                               test::bitsOf(expectedLeft[static_cast<size_t>(i)]) &&
                           test::bitsOf(right[static_cast<size_t>(i)]) ==
                               test::bitsOf(expectedRight[static_cast<size_t>(i)]);
                if (!same && ++mismatches <= 3)
                    ADD_FAILURE() << step.what << (flushed ? " (flushed)" : "") << ": frames " << done << ".."
                                  << done + n;
                done += n;
            }
            EXPECT_EQ(mismatches, 0) << step.what;
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE((step.channels < 1 || std::isfinite(left[i])) &&
                            (step.channels < 2 || std::isfinite(right[i])))
                    << step.what;
        }
        // The resting shortcut was taken inside the walk, both after ringing out and while flat.
        EXPECT_GT(rests, 10) << flushed;
    }
}

// process keeps to the audio thread's rules: no allocation, whatever the run.
TEST(ParametricEq, ProcessNeverAllocates)
{
    ParametricEQ eq;
    eq.prepare(48000.0);
    auto left = test::pinkNoise(4096, 0.3, 5), right = test::pinkNoise(4096, 0.3, 6);
    test::AllocationScope scope;
    eq.setPoints(boostCurve(6.0f));
    eq.process(left.data(), right.data(), 2048, 2, true);
    eq.snapToTargets();
    eq.process(left.data(), right.data(), 1000, 2, false);
    eq.process(left.data() + 1000, right.data(), 1000, 1, true);
    EXPECT_EQ(scope.allocations(), 0u);
}
