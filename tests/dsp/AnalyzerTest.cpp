#include "bass/Analyzer.h"
#include "bass/AnalysisBands.h"
#include "bass/AnalyzerReference.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using kelvarin::Analyzer;
using kelvarin::AnalyzerReference;
using kelvarin::Biquad;
using kelvarin::Features;
using kelvarin::numLaneBands;
using kelvarin::numSpectrumBands;
namespace test = kelvarin::test;

namespace
{
bool allFinite(const Features& f)
{
    bool finite = std::isfinite(f.transient) && std::isfinite(f.noteLevel) &&
                  std::isfinite(f.noteDurationMs) && std::isfinite(f.noteRiseMs);
    for (int b = 0; b < numLaneBands; ++b)
        finite = finite && std::isfinite(f.bandPower[b]);
    for (int i = 0; i < numSpectrumBands; ++i)
        finite = finite && std::isfinite(f.spectrum[i]) && std::isfinite(f.midSpectrum[i]) &&
                 std::isfinite(f.sideSpectrum[i]);
    return finite;
}

// Bitwise equality of everything the analyzer writes.
bool sameAnalysis(const Features& a, const Features& b)
{
    return std::memcmp(a.bandPower, b.bandPower, sizeof(a.bandPower)) == 0 &&
           std::memcmp(a.spectrum, b.spectrum, sizeof(a.spectrum)) == 0 &&
           std::memcmp(a.midSpectrum, b.midSpectrum, sizeof(a.midSpectrum)) == 0 &&
           std::memcmp(a.sideSpectrum, b.sideSpectrum, sizeof(a.sideSpectrum)) == 0 &&
           std::memcmp(&a.transient, &b.transient, sizeof(float)) == 0 &&
           std::memcmp(&a.noteLevel, &b.noteLevel, sizeof(float)) == 0 &&
           std::memcmp(&a.noteDurationMs, &b.noteDurationMs, sizeof(float)) == 0 &&
           std::memcmp(&a.noteRiseMs, &b.noteRiseMs, sizeof(float)) == 0 && a.sampleRate == b.sampleRate;
}

// The double-precision state agrees too: the filter state words (==, not bitwise: leaving
// out b1 * x = 0 may change the sign of a zero state word), the transient sums and the note
// tracker. The state carries the detail that the float outputs round away, so a differently
// rounded step (a fused multiply-add, say) shows here at once.
bool sameFilterStates(const Analyzer& an, const AnalyzerReference& ref)
{
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const Analyzer::NoteTracker& note = an.noteTracker();
    if (!same(an.transientFastSum(), ref.fastSum) || !same(an.transientSlowSum(), ref.slowSum) ||
        !same(note.peak, ref.peak) || !same(note.elapsedMs, ref.elapsedMs) ||
        !same(note.belowMs, ref.belowMs) || !same(note.averageDurationMs, ref.averageDurationMs) ||
        note.inNote != ref.inNote)
        return false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < Analyzer::numSections; ++i)
        {
            const Biquad s = an.section(ch, i);
            const Biquad& r = i < numLaneBands ? ref.lane[ch][i] : ref.band[ch][i - numLaneBands];
            if (!same(s.z1, r.z1) || !same(s.z2, r.z2))
                return false;
        }
    return true;
}

// Kick, bass and noise in changing stereo images, with channel counts and thresholds
// changing from segment to segment: every branch of the analysis is visited.
struct Material
{
    std::vector<float> left, right;
    std::vector<int> channels;
    std::vector<float> threshold;
};

Material mixedMaterial(double rate, int length)
{
    Material m;
    const auto kick = test::kickPattern(rate, length, 3.0, 0.9);
    const auto bass = test::bassTone(55.0, rate, length, 0.5);
    const auto noise = test::whiteNoise(length, 0.2, 7);
    const auto hiss = test::whiteNoise(length, 0.05, 8);
    m.left.resize(length);
    m.right.resize(length);
    m.channels.resize(length);
    m.threshold.resize(length);
    const int segment = length / 8;
    const int channelPlan[] = {2, 1, 2, 0, 2, 1, 0, 2};
    const float thresholdPlan[] = {-40, -30, -60, -40, -20, -50, -40, -35};
    for (int i = 0; i < length; ++i)
    {
        const int s = std::min(i / segment, 7);
        m.left[i] = kick[i] + noise[i] * (s % 3 == 0 ? 1.0f : 0.0f) + hiss[i];
        m.right[i] = (s % 2 ? kick[i] : bass[i]) - hiss[i];
        m.channels[i] = channelPlan[s];
        m.threshold[i] = thresholdPlan[s];
    }
    m.left[length / 3] = std::nanf(""); // a damaged sample is silence, not poison
    m.right[length / 2] = INFINITY;
    return m;
}

