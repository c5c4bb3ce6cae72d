#include "bass/Analyzer.h"
#include "bass/Engine.h"
#include "bass/LaneTargets.h"

#include "support/AllocationCounter.h"
#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double fs = 48000.0;
const double laneCentres[numLaneBands] = {35.0, 55.0, 85.0, 130.0, 200.0};

// Magnitude (dB) at `f` of the five lane cuts in cascade, straight from the peaking design:
// gain -cut, Q 1.4 on each lane centre.
double cascadeDb(const float (&cutDb)[numLaneBands], double f)
{
    std::complex<double> h = 1.0;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f / fs);
    for (int b = 0; b < numLaneBands; ++b)
    {
        const double w = 2.0 * pi * laneCentres[b] / fs;
        const double alpha = std::sin(w) / 2.8;
        const double A = std::pow(10.0, -cutDb[b] / 40.0);
        const double a0 = 1.0 + alpha / A;
        h *= ((1.0 + alpha * A) / a0 - 2.0 * std::cos(w) / a0 * z1 + (1.0 - alpha * A) / a0 * z1 * z1) /
             (1.0 - 2.0 * std::cos(w) / a0 * z1 + (1.0 - alpha / A) / a0 * z1 * z1);
    }
    return 20.0 * std::log10(std::abs(h));
}

LaneTargets lane(int l, const float (&cutDb)[numLaneBands], float attackMs = 12.0f, float releaseMs = 160.0f)
{
    LaneTargets t;
    t.active[l] = true;
    t.attackMs[l] = attackMs;
    t.releaseMs[l] = releaseMs;
    for (int b = 0; b < numLaneBands; ++b)
        t.cutDb[l][b] = cutDb[b];
    return t;
}

// Runs `samples` frames of silence-free noise through the engine (stereo), keeping the targets.
void run(Engine& e, const Settings& s, int samples, float depth = 1.0f)
{
    std::uint32_t state = 12345;
    for (int i = 0; i < samples; ++i)
    {
        state = state * 1664525u + 1013904223u;
        float l = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        float r = -l;
        e.tick(l, r, 2, s, false, depth);
    }
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo process(Engine& e, const Settings& s, const std::vector<float>& left, const std::vector<float>& right,
               int channels, float depth = 1.0f)
{
    Stereo out{left, right};
    for (size_t i = 0; i < left.size(); ++i)
        e.tick(out.left[i], out.right[i], channels, s, false, depth);
    return out;
}
} // namespace

TEST(Engine, WithoutReferencesTheSignalPassesBitExact)
{
    const auto left = bassTone(55.0, fs, 24000);
    const auto right = sine(90.0, fs, 24000, 0.3);
    Settings s;
    for (bool handOver : {false, true})
    {
        Engine e;
        e.prepare(fs);
        if (handOver)
            e.setTargets(LaneTargets{});
        const Stereo out = process(e, s, left, right, 2);
        EXPECT_EQ(out.left, left);
        EXPECT_EQ(out.right, right);
        EXPECT_EQ(e.totalAppliedCutDb(), 0.0f);
    }
}

TEST(Engine, SettledCutsMatchThePeakingDesignOnRealTones)
{
    Settings s;
    s.cut = 9.0f;
    Engine e;
    e.prepare(fs);
    const float asked[numLaneBands] = {1.0f, 3.0f, 2.0f, 0.5f, 2.5f};
    e.setTargets(lane(laneKick, asked, 1.0f, 12.0f));
    run(e, s, 48000);  // settle
    for (int b = 0; b < numLaneBands; ++b)
        ASSERT_NEAR(e.appliedCutDb[b], asked[b], 1e-3);

    for (double f : {35.0, 55.0, 70.0, 130.0, 200.0, 400.0, 1000.0, 3000.0})
    {
        const int n = 48000;
        const auto in = sine(f, fs, n, 0.25);
        Engine copy = e;
        const Stereo out = process(copy, s, in, in, 2);
        const double measured = toDb(toneAmplitude(out.left, f, fs, n / 2) / toneAmplitude(in, f, fs, n / 2));
        EXPECT_NEAR(measured, cascadeDb(e.appliedCutDb, f), 0.02) << f << " Hz";
    }
    // The corrector stays in the low end.
    EXPECT_GT(cascadeDb(e.appliedCutDb, 1000.0), -0.1);
}

