// The listening aids on rendered signals, checked as a listener hears them: the level-matched
// dry, the EQ difference, the module comparison and the de-esser listen.
#include "ProcessorFixture.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

using ParameterValues = std::vector<std::pair<const char*, float>>;

struct Run
{
    ParameterValues settings;
    // Between blocks: the block's first sample and the processor, to press or release buttons.
    std::function<void(int, KelvarinProcessor&)> beforeBlock;
};

Signal render(const Signal& input, const Run& run)
{
    auto processor = makeProcessor(input.channels());
    for (const auto& [id, value] : run.settings)
        setParameter(*processor, id, value);
    processor->prepareToPlay(rate, blockSize);
    TestPlayHead head;
    processor->setPlayHead(&head);
    return play(*processor, head, input, blockSize, nullptr,
                [&](int start)
                {
                    if (run.beforeBlock)
                        run.beforeBlock(start, *processor);
                });
}

Signal stereoNoise(int length, double amplitude)
{
    return {whiteNoise(length, amplitude, 11), whiteNoise(length, amplitude, 12)};
}

Signal stereoSine(double frequency, int length, double amplitude)
{
    const auto s = sine(frequency, rate, length, amplitude);
    return {s, s};
}

// Least-squares gain of `a` against `b` over [from, to) and what is left of `a` after it, as a
// fraction of `a`'s level: a small residual means `a` is `b` scaled.
struct Fit
{
    double gain = 0.0;
    double residual = 0.0;
};

Fit fit(const std::vector<float>& a, const std::vector<float>& b, int from, int to, int lagOfB = 0)
{
    double ab = 0.0, bb = 0.0, aa = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double x = a[static_cast<size_t>(i)], y = b[static_cast<size_t>(i - lagOfB)];
        ab += x * y;
        bb += y * y;
        aa += x * x;
    }
    Fit f;
    f.gain = ab / bb;
    double rest = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double e = a[static_cast<size_t>(i)] - f.gain * b[static_cast<size_t>(i - lagOfB)];
        rest += e * e;
    }
    f.residual = std::sqrt(rest / aa);
    return f;
}

double largestStep(const std::vector<float>& data, int from, int to)
{
    double step = 0.0;
    for (int i = from + 1; i < to; ++i)
        step = std::max(step, std::abs(static_cast<double>(data[static_cast<size_t>(i)]) -
                                       data[static_cast<size_t>(i - 1)]));
    return step;
}

class Auditions : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// The chain here is a pure gain (compressor at ratio 1 with makeup, console at mix 0 with its
// trim), so the processed loudness is known exactly. The dry is heard as the input, scaled to
// that loudness as far as 12 dB either way.
TEST_F(Auditions, LevelMatchedDryIsTheInputAtTheProcessedLoudnessWithinTwelveDecibels)
{
    struct Case
    {
        const char* name;
        float makeup, trim;
        double heardDb;
    };
    const Case cases[] = {{"6 dB down", -6.0f, 0.0f, -6.0},
                          {"18 dB down, matched to the limit", -12.0f, -6.0f, -12.0},
                          {"18 dB up, matched to the limit", 12.0f, 6.0f, 12.0}};
    const int length = 72000;
    const Signal input = stereoNoise(length, 0.05);
    for (const auto& c : cases)
    {
        const Signal out = render(input, {{{"compEnabled", 1.0f},
                                           {"compRatio", 1.0f},
                                           {"compMakeup", c.makeup},
                                           {"consoleEnabled", 1.0f},
                                           {"consoleMix", 0.0f},
                                           {"consoleTrim", c.trim},
                                           {"listenDry", 1.0f}}});
        // After a few hundred milliseconds the output is the input, at the matched level.
        for (const auto channel : {&Signal::left, &Signal::right})
        {
            const auto f = fit(out.*channel, input.*channel, 19200, length);
            EXPECT_NEAR(toDb(f.gain), c.heardDb, 0.3) << c.name;
            EXPECT_LT(f.residual, 0.02) << c.name << ": what is heard is not the dry input";
        }
    }
}