// The ends of the number range: a burst of full-scale noise, then silence long enough for
// the filter outputs and every envelope to decay through the float subnormals to zero, then
// the largest samples the analyzer takes in (their powers must still fit a float envelope),
// and samples beyond them up to the float maximum, which count as silence.
Material extremeMaterial(double rate)
{
    Material m;
    const int burst = static_cast<int>(0.2 * rate);
    const int silence = static_cast<int>(12.0 * rate);
    const auto noise = test::whiteNoise(burst, 1.0, 11);
    for (int i = 0; i < burst; ++i)
    {
        m.left.push_back(noise[i]);
        m.right.push_back(i % 3 == 0 ? noise[i] : -0.5f * noise[i]);
    }
    m.left.resize(burst + silence, 0.0f);
    m.right.resize(burst + silence, 0.0f);
    for (float huge : {1.0e15f, -1.0e15f, 1.0e15f, 3.0e38f, -3.4e38f, 3.4e38f, 1.0e38f, 2.0e15f})
    {
        m.left.push_back(huge);
        m.right.push_back(-huge);
    }
    const int length = static_cast<int>(m.left.size());
    for (int i = 0; i < length; ++i)
    {
        m.channels.push_back(i < burst / 2 ? 1 : 2);
        m.threshold.push_back(-40.0f);
    }
    return m;
}

// Steady-state power of a sine of amplitude `a` at a band-pass centre, without the 2f ripple:
// left and right in quadrature keep the per-channel mean square constant.
void feedQuadrature(Analyzer& an, double frequency, double rate, int length, double a,
                    float thresholdDb = -60.0f, double phase0 = 0.0)
{
    for (int n = 0; n < length; ++n)
    {
        const double w = 2.0 * test::pi * frequency * n / rate + phase0;
        an.tick(static_cast<float>(a * std::sin(w)), static_cast<float>(a * std::cos(w)), 2, thresholdDb);
    }
}

void feedSilence(Analyzer& an, int length, float thresholdDb = -60.0f, int channels = 2)
{
    for (int n = 0; n < length; ++n)
        an.tick(0.0f, 0.0f, channels, thresholdDb);
}
} // namespace