TEST(Engine, LanesAddPerBandWithinTheSharedLimit)
{
    struct Case
    {
        const char* what;
        float cut;
        float kick[numLaneBands];
        float bass[numLaneBands];
        double scale;  // the expected factor on every lane and band
    };
    const Case cases[] = {
        {"3 + 3 dB at 55 Hz, room to spare", 9.0f, {0, 3, 0, 0, 0}, {0, 3, 0, 0, 0}, 1.0},
        {"3 + 3 dB at 55 Hz, limit 4", 4.0f, {0, 3, 0, 0, 0}, {0, 3, 0, 0, 0}, 4.0 / 6.0},
        {"10 dB over all bands, limit 4", 4.0f, {1, 2, 2, 1, 0}, {1, 1, 1, 0.5f, 0.5f}, 0.4},
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.cut = c.cut;
        Engine e;
        e.prepare(fs);
        LaneTargets t = lane(laneKick, c.kick, 1.0f, 12.0f);
        t.active[laneBass] = true;
        t.attackMs[laneBass] = 1.0f;
        for (int b = 0; b < numLaneBands; ++b)
            t.cutDb[laneBass][b] = c.bass[b];
        e.setTargets(t);
        run(e, s, 24000);
        for (int b = 0; b < numLaneBands; ++b)
        {
            EXPECT_NEAR(e.laneCutDb[laneKick][b], c.kick[b] * c.scale, 1e-3) << c.what << " band " << b;
            EXPECT_NEAR(e.laneCutDb[laneBass][b], c.bass[b] * c.scale, 1e-3) << c.what << " band " << b;
            EXPECT_NEAR(e.appliedCutDb[b], (c.kick[b] + c.bass[b]) * c.scale, 2e-3) << c.what << " band " << b;
            EXPECT_NEAR(e.laneShownDb[laneKick][b], e.laneCutDb[laneKick][b], 1e-5);
        }
        EXPECT_LE(e.totalAppliedCutDb(), c.cut + 1e-4) << c.what;
    }
}

TEST(Engine, ManualTimesAreOnePoleConstantsInSixteenSampleSteps)
{
    Settings s;
    s.cut = 9.0f;
    s.adaptive = false;
    // Manual timing hands over the settings' 12 ms / 160 ms.
    const float asked[numLaneBands] = {0, 6, 0, 0, 0};
    const LaneTargets t = lane(laneKick, asked, s.attack, s.release);

    Engine e;
    e.prepare(fs);
    e.setTargets(t);
    // 36 control steps of 16 samples = 12 ms: one time constant of the attack.
    run(e, s, 36 * 16);
    const double attackC = std::exp(-16.0 / (12.0 * 0.001 * fs));
    EXPECT_NEAR(e.laneCutDb[laneKick][1], 6.0 * (1.0 - std::pow(attackC, 36)), 1e-4);
    EXPECT_NEAR(e.laneCutDb[laneKick][1], 6.0 * (1.0 - std::exp(-1.0)), 0.01);

    run(e, s, 48000);
    ASSERT_NEAR(e.laneCutDb[laneKick][1], 6.0, 1e-4);

    // Release: the reference is gone, its lane is inactive, the 160 ms of the last hand-over stay.
    e.setTargets(LaneTargets{});
    run(e, s, 480 * 16);  // 160 ms
    EXPECT_NEAR(e.laneCutDb[laneKick][1], 6.0 * std::exp(-1.0), 0.01);
    EXPECT_FLOAT_EQ(e.targetReleaseMs[laneKick], 160.0f);
}