// `delta`: the point EQ's input minus its output, aligned with the output, in the default
// order with the sidechain lookahead and in an order that runs the console (2x, mix 0: a pure
// delay) after the EQ. Expected: the input delayed by the latency minus what the same chain
// renders without `delta`. The published level is the level heard.
TEST_F(Auditions, EqDifferenceIsTheEqInputMinusItsOutputAlignedWithItsLevelPublished)
{
    const ParameterValues chain = {{"eq4Gain", 6.0f},
                                   {"eq4Q", 2.0f},
                                   {"eq1Gain", -4.0f},
                                   {"sidechain", 1.0f},
                                   {"lookahead", 1.0f},
                                   {"consoleEnabled", 1.0f},
                                   {"consoleOversampling", 1.0f},
                                   {"consoleMix", 0.0f}};
    const int eqBeforeConsole =
        encodeOrder(kelvarin::moveModule(decodeOrder(0), modulePointEq, moduleConsole));
    const int length = 48000;
    const Signal input = stereoNoise(length, 0.1);
    for (const int code : {0, eqBeforeConsole})
    {
        auto withOrder = chain;
        withOrder.emplace_back("chainOrder", static_cast<float>(code));
        const Signal processed = render(input, {withOrder});

        auto processor = makeProcessor(2);
        for (const auto& [id, value] : withOrder)
            setParameter(*processor, id, value);
        setParameter(*processor, "delta", 1.0f);
        processor->prepareToPlay(rate, blockSize);
        const int latency = processor->getLatencySamples();
        ASSERT_GT(latency, 96);
        TestPlayHead head;
        processor->setPlayHead(&head);
        std::vector<double> published, heard;
        Signal out;
        out.left.resize(static_cast<size_t>(length));
        out.right.resize(static_cast<size_t>(length));
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, (c == 0 ? input.left : input.right).data() + start, blockSize);
            processor->processBlock(buffer, midi);
            double sum = 0.0;
            for (int i = 0; i < blockSize; ++i)
            {
                out.left[static_cast<size_t>(start + i)] = buffer.getSample(0, i);
                out.right[static_cast<size_t>(start + i)] = buffer.getSample(1, i);
                sum += (std::pow(buffer.getSample(0, i), 2.0) + std::pow(buffer.getSample(1, i), 2.0)) * 0.5;
            }
            published.push_back(processor->getDifferenceLevelDb());
            heard.push_back(10.0 * std::log10(sum / blockSize));
            head.position += blockSize;
        }

        double worst = 0.0, level = 0.0;
        for (int i = 14400; i < length; ++i) // the glide in has died away (e^-30)
            for (const auto channel : {&Signal::left, &Signal::right})
            {
                const auto at = static_cast<size_t>(i);
                const double expected =
                    (input.*channel)[at - static_cast<size_t>(latency)] - (processed.*channel)[at];
                worst = std::max(worst, std::abs((out.*channel)[at] - expected));
                level = std::max(level, std::abs(expected));
            }
        EXPECT_LT(worst, 1e-5 * level) << "code " << code;
        for (size_t b = 10; b < published.size(); ++b)
            ASSERT_NEAR(published[b], heard[b], 0.1) << "code " << code << " block " << b;
    }
}

// Holding the compressor's compare button: the chain without the compressor, the gap filled by
// its input scaled to its measured loudness; the EQ before it keeps working. Expected: the
// same chain rendered without the compressor (the EQ alone), scaled by the loudness the
// compressor had.
TEST_F(Auditions, ComparisonLeavesOutExactlyTheHeldModuleAtItsLoudness)
{
    const ParameterValues eq = {{"eq4Gain", 6.0f}, {"eq1Gain", -6.0f}};
    ParameterValues withCompressor = eq;
    for (const auto& setting : ParameterValues{{"compEnabled", 1.0f},
                                               {"compThreshold", -30.0f},
                                               {"compRatio", 6.0f},
                                               {"compKnee", 0.0f},
                                               {"compAttack", 1.0f},
                                               {"compRelease", 20.0f},
                                               {"compMakeup", 8.0f}})
        withCompressor.push_back(setting);

    // Noise swelling 12 times a second, so the compressor's gain moves within every swell.
    const int length = 96000, pressAt = 48000;
    Signal input = stereoNoise(length, 0.2);
    for (int i = 0; i < length; ++i)
    {
        const auto swell = static_cast<float>(0.55 + 0.45 * std::sin(2.0 * test::pi * 12.0 * i / rate));
        input.left[static_cast<size_t>(i)] *= swell;
        input.right[static_cast<size_t>(i)] *= swell;
    }
    const Signal eqAlone = render(input, {eq});
    int running = -1;
    const Signal compared = render(input, {withCompressor, [&](int start, KelvarinProcessor& p)
                                           {
                                               if (start == pressAt)
                                                   p.setComparedModule(2);
                                               if (start == pressAt + 24000)
                                                   running = p.getRunningComparison();
                                           }});
    EXPECT_EQ(running, 2);

    // Before the press: the compressed chain, whose loudness against the EQ alone is the ratio.
    const double loudness = rms(compared.left, 24000, pressAt) / rms(eqAlone.left, 24000, pressAt);
    for (const auto channel : {&Signal::left, &Signal::right})
    {
        const auto before = fit(compared.*channel, eqAlone.*channel, 24000, pressAt);
        EXPECT_GT(before.residual, 0.05) << "the compressor works before the press";
        const auto during = fit(compared.*channel, eqAlone.*channel, pressAt + 4800, length);
        EXPECT_LT(during.residual, 0.01) << "what is heard is the EQ alone, scaled";
        EXPECT_NEAR(toDb(during.gain), toDb(loudness), 0.5);
        EXPECT_GT(fit(compared.*channel, input.*channel, pressAt + 4800, length).residual, 0.1)
            << "the EQ is still heard";
    }
}

