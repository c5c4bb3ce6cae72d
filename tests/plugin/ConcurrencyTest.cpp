#include "ProcessorFixture.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// Sixty-four instances of one process on two audio threads, as a host with a two-core
// render pool runs them: every block, each thread processes half of the instances while the
// other half runs at the same time on the other thread. The registry is the only thing they
// share. In the plain build this proves the audio path never allocates on either thread; the
// ThreadSanitizer build of the same test proves it is free of data races.
using namespace kelvarin;
using namespace kelvarin::test;

namespace
{
// Host side only: lets both threads finish block n before either starts block n + 1.
class BlockBarrier
{
public:
    explicit BlockBarrier(int parties) : parties(parties) {}

    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int myGeneration = generation;
        if (++arrived == parties)
        {
            arrived = 0;
            ++generation;
            condition.notify_all();
            return;
        }
        condition.wait(lock, [&] { return generation != myGeneration; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    const int parties;
    int arrived = 0;
    int generation = 0;
};
} // namespace

TEST(Concurrency, SixtyFourInstancesOnTwoThreadsShareTheRegistrySafely)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int numInstances = 64;
    constexpr int blockSize = 64;
    constexpr int numBlocks = 2000;
    constexpr double rate = 48000.0;

    // Eight groups of eight: one kick and seven basses each, so every bass reads a reference
    // that the other thread may be writing at the same moment.
    std::vector<std::unique_ptr<KelvarinProcessor>> instances;
    std::vector<TestPlayHead> heads(numInstances);
    for (int n = 0; n < numInstances; ++n)
    {
        auto p = makeProcessor(2);
        setParameter(*p, "group", static_cast<float>(100 + n % 8));
        setParameter(*p, "role", n < 8 ? 0.0f : 1.0f);
        p->prepareToPlay(rate, blockSize);
        p->setPlayHead(&heads[static_cast<size_t>(n)]);
        instances.push_back(std::move(p));
    }

    const auto kick = kickPattern(rate, blockSize * numBlocks, 4.0, 0.8);
    const auto bass = bassTone(55.0, rate, blockSize * numBlocks, 0.4);
    BlockBarrier barrier(2);
    std::size_t allocations[2] = {0, 0};
    bool finite[2] = {true, true};
    std::vector<float> largestCut(numInstances, 0.0f); // each entry written by its instance's thread only

    auto audioThread = [&](int thread) {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        AllocationScope scope;
        for (int b = 0; b < numBlocks; ++b)
        {
            // Instances alternate between the threads, so kick and basses of one group are
            // split across them.
            for (int n = thread; n < numInstances; n += 2)
            {
                const auto& source = n < 8 ? kick : bass;
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, source.data() + b * blockSize, blockSize);
                auto& head = heads[static_cast<size_t>(n)];
                head.position = static_cast<juce::int64>(b) * blockSize;
                instances[static_cast<size_t>(n)]->processBlock(buffer, midi);
                largestCut[static_cast<size_t>(n)] =
                    std::max(largestCut[static_cast<size_t>(n)], instances[static_cast<size_t>(n)]->getCorrectorCutDb());
                for (int i = 0; i < blockSize; ++i)
                    finite[thread] = finite[thread] && std::isfinite(buffer.getSample(0, i));
            }
            barrier.arriveAndWait();
        }
        allocations[thread] = scope.allocations();
    };

    std::thread first(audioThread, 0), second(audioThread, 1);
    first.join();
    second.join();

    EXPECT_EQ(allocations[0], 0u);
    EXPECT_EQ(allocations[1], 0u);
    EXPECT_TRUE(finite[0] && finite[1]);

    // The group still did its job under concurrency: the basses reduced their low end.
    for (int n = 0; n < numInstances; ++n)
    {
        if (n < 8)
            EXPECT_EQ(largestCut[static_cast<size_t>(n)], 0.0f) << "kick " << n;
        else
            EXPECT_GT(largestCut[static_cast<size_t>(n)], 0.5f) << "bass " << n;
    }
}

// The editor's calls from the message thread while the audio thread plays: compare buttons
// pressed and released, the de-esser listen held, meters and held maxima cleared, modules
// moved and the housekeeping taking the new order (the transport is stopped, so every move
// applies at the next block). The audio thread allocates nothing and stays finite; the
// ThreadSanitizer build proves these calls free of data races.
TEST(Concurrency, EditorCallsWhileTheAudioThreadPlays)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 3000;
    auto processor = makeProcessor(2);
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>>{
             {"consoleEnabled", 1.0f}, {"compEnabled", 1.0f}, {"deEssEnabled", 1.0f}, {"eq4Gain", 4.0f}})
        setParameter(*processor, id, value);
    processor->stopHousekeepingTimer();
    processor->prepareToPlay(48000.0, blockSize);
    TestPlayHead head;
    head.playing = false;
    processor->setPlayHead(&head);

    const auto noise = whiteNoise(blockSize, 0.3);
    std::atomic<bool> done{false};
    std::size_t allocations = 0;
    bool finite = true;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            AllocationScope scope;
            for (int b = 0; b < numBlocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, noise.data(), blockSize);
                processor->processBlock(buffer, midi);
                for (int i = 0; i < blockSize; ++i)
                    finite = finite && std::isfinite(buffer.getSample(0, i));
            }
            allocations = scope.allocations();
            done = true;
        });

    int step = 0;
    while (!done)
    {
        const int module = step % 4;
        processor->setComparedModule(module);
        processor->setDeEssListenHeld(step % 3 == 0);
        processor->clearDisplayPeak(step % DisplayPeakRegisters::count);
        processor->clearMeterHold(step % 4);
        processor->clearMeterOver(step % 4);
        if (step % 5 == 0)
            processor->moveModule(step % 6, (step / 6) % 6);
        if (step % 7 == 0)
            processor->resetModuleOrder();
        processor->runHousekeeping();
        (void)processor->getDisplayPeaks().read(step % DisplayPeakRegisters::count);
        (void)processor->getMeters().peakHold(step % 4);
        (void)processor->getDifferenceLevelDb();
        (void)processor->getAppliedOrder();
        processor->releaseComparedModule(module);
        if (step % 11 == 0)
            processor->stopAuditionsAndLearning();
        ++step;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(finite);
    EXPECT_GT(step, 10);
}