TEST(Engine, ALaneWhoseReferenceVanishedReleasesWithItsLastTime)
{
    Settings s;
    s.cut = 9.0f;
    const float asked[numLaneBands] = {0, 0, 4, 0, 0};
    Engine e;
    e.prepare(fs);
    e.setTargets(lane(laneSubkick, asked, 1.0f, 40.0f));
    run(e, s, 24000);
    ASSERT_NEAR(e.appliedCutDb[2], 4.0, 1e-3);

    e.setTargets(LaneTargets{});  // reset values carry 12 ms, but the lane is not active
    run(e, s, 120 * 16);          // 40 ms
    EXPECT_NEAR(e.appliedCutDb[2], 4.0 * std::exp(-1.0), 0.01);
}

TEST(Engine, BypassFadesTheCorrectionOutAndBackIn)
{
    Settings s;
    const float asked[numLaneBands] = {0, 3, 0, 0, 0};
    Engine e;
    e.prepare(fs);
    e.setTargets(lane(laneKick, asked, 1.0f, 50.0f));
    run(e, s, 24000);
    ASSERT_NEAR(e.appliedCutDb[1], 3.0, 1e-3);

    s.bypass = true;
    run(e, s, 480);  // 10 ms
    EXPECT_NEAR(e.wet, std::exp(-1.0), 0.01);
    run(e, s, 9600);  // 210 ms in all: more than four release times
    EXPECT_LT(e.wet, 1e-8);
    EXPECT_LT(e.appliedCutDb[1], 0.1);  // released with the lane's 50 ms

    // Fully out: a tone passes unchanged (within float rounding of the dry path).
    const auto tone = sine(55.0, fs, 9600, 0.5);
    Engine bypassed = e;
    s.bypass = true;
    const Stereo out = process(bypassed, s, tone, tone, 2);
    EXPECT_NEAR(toDb(toneAmplitude(out.left, 55.0, fs) / toneAmplitude(tone, 55.0, fs)), 0.0, 1e-3);

    s.bypass = false;
    run(e, s, 480);
    EXPECT_NEAR(e.wet, 1.0 - std::exp(-1.0), 0.01);
    run(e, s, 24000);
    EXPECT_NEAR(e.wet, 1.0, 1e-4);
    EXPECT_NEAR(e.appliedCutDb[1], 3.0, 1e-3);
}

TEST(Engine, EqReliefTakesOverWhatTheDynamicEqAlreadyCuts)
{
    struct Case
    {
        float depth;
        float relief;
    };
    const Case cases[] = {{1.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 4.0f}, {1.0f, 6.0f},
                          {0.5f, 0.5f}, {0.5f, 3.0f}, {0.0f, 2.0f}};
    for (const auto& c : cases)
    {
        Settings s;
        const float asked[numLaneBands] = {0, 4, 0, 0, 0};
        Engine e;
        e.prepare(fs);
        e.setTargets(lane(laneBass, asked, 1.0f, 12.0f));
        e.setRelief({0.0f, c.relief, 0.0f, 0.0f, 0.0f});
        run(e, s, 24000, c.depth);

        const double band = e.bandCutDb[1];
        ASSERT_NEAR(band, 4.0, 1e-3);
        const double applied = e.appliedCutDb[1];
        const double m = c.depth;
        // What the corrector removes at depth m without relief, and with relief plus the EQ.
        const double wanted = -20.0 * std::log10(std::pow(10.0, -band / 20.0) * m + 1.0 - m);
        const double got = -20.0 * std::log10(std::pow(10.0, -applied / 20.0) * m + 1.0 - m) + c.relief;
        if (c.relief == 0.0f || m == 0.0)
            EXPECT_FLOAT_EQ(static_cast<float>(applied), static_cast<float>(band)) << c.depth << " " << c.relief;
        else if (c.relief >= wanted)
            EXPECT_NEAR(applied, 0.0, 1e-6) << c.depth << " " << c.relief;
        else
            EXPECT_NEAR(got, wanted, 1e-4) << c.depth << " " << c.relief;
        EXPECT_NEAR(e.laneShownDb[laneBass][1], applied, 1e-4);
    }
}

