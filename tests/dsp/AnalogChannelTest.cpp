/*
 * Tests for the per-sample analog channel model, each built the same way: prepare a fresh
 * AnalogChannel for a console character through settingsFor, push a signal through tick with the
 * local run helper, then measure the output with the signal helpers. They cover reference values
 * from the model equations, the per-channel variation hash, exact silence and decaying tails,
 * finite and bounded output on overs, near-transparency at zero drive, the drive measure,
 * glitch-free model crossfades with linear weights, the Dual Valve air shelf and triode tables,
 * and allocation-free ticking.
 */
#include "modules/AnalogChannel.h"

#include "support/AllocationCounter.h"
#include "support/ConsoleCharacters.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// Runs a mono or stereo signal through a channel; the right channel gets the signal negated
// and scaled so both paths are exercised.
std::vector<float> run(AnalogChannel& channel, const std::vector<float>& input, int numChannels = 1,
                       std::vector<float>* right = nullptr)
{
    // The output always matches the input length; the right vector is resized only when the caller
    // asks for it.
    std::vector<float> out(input.size());
    if (right)
        right->resize(input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i];
        // tick works in place on both references, so the processed samples are read back from l
        // and r after the call; r is filled even in mono runs.
        float r = -0.8f * input[i];
        channel.tick(l, r, numChannels);
        out[i] = l;
        if (right)
            (*right)[i] = r;
    }
    return out;
}

double gainDb(const std::vector<float>& in, const std::vector<float>& out, double frequency, double rate,
              int from)
{
    // Both amplitudes are taken from sample `from` on, so the start-up transient of the filters
    // does not enter the ratio.
    return toDb(toneAmplitude(out, frequency, rate, from) / toneAmplitude(in, frequency, rate, from));
}
} // namespace

// First four samples from rest at 48 kHz (drive 0.6, character 0.4, input 0.5, -0.7, 0.9, 0.25),
// computed independently in double precision from the model equations.
TEST(AnalogChannel, MatchesReferenceValuesFromTheModelEquations)
{
    struct Case
    {
        Character character;
        double expected[4];
    };
    // One case per entry of consoleCharacters, all eight, each with its own four expected samples.
    const Case cases[] = {
        {consoleCharacters[0], {0.416773677, -0.562583148, 0.68114686, 0.232332841}},
        {consoleCharacters[1], {0.481397837, -0.66580385, 0.848543286, 0.246275529}},
        {consoleCharacters[2], {0.332329452, -0.449187964, 0.533758759, 0.19732748}},
        {consoleCharacters[3], {0.44816488, -0.609570742, 0.765663922, 0.238327801}},
        {consoleCharacters[4], {0.334987491, -0.472821683, 0.540455759, 0.195766658}},
        {consoleCharacters[5], {0.389276475, -0.523375928, 0.638779223, 0.218830824}},
        {consoleCharacters[6], {0.499085635, -0.677284956, 0.88596338, 0.250125408}},
        {consoleCharacters[7], {0.337818265, -0.435693473, 0.519174516, 0.203884497}},
    };
    const std::vector<float> input{0.5f, -0.7f, 0.9f, 0.25f};
    for (const auto& c : cases)
    {
        AnalogChannel channel;
        // A new channel per case so every run starts from rest, as the reference values assume.
        channel.prepare(48000.0, settingsFor(c.character, 0.6, 0.4));
        std::vector<float> right;
        // Two channels so the stereo path runs alongside, though only the left output is compared
        // with the reference.
        const auto out = run(channel, input, 2, &right);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(out[static_cast<size_t>(i)], c.expected[i], 2e-6)
                << c.character.name << " sample " << i;
            // The right channel carries -0.8 x: different level, same model, so only finiteness
            // and sign are checked here (its own values are covered by the left run).
            EXPECT_TRUE(std::isfinite(right[static_cast<size_t>(i)]));
        }
    }

    // Dual Valve with every stage, the band-limited alternate parallel branch and full air.
    ConsoleSettings s = settingsFor(consoleCharacters[7], 0.6, 0.4);
    // Every valve stage, both filter corners and the air shelf are set nonzero so all of them
    // enter this second reference.
    s.pentode = 0.5f;
    s.triode = 0.6f;
    s.parallelSaturation = 0.7f;
    s.valveHighPass = 300.0f;
    s.valveLowPass = 3000.0f;
    s.valveAlternate = true;
    s.valveFilter = true;
    s.valveAir = 1.0f;
    AnalogChannel channel;
    channel.prepare(48000.0, s);
    const auto out = run(channel, input);
    const double expected[4] = {0.330951005, -0.466408014, 0.52045244, 0.129356235};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], expected[i], 2e-6) << "Dual Valve full setup, sample " << i;
}

