/*
 * Drives KelvarinProcessor the way a host would and checks the behaviour a host relies on: the bus
 * layouts it accepts, its reported latency and output alignment, timeline resets on stops and
 * jumps, metering, allocation-free processing, and the fade when its group is disabled. Most tests
 * build a processor with makeProcessor, set parameters by ID before prepareToPlay, attach a
 * TestPlayHead, then call processBlock and move the head by hand. The head advances only while
 * playing, since a moved position is what the processor takes for a jump. The group test gives
 * each instance a GroupControl on a shared-memory table private to this process, so switching a
 * group off in one instance is seen through the table.
 */
#include "ProcessorFixture.h"

#include "group/Registry.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// Each test gets its own JUCE initialiser for the lifetime of the fixture.
class ProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    // Runs `blocks` blocks of a stereo sine through a prepared processor, moving the play head.
    static void play(KelvarinProcessor& processor, TestPlayHead& head, int blocks, int blockSize)
    {
        // The buffer spans every input channel, the sidechain included, and all of them carry the
        // same sine; the phase runs on across blocks through i + b * blockSize, at 0.05 radians
        // per sample.
        juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(c, i, 0.25f * std::sin(0.05f * static_cast<float>(i + b * blockSize)));
            processor.processBlock(buffer, midi);
            // Moving only while playing means a stopped stretch followed by a resume looks
            // continuous.
            if (head.playing)
                head.position += blockSize;
        }
    }
};

// Main input, main output and sidechain sets, with whether the processor should accept them.
struct LayoutCase
{
    juce::AudioChannelSet input, output, sidechain;
    bool accepted;
};
} // namespace