TEST(Engine, MonoProcessesOnlyTheLeftChannel)
{
    Settings s;
    const float asked[numLaneBands] = {2, 2, 0, 0, 0};
    Engine e;
    e.prepare(fs);
    e.setTargets(lane(laneKick, asked, 1.0f, 12.0f));
    const auto tone = bassTone(45.0, fs, 24000);
    const Stereo mono = process(e, s, tone, tone, 1);
    EXPECT_EQ(mono.right, tone);
    EXPECT_LT(toneAmplitude(mono.left, 45.0, fs, 12000), 0.9 * toneAmplitude(tone, 45.0, fs, 12000));

    const Stereo none = process(e, s, tone, tone, 0);
    EXPECT_EQ(none.left, tone);
    EXPECT_EQ(none.right, tone);
}

TEST(Engine, CoefficientsMoveOnlyEverySixteenthTick)
{
    Settings s;
    const float asked[numLaneBands] = {0, 0, 0, 3, 0};
    Engine e;
    e.prepare(fs);
    e.setTargets(lane(laneKick, asked, 5.0f, 12.0f));
    double last = e.filters[0][3].b0;
    int changes = 0;
    for (int tick = 1; tick <= 200; ++tick)
    {
        float l = 0.1f, r = 0.1f;
        e.tick(l, r, 2, s, false, 1.0f);
        if (e.filters[0][3].b0 != last)
        {
            EXPECT_EQ((tick - 1) % 16, 0) << "tick " << tick;
            ++changes;
        }
        last = e.filters[0][3].b0;
    }
    EXPECT_EQ(changes, 13);  // ticks 1, 17, ..., 193

    // The count wraps at 2^31 without losing the cadence.
    e.counter = 0x7fffffff;
    float l = 0.0f, r = 0.0f;
    const double before = e.laneCutDb[laneKick][3];
    e.tick(l, r, 2, s, false, 1.0f);
    EXPECT_EQ(e.counter, 0);
    EXPECT_EQ(e.laneCutDb[laneKick][3], before);
    e.tick(l, r, 2, s, false, 1.0f);
    EXPECT_NE(e.laneCutDb[laneKick][3], before);
}

