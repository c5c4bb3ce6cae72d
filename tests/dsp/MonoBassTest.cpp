/*
 * Tests `MonoBass`, which runs the side signal (L − R) / 2 through a second-order high-pass at a
 * transition frequency and leaves the mid alone. Side content below the transition is removed, so
 * the bass becomes mono. Helpers split and join mid and side, feed one frame per `tick`, and
 * compare the side gain with the analytic bilinear Butterworth response. Other tests cover the
 * bypass for mono buses and mono input, the glides of the enable amount and the frequency, waking
 * from sleep, copying and real-time behaviour.
 */
#include "modules/MonoBass.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using kelvarin::MonoBass;
namespace t = kelvarin::test;

namespace
{
constexpr double fs = 48000.0;

MonoBass prepared(double frequency, bool enabled = true)
{
    MonoBass m;
    // Settings are {enabled, transition frequency in Hz}.
    m.prepare(fs, {enabled, frequency});
    return m;
}

// Second-order Butterworth high-pass through the bilinear transform, as a gain in dB.
double butterworthHighPassDb(double f, double fc)
{
    // r is the ratio of the prewarped frequencies, and |H| = r² / sqrt(1 + r⁴). At f = fc, r = 1
    // and the gain is 1/√2, about −3.01 dB; at f = fc / 2, r ≈ 0.5, the gain is about −12.3 dB.
    const double r = std::tan(t::pi * f / fs) / std::tan(t::pi * fc / fs);
    return t::toDb(r * r / std::sqrt(1.0 + r * r * r * r));
}

struct Stereo
{
    std::vector<float> l, r;
};

// L = mid + side, R = mid - side.
Stereo fromMidSide(const std::vector<float>& mid, const std::vector<float>& side)
{
    // Both channels start as copies of mid, which only sizes them before each sample is
    // overwritten.
    Stereo s{mid, mid};
    for (size_t i = 0; i < mid.size(); ++i)
    {
        s.l[i] = mid[i] + side[i];
        s.r[i] = mid[i] - side[i];
    }
    return s;
}

std::vector<float> sideOf(const Stereo& s)
{
    std::vector<float> side(s.l.size());
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = 0.5f * (s.l[i] - s.r[i]);
    return side;
}

std::vector<double> midOf(const Stereo& s)
{
    std::vector<double> mid(s.l.size());
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = 0.5 * (static_cast<double>(s.l[i]) + s.r[i]);
    return mid;
}

// A bus width of 2 and monoInput false process the signal; other values are tested for bypass.
void run(MonoBass& m, Stereo& s, int channels = 2, bool monoInput = false)
{
    for (size_t i = 0; i < s.l.size(); ++i)
        m.tick(s.l[i], s.r[i], channels, monoInput);
}
} // namespace

TEST(MonoBass, SideFollowsA12DbPerOctaveHighPassAndTheMidIsUntouched)
{
    const int n = static_cast<int>(2 * fs);
    const auto mid = t::bassTone(55, fs, n, 0.4);
    for (double fc : {40.0, 100.0, 250.0})
    {
        std::vector<double> measured;
        for (double ratio : {0.125, 0.25, 0.5, 1.0, 2.0, 4.0})
        {
            const double f = fc * ratio;
            SCOPED_TRACE(testing::Message() << "transition " << fc << " Hz, side tone " << f << " Hz");
            auto m = prepared(fc);
            const auto side = t::sine(f, fs, n, 0.3);
            auto s = fromMidSide(mid, side);
            const auto in = s;
            run(m, s);
            // Only the second half is measured, once the filter has settled.
            const int from = n / 2;
            const double gainDb = t::toDb(t::toneAmplitude(sideOf(s), f, fs, from) / t::toneAmplitude(side, f, fs, from));
            EXPECT_NEAR(gainDb, butterworthHighPassDb(f, fc), 0.05);
            measured.push_back(gainDb);

            const auto midIn = midOf(in), midOut = midOf(s);
            double worst = 0.0;
            for (size_t i = 0; i < midIn.size(); ++i)
                worst = std::max(worst, std::abs(midOut[i] - midIn[i]));
            EXPECT_LT(worst, 1e-6);
        }
        // Well below the transition every octave down costs 12 dB.
        EXPECT_NEAR(measured[1] - measured[0], 12.0, 0.1);
    }
}

TEST(MonoBass, OppositeChannelsAt20HzLoseAbout28DbAnd1KHzIsKept)
{
    const int n = static_cast<int>(2 * fs);
    struct Case
    {
        double f, expectedDb, tolerance;
    };
    // With zero mid, L carries the side and R its negation. At 20 Hz against 100 Hz, r ≈ 0.2 and
    // r² / sqrt(1 + r⁴) ≈ 0.04, about −28 dB; at 1 kHz, r ≈ 10 and the loss is well under 0.01 dB.
    for (const Case k : {Case{20.0, -28.0, 0.1}, Case{1000.0, 0.0, 0.01}})
    {
        auto m = prepared(100);
        const auto tone = t::sine(k.f, fs, n, 0.5);
        auto s = fromMidSide(std::vector<float>(tone.size(), 0.0f), tone);
        run(m, s);
        EXPECT_NEAR(t::toDb(t::toneAmplitude(s.l, k.f, fs, n / 2) / 0.5), k.expectedDb, k.tolerance) << k.f;
        EXPECT_NEAR(t::toDb(t::toneAmplitude(s.r, k.f, fs, n / 2) / 0.5), k.expectedDb, k.tolerance) << k.f;
    }
}