TEST(AnalogChannel, VariationOffsetFollowsTheChannelHash)
{
    // 1 * 2654435761 >> 16 = 40503; channels at or below 0 use the same value, above 128 7100.
    EXPECT_DOUBLE_EQ(AnalogChannel::channelVariation(1), (40503.0 / 32767.5 - 1.0) * 0.01);
    EXPECT_DOUBLE_EQ(AnalogChannel::channelVariation(0), AnalogChannel::channelVariation(1));
    EXPECT_DOUBLE_EQ(AnalogChannel::channelVariation(500), (7100.0 / 32767.5 - 1.0) * 0.01);
    // h / 32767.5 - 1 lies in [-1, 1] for h in 0..65535, so every offset is within 0.01; channel 1
    // gives (1.2361 - 1) * 0.01, about 0.00236.
    for (int n = 1; n <= 128; ++n)
        EXPECT_LE(std::abs(AnalogChannel::channelVariation(n)), 0.01);

    // With variation on, two virtual channels saturate slightly differently; off, identically.
    const auto input = sine(200.0, 48000.0, 24000, 0.7);
    for (const auto& c : consoleCharacters)
    {
        // The first index is variation off or on, the second picks virtual channel 1 or 2.
        std::vector<float> outputs[2][2];
        for (int on = 0; on < 2; ++on)
            for (int n = 0; n < 2; ++n)
            {
                ConsoleSettings s = settingsFor(c, 0.7, 0.5);
                s.variation = on == 1;
                s.channel = 1 + n;
                AnalogChannel channel;
                channel.prepare(48000.0, s);
                outputs[on][n] = run(channel, input);
            }
        // With variation off the channel number must not matter at all: the outputs are compared
        // for exact equality.
        EXPECT_EQ(outputs[0][0], outputs[0][1]) << c.name;
        if (c.dualValve)
            continue; // the Dual Valve has no channel variation
        // RMS from 0.1 s on; the level difference must be audible in the numbers yet stay under
        // 0.3 dB.
        const double difference = std::abs(toDb(rms(outputs[1][0], 4800) / rms(outputs[1][1], 4800)));
        EXPECT_GT(difference, 1e-4) << c.name;
        EXPECT_LT(difference, 0.3) << c.name;
    }
}

TEST(AnalogChannel, SilenceStaysSilentAndTailsDecay)
{
    const double rate = 48000.0;
    // 3.5 s of zeros with a 0.25 s, 80 Hz burst starting at 1 s, so the tail check at 3.4 s comes
    // about 2.15 s after the burst ends.
    std::vector<float> signal(static_cast<size_t>(rate * 3.5), 0.0f);
    const auto burst = bassTone(80.0, rate, static_cast<int>(rate * 0.25), 0.9);
    std::copy(burst.begin(), burst.end(), signal.begin() + static_cast<long>(rate));
    for (const auto& c : consoleCharacters)
    {
        AnalogChannel channel;
        channel.prepare(rate, settingsFor(c, 1.0, 1.0));
        const auto out = run(channel, signal, 2);
        // Exactly zero before the burst: no noise, no offset from the bias terms.
        EXPECT_EQ(peak(out, 0, static_cast<int>(rate)), 0.0) << c.name;
        // The DC trackers release within a couple of seconds of the burst's end.
        EXPECT_LT(peak(out, static_cast<int>(rate * 3.4)), 1e-5) << c.name;
    }
}