TEST(Engine, ABytewiseCopyContinuesIdentically)
{
    Settings s;
    const float asked[numLaneBands] = {1, 2, 1, 0, 0};
    Engine e;
    e.prepare(fs);
    e.setTargets(lane(laneKick, asked, 8.0f, 60.0f));
    const auto tone = bassTone(50.0, fs, 4800);
    process(e, s, tone, tone, 2);

    Engine snapshot;
    std::memcpy(static_cast<void*>(&snapshot), &e, sizeof(Engine));
    const Stereo a = process(e, s, tone, tone, 2);
    const Stereo b = process(snapshot, s, tone, tone, 2);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(Engine, NonFiniteHandOversAreIgnored)
{
    Settings s;
    const float asked[numLaneBands] = {0, 2, 0, 0, 0};
    LaneTargets t = lane(laneKick, asked, 1.0f, 12.0f);
    t.cutDb[laneKick][0] = std::nanf("");
    t.releaseMs[laneKick] = std::numeric_limits<float>::infinity();
    Engine e;
    e.prepare(fs);
    e.setTargets(t);
    e.setRelief({std::nanf(""), 0.0f, 0.0f, 0.0f, 0.0f});
    const auto tone = bassTone(40.0, fs, 24000);
    const Stereo out = process(e, s, tone, tone, 2);
    EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
    EXPECT_NEAR(e.appliedCutDb[1], 2.0, 1e-3);
    EXPECT_EQ(e.appliedCutDb[0], 0.0f);
    EXPECT_EQ(e.targetReleaseMs[laneKick], 160.0f);
}

namespace
{
// Every section computed for every sample, as the engine did before it learnt to idle:
// coefficients and wet amount are taken over from the engine after each tick (they move only
// at the start of a tick), the state is the reference's own.
struct CutArithmetic : test::SectionBankReference<numLaneBands>
{
    static auto sectionsOf(const Engine& e)
    {
        return [&e](int ch, int band) -> const Biquad& { return e.filters[ch][band]; };
    }

    void expected(const Engine& e, const float (&in)[2], int channels, float (&out)[2])
    {
        takeCoefficients(sectionsOf(e));
        for (int ch = 0; ch < 2; ++ch)
            out[ch] = ch < channels
                          ? static_cast<float>(in[ch] + (static_cast<double>(filter(ch, in[ch])) - in[ch]) * e.wet)
                          : in[ch];
    }

    bool sameStateAs(const Engine& e) const { return SectionBankReference::sameStateAs(sectionsOf(e)); }
};
} // namespace

// Without a cut the engine skips its sections. Cuts coming and releasing to nothing (busy,
// and still busy while the released sections carry rounding residue), timeline resets (idle
// again), bypass fades, EQ relief, a mono stretch, silence and negative zeros: every output
// sample and every state word must match the full arithmetic.
TEST(Engine, IdleSkipIsBitExactWithTheSectionArithmetic)
{
    FlushDenormals flush;
    constexpr int block = 256;
    constexpr int blocks = 600;
    const int n = block * blocks;
    auto left = bassTone(45.0, fs, n, 0.4);
    auto right = sine(70.0, fs, n, 0.3);
    const auto noise = whiteNoise(n, 0.05, 3);
    for (int i = 0; i < n; ++i)
    {
        right[i] += noise[i];
        if ((i / block) % 41 == 40) // short silent blocks
            left[i] = right[i] = (i % 7 == 0) ? -0.0f : 0.0f;
    }

    Settings s;
    Engine e;
    e.prepare(fs);
    CutArithmetic reference;
    reference.clear();
    int idleTicks = 0, wakes = 0, rests = 0, mismatches = 0;
    bool wasIdle = e.sectionsIdle;
    const float asked[numLaneBands] = {1.5f, 3.0f, 2.0f, 0.5f, 0.25f};
    const float none[numLaneBands] = {};
    for (int b = 0; b < blocks; ++b)
    {
        // Short hits, each released within 20 ms.
        const bool hit = ((b >= 40 && b < 160) || (b >= 400 && b < 470)) && b % 20 < 6;
        e.setTargets(lane(laneKick, hit ? asked : none, 3.0f, 20.0f));
        s.bypass = b >= 420 && b < 430;
        e.setRelief({0.0f, b >= 440 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f});
        if (b == 300 || b == 443 || b == 500)
        {
            e.prepare(fs);
            reference.clear();
        }
        const int channels = (b >= 450 && b < 480) ? 1 : 2;
        const float depth = b >= 445 ? 0.6f : 1.0f;
        for (int k = 0; k < block; ++k)
        {
            const int i = b * block + k;
            const float in[2] = {left[i], right[i]};
            float l = in[0], r = in[1];
            e.tick(l, r, channels, s, false, depth);
            float expected[2];
            reference.expected(e, in, channels, expected);
            if (!sameSample(l, expected[0]) || !sameSample(r, expected[1]) || !reference.sameStateAs(e))
                ++mismatches;
            idleTicks += e.sectionsIdle ? 1 : 0;
            wakes += !e.sectionsIdle && wasIdle ? 1 : 0;
            rests += e.sectionsIdle && !wasIdle ? 1 : 0;
            wasIdle = e.sectionsIdle;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(idleTicks, n / 4);
    EXPECT_GE(wakes, 3);
    EXPECT_GE(rests, 3);

    // A damaged sample is silence to idle sections too: they stay idle, and every frame is the
    // full arithmetic's on the input with silence in the damaged sample's place.
    e.prepare(fs);
    reference.clear();
    ASSERT_TRUE(e.sectionsIdle);
    for (float damaged :
         {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -1e30f})
        for (int k = 0; k < 100; ++k)
        {
            const float in[2] = {left[k], k == 3 ? damaged : right[k]};
            const float silenced[2] = {left[k], k == 3 ? 0.0f : right[k]};
            float l = in[0], r = in[1];
            e.tick(l, r, 2, s, false, 1.0f);
            float expected[2];
            reference.expected(e, silenced, 2, expected);
            EXPECT_TRUE(sameSample(l, expected[0]) && sameSample(r, expected[1])) << damaged << " " << k;
            EXPECT_TRUE(e.sectionsIdle) << damaged << " " << k;
        }
    EXPECT_TRUE(reference.sameStateAs(e));
}

TEST(Engine, TickDoesNotAllocate)
{
    Settings s;
    const float asked[numLaneBands] = {1, 2, 1, 2, 1};
    Engine e;
    e.prepare(fs);
    const auto tone = bassTone(50.0, fs, 4800);
    std::vector<float> l = tone, r = tone;
    AllocationScope scope;
    for (int block = 0; block < 8; ++block)
    {
        e.setTargets(lane(block % 3, asked, 3.0f, 40.0f));
        e.setRelief({0.5f, 0.5f, 0.0f, 0.0f, 1.0f});
        for (size_t i = 0; i < l.size(); ++i)
            e.tick(l[i], r[i], 2, s, true, 0.7f);
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

namespace
{
// Amplitude of one frequency over [from, to), Hann-windowed so that the strong bass tones do
// not leak into the estimate of a weak high tone.
double windowedAmplitude(const std::vector<float>& x, double f, int from, int to)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    const int n = to - from;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / (n - 1));
        const double phase = 2.0 * pi * f * (from + i) / fs;
        re += w * x[static_cast<size_t>(from + i)] * std::cos(phase);
        im += w * x[static_cast<size_t>(from + i)] * std::sin(phase);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

// A kick instance and a bass instance of one group playing together in 256-sample blocks.
// The kick publishes its analysis at the end of each block; the bass takes the newest record
// at its own block start, folds it into its lane targets and runs its corrector.
struct KickOverBass
{
    static constexpr int blockSize = 256;
    static constexpr int seconds = 4;
    static constexpr int length = seconds * static_cast<int>(fs);
    static constexpr int period = static_cast<int>(fs);  // one hit per second

    std::vector<float> kick = kickPattern(fs, length, 1.0, 0.8);
    std::vector<float> bass;
    std::vector<float> outLeft, outRight;
    std::vector<float> appliedTotal;  // per sample
    float maxBandCut[numLaneBands] = {};

    KickOverBass()
    {
        const auto tone = bassTone(55.0, fs, length, 0.4);
        const auto high1 = sine(1000.0, fs, length, 0.05);
        const auto high2 = sine(2500.0, fs, length, 0.05);
        bass.resize(static_cast<size_t>(length));
        for (size_t i = 0; i < bass.size(); ++i)
            bass[i] = tone[i] + high1[i] + high2[i];
    }

    // `edit` changes the kick's record before the bass reads it.
    template <typename Edit>
    void play(const Settings& s, Edit edit)
    {
        Analyzer kickAnalyzer;
        kickAnalyzer.prepare(fs);
        Analyzer conflictAnalyzer;
        conflictAnalyzer.prepare(fs);
        Engine engine;
        engine.prepare(fs);
        Features published = Features::resetValues(fs);

        outLeft = bass;
        outRight = bass;
        appliedTotal.assign(bass.size(), 0.0f);
        for (int start = 0; start < length; start += blockSize)
        {
            // Bass block start: the kick's record of the block that just ended.
            Features reference = published;
            edit(reference);
            LaneTargets targets;
            targets.add(conflictAnalyzer.features(), reference, s);
            engine.setTargets(targets);

            for (int i = start; i < start + blockSize; ++i)
            {
                const auto n = static_cast<size_t>(i);
                conflictAnalyzer.tick(bass[n], bass[n], 2, s.threshold);
                engine.analyzer.tick(bass[n], bass[n], 2, s.threshold);
                engine.tick(outLeft[n], outRight[n], 2, s, false, 1.0f);
                appliedTotal[n] = engine.totalAppliedCutDb();
                for (int b = 0; b < numLaneBands; ++b)
                    maxBandCut[b] = std::max(maxBandCut[b], engine.appliedCutDb[b]);
                kickAnalyzer.tick(kick[n], kick[n], 2, s.threshold);
            }

            published = kickAnalyzer.features();
            published.role = roleKick;
            published.group = 1;
            published.priority = 4;
            published.stamp = start + blockSize;
            published.valid = true;
        }
    }
};
} // namespace

TEST(Engine, AKickDucksTheBassOnlyInTheLowBandsAndOnlyDuringHits)
{
    Settings s;  // a main bass: priority 2, cut 4 dB, automatic timing
    KickOverBass scene;
    scene.play(s, [](Features&) {});

    EXPECT_TRUE(allFinite(scene.outLeft));
    EXPECT_EQ(scene.outLeft, scene.outRight);
    for (float total : scene.appliedTotal)
        ASSERT_LE(total, s.cut + 1e-4f);
    double maxTotal = 0.0;
    for (float total : scene.appliedTotal)
        maxTotal = std::max(maxTotal, static_cast<double>(total));
    EXPECT_GT(maxTotal, 0.9 * s.cut);  // the kick asks for more than the limit allows
    for (int b = 0; b < numLaneBands; ++b)
        EXPECT_GT(scene.maxBandCut[b], 0.05f) << "the kick sweeps through every lane band, band " << b;

    // Skip the first hit: the bass's own analysis is still settling.
    for (int hit = 1; hit < KickOverBass::seconds; ++hit)
    {
        const int onset = hit * KickOverBass::period;
        const int from = onset + static_cast<int>(0.005 * fs);
        const int to = onset + static_cast<int>(0.150 * fs);
        const auto& in = scene.bass;
        const auto& out = scene.outLeft;

        const double fundamentalDb = toDb(windowedAmplitude(out, 55.0, from, to) / windowedAmplitude(in, 55.0, from, to));
        const double secondDb = toDb(windowedAmplitude(out, 110.0, from, to) / windowedAmplitude(in, 110.0, from, to));
        EXPECT_LT(fundamentalDb, -0.75) << "hit " << hit;
        EXPECT_LT(secondDb, -0.5) << "hit " << hit;
        for (double f : {1000.0, 2500.0})
            EXPECT_NEAR(toDb(windowedAmplitude(out, f, from, to) / windowedAmplitude(in, f, from, to)), 0.0, 0.1)
                << f << " Hz, hit " << hit;

        // Between hits: the kick's note has ended and the lane released; the bass is back.
        const int quietFrom = onset + static_cast<int>(0.70 * fs);
        const int quietTo = onset + KickOverBass::period;
        for (int i = quietFrom; i < quietTo; ++i)
            ASSERT_LT(scene.appliedTotal[static_cast<size_t>(i)], 0.01f) << "hit " << hit << " sample " << i - onset;
        EXPECT_NEAR(toDb(windowedAmplitude(out, 55.0, quietFrom, quietTo) / windowedAmplitude(in, 55.0, quietFrom, quietTo)),
                    0.0, 0.01)
            << "hit " << hit;
    }
}

TEST(Engine, AKickThatIsNotAReferenceChangesNothing)
{
    struct Case
    {
        const char* what;
        void (*edit)(Features&);
    };
    const Case cases[] = {
        {"other group", [](Features& f) { f.group = 2; }},
        {"equal priority", [](Features& f) { f.priority = 2; }},
        {"lower priority", [](Features& f) { f.priority = 1; }},
        {"not valid (stopped)", [](Features& f) { f.valid = false; }},
    };
    Settings s;
    KickOverBass scene;
    for (const auto& c : cases)
    {
        scene.play(s, c.edit);
        EXPECT_EQ(scene.outLeft, scene.bass) << c.what;
        EXPECT_EQ(scene.outRight, scene.bass) << c.what;
    }
}
