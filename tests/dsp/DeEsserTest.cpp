#include "modules/DeEsser.h"

#include "support/AllocationCounter.h"
#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using kelvarin::DeEsser;
namespace t = kelvarin::test;

namespace
{
constexpr double fs = 48000.0;

DeEsser::Settings settings(double frequency, double threshold, double range, bool enabled = true)
{
    DeEsser::Settings s;
    s.enabled = enabled;
    s.frequency = frequency;
    s.threshold = threshold;
    s.range = range;
    return s;
}

DeEsser prepared(const DeEsser::Settings& s)
{
    DeEsser d;
    d.prepare(fs, s);
    return d;
}

// The high band of the bilinear one-pole crossover at `crossover` Hz.
std::complex<double> highBand(double f, double crossover)
{
    const double r = std::tan(t::pi * f / fs) / std::tan(t::pi * crossover / fs);
    const std::complex<double> jr(0.0, r);
    return jr / (1.0 + jr);
}

// Frequency at which the crossover's high band holds `share` of a tone's energy.
double frequencyWithHighShare(double share, double crossover)
{
    const double r = std::sqrt(share / (1.0 - share));
    return fs / t::pi * std::atan(r * std::tan(t::pi * crossover / fs));
}

// Response of the de-esser to a tone at f while the high band is turned down by `cutDb`.
double toneGainDb(double f, double crossover, double cutDb)
{
    const double g = std::pow(10.0, -cutDb / 20.0);
    return t::toDb(std::abs(1.0 - (1.0 - g) * highBand(f, crossover)));
}

struct Stereo
{
    std::vector<float> l, r;
};

// A signal starting from silence is briefly "all high band" (the crossover's low-pass has not
// caught up yet); a slow cubic fade-in keeps that moment far below any threshold.
void fadeIn(std::vector<float>& v, double seconds)
{
    const int length = static_cast<int>(seconds * fs);
    for (int i = 0; i < length && i < static_cast<int>(v.size()); ++i)
        v[static_cast<size_t>(i)] *= static_cast<float>(std::pow(static_cast<double>(i) / length, 3.0));
}

// Tones in quadrature between the channels: L^2 + R^2 is constant, so the de-esser's stereo
// power detector reads a steady level with no ripple.
Stereo quadrature(std::initializer_list<std::pair<double, double>> tones, int n, double fadeInSeconds = 0.0)
{
    Stereo s{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
    for (int i = 0; i < n; ++i)
    {
        double l = 0.0, r = 0.0;
        for (const auto& [f, a] : tones)
        {
            l += a * std::sin(2 * t::pi * f * i / fs);
            r += a * std::cos(2 * t::pi * f * i / fs);
        }
        s.l[static_cast<size_t>(i)] = static_cast<float>(l);
        s.r[static_cast<size_t>(i)] = static_cast<float>(r);
    }
    fadeIn(s.l, fadeInSeconds);
    fadeIn(s.r, fadeInSeconds);
    return s;
}

void run(DeEsser& d, Stereo& s, int channels = 2)
{
    for (size_t i = 0; i < s.l.size(); ++i)
        d.tick(s.l[i], s.r[i], channels);
}
} // namespace

TEST(DeEsser, PassesTheInputUnchangedWhenNothingIsToBeReduced)
{
    // A voice-like mix (bass, broadband noise, a sibilant tone) and a full-scale dark tone.
    const int n = static_cast<int>(fs);
    Stereo mix{t::bassTone(110, fs, n, 0.4), t::bassTone(110, fs, n, 0.4)};
    const auto noise = t::whiteNoise(n, 0.3, 5), sibilant = t::sine(7000, fs, n, 0.3);
    for (int i = 0; i < n; ++i)
    {
        mix.l[i] += noise[i] + sibilant[i];
        mix.r[i] += 0.5f * noise[i] - sibilant[i];
    }
    Stereo dark{t::sine(150, fs, n, 1.0), t::sine(150, fs, n, 1.0, 1.0)};
    fadeIn(dark.l, 0.1);
    fadeIn(dark.r, 0.1);

    struct Case
    {
        const char* what;
        const Stereo& input;
        DeEsser::Settings settings;
    };
    const Case cases[] = {{"threshold above the signal", mix, settings(5500, 0, 12)},
                          {"range 0", mix, settings(5500, -60, 0)},
                          {"switched off", mix, settings(5500, -60, 12, false)},
                          {"loud dark tone", dark, settings(3000, -60, 12)}};
    for (const auto& k : cases)
    {
        auto d = prepared(k.settings);
        auto s = k.input;
        run(d, s);
        EXPECT_EQ(s.l, k.input.l) << k.what;
        EXPECT_EQ(s.r, k.input.r) << k.what;
        EXPECT_EQ(d.reductionDb(), 0.0) << k.what;
    }
}

TEST(DeEsser, AboveThresholdOnlyTheHighBandIsReducedAtMostByTheRange)
{
    // A dominant 12 kHz sibilant over a 300 Hz tone. Its high-band level is
    // 10 log10(0.25 |H|^2 / 2 + ...) = -9.6 dB, so the 4:1 reduction is 0.75 (level - threshold),
    // limited by the range.
    const double crossover = 5500.0, fh = 12000.0, fl = 300.0, ah = 0.5, al = 0.3;
    const double level = 10.0 * std::log10(0.5 * (ah * ah * std::norm(highBand(fh, crossover)) +
                                                  al * al * std::norm(highBand(fl, crossover))));
    struct Case
    {
        double threshold, range;
    };
    const Case cases[] = {{-20, 12}, {-40, 6}, {-40, 12}, {-14, 12}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "threshold " << k.threshold << " range " << k.range);
        const double expected = std::min(0.75 * (level - k.threshold), k.range);
        auto d = prepared(settings(crossover, k.threshold, k.range));
        const int n = static_cast<int>(0.4 * fs);
        auto s = quadrature({{fh, ah}, {fl, al}}, n);
        const auto in = s;
        run(d, s);
        EXPECT_NEAR(d.reductionDb(), expected, 0.05);
        const int from = n / 2;
        for (const auto* pair : {&s.l, &s.r})
        {
            const auto& input = pair == &s.l ? in.l : in.r;
            const double highGain = t::toDb(t::toneAmplitude(*pair, fh, fs, from) / t::toneAmplitude(input, fh, fs, from));
            const double lowGain = t::toDb(t::toneAmplitude(*pair, fl, fs, from) / t::toneAmplitude(input, fl, fs, from));
            EXPECT_NEAR(highGain, toneGainDb(fh, crossover, expected), 0.05);
            EXPECT_GE(highGain, -k.range - 1e-3);
            EXPECT_NEAR(lowGain, toneGainDb(fl, crossover, expected), 0.005);
            EXPECT_GT(lowGain, -0.02);
        }
    }
}

