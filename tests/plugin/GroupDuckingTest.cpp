/*
 * Tests that several processor instances in one process, set to the same group, make a lower-role
 * track (the bass, role 1) duck under a higher one (the kick, role 0). `render` drives every
 * instance block by block on one shared `TestPlayHead`, which is what a host would do. The fixture
 * builds a four-second kick pattern and a bass with two high tones. `duringHits` turns the
 * processed bass into a per-tone level change just after each kick hit. The cases check
 * band-limited ducking and recovery, an untouched kick, independence from host order, references
 * that must be ignored, sidechain mode with lookahead latency, and the 64-slot registry.
 */
#include "ProcessorFixture.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// Instances of one process making room for each other, rendered as a host would: one shared
// timeline, every instance processing the same block in a host-chosen order.
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// One track's input. `settings` are parameter id/value pairs, applied before `prepareToPlay`.
struct Track
{
    std::vector<float> audio;
    std::vector<std::pair<juce::String, float>> settings;
    const std::vector<float>* sidechain = nullptr; // fed to the "Priority reference" bus
};

enum class Order
{
    asGiven,
    reversed
};

// Renders every track through its own instance; returns the processed audio per track.
using BlockObserver = std::function<void(int track, const KelvarinProcessor&)>;

// `tracks` must not be empty, and each audio vector must be at least as long as the first one. If
// the length is not a multiple of `blockSize`, the leftover tail is never processed and stays zero
// in the output. All instances exist and are prepared before the first block, so each can see the
// others from the start.
std::vector<std::vector<float>> render(const std::vector<Track>& tracks, Order order = Order::asGiven,
                                       std::vector<int>* latencies = nullptr, const BlockObserver& afterBlock = {})
{
    TestPlayHead head;
    std::vector<std::unique_ptr<KelvarinProcessor>> instances;
    for (const auto& track : tracks)
    {
        // When a sidechain is given, the instance gets one extra input channel, and `render` fills
        // it as channel 1 below.
        auto p = makeProcessor(1, track.sidechain != nullptr ? 1 : 0);
        for (const auto& [id, value] : track.settings)
            setParameter(*p, id, value);
        p->prepareToPlay(rate, blockSize);
        p->setPlayHead(&head);
        // Latency is read after the settings and `prepareToPlay`, so it reflects options such as
        // lookahead.
        if (latencies != nullptr)
            latencies->push_back(p->getLatencySamples());
        instances.push_back(std::move(p));
    }

    const int length = static_cast<int>(tracks.front().audio.size());
    std::vector<std::vector<float>> out(tracks.size(), std::vector<float>(static_cast<size_t>(length)));
    // Order of the instance indices within each block; reversing it simulates a host that runs the
    // bass before the kick.
    std::vector<int> sequence(tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t)
        sequence[t] = static_cast<int>(t);
    if (order == Order::reversed)
        std::reverse(sequence.begin(), sequence.end());

    juce::MidiBuffer midi;
    // For the fixture's 192000 samples this gives exactly 750 blocks, so nothing is dropped.
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        for (int t : sequence)
        {
            const auto& track = tracks[static_cast<size_t>(t)];
            auto& processor = *instances[static_cast<size_t>(t)];
            // A fresh buffer for each call, so no instance sees another's processed samples; only
            // channel 0 is copied to the output.
            juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), blockSize);
            buffer.copyFrom(0, 0, track.audio.data() + start, blockSize);
            if (track.sidechain != nullptr)
                buffer.copyFrom(1, 0, track.sidechain->data() + start, blockSize);
            processor.processBlock(buffer, midi);
            if (afterBlock)
                afterBlock(t, processor);
            std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize,
                      out[static_cast<size_t>(t)].begin() + start);
        }
        // The play head moves only after every instance has processed this block, so all of them
        // report the same timeline position.
        head.position += blockSize;
    }
    return out;
}

// A bass with a fundamental in the lane bands and two tones far above them.
std::vector<float> bassWithHighTones(int length)
{
    auto bass = bassTone(55.0, rate, length, 0.4);
    const auto high1 = sine(1000.0, rate, length, 0.05);
    const auto high2 = sine(2500.0, rate, length, 0.05);
    for (size_t i = 0; i < bass.size(); ++i)
        bass[i] += high1[i] + high2[i];
    return bass;
}

class GroupDuckingTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    // Four seconds, 192000 samples.
    const int length = static_cast<int>(4 * rate);
    const std::vector<float> kick = kickPattern(rate, length, 2.0, 0.8);
    const std::vector<float> bass = bassWithHighTones(length);

    // The default group 7 puts kick and bass together; role 0 is the kick and role 1 the bass.
    Track kickTrack(int group = 7) const { return {kick, {{"role", 0.0f}, {"group", float(group)}}, nullptr}; }
    Track bassTrack(int group = 7) const { return {bass, {{"role", 1.0f}, {"group", float(group)}}, nullptr}; }

    // Level change (dB) of one tone in the windows 5..150 ms after each kick hit after the first second.
    double duringHits(const std::vector<float>& processed, double frequency) const
    {
        double in = 0.0, out = 0.0;
        // Hits 2 to 7 skip the first second. The amplitudes are summed over all six windows before
        // one ratio is taken, so louder windows weigh more.
        for (int hit = 2; hit < 8; ++hit)
        {
            // For hit 2: from = 2*24000 + 240 = 48240, and to = 48240 + 6960 = 55200.
            const int from = hit * static_cast<int>(rate / 2) + static_cast<int>(0.005 * rate);
            const int to = from + static_cast<int>(0.145 * rate);
            in += toneAmplitude(bass, frequency, rate, from, to);
            out += toneAmplitude(processed, frequency, rate, from, to);
        }
        return toDb(out / in);
    }
};
} // namespace

TEST_F(GroupDuckingTest, BassYieldsToTheKickOnlyInTheLowBandsAndRecovers)
{
    float largestCut = 0.0f;
    const auto out = render({kickTrack(), bassTrack()}, Order::asGiven, nullptr,
                            [&](int track, const KelvarinProcessor& p) {
                                // Only the bass instance (index 1) is sampled after each block, to
                                // get its peak corrector cut.
                                if (track == 1)
                                    largestCut = std::max(largestCut, p.getCorrectorCutDb());
                            });
    const auto& bassOut = out[1];
    EXPECT_GT(largestCut, 1.0f);
    EXPECT_LE(largestCut, 4.0f + 1e-4f) << "the band cuts together never exceed the cut limit";

    EXPECT_LT(duringHits(bassOut, 55.0), -0.5) << "the fundamental under the kick must duck";
    EXPECT_LT(duringHits(bassOut, 110.0), -0.5);
    EXPECT_NEAR(duringHits(bassOut, 1000.0), 0.0, 0.1) << "above 1 kHz the bass is untouched";
    EXPECT_NEAR(duringHits(bassOut, 2500.0), 0.0, 0.1);

    // Between hits (the kick is 0.5 s apart and has decayed), the bass is back to unity.
    for (int hit = 2; hit < 8; ++hit)
    {
        // For hit 2 this is 67200 to 71040, 400 to 480 ms after the hit and before the next one at
        // 72000.
        const int from = hit * static_cast<int>(rate / 2) + static_cast<int>(0.40 * rate);
        const int to = from + static_cast<int>(0.08 * rate);
        EXPECT_NEAR(toDb(toneAmplitude(bassOut, 55.0, rate, from, to) / toneAmplitude(bass, 55.0, rate, from, to)),
                    0.0, 0.1)
            << "hit " << hit;
    }
    EXPECT_TRUE(allFinite(bassOut));
}

TEST_F(GroupDuckingTest, TheKickItselfIsNeverTouched)
{
    // Exact float equality: the kick's output must be its input, sample for sample.
    const auto out = render({kickTrack(), bassTrack()});
    for (size_t i = 0; i < kick.size(); ++i)
        ASSERT_EQ(out[0][i], kick[i]) << i;
}

TEST_F(GroupDuckingTest, HostOrderDoesNotChangeTheResult)
{
    const auto forward = render({kickTrack(), bassTrack()}, Order::asGiven);
    const auto backward = render({kickTrack(), bassTrack()}, Order::reversed);
    EXPECT_TRUE(forward[1] == backward[1]) << "the bass must be bit-identical whichever instance runs first";
}

