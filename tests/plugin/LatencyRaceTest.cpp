#include "ProcessorFixture.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The housekeeping (the 10 Hz timer, on the message thread) reports a new latency whenever the
// sidechain lookahead is switched, while the host's audio thread keeps processing. The audio
// thread must read only the processor's own atomics, never JUCE's plain latency int that the
// housekeeping writes: the ThreadSanitizer build of this test proves there is no data race.
using namespace kelvarin;
using namespace kelvarin::test;

TEST(LatencyRace, HousekeepingReportsLatencyChangesWhileAudioRuns)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int lookaheadSamples = 96; // 2 ms at 48 kHz

    auto processor = makeProcessor(2, 2);
    processor->prepareToPlay(rate, blockSize);
    TestPlayHead head;
    processor->setPlayHead(&head);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            const auto tone = sine(80.0, rate, blockSize * 600, 0.5);
            juce::AudioBuffer<float> buffer(4, blockSize);
            juce::MidiBuffer midi;
            for (std::size_t start = 0; !stop.load(); start = (start + blockSize) % tone.size())
            {
                for (int c = 0; c < 4; ++c)
                    buffer.copyFrom(c, 0, tone.data() + start, blockSize);
                processor->processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            finite.store(false);
                head.position += blockSize;
                blocks.fetch_add(1);
            }
        });

    // The message thread switches the lookahead and the sidechain in every combination and
    // runs the housekeeping, as the timer does, while the audio thread runs a few blocks.
    for (int step = 0; step < 200; ++step)
    {
        const bool sidechain = (step & 1) != 0;
        const bool lookahead = (step & 2) != 0;
        setParameter(*processor, "sidechain", sidechain ? 1.0f : 0.0f);
        setParameter(*processor, "lookahead", lookahead ? 1.0f : 0.0f);
        processor->runHousekeeping();
        EXPECT_EQ(processor->getLatencySamples(), sidechain && lookahead ? lookaheadSamples : 0)
            << "step " << step;

        const int until = blocks.load() + 2;
        while (blocks.load() < until)
            std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    processor->setPlayHead(nullptr);

    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 400);
}