TEST(Analyzer, MatchesTheStraightforwardFormBitForBitOnEveryPath)
{
    using Path = Analyzer::KernelPath;
    int pathsRun = 0;
    for (Path path : {Path::portable, Path::avx2, Path::avx512})
    {
        if (!Analyzer::forceKernelPath(path))
        {
            GTEST_LOG_(INFO) << "this machine cannot run kernel path " << static_cast<int>(path);
            continue;
        }
        ++pathsRun;
        EXPECT_EQ(Analyzer::kernelPath(), path);
        for (double rate : {44100.0, 96000.0, 8000.0})
        {
            // At 8 kHz the top spectrum centres sit at 0.45 * rate.
            const bool extremes = rate == 8000.0;
            const auto m = extremes ? extremeMaterial(rate) : mixedMaterial(rate, static_cast<int>(rate * 2));
            const int length = static_cast<int>(m.left.size());
            Analyzer an;
            an.prepare(rate);
            AnalyzerReference ref;
            ref.prepare(rate);
            int firstMismatch = -1;
            bool reachedSubnormals = false;
            for (int i = 0; i < length && firstMismatch < 0; ++i)
            {
                an.tick(m.left[i], m.right[i], m.channels[i], m.threshold[i]);
                ref.tick(m.left[i], m.right[i], m.channels[i], m.threshold[i]);
                if (!sameAnalysis(an.features(), ref.features) || !sameFilterStates(an, ref))
                    firstMismatch = i;
                const float e = an.features().sideSpectrum[3];
                reachedSubnormals = reachedSubnormals || (e > 0.0f && e < std::numeric_limits<float>::min());
            }
            EXPECT_EQ(firstMismatch, -1) << "rate " << rate << " path " << static_cast<int>(path);
            if (extremes)
            {
                EXPECT_TRUE(reachedSubnormals);
                // The largest samples taken in left powers near 1e30, far inside the float range.
                EXPECT_GT(an.features().sideSpectrum[10], 1e20f);
                EXPECT_TRUE(allFinite(an.features()));
            }
            else
            {
                // The material must have exercised the tracker, not just the filters.
                EXPECT_NE(an.features().noteDurationMs, 120.0f);
            }
        }
    }
    Analyzer::forcePortablePath(false);
    EXPECT_GE(pathsRun, 1);

    // An analyzer used before prepare has pass-through sections and zero smoothing; it
    // still computes exactly what the plain form computes.
    for (Path path : {Path::portable, Path::avx2, Path::avx512})
    {
        if (!Analyzer::forceKernelPath(path))
            continue;
        const auto m = mixedMaterial(48000.0, 4000);
        Analyzer an;
        AnalyzerReference ref;
        int firstMismatch = -1;
        for (int i = 0; i < 4000 && firstMismatch < 0; ++i)
        {
            an.tick(m.left[i], m.right[i], m.channels[i], m.threshold[i]);
            ref.tick(m.left[i], m.right[i], m.channels[i], m.threshold[i]);
            if (!sameAnalysis(an.features(), ref.features) || !sameFilterStates(an, ref))
                firstMismatch = i;
        }
        EXPECT_EQ(firstMismatch, -1) << "unprepared, path " << static_cast<int>(path);
    }
    Analyzer::forcePortablePath(false);
    // forcePortablePath switches between the baseline and the widest build.
    Analyzer::forcePortablePath(true);
    EXPECT_EQ(Analyzer::kernelPath(), Path::portable);
    EXPECT_FALSE(Analyzer::usesWideVectors());
    Analyzer::forcePortablePath(false);
    EXPECT_EQ(Analyzer::usesWideVectors(), Analyzer::kernelPath() != Path::portable);
}

// The record is assembled when it is read; how often it is read must not change what it says.
TEST(Analyzer, ReadingTheRecordOftenOrRarelyGivesTheSameRecord)
{
    const auto m = mixedMaterial(48000.0, 48000);
    Analyzer everyTick, once;
    everyTick.prepare(48000.0);
    once.prepare(48000.0);
    for (size_t i = 0; i < m.left.size(); ++i)
    {
        everyTick.tick(m.left[i], m.right[i], m.channels[i], m.threshold[i]);
        once.tick(m.left[i], m.right[i], m.channels[i], m.threshold[i]);
        (void)everyTick.features();
    }
    const Features& a = everyTick.features();
    const Features& b = once.features();
    EXPECT_TRUE(sameAnalysis(a, b));
}

TEST(Analyzer, PrepareResetsTheRecordAndConstructionIsPassThrough)
{
    Analyzer fresh;
    EXPECT_EQ(fresh.getSampleRate(), 48000.0);
    EXPECT_EQ(fresh.coefficients().attack, 0.0);
    for (int i = 0; i < Analyzer::numSections; ++i)
    {
        const Biquad s = fresh.section(1, i);
        EXPECT_TRUE(s.b0 == 1.0 && s.b1 == 0.0 && s.b2 == 0.0 && s.a1 == 0.0 && s.a2 == 0.0) << i;
    }

    Analyzer an;
    an.prepare(44100.0);
    feedQuadrature(an, 55.0, 44100.0, 20000, 0.5, -40.0f);
    an.prepare(44100.0);
    Features expected = Features::resetValues(44100.0);
    EXPECT_TRUE(sameAnalysis(an.features(), expected));
    EXPECT_EQ(an.noteTracker().averageDurationMs, 120.0);
    EXPECT_FALSE(an.noteTracker().inNote);
    EXPECT_EQ(an.transientFastSum(), 0.0);
    EXPECT_NEAR(an.coefficients().release, std::exp(-1.0 / (0.09 * 44100.0)), 1e-15);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < Analyzer::numSections; ++i)
        {
            const Biquad s = an.section(ch, i);
            EXPECT_TRUE(s.z1 == 0.0 && s.z2 == 0.0);
            Biquad expected;
            kelvarin::configureAnalysisBand(expected, 44100.0,
                                            i < numLaneBands
                                                ? kelvarin::centres[i]
                                                : kelvarin::analyzedBandCentre(i - numLaneBands, 44100.0));
            EXPECT_TRUE(s.b0 == expected.b0 && s.b2 == expected.b2 && s.a1 == expected.a1 &&
                        s.a2 == expected.a2);
        }
}