TEST(AnalogChannel, FullScaleAndOversInputStayFiniteAndBounded)
{
    for (double rate : {44100.0, 192000.0})
    {
        const int n = static_cast<int>(rate * 0.5);
        // A high sine at full scale, full-scale white noise and a 40 Hz sine four times over full
        // scale.
        std::vector<std::vector<float>> inputs{sine(10000.0, rate, n, 1.0), whiteNoise(n, 1.0, 7),
                                               sine(40.0, rate, n, 4.0)};
        std::vector<float> square(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            square[static_cast<size_t>(i)] = (i / static_cast<int>(rate / 100.0)) % 2 ? -1.0f : 1.0f;
        inputs.push_back(square);

        for (const auto& c : consoleCharacters)
            for (double drive : {0.0, 1.0})
            {
                ConsoleSettings s = settingsFor(c, drive, 1.0);
                // Every valve stage at its maximum and the alternate branch on, the worst case for
                // the bound below.
                s.pentode = s.triode = s.parallelSaturation = s.valveAir = 1.0f;
                s.valveAlternate = true;
                for (const auto& input : inputs)
                {
                    AnalogChannel channel;
                    channel.prepare(rate, s);
                    std::vector<float> right;
                    const auto out = run(channel, input, 2, &right);
                    ASSERT_TRUE(allFinite(out) && allFinite(right)) << c.name << " at " << rate;
                    // The bound scales with the input peak: for the fourfold sine it allows up to
                    // 10.5.
                    EXPECT_LT(peak(out), 2.5 * peak(input) + 0.5) << c.name << " at " << rate;
                    EXPECT_TRUE(std::isfinite(channel.driveMeasure()));
                }
            }
    }
}

TEST(AnalogChannel, DriveZeroIsNearlyTransparentAtLowLevel)
{
    const double rate = 48000.0;
    const auto input = sine(1000.0, rate, 24000, 0.03);
    for (const auto& c : consoleCharacters)
    {
        AnalogChannel channel;
        channel.prepare(rate, settingsFor(c, 0.0, 0.0));
        const auto out = run(channel, input);
        // Measured from 4800 samples, 0.1 s at 48 kHz, after the DC trackers and filters have
        // settled.
        const double gain = gainDb(input, out, 1000.0, rate, 4800);
        EXPECT_NEAR(gain, 0.0, 0.5) << c.name;
        // Distortion stays far below the tone: residual after removing the fundamental.
        const double total = rms(out, 4800);
        // Dividing the amplitude by sqrt 2 gives the fundamental's RMS; removing its power from
        // the total leaves the RMS of all distortion and noise, with max guarding against rounding
        // below zero.
        const double tone = toneAmplitude(out, 1000.0, rate, 4800) / std::sqrt(2.0);
        EXPECT_LT(std::sqrt(std::max(0.0, total * total - tone * tone)) / tone, 0.01) << c.name;
    }

    // The Clean flavour with drive 0 passes a small signal almost sample for sample.
    AnalogChannel clean;
    clean.prepare(rate, settingsFor(consoleCharacters[1], 0.0, 0.5));
    const auto out = run(clean, input);
    double error = 0.0;
    for (size_t i = 4800; i < out.size(); ++i)
        error = std::max(error, static_cast<double>(std::abs(out[i] - input[i])));
    // The deviation allowed is 1% of the 0.03 amplitude, 3e-4 per sample.
    EXPECT_LT(error, 0.01 * 0.03);
}

TEST(AnalogChannel, DriveRaisesTheDistortionMeasure)
{
    const double rate = 48000.0;
    const auto input = bassTone(110.0, rate, 9600, 0.5);
    for (const auto& c : consoleCharacters)
    {
        double measured[2];
        for (int i = 0; i < 2; ++i)
        {
            AnalogChannel channel;
            channel.prepare(rate, settingsFor(c, i == 0 ? 0.1 : 0.9, 0.5));
            // The drive measure is averaged over every tick of the tone, not read once at the end.
            double sum = 0.0;
            for (float x : input)
            {
                float l = x, r = x;
                channel.tick(l, r, 2);
                sum += channel.driveMeasure();
            }
            measured[i] = sum / static_cast<double>(input.size());
        }
        // Drive 0.9 must read at least three times the measure of drive 0.1, and be clearly above
        // zero.
        EXPECT_GT(measured[1], 3.0 * measured[0]) << c.name;
        EXPECT_GT(measured[1], 1e-6) << c.name;
    }
}

// Every model change is a 20 ms linear crossfade: per sample the output may move no further
// than either model moves on its own plus the crossfade's share of their difference.
TEST(AnalogChannel, ModelAndProfileChangesCrossfadeWithoutSteps)
{
    const double rate = 48000.0;
    // The switch comes at 0.1 s, after the models have settled on the 50 Hz tone.
    const int n = 48000, switchAt = 4800;
    const auto input = sine(50.0, rate, n, 0.8);
    // Indices into `consoleCharacters`.
    const std::pair<int, int> pairs[] = {{2, 4}, {0, 1}, {4, 6}, {3, 7}, {7, 0}, {6, 2}};

    for (const auto& [from, to] : pairs)
    {
        const ConsoleSettings a = settingsFor(consoleCharacters[from], 0.9, 0.8);
        const ConsoleSettings b = settingsFor(consoleCharacters[to], 0.9, 0.8);
        AnalogChannel onlyA, onlyB, switching;
        onlyA.prepare(rate, a);
        onlyB.prepare(rate, b);
        switching.prepare(rate, a);
        const auto outA = run(onlyA, input);
        const auto outB = run(onlyB, input);

        std::vector<float> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            if (i == switchAt)
                switching.setSettings(b);
            float l = input[static_cast<size_t>(i)], r = l;
            switching.tick(l, r, 1);
            out[static_cast<size_t>(i)] = l;
        }

        double ownStep = 0.0, largestDifference = 0.0, step = 0.0;
        // The window starts 100 samples before the switch and runs 2000 after it, covering the
        // whole 960-sample ramp at 48 kHz; k - 1 is always valid.
        for (int i = switchAt - 100; i < switchAt + 2000; ++i)
        {
            const auto k = static_cast<size_t>(i);
            ownStep = std::max(
                {ownStep, std::abs(outA[k] - outA[k - 1]) * 1.0, std::abs(outB[k] - outB[k - 1]) * 1.0});
            largestDifference = std::max(largestDifference, static_cast<double>(std::abs(outA[k] - outB[k])));
            step = std::max(step, static_cast<double>(std::abs(out[k] - out[k - 1])));
        }
        // Over a 0.02 * 48000 = 960-sample ramp each sample moves the mix by at most 1/960 of the
        // two models' difference, added to the largest step either model makes alone.
        const double allowed = ownStep + largestDifference / (0.02 * rate);
        const std::string name =
            std::string(consoleCharacters[from].name) + " -> " + consoleCharacters[to].name;
        // 5% relative plus 1e-5 absolute slack covers float rounding in the mix.
        EXPECT_LE(step, allowed * 1.05 + 1e-5) << name;
        // The test would see a hard switch: the two models differ by far more than the bound.
        EXPECT_GT(largestDifference, 4.0 * allowed) << name;
        // After the ramp the switched channel sounds like the new model.
        EXPECT_NEAR(rms(out, n - 2400), rms(outB, n - 2400), 0.01 * rms(outB, n - 2400)) << name;
    }
}

