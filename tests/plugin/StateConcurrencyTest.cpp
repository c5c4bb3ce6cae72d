// The message thread switches workflows and A/B, pastes settings and saves and loads the state
// while the audio thread plays. In the plain build this proves the audio thread never allocates
// meanwhile; the ThreadSanitizer build of the same test proves the two threads share nothing
// but atomic words.
#include "StateTestSupport.h"

#include "support/AllocationCounter.h"

#include <atomic>
#include <thread>

using namespace kelvarin;
using namespace kelvarin::test;

TEST(Concurrency, WorkflowsABPastesAndStateLoadsDuringPlaybackLeaveTheAudioThreadAlone)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int blockSize = 128;
    auto processor = makeProcessor(2, 2);
    TestPlayHead head; // moved by the audio thread only
    processor->setPlayHead(&head);
    processor->prepareToPlay(48000.0, blockSize);

    auto other = makeProcessor(2);
    moveEveryParameter(*other, 9);
    other->selectWorkflow(1);
    const auto pasted = other->settingsText();
    other->selectWorkflow(4);
    const auto otherState = stateBytes(*other);

    std::atomic<bool> done{false};
    std::size_t allocations = 0;
    bool finite = true;
    int blocks = 0;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(4, blockSize);
            juce::MidiBuffer midi;
            AllocationScope scope;
            while (!done.load())
            {
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(
                            c, i,
                            0.3f * std::sin(0.01f * static_cast<float>((blocks * blockSize + i) * (c + 1))));
                processor->processBlock(buffer, midi);
                head.position += blockSize;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        finite = finite && std::isfinite(buffer.getSample(c, i));
                ++blocks;
            }
            allocations = scope.allocations();
        });

    for (int i = 0; i < 40; ++i)
    {
        processor->selectWorkflow((i * 3) % 5);
        processor->switchComparison();
        setParameter(*processor, "amount", 0.01f * static_cast<float>(i));
        processor->switchComparison();
        processor->copyToComparison();
        if (i % 3 == 0)
            processor->pasteSettingsText(pasted);
        const auto saved = stateBytes(*processor);
        loadState(*processor, i % 4 == 0 ? otherState : saved);
    }
    done.store(true);
    audio.join();

    EXPECT_GT(blocks, 40);
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(finite);
}