// Holding a button changes nothing when the module is off, or while the EQ difference or the
// dry is heard: bit for bit the same output as without holding.
TEST_F(Auditions, HoldingCompareChangesNothingForAModuleThatIsOffOrWhileAnotherAidIsHeard)
{
    struct Case
    {
        const char* name;
        ParameterValues settings;
        int module;
    };
    const Case cases[] = {
        {"compressor off", {{"compEnabled", 0.0f}, {"eq4Gain", 6.0f}}, 2},
        {"console off", {{"eq4Gain", 6.0f}}, 0},
        {"EQ switched off by its bypass", {{"eq4Gain", 6.0f}, {"eqBypass", 1.0f}}, 1},
        {"corrector bypassed", {{"bassBypass", 1.0f}}, 3},
        {"EQ held while delta", {{"eq4Gain", 6.0f}, {"delta", 1.0f}}, 1},
        {"compressor held while the dry is heard",
         {{"compEnabled", 1.0f}, {"compMakeup", 6.0f}, {"listenDry", 1.0f}},
         2},
    };
    const Signal input = stereoNoise(24000, 0.2);
    for (const auto& c : cases)
    {
        const Signal plain = render(input, {c.settings});
        const Signal held = render(input, {c.settings, [&](int start, KelvarinProcessor& p)
                                           {
                                               if (start == 4800)
                                                   p.setComparedModule(c.module);
                                           }});
        EXPECT_EQ(plain.left, held.left) << c.name;
        EXPECT_EQ(plain.right, held.right) << c.name;
    }
}

// Released, the comparison fades out and its chain stops; another module held while the last
// comparison is still heard waits for that one to fade out, then takes its own snapshot.
TEST_F(Auditions, ReleasedComparisonStopsAndAnotherModuleTakesItsOwnSnapshot)
{
    const ParameterValues settings = {{"eq4Gain", 6.0f}, {"compEnabled", 1.0f}, {"compMakeup", 6.0f}};
    std::vector<int> runningAt;
    const Signal input = stereoSine(100.0, 48000, 0.4);
    const Signal out = render(input, {settings, [&](int start, KelvarinProcessor& p)
                                      {
                                          runningAt.push_back(p.getRunningComparison());
                                          if (start == 4800)
                                              p.setComparedModule(2);
                                          if (start == 14400)
                                              p.releaseComparedModule(2);
                                          if (start == 28800)
                                              p.setComparedModule(2);
                                          if (start == 33600)
                                          {
                                              p.releaseComparedModule(1); // not the held one
                                              p.setComparedModule(1);     // another button, 2 still heard
                                          }
                                      }});
    const auto runningAtSample = [&](int sample)
    { return runningAt[static_cast<size_t>(sample / blockSize) + 1]; };
    EXPECT_EQ(runningAtSample(9600), 2);
    EXPECT_EQ(runningAtSample(14400 + 14 * 480), -1) << "the fade died away and the chain stopped";
    EXPECT_EQ(runningAtSample(33600), 2);
    EXPECT_EQ(runningAtSample(33600 + 480), 2) << "the compressor's comparison fades out first";
    EXPECT_EQ(runningAtSample(47000), 1);
    EXPECT_LT(largestStep(out.left, 0, 48000), 0.02) << "no click anywhere";
}