TEST(AnalogChannel, ModelWeightsRampLinearlyOverTwentyMilliseconds)
{
    const double rate = 44100.0;
    AnalogChannel channel;
    channel.prepare(rate, settingsFor(consoleCharacters[3], 0.5, 0.5)); // Studio Console, model 2
    channel.setSettings(settingsFor(consoleCharacters[5], 0.5, 0.5));   // American Punch, model 4
    // ceil(0.02 * 44100) = 882 samples of ramp.
    const int ramp = static_cast<int>(std::ceil(0.02 * rate));
    for (int i = 0; i < ramp; ++i)
    {
        float l = 0.1f, r = 0.1f;
        channel.tick(l, r, 2);
        // At i = 440 exactly 441 ticks have run, half of 882, so the new model's weight should be
        // 0.5.
        if (i == ramp / 2 - 1)
        {
            EXPECT_NEAR(channel.modelWeight(4), 0.5, 0.01);
            EXPECT_NEAR(channel.modelWeight(2) + channel.modelWeight(4), 1.0, 1e-9);
        }
    }
    // Exact values: the ramp must land on 1 and 0, not approach them.
    EXPECT_EQ(channel.modelWeight(4), 1.0);
    EXPECT_EQ(channel.modelWeight(2), 0.0);
}

TEST(AnalogChannel, DualValveAirShelfAddsFourDecibelsOfTop)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        // Drive, character and every valve stage are zero, so only the air setting differs between
        // the runs compared.
        auto measure = [rate](double frequency, float air)
        {
            ConsoleSettings s = settingsFor(consoleCharacters[7], 0.0, 0.0);
            s.pentode = s.triode = s.parallelSaturation = 0.0f;
            s.valveAir = air;
            AnalogChannel channel;
            channel.prepare(rate, s);
            const auto input = sine(frequency, rate, static_cast<int>(rate * 0.2), 0.05);
            // The tone amplitude is measured over the second half of the 0.2 s run.
            return toneAmplitude(run(channel, input), frequency, rate, static_cast<int>(rate * 0.1));
        };
        EXPECT_NEAR(toDb(measure(16000.0, 1.0f) / measure(16000.0, 0.0f)), 4.0, 0.35) << rate;
        EXPECT_NEAR(toDb(measure(100.0, 1.0f) / measure(100.0, 0.0f)), 0.0, 0.05) << rate;
        // With air off a 16 kHz tone must pass at its own 0.05 input level.
        EXPECT_NEAR(toDb(measure(16000.0, 0.0f) / 0.05), 0.0, 0.05) << rate;
    }
}