TEST_F(ProcessorTest, BusLayoutsFollowTheMainBusAndAllowAnOptionalSidechain)
{
    using Set = juce::AudioChannelSet;
    // Main input and output must match and be mono or stereo, and the sidechain may be disabled,
    // mono or stereo; a mismatched main pair or an LCR set is rejected.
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
    // The sidechain bus exists but is off until a host enables it.
    EXPECT_FALSE(processor.getBus(true, 1)->isEnabledByDefault());

    for (const auto& c : cases)
    {
        // Built from scratch, so the sidechain sits at input index 1 after the main bus.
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
    // The expected latency is round(0.002 * rate), and only when both the sidechain and lookahead
    // are on; either one off gives 0.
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
        // With EQ off the impulse is expected back at unit height.
        setParameter(*processor, "eqEnabled", 0.0f);
        processor->prepareToPlay(48000.0, 256);
        TestPlayHead head;
        processor->setPlayHead(&head);

        // Four channels: the stereo main bus, then the stereo sidechain, which is left silent.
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
        // The peak lands at 10 with lookahead off and at 106 with it on at 48 kHz.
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

    // Four continuous playing blocks produce no reset.
    play(*processor, head, 4, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 0);
    EXPECT_TRUE(processor->isTransportPlaying());

    head.playing = false; // stop: one reset, then none while stopped
    // Three stopped blocks after the stop produce exactly one reset between them.
    play(*processor, head, 3, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 1);
    EXPECT_FALSE(processor->isTransportPlaying());

    head.playing = true; // resume where it stopped: no reset
    play(*processor, head, 3, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 1);

    // A one-second jump between two blocks.
    head.position += 48000; // jump during play: exactly one reset
    play(*processor, head, 3, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 2);
}

TEST_F(ProcessorTest, OfflineRenderWithStoppedTransportCountsAsPlaying)
{
    auto processor = makeProcessor();
    // Set before prepareToPlay, so the processor is offline from its first block.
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
    // The moving position is not taken for a jump, because offline the transport counts as
    // playing.
    EXPECT_EQ(processor->getTimelineResetCount(), 0);
}

TEST_F(ProcessorTest, InputMonoCancelsOppositeChannelsAndAMonoBusIgnoresIt)
{
    {
        // Left is the tone and right its negative, so summing to mono must cancel to below 1e-6.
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
        // On a mono bus, with EQ off, the output must equal the input sample for sample; inputMono
        // changes nothing here.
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

// A block of 0 samples does nothing, not even metering: what a real block left behind (the
// meters, the published record, the timeline) stays exactly as it was.
TEST_F(ProcessorTest, EmptyBlockDoesNothing)
{
    auto processor = makeProcessor();
    processor->prepareToPlay(48000.0, 512);
    TestPlayHead head;
    processor->setPlayHead(&head);
    play(*processor, head, 1, 512);
    // After a real block the processor has a registry slot to read back.
    ASSERT_GE(processor->getSlotIndex(), 0);

    // A snapshot of everything an empty block could disturb: four meter channels (peak, RMS, held
    // peak and over), the published record, the reset count and the transport state.
    struct Observed
    {
        float meters[4][3] = {};
        bool overs[4] = {};
        Features record{};
        int resets = 0;
        bool playing = false;
    };
    auto observe = [&]
    {
        Observed o;
        const auto& m = processor->getMeters();
        // Channels 0 and 1 are the input meters and 2 and 3 the output meters, as the metering
        // test below shows.
        for (int c = 0; c < 4; ++c)
        {
            o.meters[c][0] = m.peak(c);
            o.meters[c][1] = m.rms(c);
            o.meters[c][2] = m.peakHold(c);
            o.overs[c] = m.over(c);
        }
        SlotReading reading;
        EXPECT_TRUE(readSlot(Registry::instance(), processor->getSlotIndex(), reading));
        o.record = reading.current;
        o.resets = processor->getTimelineResetCount();
        o.playing = processor->isTransportPlaying();
        return o;
    };
    const auto before = observe();
    // The 0.25 sine played in the real block has peaked above 0.2.
    ASSERT_GT(before.meters[0][0], 0.2f) << "the real block was metered";
    ASSERT_TRUE(before.record.valid);
    // The record carries the stamp 512 after one block of 512 samples.
    ASSERT_EQ(before.record.stamp, 512);

    // Had it run, this block would take the position for a jump and the stop for a stop.
    head.position = 0;
    head.playing = false;
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor->processBlock(empty, midi);

    const auto after = observe();
    // memcmp compares the bytes, so even a rewrite with equal values would count as a change only
    // if its bits differed.
    EXPECT_EQ(std::memcmp(after.meters, before.meters, sizeof before.meters), 0);
    EXPECT_EQ(std::memcmp(after.overs, before.overs, sizeof before.overs), 0);
    EXPECT_EQ(std::memcmp(&after.record, &before.record, sizeof(Features)), 0) << "nothing published";
    // No reset and still playing: neither the stop nor the position back at 0 was seen.
    EXPECT_EQ(after.resets, 0);
    EXPECT_TRUE(after.playing);

    // The timeline goes on from where the real block ended.
    head.position = 512;
    head.playing = true;
    // Resuming at 512 continues the last real block, so no jump is seen.
    play(*processor, head, 1, 512);
    EXPECT_EQ(processor->getTimelineResetCount(), 0);
}

TEST_F(ProcessorTest, MetersReadTheInputAndTheOutput)
{
    auto processor = makeProcessor(2);
    // EQ off, so the output meters should match the input meters.
    setParameter(*processor, "eqEnabled", 0.0f);
    processor->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    // A full-scale sample on the left at 100 and a half-scale negative one on the right at 200;
    // the peak meter reports magnitude.
    buffer.setSample(0, 100, 1.0f);
    buffer.setSample(1, 200, -0.5f);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    const auto& meters = processor->getMeters();
    EXPECT_FLOAT_EQ(meters.peak(0), 1.0f);
    EXPECT_FLOAT_EQ(meters.peak(1), 0.5f);
    // A peak of exactly 1.0 counts as an over, while 0.5 does not.
    EXPECT_TRUE(meters.over(0));
    EXPECT_FALSE(meters.over(1));
    // The output side, channels 2 and 3, sees the same peaks as the input.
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
    // Each scenario gives the main channel count, the sidechain channel count and the parameters
    // set before prepareToPlay.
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
        {"EQ difference and level-matched dry, a user order with lookahead", 2, 2,
         {{"delta", 1.0f}, {"listenDry", 1.0f}, {"chainOrder", 600.0f}, {"eq3Gain", 6.0f}, {"sidechain", 1.0f},
          {"lookahead", 1.0f}, {"consoleEnabled", 1.0f}, {"consoleOversampling", 1.0f}}},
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
        // The same noise goes into every channel of every block.
        const auto noise = whiteNoise(512, 0.3);

        // Counting starts here, so the allocations made while setting up the processor are not
        // counted.
        AllocationScope scope;
        for (int b = 0; b < 50; ++b)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom(c, 0, noise.data(), 512);
            // A stop at block 20, a resume at 30 and a jump at 40 run the reset paths inside the
            // counted blocks.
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

// Switching the group off fades the output to the input delayed by the reported latency,
// with the standard 10 ms one-pole: k samples after the switch, e^(-k / 480) of the
// difference is left at 48 kHz. The modules keep running underneath, so an identical
// instance that stays on shows, sample by sample, what the disabled one fades away from, and
// what it comes back to when switched on again.
TEST_F(ProcessorTest, DisabledGroupFadesToTheInputDelayedByTheReportedLatency)
{
    // A table of this test's own: the user's real table, which a running session may be
    // using, is never touched.
    struct PrivateTable
    {
        // The process ID in the name keeps parallel test processes apart; the constructor removes
        // any stale table of the same name and the destructor removes this one.
        std::string name = "/kelvarin_test_disable_" + std::to_string(getpid());
        PrivateTable() { shm_unlink(name.c_str()); }
        ~PrivateTable() { shm_unlink(name.c_str()); }
    } table;

    // The two instances sit in different groups, so disabling one group must leave the other
    // instance alone.
    constexpr int disabledGroup = 12;
    constexpr int otherGroup = 13;
    std::unique_ptr<KelvarinProcessor> processors[2] = {makeProcessor(2, 2), makeProcessor(2, 2)};
    TestPlayHead head;
    for (int n = 0; n < 2; ++n)
    {
        auto& p = *processors[n];
        // Both instances attach to the private table by assignment.
        p.getGroupControl() = GroupControl(table.name);
        ASSERT_TRUE(p.getGroupControl().isShared());
        setParameter(p, "group", static_cast<float>(n == 0 ? disabledGroup : otherGroup));
        setParameter(p, "sidechain", 1.0f);
        setParameter(p, "lookahead", 1.0f);
        setParameter(p, "compEnabled", 1.0f);
        setParameter(p, "compMakeup", 6.0f); // the processed signal is clearly not the input
        // Blocks of 480 samples are 10 ms, one time constant of the fade.
        p.prepareToPlay(48000.0, 480);
        p.setPlayHead(&head);
    }
    auto& processor = *processors[0];
    const int latency = processor.getLatencySamples();
    // 96 samples is the 2 ms lookahead at 48 kHz.
    ASSERT_EQ(latency, 96);

    // Two seconds, 96000 samples, is more than the 120 blocks of 480 (57600 samples) the test
    // plays.
    const auto input = sine(220.0, 48000.0, 48000 * 2, 0.1);
    std::vector<float> output[2];
    juce::AudioBuffer<float> buffer(4, 480);
    juce::MidiBuffer midi;
    // Both processors get the same slice of input for the block, and the shared head moves once
    // only after both have run, so both see the same position.
    auto run = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            const auto start = static_cast<size_t>(head.position);
            for (int n = 0; n < 2; ++n)
            {
                buffer.clear();
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, input.data() + start, 480);
                processors[n]->processBlock(buffer, midi);
                output[n].insert(output[n].end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 480);
            }
            head.position += 480;
        }
    };
    // The input delayed by the latency; it is only read at indices well past 96.
    auto dry = [&](size_t i) { return static_cast<double>(input[i - static_cast<size_t>(latency)]); };
    // Share of the processed signal left in the disabled instance's output at sample i.
    auto processedShare = [&](size_t i) { return (output[0][i] - dry(i)) / (output[1][i] - dry(i)); };
    // Checks 1440 samples (30 ms) from the switch against end + (start - end) * e^(-k/480); at k =
    // 480 fading out, about 0.368 of the processed share is left. It skips samples where the
    // reference is within 0.02 of the dry signal, since the ratio divides by that gap, and needs
    // more than 500 samples actually measured.
    auto checkShare = [&](size_t from, double startShare, double endShare, const char* what)
    {
        int checked = 0;
        for (size_t k = 1; k <= 1440; ++k) // 30 ms
        {
            const size_t i = from + k - 1;
            if (std::abs(output[1][i] - dry(i)) < 0.02)
                continue; // too close to the crossing of the two to measure
            const double left = std::exp(-static_cast<double>(k) / 480.0);
            EXPECT_NEAR(processedShare(i), endShare + (startShare - endShare) * left, 1e-4)
                << what << " k = " << k;
            ++checked;
        }
        EXPECT_GT(checked, 500) << what;
    };

    run(40);
    // Before any switch the outputs must match exactly.
    ASSERT_TRUE(output[0] == output[1]) << "two identical instances play identically";
    double difference = 0.0;
    // Over the last 100 ms the processed signal must differ from the delayed input by more than
    // 0.05.
    for (size_t i = output[0].size() - 4800; i < output[0].size(); ++i)
        difference = std::max(difference, std::abs(output[0][i] - dry(i)));
    ASSERT_GT(difference, 0.05) << "the processed signal is clearly not the input";

    // Disabled through processor 0's control; the change shows in the blocks that follow.
    processor.getGroupControl().setDisabled(disabledGroup, true);
    const size_t disabledAt = output[0].size();
    run(40);
    checkShare(disabledAt, 1.0, 0.0, "fading out");
    double worst = 0.0;
    // From 9600 samples on (200 ms, twenty time constants), the output must match the delayed
    // input within 1e-6.
    for (size_t i = disabledAt + 9600; i < output[0].size(); ++i)
        worst = std::max(worst, std::abs(output[0][i] - dry(i)));
    EXPECT_LT(worst, 1e-6) << "after 200 ms only the delayed input is left";
    // The other instance's group, on the same table, stays enabled.
    EXPECT_FALSE(processors[1]->getGroupControl().isDisabled(otherGroup));

    processor.getGroupControl().setDisabled(disabledGroup, false);
    const size_t enabledAt = output[0].size();
    run(40);
    checkShare(enabledAt, 0.0, 1.0, "fading in");
    // In the last 100 ms the re-enabled instance matches the reference instance within 1e-6.
    for (size_t i = output[0].size() - 4800; i < output[0].size(); ++i)
        ASSERT_NEAR(output[0][i], output[1][i], 1e-6) << "back to what the modules play now, at " << i;
}