TEST_F(GroupDuckingTest, ReferencesThatMustNotCountChangeNothing)
{
    // The bass rendered with no other instance, the baseline each case must match exactly.
    const auto alone = render({bassTrack()})[0];
    struct Case
    {
        const char* name;
        Track reference;
    };
    Track otherGroup = kickTrack(8);
    // Same role as the bass, so it ranks neither above nor below it.
    Track equalPriority = {kick, {{"role", 1.0f}, {"group", 7.0f}}, nullptr};
    Track bypassed = kickTrack();
    bypassed.settings.push_back({"bypass", 1.0f});
    for (const auto& c : {Case{"other group", otherGroup}, Case{"equal priority", equalPriority},
                          Case{"bypassed", bypassed}})
    {
        const auto out = render({c.reference, bassTrack()});
        // Exact vector equality, so even a tiny corrector movement makes the case fail.
        EXPECT_TRUE(out[1] == alone) << c.name;
    }
}

TEST_F(GroupDuckingTest, SidechainModeDucksFromTheHostSidechainAndHonoursTheLookahead)
{
    for (bool lookahead : {false, true})
    {
        Track bassOnSidechain = bassTrack();
        bassOnSidechain.sidechain = &kick;
        bassOnSidechain.settings.push_back({"sidechain", 1.0f});
        bassOnSidechain.settings.push_back({"lookahead", lookahead ? 1.0f : 0.0f});
        std::vector<int> latencies;
        const auto out = render({bassOnSidechain}, Order::asGiven, &latencies);
        const int latency = latencies[0];
        // With lookahead the instance reports 96 samples, 2 ms at 48 kHz.
        EXPECT_EQ(latency, lookahead ? 96 : 0);

        // Undo the reported latency before measuring against the input.
        std::vector<float> aligned(out[0].begin() + latency, out[0].end());
        // The output is shifted left by the latency and zero-padded at the end; the measured
        // windows end by 3.65 s, well clear of the padding.
        aligned.resize(out[0].size(), 0.0f);
        EXPECT_LT(duringHits(aligned, 55.0), -0.5) << "lookahead " << lookahead;
        EXPECT_NEAR(duringHits(aligned, 1000.0), 0.0, 0.1) << "lookahead " << lookahead;
    }
}

TEST_F(GroupDuckingTest, SixtyFiveInstancesShareSixtyFourSlotsAndTheLastStillListens)
{
    std::vector<std::unique_ptr<KelvarinProcessor>> instances;
    // Default-constructed and never prepared: a slot is taken on construction, without
    // `prepareToPlay`.
    for (int n = 0; n < 65; ++n)
        instances.push_back(std::make_unique<KelvarinProcessor>());
    std::vector<int> slots;
    for (int n = 0; n < 64; ++n)
        slots.push_back(instances[static_cast<size_t>(n)]->getSlotIndex());
    std::sort(slots.begin(), slots.end());
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(slots[static_cast<size_t>(n)], n);
    // The 65th instance gets index -1 and its name shows 0, while a slotted instance's name shows
    // its index plus one.
    EXPECT_EQ(instances[64]->getSlotIndex(), -1);
    EXPECT_EQ(instances[64]->getInstanceName(), "KELVARIN 0");
    EXPECT_EQ(instances[0]->getInstanceName(), "KELVARIN " + juce::String(instances[0]->getSlotIndex() + 1));

    // A destroyed instance's slot goes to the next new one (lowest free index).
    const int freed[2] = {instances[10]->getSlotIndex(), instances[20]->getSlotIndex()};
    instances[10].reset();
    instances[20].reset();
    auto next = std::make_unique<KelvarinProcessor>();
    // The lowest freed index is handed out first, then the other one.
    EXPECT_EQ(next->getSlotIndex(), std::min(freed[0], freed[1]));
    auto last = std::make_unique<KelvarinProcessor>();
    EXPECT_EQ(last->getSlotIndex(), std::max(freed[0], freed[1]));
}

TEST_F(GroupDuckingTest, AnInstanceWithoutASlotStillYields)
{
    // Fill the registry with silent instances of another group, then render kick and bass:
    // the bass gets no slot but must still duck under the kick.
    std::vector<std::unique_ptr<KelvarinProcessor>> fillers;
    // With no other instances alive, these 63 plus the kick created in `render` take all 64 slots,
    // leaving the bass with index -1.
    for (int n = 0; n < 63; ++n)
        fillers.push_back(std::make_unique<KelvarinProcessor>());
    const auto out = render({kickTrack(), bassTrack()});
    EXPECT_LT(duringHits(out[1], 55.0), -0.5);
}