// De-esser listen: exactly what the de-esser removes, its input minus its output. Expected: the
// input minus what the same chain renders without listening.
TEST_F(Auditions, DeEsserListenIsWhatTheDeEsserRemoves)
{
    const ParameterValues settings = {{"deEssEnabled", 1.0f},
                                      {"deEssThreshold", -50.0f},
                                      {"deEssRange", 12.0f},
                                      {"deEssFrequency", 4000.0f}};
    const int length = 48000;
    const Signal input = stereoNoise(length, 0.3);
    const Signal plain = render(input, {settings});
    const Signal listened = render(input, {settings, [](int start, KelvarinProcessor& p)
                                           {
                                               if (start == 9600)
                                                   p.setDeEssListenHeld(true);
                                           }});
    double worst = 0.0, level = 0.0;
    for (int i = 9600 + 4800; i < length; ++i)
    {
        const auto at = static_cast<size_t>(i);
        const double removed = input.left[at] - plain.left[at];
        worst = std::max(worst, std::abs(listened.left[at] - removed));
        level = std::max(level, std::abs(removed));
    }
    EXPECT_GT(level, 0.05) << "the de-esser works on this noise";
    EXPECT_LT(worst, 1e-4 * level);
}

// Every aid glides in and out over 10 ms: no sample-to-sample step beyond what the signal
// itself makes plus what a 10 ms glide between two signals of this level can add; the aid is
// heard while on and gone 60 ms after it is switched off. The chain makes each aid distinct: the
// console saturates (harmonics), the EQ's low shelf shifts the phase at 100 Hz, the compressor
// is a gain, the de-esser removes almost nothing from a 100 Hz tone.
TEST_F(Auditions, EveryAidGlidesInAndOutWithoutAClick)
{
    const Signal input = stereoSine(100.0, 48000, 0.4);
    const ParameterValues chain = {
        {"consoleEnabled", 1.0f},    {"consoleDrive", 0.8f},    {"eq1Gain", 9.0f},     {"eq1Freq", 100.0f},
        {"compEnabled", 1.0f},       {"compRatio", 1.0f},       {"compMakeup", -6.0f}, {"deEssEnabled", 1.0f},
        {"deEssFrequency", 3000.0f}, {"deEssThreshold", -60.0f}};
    const Signal processed = render(input, {chain});
    const double ownStep = largestStep(processed.left, 9600, 48000);
    struct Case
    {
        const char* name;
        std::function<void(KelvarinProcessor&, bool)> turn;
    };
    const Case cases[] = {
        {"level-matched dry",
         [](KelvarinProcessor& p, bool on) { setParameter(p, "listenDry", on ? 1.0f : 0.0f); }},
        {"EQ difference", [](KelvarinProcessor& p, bool on) { setParameter(p, "delta", on ? 1.0f : 0.0f); }},
        {"console compared",
         [](KelvarinProcessor& p, bool on) { on ? p.setComparedModule(0) : p.releaseComparedModule(0); }},
        {"EQ compared",
         [](KelvarinProcessor& p, bool on) { on ? p.setComparedModule(1) : p.releaseComparedModule(1); }},
        {"de-esser listen", [](KelvarinProcessor& p, bool on) { p.setDeEssListenHeld(on); }},
    };
    for (const auto& c : cases)
    {
        const Signal out = render(input, {chain, [&](int start, KelvarinProcessor& p)
                                          {
                                              if (start == 14400)
                                                  c.turn(p, true);
                                              if (start == 33600)
                                                  c.turn(p, false);
                                          }});
        EXPECT_LT(largestStep(out.left, 9600, 48000), ownStep + 0.004) << c.name;
        const auto on = fit(out.left, processed.left, 14400 + 2880, 33600);
        EXPECT_TRUE(on.residual > 0.02 || std::abs(toDb(on.gain)) > 3.0)
            << c.name << " is not heard: residual " << on.residual << ", gain " << on.gain;
        const auto off = fit(out.left, processed.left, 33600 + 2880, 48000);
        EXPECT_LT(off.residual, 1e-3) << c.name << " is not gone";
        EXPECT_NEAR(off.gain, 1.0, 1e-3) << c.name << " is not gone";
    }
}
