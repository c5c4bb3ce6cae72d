#include "ProcessorFixture.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
class ProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    // Runs `blocks` blocks of a stereo sine through a prepared processor, moving the play head.
    static void play(KelvarinProcessor& processor, TestPlayHead& head, int blocks, int blockSize)
    {
        juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(c, i, 0.25f * std::sin(0.05f * static_cast<float>(i + b * blockSize)));
            processor.processBlock(buffer, midi);
            if (head.playing)
                head.position += blockSize;
        }
    }
};

struct LayoutCase
{
    juce::AudioChannelSet input, output, sidechain;
    bool accepted;
};
} // namespace

TEST_F(ProcessorTest, BusLayoutsFollowTheMainBusAndAllowAnOptionalSidechain)
{
    using Set = juce::AudioChannelSet;
    const LayoutCase cases[] = {
        {Set::mono(), Set::mono(), Set::disabled(), true},
        {Set::mono(), Set::mono(), Set::mono(), true},
        {Set::mono(), Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), Set::disabled(), true},
        {Set::stereo(), Set::stereo(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), Set::disabled(), false},
        {Set::stereo(), Set::mono(), Set::disabled(), false},
        {Set::stereo(), Set::stereo(), Set::createLCR(), false},
        {Set::createLCR(), Set::createLCR(), Set::disabled(), false},
    };
    KelvarinProcessor processor;
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Priority reference");
    EXPECT_FALSE(processor.getBus(true, 1)->isEnabledByDefault());

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.inputBuses.add(c.sidechain);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.input.getDescription() << " / " << c.output.getDescription() << " sidechain "
            << c.sidechain.getDescription();
    }
}

TEST_F(ProcessorTest, IdentityAndTail)
{
    KelvarinProcessor processor;
    EXPECT_EQ(processor.getName(), "KELVARIN");
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 0.6);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_EQ(processor.getNumPrograms(), 1);
}

TEST_F(ProcessorTest, LatencyIsTheTwoMillisecondLookaheadOnlyWithSidechainAndLookahead)
{
    struct Case
    {
        double rate;
        bool sidechain, lookahead;
        int latency;
    };
    for (const auto& c : {Case{48000.0, true, true, 96}, Case{44100.0, true, true, 88}, Case{96000.0, true, true, 192},
                          Case{48000.0, true, false, 0}, Case{48000.0, false, true, 0}, Case{44100.0, false, false, 0}})
    {
        auto processor = makeProcessor(2, 2);
        setParameter(*processor, "sidechain", c.sidechain ? 1.0f : 0.0f);
        setParameter(*processor, "lookahead", c.lookahead ? 1.0f : 0.0f);
        processor->prepareToPlay(c.rate, 512);
        EXPECT_EQ(processor->getLatencySamples(), c.latency) << c.rate << " " << c.sidechain << c.lookahead;
    }
}

