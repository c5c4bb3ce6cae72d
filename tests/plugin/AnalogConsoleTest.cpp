#include "modules/AnalogConsole.h"

#include "support/AllocationCounter.h"
#include "support/BitExact.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

struct Run
{
    Stereo out;
    Stereo aligned;  // the console's latency-aligned input copy
};

ConsoleSettings consoleSettings(int model, double drive, double character, double mix = 1.0, bool autoGain = false)
{
    ConsoleSettings s;
    s.enabled = true;
    s.model = model;
    s.drive = static_cast<float>(drive);
    s.character = static_cast<float>(character);
    s.mix = static_cast<float>(mix);
    s.autoGain = autoGain;
    return s;
}

// Studio Console at drive 0 and character 0: unity-slope stages and almost no colour, so the
// wet path is close to a pure delay for small signals.
ConsoleSettings nearlyClean(double mix = 1.0) { return consoleSettings(2, 0.0, 0.0, mix); }

// Feeds `input` through the console in host blocks of `block` samples (the right channel
// gets -0.5 x), collecting the output and the aligned dry copy.
Run play(AnalogConsole& console, const std::vector<float>& input, int block, int numChannels = 2)
{
    Run r;
    r.out.left = input;
    r.out.right.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        r.out.right[i] = -0.5f * input[i];
    r.aligned.left.resize(input.size());
    r.aligned.right.resize(input.size());
    float* channels[2] = {r.out.left.data(), r.out.right.data()};
    const int n = static_cast<int>(input.size());
    for (int start = 0; start < n; start += block)
    {
        const int length = std::min(block, n - start);
        console.process(channels, numChannels, start, length);
        for (int k = 0; k < length; ++k)
        {
            r.aligned.left[static_cast<size_t>(start + k)] = console.alignedInput(0, k);
            r.aligned.right[static_cast<size_t>(start + k)] = console.alignedInput(1, k);
        }
    }
    return r;
}

int argmaxAbs(const std::vector<float>& v)
{
    return static_cast<int>(std::max_element(v.begin(), v.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                            v.begin());
}

// Power of everything in `v` except DC and the tone at `frequency`, relative to the tone, in
// dB. With every harmonic of the tone above Nyquist, that remainder is aliasing.
double aliasRatioDb(const std::vector<float>& v, double frequency, double rate, int from, int length)
{
    double sum = 0.0, sumSquares = 0.0;
    for (int i = from; i < from + length; ++i)
    {
        sum += v[static_cast<size_t>(i)];
        sumSquares += static_cast<double>(v[static_cast<size_t>(i)]) * v[static_cast<size_t>(i)];
    }
    const double mean = sum / length;
    const double amplitude = toneAmplitude(v, frequency, rate, from, from + length);
    const double tonePower = amplitude * amplitude * 0.5;
    const double rest = sumSquares / length - mean * mean - tonePower;
    return 10.0 * std::log10(std::max(rest, 1e-20) / tonePower);
}

struct LatencyCase
{
    double rate;
    int choice;
};

class ConsoleLatency : public ::testing::TestWithParam<LatencyCase>
{
};
} // namespace

