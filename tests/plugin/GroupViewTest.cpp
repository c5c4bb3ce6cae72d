#include "ProcessorFixture.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

// What an instance shows of its group: the names it may follow and the group summary, built
// from the records the other instances of the process publish.
using namespace kelvarin;
using namespace kelvarin::test;

TEST(GroupView, NamesAndSummaryFollowWhatTheGroupPublishes)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto kick = makeProcessor(2);
    auto bass = makeProcessor(2);
    auto stranger = makeProcessor(2);
    setParameter(*kick, "group", 55.0f);
    setParameter(*kick, "role", 0.0f);
    setParameter(*bass, "group", 55.0f);
    setParameter(*stranger, "group", 56.0f);
    setParameter(*stranger, "role", 0.0f);
    kick->setInstanceName("Bombo A");
    bass->setInstanceName("Bajo");
    stranger->setInstanceName("Otro bombo");

    TestPlayHead head;
    const auto kickAudio = kickPattern(48000.0, 48000, 4.0, 0.8);
    const auto bassAudio = bassTone(55.0, 48000.0, 48000, 0.4);
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    for (auto* p : {kick.get(), bass.get(), stranger.get()})
    {
        p->prepareToPlay(48000.0, 480);
        p->setPlayHead(&head);
    }
    for (int start = 0; start < 48000; start += 480)
    {
        for (auto* p : {kick.get(), bass.get(), stranger.get()})
        {
            const auto& source = p == bass.get() ? bassAudio : kickAudio;
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, source.data() + start, 480);
            p->processBlock(buffer, midi);
        }
        head.position += 480;
    }

    // The bass may follow the kick of its group, not an instance of another group.
    const auto offered = bass->getOfferedReferenceNames();
    EXPECT_TRUE(offered.contains("Bombo A"));
    EXPECT_FALSE(offered.contains("Otro bombo"));
    EXPECT_FALSE(offered.contains("Bajo"));
    // The kick has nobody above it in the bass workflow.
    EXPECT_TRUE(kick->getOfferedReferenceNames().isEmpty());

    const auto summary = bass->getGroupDescription();
    EXPECT_TRUE(summary.startsWith("GRUPO 55 / instancias visibles en este proceso"));
    EXPECT_TRUE(summary.contains("Bombo A"));
    EXPECT_TRUE(summary.contains("Bajo"));
    EXPECT_FALSE(summary.contains("Otro bombo"));
    EXPECT_GT(bass->getHigherReferenceCount(), 0);
    EXPECT_EQ(kick->getHigherReferenceCount(), 0);
}

TEST(GroupView, CompressorReductionIsShownAfterItsDryWet)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    float shown[2] = {};
    const float mixes[2] = {1.0f, 0.5f};
    for (int m = 0; m < 2; ++m)
    {
        auto p = makeProcessor(2);
        setParameter(*p, "compEnabled", 1.0f);
        setParameter(*p, "compThreshold", -30.0f);
        setParameter(*p, "compRatio", 4.0f);
        setParameter(*p, "compMix", mixes[m]);
        p->prepareToPlay(48000.0, 480);
        const auto tone = sine(200.0, 48000.0, 480, 0.5);
        juce::AudioBuffer<float> buffer(2, 480);
        juce::MidiBuffer midi;
        for (int b = 0; b < 100; ++b)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, tone.data(), 480);
            p->processBlock(buffer, midi);
        }
        shown[m] = p->getCompressorReductionDb();
    }
    EXPECT_GT(shown[0], 10.0f);
    // Half wet: the heard reduction is that of the mix of the reduced and the dry signal.
    const double wet = std::pow(10.0, -shown[0] / 20.0);
    EXPECT_NEAR(shown[1], -20.0 * std::log10(0.5 * wet + 0.5), 0.05);
}

// The own line of the group summary shows the same corrector figure that the other instances
// read from this instance's published record: one number, weighted by the whole effective
// wet amount of the corrector (its own fade, the bass workflow's wet and `groupMix`).
TEST(GroupView, TheOwnCorrectorFigureIsThePublishedOne)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto kick = makeProcessor(1);
    auto bass = makeProcessor(1);
    for (auto* p : {kick.get(), bass.get()})
        setParameter(*p, "group", 57.0f);
    setParameter(*kick, "role", 0.0f);
    setParameter(*bass, "role", 1.0f);
    setParameter(*bass, "groupMix", 0.5f); // half of the correction is heard
    kick->setInstanceName("Bombo");
    bass->setInstanceName("Bajo");

    TestPlayHead head;
    const auto kickAudio = kickPattern(48000.0, 48000, 4.0, 0.8);
    const auto bassAudio = bassTone(55.0, 48000.0, 48000, 0.4);
    juce::AudioBuffer<float> buffer(1, 480);
    juce::MidiBuffer midi;
    for (auto* p : {kick.get(), bass.get()})
    {
        p->prepareToPlay(48000.0, 480);
        p->setPlayHead(&head);
    }
    float largest = 0.0f;
    float atLargest = 0.0f;
    int largestAt = 0;
    for (int start = 0; start < 48000; start += 480)
    {
        for (auto* p : {kick.get(), bass.get()})
        {
            buffer.copyFrom(0, 0, (p == bass.get() ? bassAudio : kickAudio).data() + start, 480);
            p->processBlock(buffer, midi);
        }
        head.position += 480;

        SlotReading published;
        ASSERT_TRUE(readSlot(Registry::instance(), bass->getSlotIndex(), published));
        ASSERT_EQ(bass->getCorrectorCutDb(), published.current.correctorCutDb) << "at " << start;
        if (published.current.correctorCutDb > largest)
        {
            largest = published.current.correctorCutDb;
            largestAt = start;
            // What the bass shows of itself and what the kick shows of the bass, right now.
            const auto figureOf = [](const juce::String& description, const juce::String& entry)
            {
                return description.fromFirstOccurrenceOf(entry, false, false)
                    .fromFirstOccurrenceOf("Correctores (suma bandas): -", false, false)
                    .upToFirstOccurrenceOf(" dB", false, false);
            };
            const auto own = figureOf(bass->getGroupDescription(), "> Bajo |");
            ASSERT_EQ(own, figureOf(kick->getGroupDescription(), "  Bajo |")) << "at " << start;
            atLargest = own.getFloatValue();
        }
    }
    EXPECT_GT(largest, 1.0f) << "the bass ducked under the kick";
    EXPECT_NEAR(atLargest, largest, 0.05f) << "at " << largestAt;
}