TEST_F(ProcessorTest, OutputIsAlignedToTheReportedLatency)
{
    for (bool lookahead : {false, true})
    {
        auto processor = makeProcessor(2, 2);
        setParameter(*processor, "sidechain", 1.0f);
        setParameter(*processor, "lookahead", lookahead ? 1.0f : 0.0f);
        setParameter(*processor, "eqEnabled", 0.0f);
        processor->prepareToPlay(48000.0, 256);
        TestPlayHead head;
        processor->setPlayHead(&head);

        juce::AudioBuffer<float> buffer(4, 256);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 4; ++b)
        {
            buffer.clear();
            if (b == 0)
                buffer.setSample(0, 10, 1.0f);
            processor->processBlock(buffer, midi);
            for (int i = 0; i < 256; ++i)
                out.push_back(buffer.getSample(0, i));
            head.position += 256;
        }
        const auto peakAt = std::max_element(out.begin(), out.end(),
                                             [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                            out.begin();
        EXPECT_EQ(peakAt, 10 + processor->getLatencySamples()) << "lookahead " << lookahead;
        EXPECT_NEAR(out[static_cast<size_t>(peakAt)], 1.0f, 1e-6f);
    }
}

TEST_F(ProcessorTest, TimelineResetsOncePerStopOrJumpAndNeverOnResume)
{
    auto processor = makeProcessor();
    processor->prepareToPlay(48000.0, 512);
    TestPlayHead head;
    processor->setPlayHead(&head);

    play(*processor, head, 4, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 0);
    EXPECT_TRUE(processor->isTransportPlaying());

    head.playing = false; // stop: one reset, then none while stopped
    play(*processor, head, 3, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 1);
    EXPECT_FALSE(processor->isTransportPlaying());

    head.playing = true; // resume where it stopped: no reset
    play(*processor, head, 3, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 1);

    head.position += 48000; // jump during play: exactly one reset
    play(*processor, head, 3, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 2);
}

TEST_F(ProcessorTest, OfflineRenderWithStoppedTransportCountsAsPlaying)
{
    auto processor = makeProcessor();
    processor->setNonRealtime(true);
    processor->prepareToPlay(48000.0, 512);
    TestPlayHead head;
    head.playing = false;
    processor->setPlayHead(&head);
    for (int b = 0; b < 3; ++b)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        EXPECT_TRUE(processor->isTransportPlaying());
        head.position += 512; // an offline renderer moves the position without "playing"
    }
    EXPECT_EQ(processor->getTimelineResetCount(), 0);
}

TEST_F(ProcessorTest, InputMonoCancelsOppositeChannelsAndAMonoBusIgnoresIt)
{
    {
        auto processor = makeProcessor(2);
        setParameter(*processor, "inputMono", 1.0f);
        processor->prepareToPlay(48000.0, 512);
        const auto tone = sine(440.0, 48000.0, 512, 0.5);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample(0, i, tone[static_cast<size_t>(i)]);
            buffer.setSample(1, i, -tone[static_cast<size_t>(i)]);
        }
        processor->processBlock(buffer, midi);
        EXPECT_LT(buffer.getMagnitude(0, 512), 1e-6f);
    }
    {
        auto processor = makeProcessor(1);
        setParameter(*processor, "inputMono", 1.0f);
        setParameter(*processor, "eqEnabled", 0.0f);
        processor->prepareToPlay(48000.0, 512);
        const auto tone = sine(440.0, 48000.0, 512, 0.5);
        juce::AudioBuffer<float> buffer(1, 512);
        juce::MidiBuffer midi;
        buffer.copyFrom(0, 0, tone.data(), 512);
        processor->processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ(buffer.getSample(0, i), tone[static_cast<size_t>(i)]);
    }
}

TEST_F(ProcessorTest, EmptyBlockDoesNothing)
{
    auto processor = makeProcessor();
    processor->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->getMeters().peak(0), 0.0f);
}

TEST_F(ProcessorTest, MetersReadTheInputAndTheOutput)
{
    auto processor = makeProcessor(2);
    setParameter(*processor, "eqEnabled", 0.0f);
    processor->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    buffer.setSample(0, 100, 1.0f);
    buffer.setSample(1, 200, -0.5f);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    const auto& meters = processor->getMeters();
    EXPECT_FLOAT_EQ(meters.peak(0), 1.0f);
    EXPECT_FLOAT_EQ(meters.peak(1), 0.5f);
    EXPECT_TRUE(meters.over(0));
    EXPECT_FALSE(meters.over(1));
    EXPECT_FLOAT_EQ(meters.peak(2), 1.0f);
    EXPECT_FLOAT_EQ(meters.peakHold(3), 0.5f);
}