TEST(Analyzer, SineAtABandCentreReadsItsMeanSquareInThatBand)
{
    struct Case
    {
        double rate;
        double frequency;
        std::vector<int> bands; // spectrum bands centred on it
        int lane;               // lane band centred on it, or -1
    };
    const Case cases[] = {
        {48000.0, 55.0, {}, 1},
        {48000.0, 200.0, {}, 4},
        {48000.0, kelvarin::spectrumBandCentre(10), {10}, -1},
        // The top centre (about 19.4 kHz) is below 0.45 * 44.1 kHz and at 96 kHz: not moved.
        {44100.0, kelvarin::spectrumBandCentre(24), {24}, -1},
        {96000.0, kelvarin::spectrumBandCentre(24), {24}, -1},
        // At 32 kHz the two top centres (14.7 and 19.4 kHz) both sit at 0.45 * 32 kHz.
        {32000.0, 14400.0, {23, 24}, -1},
    };
    const double amplitude = 0.5;
    for (const auto& c : cases)
    {
        Analyzer an;
        an.prepare(c.rate);
        feedQuadrature(an, c.frequency, c.rate, static_cast<int>(c.rate), amplitude);
        const double meanSquare = amplitude * amplitude / 2.0;
        for (int b : c.bands)
        {
            EXPECT_NEAR(an.features().spectrum[b], meanSquare, meanSquare * 0.01)
                << c.rate << " Hz band " << b;
        }
        if (c.lane >= 0)
        {
            EXPECT_NEAR(an.features().bandPower[c.lane], meanSquare, meanSquare * 0.01)
                << c.rate << " lane " << c.lane;
        }
        // Neighbours two bands away read the sine through their own band-pass skirt.
        for (int b : c.bands)
        {
            if (b < 2)
                continue;
            Biquad neighbour;
            kelvarin::configureAnalysisBand(neighbour, c.rate, kelvarin::analyzedBandCentre(b - 2, c.rate));
            const double skirt = std::norm(kelvarin::response(neighbour, c.rate, c.frequency));
            EXPECT_LT(skirt, 0.3);
            EXPECT_NEAR(an.features().spectrum[b - 2], meanSquare * skirt, meanSquare * skirt * 0.02);
        }
    }
}

TEST(Analyzer, MonoAndIdenticalChannelsHaveNoSide)
{
    const double rate = 48000.0;
    const auto signal = test::whiteNoise(24000, 0.4, 5);
    const auto kick = test::kickPattern(rate, 24000);
    Analyzer mono, twin;
    mono.prepare(rate);
    twin.prepare(rate);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const float x = signal[i] + kick[i];
        mono.tick(x, -x, 1, -40.0f); // the right sample must be ignored
        twin.tick(x, x, 2, -40.0f);
    }
    for (int i = 0; i < numSpectrumBands; ++i)
    {
        EXPECT_EQ(mono.features().sideSpectrum[i], 0.0f);
        EXPECT_EQ(mono.features().midSpectrum[i], mono.features().spectrum[i]);
        EXPECT_GT(mono.features().spectrum[i], 0.0f);
        EXPECT_EQ(twin.features().sideSpectrum[i], 0.0f);
        EXPECT_EQ(twin.features().midSpectrum[i], twin.features().spectrum[i]);
        // Same channel twice or once: the same mean square.
        EXPECT_EQ(twin.features().spectrum[i], mono.features().spectrum[i]);
    }
    for (int b = 0; b < numLaneBands; ++b)
        EXPECT_EQ(twin.features().bandPower[b], mono.features().bandPower[b]);
}

