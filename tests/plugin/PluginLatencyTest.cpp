/*
 * Runs an impulse through the whole processor and checks where it comes out against the reported
 * latency. The first test covers every combination of console mix, sample rate, oversampling
 * setting and lookahead. The second shows that an oversampling change only reaches
 * getLatencySamples once runHousekeeping runs while the transport is stopped, whereas a lookahead
 * change arrives during playback. In both tests the play head moves by hand after each block, so
 * the processor sees continuous playback.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

// Latency as a host measures it: an impulse through the whole plug-in must come out exactly
// at the latency the plug-in reports, whatever the console's oversampling, the sample rate and
// the sidechain lookahead; and the dry path (console mix 0) must stay aligned with it.
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// One parameter set: the sample rate, the consoleOversampling setting (0, 1 or 2) and whether
// sidechain lookahead is switched on.
struct LatencyCase
{
    double rate;
    int oversampling;
    bool lookahead;
};

// Puts a 0.5 impulse at sample 7 of the first block on both main channels, then silence, and
// collects channel 0 block by block; 4096 samples in blocks of 256 takes 16 blocks.
std::vector<float> impulseResponse(KelvarinProcessor& processor, int blockSize, int length)
{
    TestPlayHead head;
    processor.setPlayHead(&head);
    juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int start = 0; start < length; start += blockSize)
    {
        buffer.clear();
        if (start == 0)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, 7, 0.5f);
        processor.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        // Advancing by one block keeps the position continuous, so the processor never takes a
        // block for a jump.
        head.position += blockSize;
    }
    // The head is a local and dies on return, so the processor must not keep a pointer to it.
    processor.setPlayHead(nullptr);
    return out;
}

class PluginLatency : public ::testing::TestWithParam<LatencyCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_P(PluginLatency, ImpulseArrivesAtTheReportedLatencyAndTheDryPathStaysAligned)
{
    const auto c = GetParam();
    // With mix 1 the impulse goes through the console; with mix 0 the dry path must carry the same
    // delay.
    for (float mix : {1.0f, 0.0f})
    {
        // A stereo main bus with a stereo sidechain bus, so the sidechain and lookahead parameters
        // can take effect.
        auto processor = makeProcessor(2, 2);
        setParameter(*processor, "consoleEnabled", 1.0f);
        setParameter(*processor, "consoleMix", mix);
        setParameter(*processor, "consoleDrive", 0.0f);
        setParameter(*processor, "consoleAutoGain", 0.0f);
        setParameter(*processor, "consoleOversampling", static_cast<float>(c.oversampling));
        setParameter(*processor, "sidechain", c.lookahead ? 1.0f : 0.0f);
        setParameter(*processor, "lookahead", c.lookahead ? 1.0f : 0.0f);
        processor->prepareToPlay(c.rate, 256);
        const int reported = processor->getLatencySamples();
        // Two milliseconds, rounded: 48000 gives 96, 44100 gives 88.2 and so 88, and 96000 gives
        // 192.
        const int lookahead = c.lookahead ? static_cast<int>(std::round(0.002 * c.rate)) : 0;
        EXPECT_EQ(reported, processor->getConsoleLatency() + lookahead);
        // Any non-zero oversampling setting must add console latency of its own.
        if (c.oversampling > 0)
            EXPECT_GT(processor->getConsoleLatency(), 0);

        const auto out = impulseResponse(*processor, 256, 4096);
        const auto peakAt = std::max_element(out.begin(), out.end(),
                                             [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                            out.begin();
        // For example, at 48 kHz with lookahead on, the peak must sit at 7 + console latency + 96.
        EXPECT_EQ(peakAt, 7 + reported) << "mix " << mix;
        // The dry path must be an exact delayed copy: 0.5 at one sample and silence everywhere
        // else, within 1e-6.
        if (mix == 0.0f)
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], i == static_cast<size_t>(7 + reported) ? 0.5f : 0.0f, 1e-6f)
                    << "dry path sample " << i;
    }
}

// Each rate is run with every oversampling setting once, with lookahead on in some cases and off
// in others.
INSTANTIATE_TEST_SUITE_P(RatesFactorsAndLookahead, PluginLatency,
                         ::testing::Values(LatencyCase{44100.0, 0, false}, LatencyCase{44100.0, 1, false},
                                           LatencyCase{44100.0, 2, true}, LatencyCase{48000.0, 0, true},
                                           LatencyCase{48000.0, 1, true}, LatencyCase{48000.0, 2, false},
                                           LatencyCase{96000.0, 0, false}, LatencyCase{96000.0, 1, true},
                                           LatencyCase{96000.0, 2, true}));

TEST(PluginLatencyChange, OversamplingChangesReachTheHostOnlyWhileStopped)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor(2);
    processor->prepareToPlay(48000.0, 256);
    // With default parameters the processor reports no latency.
    EXPECT_EQ(processor->getLatencySamples(), 0);

    TestPlayHead head;
    processor->setPlayHead(&head);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // The position stays put while stopped, so resuming or stopping is never read as a jump.
    auto block = [&] {
        buffer.clear();
        processor->processBlock(buffer, midi);
        if (head.playing)
            head.position += 256;
    };

    block();
    setParameter(*processor, "consoleOversampling", 2.0f); // 4x, during playback
    processor->runHousekeeping();
    block();
    // The setting changed and housekeeping ran, but playback was running, so the reported latency
    // is held at 0.
    EXPECT_EQ(processor->getLatencySamples(), 0) << "no latency change under running audio";

    head.playing = false;
    // One stopped block lets the processor see the stop before housekeeping is allowed to apply
    // the change.
    block();
    processor->runHousekeeping();
    EXPECT_GT(processor->getLatencySamples(), 0);
    EXPECT_EQ(processor->getLatencySamples(), processor->getConsoleLatency());

    // A lookahead change is reported at any time.
    head.playing = true;
    setParameter(*processor, "sidechain", 1.0f);
    setParameter(*processor, "lookahead", 1.0f);
    block();
    processor->runHousekeeping();
    // 96 samples is 2 ms at 48 kHz, and it is reported even though playback is running.
    EXPECT_EQ(processor->getLatencySamples(), processor->getConsoleLatency() + 96);
}