TEST(DeEsser, DominanceScalesTheReductionFrom8To35PercentHighBandEnergy)
{
    // One tone whose high-band share of the energy is known exactly; loud enough that the
    // range (12 dB) is the computed reduction, which the dominance then scales.
    const double crossover = 5500.0;
    struct Case
    {
        double share, scale;
    };
    const Case cases[] = {{0.05, 0.0}, {0.08, 0.0}, {0.2, (0.2 - 0.08) / 0.27}, {0.3, (0.3 - 0.08) / 0.27}, {0.5, 1.0}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "high-band share " << k.share);
        auto d = prepared(settings(crossover, -60, 12));
        auto s = quadrature({{frequencyWithHighShare(k.share, crossover), 0.9}}, static_cast<int>(0.4 * fs), 0.1);
        run(d, s);
        EXPECT_NEAR(d.reductionDb(), 12.0 * k.scale, 0.02);
    }
}

TEST(DeEsser, ReductionAttacksInMillisecondsAndReleasesOver65Milliseconds)
{
    auto d = prepared(settings(5500, -40, 10));
    auto burst = quadrature({{10000, 0.5}}, static_cast<int>(0.5 * fs));
    for (int i = 0; i < static_cast<int>(0.005 * fs); ++i)
        d.tick(burst.l[i], burst.r[i], 2);
    EXPECT_GT(d.reductionDb(), 9.0);
    for (int i = static_cast<int>(0.005 * fs); i < static_cast<int>(0.5 * fs); ++i)
        d.tick(burst.l[i], burst.r[i], 2);
    EXPECT_NEAR(d.reductionDb(), 10.0, 1e-6);

    // Silence: once the detector has fallen below the threshold (a few ms) the reduction
    // decays with its 65 ms time constant.
    std::vector<double> trace;
    for (int i = 0; i < static_cast<int>(0.4 * fs); ++i)
    {
        float l = 0.0f, r = 0.0f;
        d.tick(l, r, 2);
        trace.push_back(d.reductionDb());
    }
    const auto at = [&](double seconds) { return trace[static_cast<size_t>(seconds * fs)]; };
    EXPECT_NEAR(at(0.075) / at(0.010), std::exp(-1.0), 0.02);
    EXPECT_LT(at(0.39), 0.05);
}