TEST(MonoBass, IdenticalChannelsPassBitForBit)
{
    const int n = static_cast<int>(fs);
    auto m = prepared(250);
    const auto tone = t::bassTone(41, fs, n, 0.9);
    Stereo s{tone, tone};
    run(m, s);
    // Equal channels have exactly zero side, so nothing may be added to either channel, not even
    // rounding.
    EXPECT_EQ(s.l, tone);
    EXPECT_EQ(s.r, tone);
}

TEST(MonoBass, MonoBusAndMonoInputLeaveTheSignalAlone)
{
    const int n = static_cast<int>(fs);
    const Stereo wide{t::bassTone(50, fs, n, 0.5), t::sine(60, fs, n, 0.5)};

    auto m = prepared(250);
    auto s = wide;
    run(m, s, 1, false);
    EXPECT_EQ(s.l, wide.l);
    EXPECT_EQ(s.r, wide.r);

    s = wide;
    run(m, s, 2, true);
    EXPECT_EQ(s.l, wide.l);
    EXPECT_EQ(s.r, wide.r);

    // Leaving the mono input starts from a cleared filter: exactly like a fresh instance.
    auto fresh = prepared(250);
    auto a = wide, b = wide;
    // `m` has just come out of mono input, and matching the fresh instance sample for sample shows
    // its filter state was cleared.
    run(m, a);
    run(fresh, b);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
}

TEST(MonoBass, SwitchingAndFrequencyChangesGlide)
{
    const int n = static_cast<int>(fs);
    const auto side = t::sine(45, fs, n, 0.5);
    auto s = fromMidSide(std::vector<float>(side.size(), 0.0f), side);
    auto m = prepared(100, false);
    // The module starts disabled, is switched on at a quarter and off at three quarters of the
    // run.
    const int on = n / 4, off = 3 * n / 4;
    double largestStep = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (i == on || i == off)
            m.setSettings({i == on, 100.0});
        m.tick(s.l[i], s.r[i], 2, false);
        if (i > 0)
            largestStep = std::max(largestStep, static_cast<double>(std::abs(s.l[i] - s.l[i - 1])));
        if (i == on + static_cast<int>(0.015 * fs))
        {
            // One time constant after switching on, the enable amount stands at 1 − e^-1 ≈ 0.632,
            // so the fade is a one-pole glide with a 15 ms time constant.
            EXPECT_NEAR(m.enableAmount(), 1.0 - std::exp(-1.0), 0.01);
        }
    }
    // A 45 Hz sine of 0.5 moves by at most 0.003 per sample; the fades add no click.
    EXPECT_LT(largestStep, 0.0035);
    const int quarter = n / 4;
    // From 125 ms after switching on until the switch-off, the 45 Hz side is down by the full
    // high-pass gain; from 125 ms after the switch-off, it is back at full level.
    EXPECT_NEAR(t::toDb(t::toneAmplitude(s.l, 45, fs, on + quarter / 2, off) / 0.5), butterworthHighPassDb(45, 100), 0.1);
    EXPECT_NEAR(t::toDb(t::toneAmplitude(s.l, 45, fs, off + quarter / 2) / 0.5), 0.0, 0.01);

    // The transition frequency glides over about 30 ms, clamped to 40..250 Hz.
    auto g = prepared(40);
    // A 1000 Hz request is held at the 250 Hz ceiling, so the glide runs from 40 toward 250. After
    // its 30 ms time constant, it has reached 250 − 210 e^-1 ≈ 172.7 Hz.
    g.setSettings({true, 1000.0});
    for (int i = 0; i < static_cast<int>(0.03 * fs); ++i)
    {
        float l = 0.0f, r = 0.0f;
        g.tick(l, r, 2, false);
    }
    EXPECT_NEAR(g.frequencyHz(), 250.0 - 210.0 * std::exp(-1.0), 2.0);
    for (int i = 0; i < static_cast<int>(fs); ++i)
    {
        float l = 0.0f, r = 0.0f;
        g.tick(l, r, 2, false);
    }
    // The glide lands exactly on its target and does not keep approaching it.
    EXPECT_EQ(g.frequencyHz(), 250.0);
}