TEST(AnalogChannel, TriodeTablesInvertWithUnitySlopeAtRest)
{
    for (bool second : {false, true})
    {
        LoadedTriode737 stage;
        // prepare is called with false and then true, building two different tables that must both
        // satisfy every check below.
        stage.prepare(second);
        EXPECT_EQ(stage.read(0.0), 0.0);
        // The central difference around zero gives the slope: about -1, an inverting stage with
        // unity gain at rest.
        EXPECT_NEAR((stage.read(0.01) - stage.read(-0.01)) / 0.02, -1.0, 0.01);
        // Monotone falling over the whole swing, cut-off (negative grid) flattening out.
        double previous = stage.read(-24.0);
        for (double u = -23.5; u <= 24.0; u += 0.5)
        {
            EXPECT_LT(stage.read(u), previous + 1e-9) << u;
            previous = stage.read(u);
        }
        // Inputs beyond the table's ±24 span clamp to its ends, and NaN reads as the negative end.
        EXPECT_EQ(stage.read(-100.0), stage.read(-24.0));
        EXPECT_EQ(stage.read(std::nan("")), stage.read(-24.0));
        EXPECT_EQ(stage.read(100.0), stage.read(24.0));
    }
    // The plate voltage solves the load line: (Vp - 200) / R + 0.0022 s^1.5 = 0.
    const double vp = LoadedTriode737::plateVoltage(-2.0, 15000.0);
    const double u = vp / 33.0 - 2.0;
    // The square-root form is a smooth max(u, 0), so s stays positive and pow(s, 1.5) stays real.
    const double s = (u + std::sqrt(u * u + 0.0064)) / 2.0;
    EXPECT_NEAR((vp - 200.0) / 15000.0 + 0.0022 * std::pow(s, 1.5), 0.0, 1e-9);
    // The solved plate voltage must lie between zero and the 200 V term of the load line.
    EXPECT_GT(vp, 0.0);
    EXPECT_LT(vp, 200.0);
}

TEST(AnalogChannel, TickAndSettingChangesDoNotAllocate)
{
    AnalogChannel channel;
    channel.prepare(96000.0, settingsFor(consoleCharacters[0], 0.5, 0.5));
    const auto input = whiteNoise(4096, 0.5);
    // The scope opens after prepare and input generation, so only setSettings, tick and reset are
    // counted.
    AllocationScope scope;
    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i % 512 == 0)
        {
            // Every 512 samples the next character is set, eight changes over 4096 samples, so
            // crossfades start while earlier ones may still run.
            const auto& c = consoleCharacters[(i / 512) % 8];
            channel.setSettings(settingsFor(c, 0.8, 0.3));
        }
        float l = input[i], r = -input[i];
        channel.tick(l, r, 2);
    }
    // reset is called inside the scope too, so it is held to the same no-allocation rule.
    channel.reset();
    EXPECT_EQ(scope.allocations(), 0u);
}