TEST(DeEsser, AMonoInstanceMeasuresAndProcessesTheLeftChannelOnly)
{
    const int n = static_cast<int>(0.2 * fs);
    // Sibilance on the left: the left is reduced by the design amount measured on the left
    // alone (level -10.2 dB, 4:1 above -20 dB); the right, not part of a mono frame, is not.
    {
        const double f = 9000.0, a = 0.5;
        const double expected = 0.75 * (10.0 * std::log10(0.5 * a * a * std::norm(highBand(f, 5500))) + 20.0);
        auto d = prepared(settings(5500, -20, 12));
        Stereo s{t::sine(f, fs, n, a), t::sine(f, fs, n, a)};
        const auto in = s;
        run(d, s, 1);
        EXPECT_NEAR(d.reductionDb(), expected, 0.1);
        EXPECT_NEAR(t::toDb(t::rms(s.l, n / 2) / t::rms(in.l, n / 2)), toneGainDb(f, 5500, expected), 0.1);
        EXPECT_EQ(s.r, in.r);
    }
    // Loud sibilance on the right only: nothing is measured, nothing reduced.
    {
        auto d = prepared(settings(5500, -40, 12));
        Stereo s{t::sine(9000, fs, n, 0.001), t::sine(9000, fs, n, 0.9)};
        const auto in = s;
        run(d, s, 1);
        EXPECT_EQ(s.l, in.l);
        EXPECT_EQ(s.r, in.r);
    }
}

TEST(DeEsser, SwitchingAndCrossoverChangesGlide)
{
    const int n = static_cast<int>(fs);
    auto s = quadrature({{9000, 0.5}, {200, 0.3}}, n);
    const auto in = s;
    auto config = settings(5500, -40, 12, false);
    auto d = prepared(config);
    const int on = n / 10, off = n / 2;
    double largestStep = 0.0, previous = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (i == on || i == off)
        {
            config.enabled = i == on;
            d.setSettings(config);
        }
        d.tick(s.l[i], s.r[i], 2);
        largestStep = std::max(largestStep, std::abs(d.reductionDb() - previous));
        previous = d.reductionDb();
        if (i == on + static_cast<int>(0.01 * fs))
        {
            EXPECT_NEAR(d.enableAmount(), 1.0 - std::exp(-1.0), 0.01);
        }
    }
    EXPECT_LT(largestStep, 0.1); // no click on or off
    // Faded out completely and idle: the tail is the input again, bit for bit.
    for (int i = off + static_cast<int>(0.25 * fs); i < n; ++i)
    {
        ASSERT_EQ(s.l[i], in.l[i]) << i;
        ASSERT_EQ(s.r[i], in.r[i]) << i;
    }

    // The crossover glides to a new frequency over about 30 ms.
    auto g = prepared(settings(4000, -40, 12));
    g.setSettings(settings(9000, -40, 12));
    for (int i = 0; i < static_cast<int>(0.03 * fs); ++i)
    {
        float l = 0.0f, r = 0.0f;
        g.tick(l, r, 2);
    }
    EXPECT_NEAR(g.crossoverHz(), 9000.0 - 5000.0 * std::exp(-1.0), 60.0);
    for (int i = 0; i < static_cast<int>(0.5 * fs); ++i)
    {
        float l = 0.0f, r = 0.0f;
        g.tick(l, r, 2);
    }
    EXPECT_NEAR(g.crossoverHz(), 9000.0, 0.01);
}

TEST(DeEsser, ACopyContinuesExactlyLikeTheOriginal)
{
    auto d = prepared(settings(6000, -45, 9));
    const int n = 24000;
    Stereo warm{t::whiteNoise(n, 0.5, 1), t::whiteNoise(n, 0.5, 2)};
    run(d, warm);
    DeEsser copy = d;
    Stereo a{t::whiteNoise(n, 0.5, 3), t::sine(8000, fs, n, 0.4)};
    auto b = a;
    run(d, a);
    run(copy, b);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
}