// Every scenario the audio thread can meet, with heap allocations counted on this thread.
TEST_F(ProcessorTest, ProcessBlockNeverAllocates)
{
    struct Scenario
    {
        const char* name;
        int channels, sidechain;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Scenario scenarios[] = {
        {"defaults stereo", 2, 0, {}},
        {"defaults mono", 1, 0, {}},
        {"input mono", 2, 0, {{"inputMono", 1.0f}}},
        {"sidechain lookahead", 2, 2, {{"sidechain", 1.0f}, {"lookahead", 1.0f}}},
        {"bypass", 2, 1, {{"bypass", 1.0f}}},
        {"every module on, console 4x",
         2,
         2,
         {{"consoleEnabled", 1.0f},
          {"consoleOversampling", 2.0f},
          {"consoleModel", 3.0f},
          {"compEnabled", 1.0f},
          {"compDetector", 1.0f},
          {"deEssEnabled", 1.0f},
          {"monoBassEnabled", 1.0f},
          {"eq3Gain", 6.0f},
          {"eqSpace", 1.0f}}},
        {"optical compressor, dual valve 2x, mono", 1, 1,
         {{"consoleEnabled", 1.0f}, {"consoleOversampling", 1.0f}, {"consoleDualValve", 1.0f}, {"compEnabled", 1.0f},
          {"compOpto737", 1.0f}, {"sidechain", 1.0f}}},
    };
    for (const auto& scenario : scenarios)
    {
        auto processor = makeProcessor(scenario.channels, scenario.sidechain);
        for (const auto& [id, value] : scenario.settings)
            setParameter(*processor, id, value);
        processor->prepareToPlay(48000.0, 512);
        TestPlayHead head;
        processor->setPlayHead(&head);
        juce::AudioBuffer<float> buffer(processor->getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        const auto noise = whiteNoise(512, 0.3);

        AllocationScope scope;
        for (int b = 0; b < 50; ++b)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom(c, 0, noise.data(), 512);
            if (b == 20)
                head.playing = false; // stop
            if (b == 30)
                head.playing = true;
            if (b == 40)
                head.position += 100000; // jump
            processor->processBlock(buffer, midi);
            if (head.playing)
                head.position += 512;
        }
        EXPECT_EQ(scope.allocations(), 0u) << scenario.name;
    }
}

TEST_F(ProcessorTest, DisabledGroupFadesToTheInputDelayedByTheReportedLatency)
{
    constexpr int group = 9973; // a group no real session is likely to use; released below
    auto processor = makeProcessor(2, 2);
    setParameter(*processor, "group", static_cast<float>(group));
    setParameter(*processor, "sidechain", 1.0f);
    setParameter(*processor, "lookahead", 1.0f);
    setParameter(*processor, "compEnabled", 1.0f);
    setParameter(*processor, "compMakeup", 6.0f); // the processed signal is clearly not the input
    processor->prepareToPlay(48000.0, 480);
    TestPlayHead head;
    processor->setPlayHead(&head);
    const int latency = processor->getLatencySamples();
    ASSERT_EQ(latency, 96);

    const auto input = sine(220.0, 48000.0, 48000 * 2, 0.1);
    std::vector<float> output;
    juce::AudioBuffer<float> buffer(4, 480);
    juce::MidiBuffer midi;
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            const auto start = static_cast<size_t>(head.position);
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, input.data() + start, 480);
            processor->processBlock(buffer, midi);
            output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 480);
            head.position += 480;
        }
    };
    auto errorAgainstDelayedInput = [&](size_t from, size_t to) {
        double worst = 0.0;
        for (size_t i = from; i < to; ++i)
            worst = std::max(worst, std::abs(double(output[i]) - input[i - static_cast<size_t>(latency)]));
        return worst;
    };

    run(40);
    EXPECT_GT(errorAgainstDelayedInput(output.size() - 4800, output.size()), 0.05);

    processor->getGroupControl().setDisabled(group, true);
    const size_t disabledAt = output.size();
    run(40);
    processor->getGroupControl().setDisabled(group, false);

    // Within 10 ms the fade is mostly done, and no step is larger than a glide allows.
    EXPECT_LT(errorAgainstDelayedInput(disabledAt + 9600, output.size()), 1e-5);
    for (size_t i = disabledAt; i < disabledAt + 960; ++i)
        EXPECT_LT(std::abs(output[i] - output[i - 1]), 0.02f) << i;

    run(40);
    EXPECT_GT(errorAgainstDelayedInput(output.size() - 4800, output.size()), 0.05) << "enabled again";
}