// The reported latency is what an impulse measures through the wet path, and the dry copy is
// delayed by exactly that much: mix 0 is the input delayed, sample for sample.
TEST_P(ConsoleLatency, ImpulseMatchesReportedLatencyAndDryStaysAligned)
{
    const auto [rate, choice] = GetParam();
    const int block = 256;
    AnalogConsole console;
    console.prepare(rate, block, 2, choice, nearlyClean());
    const int latency = console.latency(choice);
    EXPECT_EQ(console.latency(), latency);
    if (choice == 0)
        EXPECT_EQ(latency, 0);
    else
        EXPECT_GT(latency, 0);
    std::printf("latency at %.0f Hz, choice %d: %d samples\n", rate, choice, latency);

    const int impulseAt = 1000;
    std::vector<float> impulse(4096, 0.0f);
    impulse[impulseAt] = 0.25f;
    const auto wet = play(console, impulse, block);
    EXPECT_EQ(argmaxAbs(wet.out.left), impulseAt + latency);
    EXPECT_EQ(argmaxAbs(wet.out.right), impulseAt + latency);
    EXPECT_NEAR(wet.out.left[static_cast<size_t>(impulseAt + latency)], 0.25f, 0.01f);

    // Mix 0: exactly the input delayed by the latency, and so is the aligned copy.
    AnalogConsole dryOnly;
    dryOnly.prepare(rate, block, 2, choice, nearlyClean(0.0));
    const auto noise = whiteNoise(6000, 0.5, 3);
    const auto dry = play(dryOnly, noise, block);
    for (size_t i = 0; i < noise.size(); ++i)
    {
        const float expected = i >= static_cast<size_t>(latency) ? noise[i - static_cast<size_t>(latency)] : 0.0f;
        ASSERT_EQ(dry.out.left[i], expected) << i;
        ASSERT_EQ(dry.out.right[i], -0.5f * expected) << i;
        ASSERT_EQ(dry.aligned.left[i], expected) << i;
    }

    // Mix 0.5 on the clean model: no comb filter, even close to the top of the band.
    AnalogConsole half;
    half.prepare(rate, block, 2, choice, nearlyClean(0.5));
    for (double frequency : {1000.0, 5000.0, 10000.0, 15000.0, 0.4 * rate})
    {
        half.reset();
        const auto tone = sine(frequency, rate, 8192, 0.05);
        const auto out = play(half, tone, block);
        EXPECT_NEAR(toDb(toneAmplitude(out.out.left, frequency, rate, 2048) / 0.05), 0.0, 0.3)
            << frequency << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(AnalogConsole, ConsoleLatency,
                         ::testing::Values(LatencyCase{44100.0, 0}, LatencyCase{44100.0, 1}, LatencyCase{44100.0, 2},
                                           LatencyCase{48000.0, 0}, LatencyCase{48000.0, 1}, LatencyCase{48000.0, 2},
                                           LatencyCase{96000.0, 0}, LatencyCase{96000.0, 1},
                                           LatencyCase{96000.0, 2}));

TEST(AnalogConsole, OversamplingReducesAliasingOfAHotHighTone)
{
    const double rate = 44100.0;
    const double frequency = 15000.0;  // every harmonic lies above Nyquist
    const int length = 147 * 300;      // whole periods of 15 kHz at 44.1 kHz
    const auto tone = sine(frequency, rate, static_cast<int>(rate) + length, 0.9);
    struct ModelCase
    {
        const char* name;
        int model;
    };
    for (const auto& m : {ModelCase{"British Iron", 1}, ModelCase{"Valve 72", 3}, ModelCase{"American Punch", 4}})
    {
        double ratio[3];
        for (int choice = 0; choice < 3; ++choice)
        {
            AnalogConsole console;
            console.prepare(rate, 512, 2, choice, consoleSettings(m.model, 1.0, 0.7));
            const auto out = play(console, tone, 512);
            ratio[choice] = aliasRatioDb(out.out.left, frequency, rate, static_cast<int>(rate), length);
        }
        std::printf("%s, 15 kHz at drive 1: aliasing %.1f dB (1x), %.1f dB (2x), %.1f dB (4x) below the tone\n",
                    m.name, -ratio[0], -ratio[1], -ratio[2]);
        // At 2x the 5th to 7th harmonics (75 .. 105 kHz) still fold into the audio band; at 4x
        // only the 11th and above do.
        EXPECT_LT(ratio[1], ratio[0] - 3.0) << m.name;
        EXPECT_LT(ratio[2], ratio[0] - 10.0) << m.name;
        EXPECT_LT(ratio[2], ratio[1] - 5.0) << m.name;
    }
}

TEST(AnalogConsole, AutoGainMatchesLevelWithinSixDecibels)
{
    const double rate = 48000.0;
    const int n = static_cast<int>(rate * 3);

    // A full-scale square into British Iron at full drive comes out more than 6 dB down: the
    // auto gain stops at +6 dB.
    std::vector<float> square(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        square[static_cast<size_t>(i)] = (i / 240) % 2 ? -1.0f : 1.0f;
    AnalogConsole plain, matched;
    plain.prepare(rate, 512, 2, 0, consoleSettings(1, 1.0, 0.5, 1.0, false));
    matched.prepare(rate, 512, 2, 0, consoleSettings(1, 1.0, 0.5, 1.0, true));
    const auto quiet = play(plain, square, 512);
    const auto lifted = play(matched, square, 512);
    const int tail = n - static_cast<int>(rate);
    EXPECT_LT(toDb(rms(quiet.out.left, tail) / rms(square, tail)), -6.5);
    EXPECT_NEAR(matched.autoGainDb(), 20.0 * std::log10(2.0), 0.05);
    EXPECT_NEAR(toDb(rms(lifted.out.left, tail) / rms(quiet.out.left, tail)), 20.0 * std::log10(2.0), 0.1);

    // A moderate loss is matched: output level back within a fraction of a dB of the input.
    AnalogConsole moderate;
    moderate.prepare(rate, 512, 2, 1, consoleSettings(3, 0.6, 0.5, 1.0, true));
    const auto bass = bassTone(90.0, rate, n, 0.7);
    const auto out = play(moderate, bass, 512);
    EXPECT_GT(std::abs(moderate.autoGainDb()), 0.3);
    EXPECT_NEAR(toDb(rms(out.out.left, tail) / rms(bass, tail)), 0.0, 0.5);

    // Every character on material from silence to overs: the reading never leaves +-6 dB.
    std::vector<float> programme = kickPattern(rate, n, 2.0, 1.0);
    const auto hiss = whiteNoise(n, 0.05, 9);
    for (int i = 0; i < n; ++i)
        programme[static_cast<size_t>(i)] = programme[static_cast<size_t>(i)] * 2.5f * (i < n / 2 ? 1.0f : 0.01f) +
                                            hiss[static_cast<size_t>(i)];
    for (int character = 0; character < 8; ++character)
    {
        ConsoleSettings s = consoleSettings(character <= 1 ? 0 : std::min(character - 1, 4), 1.0, 1.0, 1.0, true);
        s.profile = character == 1;
        s.tube737 = character == 6;
        s.dualValve = character == 7;
        s.valveAir = 1.0f;
        AnalogConsole console;
        console.prepare(rate, 256, 2, 1, s);
        std::vector<float> left = programme, right = programme;
        float* channels[2] = {left.data(), right.data()};
        for (int start = 0; start < n; start += 256)
        {
            console.process(channels, 2, start, std::min(256, n - start));
            ASSERT_LE(std::abs(console.autoGainDb()), 6.03) << character;
        }
        EXPECT_TRUE(allFinite(left)) << character;
    }
}

TEST(AnalogConsole, SwitchingOffFadesToTheDelayedDryAndStopsTheWetPath)
{
    const double rate = 48000.0;
    const int block = 128;
    AnalogConsole console;
    ConsoleSettings s = consoleSettings(1, 0.9, 0.6);
    console.prepare(rate, block, 2, 2, s);
    const int latency = console.latency();
    const auto input = bassTone(70.0, rate, static_cast<int>(rate), 0.6);

    std::vector<float> left = input, right = input;
    float* channels[2] = {left.data(), right.data()};
    const int offAt = 9600, onAt = 38400;
    double largestStep = 0.0;
    for (int start = 0; start < static_cast<int>(input.size()); start += block)
    {
        if (start == offAt)
            s.enabled = false;
        if (start == onAt)
            s.enabled = true;
        console.setSettings(s);
        console.process(channels, 2, start, block);
        if (start == offAt + 14400)
            EXPECT_EQ(console.driveLevelDb(), -100.0f) << "the wet path should have stopped";
    }
    for (size_t i = 1; i < left.size(); ++i)
        largestStep = std::max(largestStep, static_cast<double>(std::abs(left[i] - left[i - 1])));

    auto dryAt = [&](int i) { return input[static_cast<size_t>(i - latency)]; };
    // 10 ms one-pole: after 60 ms the wet share is below 0.3 %, and once the fade has landed the
    // output is the delayed input exactly.
    for (int i = offAt + 2880; i < offAt + 3000; ++i)
        EXPECT_NEAR(left[static_cast<size_t>(i)], dryAt(i), 0.003 * 0.6);
    for (int i = offAt + 14400; i < onAt; ++i)
        ASSERT_EQ(left[static_cast<size_t>(i)], dryAt(i)) << i;
    // Neither edge clicks: a 70 Hz bass tone at 0.6 moves by well under 0.01 per sample.
    EXPECT_LT(largestStep, 0.01);
}

TEST(AnalogConsole, OversamplingChangeResetsAndRealignsAtTheNextBlock)
{
    const double rate = 44100.0;
    for (int numChannels : {1, 2})
    {
        AnalogConsole console;
        console.prepare(rate, 512, numChannels, 0, nearlyClean(0.0));
        const auto noise = whiteNoise(4096, 0.3, 5);
        play(console, noise, 512, numChannels);
        for (int choice : {2, 1, 0})
        {
            console.setOversampling(choice);
            EXPECT_EQ(console.oversampling(), choice);
            const auto r = play(console, noise, 512, numChannels);
            const int latency = console.latency(choice);
            for (size_t i = static_cast<size_t>(latency); i < noise.size(); ++i)
                ASSERT_EQ(r.out.left[i], noise[i - static_cast<size_t>(latency)]) << choice << " " << i;
            // The reset cleared the dry ring: nothing from the previous pass leaks in.
            for (size_t i = 0; i < static_cast<size_t>(latency); ++i)
                ASSERT_EQ(r.out.left[i], 0.0f);
        }
        console.setOversampling(7);
        EXPECT_EQ(console.oversampling(), 2);
    }
}

// Host blocks longer than the prepared size are worked in chunks; the result does not depend
// on how the audio was cut into blocks.
TEST(AnalogConsole, ResultIsIndependentOfBlockPartition)
{
    const double rate = 48000.0;
    const auto input = bassTone(110.0, rate, 20000, 0.8);
    for (int choice = 0; choice < 3; ++choice)
    {
        AnalogConsole large, small;
        large.prepare(rate, 1024, 2, choice, consoleSettings(4, 0.7, 0.4, 0.8, true));
        small.prepare(rate, 64, 2, choice, consoleSettings(4, 0.7, 0.4, 0.8, true));
        EXPECT_EQ(small.chunkSize(), 64);
        const auto a = play(large, input, 1024);
        const auto b = play(small, input, 1000);  // longer than the chunk size
        EXPECT_EQ(a.out.left, b.out.left) << choice;
        EXPECT_EQ(a.out.right, b.out.right) << choice;
    }
}

TEST(AnalogConsole, DriveMeterFollowsTheModelsDistortion)
{
    const double rate = 48000.0;
    const auto input = bassTone(100.0, rate, 48000, 0.5);
    float reading[2];
    for (int i = 0; i < 2; ++i)
    {
        AnalogConsole console;
        console.prepare(rate, 512, 2, 1, consoleSettings(1, i == 0 ? 0.1 : 0.9, 0.5));
        EXPECT_EQ(console.driveLevelDb(), -100.0f);
        play(console, input, 512);
        reading[i] = console.driveLevelDb();
    }
    EXPECT_GT(reading[0], -100.0f);
    EXPECT_GT(reading[1], reading[0] + 10.0f);
}

// Switched off, the console skips the dry ring at 1x, reads its idle wet path from the dry
// copy and tracks one level instead of two equal ones. Against the general path, on every
// factor, mono and stereo, through switching, bypass, trim, auto gain and silence: output,
// aligned input and meters are identical, also after switching back on, where the level
// trackers' history shows.
TEST(AnalogConsole, IdleShortcutsChangeNoBit)
{
    const double rate = 48000.0;
    const int block = 256;
    const int n = 60 * block;
    auto input = bassTone(60.0, rate, n, 0.5);
    const auto noise = whiteNoise(n, 0.1, 9);
    for (int i = 0; i < n; ++i)
    {
        input[static_cast<size_t>(i)] += noise[static_cast<size_t>(i)];
        if ((i / block) % 9 == 8)
            input[static_cast<size_t>(i)] = i % 3 == 0 ? -0.0f : 0.0f;
    }
    for (int choice = 0; choice < 3; ++choice)
        for (int numChannels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << "choice " << choice << ", channels " << numChannels);
            ConsoleSettings s = consoleSettings(3, 0.6, 0.5, 0.7, true);
            s.enabled = false;
            s.trim = -2.0f;
            AnalogConsole shortcut, general;
            shortcut.prepare(rate, block, 2, choice, s);
            general.prepare(rate, block, 2, choice, s);
            general.setIdleShortcuts(false);

            std::vector<float> a[2] = {input, input}, b[2] = {input, input};
            for (float& v : a[1])
                v *= -0.5f;
            b[1] = a[1];
            float* pa[2] = {a[0].data(), a[1].data()};
            float* pb[2] = {b[0].data(), b[1].data()};
            int mismatches = 0;
            for (int start = 0; start < n; start += block)
            {
                const int k = start / block;
                s.enabled = (k >= 20 && k < 30) || k >= 50;
                s.trim = k < 40 ? -2.0f : 1.5f;
                const bool bypassed = k >= 52 && k < 54;
                for (auto* console : {&shortcut, &general})
                {
                    console->setSettings(s, bypassed);
                    console->process(console == &shortcut ? pa : pb, numChannels, start, block);
                }
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        mismatches += shortcut.alignedInput(c, i) == general.alignedInput(c, i) ? 0 : 1;
                mismatches += shortcut.driveLevelDb() == general.driveLevelDb() ? 0 : 1;
                mismatches += shortcut.autoGainDb() == general.autoGainDb() ? 0 : 1;
            }
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    mismatches +=
                        sameSample(a[c][static_cast<size_t>(i)], b[c][static_cast<size_t>(i)]) ? 0 : 1;
            EXPECT_EQ(mismatches, 0);

            // Off from the start at 1x, the output is the input itself.
            if (choice == 0)
                for (int i = 0; i < 20 * block; ++i)
                    ASSERT_TRUE(
                        sameSample(a[0][static_cast<size_t>(i)], input[static_cast<size_t>(i)] + 0.0f))
                        << i;
        }
}

// The shortcuts that wait for controls to settle bit for bit -- fade, mix and trim leaving
// the mix loop, then, switched off, the auto gain reaching a value its glide keeps -- take
// seconds to start. Over that long a run, with trim, mix and the switch moved, the output,
// aligned input and meters are those of the general path at every sample.
TEST(AnalogConsole, SettledControlShortcutsChangeNoBit)
{
    const double rate = 48000.0;
    const int block = 512;
    const int n = 1200 * block; // about thirteen seconds, more than seven of them off
    auto input = pinkNoise(n, 0.3, 4);
    for (int i = 0; i < n; i += 9000)
        input[static_cast<size_t>(i)] = i % 2 ? -0.0f : 0.0f;
    for (int numChannels : {1, 2})
    {
        SCOPED_TRACE(testing::Message() << "channels " << numChannels);
        ConsoleSettings s = consoleSettings(0, 0.5, 0.5, 1.0, true);
        AnalogConsole shortcut, general;
        shortcut.prepare(rate, block, 2, 0, s);
        general.prepare(rate, block, 2, 0, s);
        general.setIdleShortcuts(false);

        std::vector<float> a[2] = {input, input};
        for (float& v : a[1])
            v *= -0.7f;
        std::vector<float> b[2] = {a[0], a[1]};
        float* pa[2] = {a[0].data(), a[1].data()};
        float* pb[2] = {b[0].data(), b[1].data()};
        int mismatches = 0;
        for (int start = 0; start < n; start += block)
        {
            const int k = start / block;
            s.trim = k < 150 ? 0.0f : -3.0f;
            s.mix = k < 250 ? 1.0f : 0.6f;
            s.enabled = k < 400 || k >= 1100;
            for (auto* console : {&shortcut, &general})
            {
                console->setSettings(s);
                console->process(console == &shortcut ? pa : pb, numChannels, start, block);
            }
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < block; ++i)
                    mismatches += shortcut.alignedInput(c, i) == general.alignedInput(c, i) ? 0 : 1;
            mismatches += shortcut.driveLevelDb() == general.driveLevelDb() ? 0 : 1;
            mismatches += shortcut.autoGainDb() == general.autoGainDb() ? 0 : 1;
        }
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                mismatches += sameSample(a[c][static_cast<size_t>(i)], b[c][static_cast<size_t>(i)]) ? 0 : 1;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(AnalogConsole, ProcessingDoesNotAllocate)
{
    AnalogConsole console;
    ConsoleSettings s = consoleSettings(3, 0.8, 0.5, 0.7, true);
    console.prepare(48000.0, 256, 2, 2, s);
    std::vector<float> left = whiteNoise(256, 0.5, 1), right = whiteNoise(256, 0.5, 2);
    float* channels[2] = {left.data(), right.data()};

    AllocationScope scope;
    for (int b = 0; b < 60; ++b)
    {
        s.model = b % 5;
        s.tube737 = b % 7 == 3;
        s.dualValve = b % 11 == 5;
        s.enabled = b % 20 < 15;
        console.setSettings(s, b % 13 == 0);
        console.setOversampling(b / 20);
        console.process(channels, 2, 0, 256);
        console.process(channels, 1, 0, 100);
    }
    console.reset();
    EXPECT_EQ(scope.allocations(), 0u);
}