// Switched off and faded out, the module passes the signal untouched and its filter sleeps.
// It wakes from a cleared state instead of one that kept running: under the fade-in the
// difference to a filter that never stopped is small and smooth, it is gone once the filter
// has settled, and what follows depends only on the audio since the wake.
TEST(MonoBass, WakingFromSleepIsSmoothAndJoinsTheRunningFilter)
{
    const int n = static_cast<int>(fs);
    const int wake = n / 2;
    const auto mid = t::bassTone(55, fs, n, 0.3);
    auto side = t::bassTone(38, fs, n, 0.4);
    const auto hiss = t::whiteNoise(n, 0.02, 4);
    for (int i = 0; i < n; ++i)
        side[i] += hiss[i];
    const Stereo in = fromMidSide(mid, side);

    auto sleeper = prepared(100, false);
    // Fed different audio until the wake, the second sleeper must still give the same output
    // afterwards, so nothing from before the wake survives.
    auto other = prepared(100, false); // sleeps through different audio
    auto running = prepared(100, true);
    Stereo out = in, otherOut = fromMidSide(side, mid), ref = in;
    double largestDifference = 0.0, largestDifferenceStep = 0.0, settledDifference = 0.0;
    double previousDifference = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // All three get 150 Hz while only the running instance is enabled, and the frequency must
        // glide even in the sleepers.
        if (i == wake / 2) // a new frequency while asleep still glides
            for (auto* m : {&sleeper, &other, &running})
                m->setSettings({m == &running, 150.0});
        if (i == wake)
        {
            EXPECT_EQ(sleeper.frequencyHz(), running.frequencyHz());
            sleeper.setSettings({true, 150.0});
            other.setSettings({true, 150.0});
        }
        if (i >= wake)
        {
            otherOut.l[i] = in.l[i];
            otherOut.r[i] = in.r[i];
        }
        sleeper.tick(out.l[i], out.r[i], 2, false);
        other.tick(otherOut.l[i], otherOut.r[i], 2, false);
        running.tick(ref.l[i], ref.r[i], 2, false);
        if (i < wake)
            continue;
        // What a filter that never stopped would give at the sleeper's fade position.
        const double removed = static_cast<double>(in.l[i]) - ref.l[i];
        // A filter that never stopped, mixed at the sleeper's current enable amount: input minus
        // the enable amount times what the running filter removed.
        const double expected = in.l[i] - sleeper.enableAmount() * removed;
        const double difference = out.l[i] - expected;
        largestDifference = std::max(largestDifference, std::abs(difference));
        largestDifferenceStep = std::max(largestDifferenceStep, std::abs(difference - previousDifference));
        previousDifference = difference;
        // Fifty milliseconds after the wake, the difference must have shrunk to rounding.
        if (i >= wake + static_cast<int>(0.05 * fs))
            settledDifference = std::max(settledDifference, std::abs(difference));
    }
    // About 1.5 % of the side's level at worst, moving by 1e-4 per sample at most where the
    // signal itself moves by hundredths: no click. Settled, only float rounding is left.
    EXPECT_LT(largestDifference, 0.01);
    EXPECT_LT(largestDifferenceStep, 2e-4);
    EXPECT_LT(settledDifference, 1e-6);
    // Asleep, the output is the input bit for bit.
    for (int i = 0; i < wake; ++i)
        ASSERT_TRUE(out.l[i] == in.l[i] && out.r[i] == in.r[i]) << i;
    for (int i = wake; i < n; ++i)
        ASSERT_TRUE(out.l[i] == otherOut.l[i] && out.r[i] == otherOut.r[i]) << i;
}

TEST(MonoBass, ACopyContinuesExactlyLikeTheOriginal)
{
    const int n = 24000;
    auto m = prepared(120);
    Stereo warm{t::bassTone(40, fs, n), t::kickPattern(fs, n)};
    run(m, warm);
    // Copying mid-run must carry all filter and glide state, so both continue identically.
    MonoBass copy = m;
    Stereo a{t::whiteNoise(n, 0.5, 7), t::bassTone(70, fs, n)};
    auto b = a;
    run(m, a);
    run(copy, b);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
}

TEST(MonoBass, FullScaleAndSilenceStayFiniteAndTickDoesNotAllocate)
{
    for (double rate : {8000.0, 44100.0, 192000.0})
    {
        MonoBass m;
        m.prepare(rate, {true, 250.0});
        const int n = static_cast<int>(rate);
        Stereo s{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
        for (int i = 0; i < n; ++i)
        {
            // Stretches of 2000 samples alternate between a full-scale ±1 square wave (period 100
            // samples) with R as its negation, which is pure side, and silence.
            const bool silent = (i / 2000) % 2 == 1;
            s.l[i] = silent ? 0.0f : ((i / 50) % 2 ? 1.0f : -1.0f);
            s.r[i] = silent ? 0.0f : -s.l[i];
        }
        {
            t::AllocationScope scope;
            for (int i = 0; i < n; ++i)
            {
                if (i % 512 == 0)
                    m.setSettings({(i / 4096) % 2 == 0, (i / 512) % 2 ? 40.0 : 250.0});
                m.tick(s.l[i], s.r[i], 2, false);
            }
            EXPECT_EQ(scope.allocations(), 0u);
        }
        EXPECT_TRUE(t::allFinite(s.l)) << rate;
        EXPECT_TRUE(t::allFinite(s.r)) << rate;
    }
}