TEST(DeEsser, FullScaleAndSilenceStayFiniteAndTickDoesNotAllocate)
{
    for (double rate : {8000.0, 44100.0, 192000.0})
    {
        DeEsser d;
        auto config = settings(10000, -60, 12);
        d.prepare(rate, config);
        const int n = static_cast<int>(rate);
        Stereo s{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
        for (int i = 0; i < n; ++i)
        {
            const bool silent = (i / 2000) % 2 == 1;
            s.l[i] = silent ? 0.0f : (i % 2 ? 1.0f : -1.0f);
            s.r[i] = silent ? 0.0f : 1.0f;
        }
        {
            t::AllocationScope scope;
            for (int i = 0; i < n; ++i)
            {
                if (i % 512 == 0)
                {
                    config.frequency = (i / 512) % 2 ? 3000.0 : 10000.0;
                    d.setSettings(config);
                }
                d.tick(s.l[i], s.r[i], 2);
            }
            EXPECT_EQ(scope.allocations(), 0u);
        }
        EXPECT_TRUE(t::allFinite(s.l)) << rate;
        EXPECT_TRUE(t::allFinite(s.r)) << rate;
        EXPECT_TRUE(std::isfinite(d.detectorLevelDb()));
        EXPECT_LE(t::peak(s.l), 1.0 + 1e-6);
    }
}

namespace
{
// A voice-like program for the block test: stereo noise whose level swings from silence to
// near full scale (under the quiet limit, between the threshold and the range's cap, far above
// it) and whose brightness swings from a dark 150 Hz tone to all noise (no dominance to full
// dominance), with damaged samples (NaN, infinities, beyond the largest usable magnitude) now
// and then in either channel, and stretches of signed zeros.
Stereo blockProgram(double rate, int n, std::uint32_t seed)
{
    const auto noiseL = t::whiteNoise(n, 1.0, seed);
    const auto noiseR = t::whiteNoise(n, 1.0, seed + 7);
    Stereo s{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float damage[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -2e15f};
    for (int i = 0; i < n; ++i)
    {
        const double time = i / rate;
        const double gain = std::pow(10.0, (-45.0 + 42.0 * std::sin(2 * t::pi * 0.9 * time)) / 20.0);
        const double bright = 0.5 + 0.5 * std::sin(2 * t::pi * 0.37 * time + 1.0);
        const auto k = static_cast<size_t>(i);
        s.l[k] = static_cast<float>(gain *
                                    (bright * noiseL[k] + (1.0 - bright) * std::sin(2 * t::pi * 150 * time)));
        s.r[k] = static_cast<float>(gain *
                                    (bright * noiseR[k] + (1.0 - bright) * std::cos(2 * t::pi * 150 * time)));
        if (i % 4099 >= 2000 && i % 4099 < 2040)
        {
            s.l[k] = -0.0f;
            s.r[k] = i % 2 ? -0.0f : 0.0f;
        }
        if (i % 1237 == 611)
        {
            const int which = i / 1237;
            const float bad = damage[which % 5];
            if (which % 3 != 1)
                s.l[k] = bad;
            if (which % 3 != 0)
                s.r[k] = bad;
        }
    }
    return s;
}

struct BlockEvent
{
    int atFrame;
    DeEsser::Settings settings;
    int channels;
};

struct BlockCase
{
    const char* name;
    double rate;
    double seconds;
    std::vector<BlockEvent> events; // the first one at frame 0 prepares
    std::vector<int> runs;          // run lengths, repeated; a run also ends at every event
};

bool sameBytes(const DeEsser& a, const DeEsser& b)
{
    return std::memcmp(&a, &b, sizeof(DeEsser)) == 0;
}
} // namespace

// process() over runs of frames gives the bits of tick() on every frame in order: the outputs
// and the whole object, after every run, through on/off fades and the idle state entered and
// left inside runs, crossover glides at every counter phase, threshold and range changes,
// mono and stereo, damaged samples and signed zeros, with and without denormals flushed.
TEST(DeEsser, ProcessGivesTheBitsOfTickOnEveryFrame)
{
    const auto on = [](double frequency, double threshold, double range)
    { return settings(frequency, threshold, range, true); };
    const auto off = [](double frequency, double threshold, double range)
    { return settings(frequency, threshold, range, false); };
    const std::vector<BlockCase> cases = {
        {"on from the start, every run length",
         48000,
         3.0,
         {{0, on(5500, -40, 8), 2}},
         {1, 2, 3, 15, 16, 17, 100, 512}},
        {"switched off and on inside runs",
         48000,
         2.5,
         {{0, on(6000, -35, 10), 2},
          {24000, off(6000, -35, 10), 2},
          {45000, on(6000, -35, 10), 2},
          {60000, off(6000, -35, 10), 2},
          {61234, on(6000, -35, 10), 2},
          {62000, off(6000, -35, 10), 2}},
         {100, 512, 17, 333}},
        {"starts off, switched on later",
         44100,
         2.5,
         {{0, off(5500, -45, 6), 2}, {20000, on(5500, -45, 6), 2}},
         {512, 7, 1000}},
        {"crossover glides, threshold and range move",
         48000,
         3.0,
         {{0, on(3000, -40, 8), 2},
          {9001, on(10000, -40, 8), 2},
          {20003, on(10000, -60, 0), 2},
          {30011, on(4000, -60, 12), 2},
          {45005, on(7000, 0, 12), 2},
          {60007, on(5000, -20, 3), 2},
          {70001, on(5000, -50, 12), 2}},
         {7, 16, 1000, 3, 64}},
        {"mono and stereo alternate",
         48000,
         2.0,
         {{0, on(5500, -40, 8), 1},
          {15000, on(5500, -40, 8), 2},
          {30001, on(8000, -45, 9), 1},
          {50003, off(8000, -45, 9), 1},
          {70000, on(8000, -45, 9), 2}},
         {15, 17, 512, 1}},
        {"low rate: crossover above its limit, release to exact zero",
         8000,
         9.0,
         {{0, on(10000, -50, 12), 2}, {8000, on(10000, 0, 12), 2}},
         {512, 100}},
        {"high rate",
         192000,
         1.0,
         {{0, on(9000, -45, 12), 2}, {100000, on(3000, -45, 12), 2}},
         {512, 2, 3000}},
    };

    for (const bool flushDenormals : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(flushDenormals ? "denormals flushed" : "denormals kept");
            std::optional<t::FlushDenormals> flush;
            if (flushDenormals)
                flush.emplace();
            const int n = static_cast<int>(c.seconds * c.rate);
            auto ticked = blockProgram(c.rate, n, 11);
            auto processed = ticked;
            DeEsser stepping, running;
            stepping.prepare(c.rate, c.events.front().settings);
            running.prepare(c.rate, c.events.front().settings);
            size_t event = 0, run = 0;
            int channels = c.events.front().channels;
            int reduced = 0, idle = 0;
            t::AllocationScope scope;
            for (int at = 0; at < n;)
            {
                if (event < c.events.size() && c.events[event].atFrame == at)
                {
                    stepping.setSettings(c.events[event].settings);
                    running.setSettings(c.events[event].settings);
                    channels = c.events[event].channels;
                    ++event;
                }
                int length = std::min(c.runs[run++ % c.runs.size()], n - at);
                if (event < c.events.size())
                    length = std::min(length, c.events[event].atFrame - at);
                for (int i = at; i < at + length; ++i)
                    stepping.tick(ticked.l[i], ticked.r[i], channels);
                running.process(processed.l.data() + at, processed.r.data() + at, length, channels);
                for (int i = at; i < at + length; ++i)
                {
                    ASSERT_EQ(t::bitsOf(ticked.l[i]), t::bitsOf(processed.l[i])) << "frame " << i;
                    ASSERT_EQ(t::bitsOf(ticked.r[i]), t::bitsOf(processed.r[i])) << "frame " << i;
                }
                ASSERT_TRUE(sameBytes(stepping, running)) << "after frames " << at << " + " << length;
                reduced += stepping.reductionDb() > 0.0;
                idle += stepping.enableAmount() == 0.0;
                at += length;
            }
            EXPECT_EQ(scope.allocations(), 0u);
            // The program did make the de-esser work and, where it was switched off, rest.
            EXPECT_GT(reduced, 0);
            EXPECT_GT(stepping.crossoverHz(), 0.0);
            if (c.events.size() > 1 && !c.events[1].settings.enabled)
                EXPECT_GT(idle, 0);
        }
}