TEST(Analyzer, NoChannelsDecaysEverything)
{
    Analyzer an;
    an.prepare(48000.0);
    const auto kick = test::kickPattern(48000.0, 48000);
    for (float x : kick)
        an.tick(x, x * 0.5f, 2, -50.0f);
    EXPECT_GT(an.features().bandPower[1], 1e-4f);
    EXPECT_GT(an.features().spectrum[5], 1e-5f);
    feedSilence(an, 5 * 48000, -50.0f, 0);
    for (int b = 0; b < numLaneBands; ++b)
        EXPECT_LT(an.features().bandPower[b], 1e-12f);
    for (int i = 0; i < numSpectrumBands; ++i)
    {
        EXPECT_LT(an.features().spectrum[i], 1e-12f);
        EXPECT_LT(an.features().midSpectrum[i], 1e-12f);
        EXPECT_LT(an.features().sideSpectrum[i], 1e-12f);
    }
    EXPECT_EQ(an.features().transient, 0.0f);
    EXPECT_EQ(an.features().noteLevel, 0.0f);
}

TEST(Analyzer, BurstStartsANoteWhoseRiseAndLevelFollowIt)
{
    const double rate = 48000.0;
    Analyzer an;
    an.prepare(rate);
    feedSilence(an, 4800, -40.0f);
    // A burst with a 5 ms attack and a slow decay at a lane centre.
    std::vector<float> rises, levels;
    bool started = false, ended = false;
    float riseAtOnset = 0.0f;
    for (int n = 0; n < 24000; ++n)
    {
        const double t = n / rate;
        const double envelope = std::min(1.0, t / 0.005) * std::exp(-t / 0.08);
        const double w = 2.0 * test::pi * 85.0 * t;
        an.tick(static_cast<float>(0.7 * envelope * std::sin(w)),
                static_cast<float>(0.7 * envelope * std::cos(w)), 2, -40.0f);
        if (!started && an.noteTracker().inNote)
        {
            started = true;
            riseAtOnset = an.features().noteRiseMs;
            EXPECT_GT(an.features().noteLevel, 0.99f);
        }
        ended = ended || (started && !an.noteTracker().inNote);
        if (started && !ended)
        {
            rises.push_back(an.features().noteRiseMs);
            levels.push_back(an.features().noteLevel);
        }
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    EXPECT_EQ(riseAtOnset, 1.0f);
    // The fast power peaks some ms into the burst; the rise says when, and stops there.
    const float finalRise = rises.back();
    EXPECT_GT(finalRise, 5.0f);
    EXPECT_LT(finalRise, 40.0f);
    EXPECT_TRUE(std::all_of(rises.begin(), rises.end(), [](float r) { return r >= 1.0f && r <= 40.0f; }));
    // Level falls with the decay, relative to the peak: 80 ms later the amplitude is about
    // 1/e lower (power smoothing delays it a little).
    const int peakIndex =
        static_cast<int>(levels.rend() - std::find(levels.rbegin(), levels.rend(), 1.0f)) - 1;
    EXPECT_NEAR(peakIndex / 48.0, finalRise, 0.05);
    const int later = peakIndex + static_cast<int>(0.08 * rate);
    ASSERT_LT(later, static_cast<int>(levels.size()));
    EXPECT_NEAR(levels[later], std::exp(-1.0), 0.08);
    for (int i = peakIndex + 480; i < later; i += 48)
        EXPECT_LT(levels[i + 48], levels[i]);

    // A long rising tone keeps setting new peaks: the rise is capped at 40 ms.
    an.prepare(rate);
    feedQuadrature(an, 85.0, rate, 9600, 0.3, -40.0f);
    EXPECT_EQ(an.features().noteRiseMs, 40.0f);
}

TEST(Analyzer, TwoHundredMillisecondNoteMovesTheAverageTo148)
{
    const double rate = 48000.0;
    const double amplitude = 0.4;
    // Steady lane-band power of the tone, as the tracker sees it.
    Analyzer probe;
    probe.prepare(rate);
    feedQuadrature(probe, 85.0, rate, 48000, amplitude);
    const double steady = probe.transientFastSum();

    // With the threshold at a third of that power the onset (fast power crossing 2/3 of its
    // goal) and the end (falling to 1/3) lag the burst edges by the same time, so the tracked
    // duration is the burst's.
    const auto thresholdDb = static_cast<float>(10.0 * std::log10(steady / 3.0));
    Analyzer an;
    an.prepare(rate);
    feedSilence(an, 4800, thresholdDb);
    EXPECT_EQ(an.features().noteDurationMs, 120.0f);
    feedQuadrature(an, 85.0, rate, static_cast<int>(0.2 * rate), amplitude, thresholdDb);
    EXPECT_TRUE(an.noteTracker().inNote);
    // While the note runs the duration reads the elapsed time once it passes the average.
    EXPECT_NEAR(an.features().noteDurationMs, an.noteTracker().elapsedMs, 1e-3);
    EXPECT_GT(an.features().noteDurationMs, 180.0f);
    feedSilence(an, 9600, thresholdDb);
    EXPECT_FALSE(an.noteTracker().inNote);
    EXPECT_NEAR(an.noteTracker().averageDurationMs, 0.65 * 120.0 + 0.35 * 200.0, 1.0);
    EXPECT_NEAR(an.features().noteDurationMs, 148.0f, 1.0f);
    EXPECT_EQ(an.features().noteLevel, 0.0f);

    // Durations stay inside 10 .. 2000 ms: a 3 s tone and then many short hits.
    feedQuadrature(an, 85.0, rate, static_cast<int>(3.0 * rate), amplitude, thresholdDb);
    EXPECT_EQ(an.features().noteDurationMs, 2000.0f);
    feedSilence(an, 9600, thresholdDb);
    for (int k = 0; k < 60; ++k)
    {
        feedQuadrature(an, 85.0, rate, 480, 1.0, thresholdDb);
        feedSilence(an, 4800, thresholdDb);
        EXPECT_GE(an.features().noteDurationMs, 10.0f);
        EXPECT_LE(an.features().noteDurationMs, 2000.0f);
    }
    EXPECT_LT(an.noteTracker().averageDurationMs, 60.0);
}

TEST(Analyzer, SilenceAndQuietSignalsNeverStartANote)
{
    Analyzer an;
    an.prepare(44100.0);
    // Run one note first so the rise has a value of its own to keep.
    feedQuadrature(an, 55.0, 44100.0, 441 * 3, 0.5, -40.0f);
    feedSilence(an, 44100, -40.0f);
    const float rise = an.features().noteRiseMs;
    const float duration = an.features().noteDurationMs;
    // Quiet hum and noise 20 dB below a -40 dBFS threshold, for five seconds.
    const auto noise = test::whiteNoise(5 * 44100, 0.003, 3);
    for (size_t i = 0; i < noise.size(); ++i)
    {
        const float hum = static_cast<float>(0.005 * std::sin(2.0 * test::pi * 55.0 * i / 44100.0));
        an.tick(hum + noise[i], hum - noise[i], 2, -40.0f);
        ASSERT_FALSE(an.noteTracker().inNote) << i;
    }
    EXPECT_EQ(an.features().noteLevel, 0.0f);
    EXPECT_EQ(an.features().noteRiseMs, rise);
    EXPECT_EQ(an.features().noteDurationMs, duration);
}

TEST(Analyzer, TransientIndexRisesOnHitsAndRestsOnSteadyTones)
{
    Analyzer an;
    an.prepare(48000.0);
    feedQuadrature(an, 55.0, 48000.0, 96000, 0.5);
    EXPECT_LT(an.features().transient, 0.01f);
    float highest = 0.0f;
    const auto kick = test::kickPattern(48000.0, 48000, 2.0, 0.9);
    for (float x : kick)
    {
        an.tick(x, x, 2, -60.0f);
        highest = std::max(highest, an.features().transient);
    }
    EXPECT_GT(highest, 0.3f);
    EXPECT_LE(highest, 1.0f);
}

TEST(Analyzer, TickNeverAllocates)
{
    Analyzer an;
    an.prepare(48000.0);
    const auto m = mixedMaterial(48000.0, 48000);
    test::AllocationScope scope;
    for (size_t i = 0; i < m.left.size(); ++i)
        an.tick(m.left[i], m.right[i], m.channels[i], m.threshold[i]);
    EXPECT_EQ(scope.allocations(), 0u);
}
