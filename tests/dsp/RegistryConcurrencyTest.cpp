#include "group/Registry.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace kelvarin;

namespace
{
constexpr int blockSize = 256;
constexpr int numBlocks = 2000;
constexpr int membersPerThread = 8;
constexpr int numThreads = 2;
constexpr std::int64_t window = 4800; // 0.1 s at 48 kHz

std::uint64_t signature(int slot, std::int64_t stamp)
{
    return static_cast<std::uint64_t>(slot) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(stamp);
}

Features record(int slot, std::int64_t stamp)
{
    Features f = Features::resetValues(48000.0);
    for (int j = 0; j < numSpectrumBands; ++j)
    {
        f.spectrum[j] = static_cast<float>(slot * 100 + j);
        f.midSpectrum[j] = static_cast<float>(stamp % 100000);
    }
    f.nameKey = signature(slot, stamp);
    f.stamp = stamp;
    f.valid = true;
    return f;
}

// A copy mixing two records, or a record from the wrong slot, fails here.
bool consistent(const Features& f, int slot)
{
    if (f.nameKey != signature(slot, f.stamp))
        return false;
    for (int j = 0; j < numSpectrumBands; ++j)
        if (f.spectrum[j] != static_cast<float>(slot * 100 + j) ||
            f.midSpectrum[j] != static_cast<float>(f.stamp % 100000))
            return false;
    return true;
}

struct Shared
{
    std::unique_ptr<Registry> registry = std::make_unique<Registry>();
    std::array<std::array<int, membersPerThread>, numThreads> slots{};
    std::array<std::atomic<int>, numThreads> completed{}; // blocks finished per thread
    // published[slot][block]: the owner's publish of that block went through. Written by the
    // owner before it announces the block as completed, read by the other thread after.
    std::vector<std::uint8_t> published = std::vector<std::uint8_t>(Registry::numSlots * numBlocks, 0);
    // Valid records the message thread has read while the audio threads ran.
    std::atomic<int> editorReads{0};

    bool wasPublished(int slot, int block) const
    {
        return published[static_cast<std::size_t>(slot) * numBlocks + block] != 0;
    }
};

struct ThreadResult
{
    std::size_t allocations = 0;
    int torn = 0;      // inconsistent copies
    int misplaced = 0; // a record later than the block start or older than 100 ms
    int notExact = 0;  // the exact record was published but another one was chosen
    int exactHits = 0;
    int exactPublished = 0; // visits whose exact record (the slot's previous block) was published
    int busyReads = 0;      // visits that found the slot busy and skipped it
    int publishes = 0;
};

void runMember(Shared& shared, int thread, ThreadResult& result)
{
    const int other = 1 - thread;
    test::AllocationScope scope;
    for (int block = 0; block < numBlocks; ++block)
    {
        // Lock-step within one block of the other thread, so the record a reader needs is
        // always still in the history: the outcome then does not depend on scheduling.
        while (shared.completed[other].load(std::memory_order_acquire) < block)
            std::this_thread::yield();

        // Half way through, let the message thread in before going on, so its reads are sure
        // to meet running audio threads (bounded: a broken read path fails below instead).
        if (block == numBlocks / 2)
        {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (shared.editorReads.load(std::memory_order_relaxed) == 0 &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
        }

        const std::int64_t start = static_cast<std::int64_t>(block) * blockSize;
        for (int member : shared.slots[thread])
        {
            if (block > 0)
                for (int t = 0; t < numThreads; ++t)
                    for (int slot : shared.slots[t])
                        result.exactPublished +=
                            slot != member && shared.wasPublished(slot, block - 1) ? 1 : 0;
            result.busyReads += forEachReference(*shared.registry, member, 48000.0, start,
                                                 [&](const Features& f)
                                                 {
                                                     // Which slot did this come from? Every slot holds its
                                                     // own spectrum pattern.
                                                     const int slot = static_cast<int>(f.spectrum[0]) / 100;
                                                     if (!consistent(f, slot))
                                                     {
                                                         ++result.torn;
                                                         return;
                                                     }
                                                     if (f.stamp > start || start - f.stamp > window)
                                                         ++result.misplaced;
                                                     else if (f.stamp == start)
                                                         ++result.exactHits;
                                                     else if (shared.wasPublished(slot, block - 1))
                                                         ++result.notExact;
                                                 });
        }
        for (int member : shared.slots[thread])
        {
            if (publish(*shared.registry, member, record(member, start + blockSize)))
            {
                shared.published[static_cast<std::size_t>(member) * numBlocks + block] = 1;
                ++result.publishes;
            }
        }
        shared.completed[thread].store(block + 1, std::memory_order_release);
    }
    result.allocations = scope.allocations();
}
} // namespace

TEST(RegistryConcurrency, TwoAudioThreadsPublishAndCollectWithoutTearingOrWaiting)
{
    Shared shared;
    for (int thread = 0; thread < numThreads; ++thread)
        for (int m = 0; m < membersPerThread; ++m)
            shared.slots[thread][m] = claimSlot(*shared.registry);

    std::array<ThreadResult, numThreads> results{};
    std::thread first(runMember, std::ref(shared), 0, std::ref(results[0]));
    std::thread second(runMember, std::ref(shared), 1, std::ref(results[1]));

    // Meanwhile the message thread reads the slots for the group view.
    int editorTorn = 0;
    SlotReading reading;
    while (shared.completed[0].load(std::memory_order_acquire) < numBlocks ||
           shared.completed[1].load(std::memory_order_acquire) < numBlocks)
    {
        for (int slot = 0; slot < numThreads * membersPerThread; ++slot)
        {
            if (!readSlot(*shared.registry, slot, reading) || !reading.current.valid)
                continue;
            shared.editorReads.fetch_add(1, std::memory_order_relaxed);
            editorTorn += consistent(reading.current, slot) ? 0 : 1;
        }
    }
    first.join();
    second.join();

    const int visitsPerThread = membersPerThread * (numThreads * membersPerThread - 1) * (numBlocks - 1);
    for (const auto& r : results)
    {
        EXPECT_EQ(r.allocations, 0u);
        EXPECT_EQ(r.torn, 0);
        EXPECT_EQ(r.misplaced, 0);
        EXPECT_EQ(r.notExact, 0);
        EXPECT_GT(r.publishes, 0);
        // Every visit whose exact record went in finds it, unless the slot was busy at that
        // very moment; nothing else can be an exact hit. Busy slots are rare: most visits hit.
        EXPECT_LE(r.exactHits, r.exactPublished);
        EXPECT_GE(r.exactHits, r.exactPublished - r.busyReads);
        EXPECT_GT(r.exactPublished, visitsPerThread / 2);
        std::printf("[ INFO ] %d of %d visits hit the exact record, %d found the slot busy\n", r.exactHits,
                    visitsPerThread, r.busyReads);
    }
    EXPECT_GT(shared.editorReads.load(), 0) << "the message thread read records while the audio threads ran";
    EXPECT_EQ(editorTorn, 0);

    // After the threads, each slot holds exactly the last 32 records it managed to publish.
    for (int thread = 0; thread < numThreads; ++thread)
    {
        for (int member : shared.slots[thread])
        {
            std::vector<std::int64_t> expected;
            for (int block = numBlocks - 1; block >= 0 && expected.size() < RegistrySlot::historyLength;
                 --block)
                if (shared.wasPublished(member, block))
                    expected.push_back(static_cast<std::int64_t>(block + 1) * blockSize);
            for (const auto stamp : expected)
            {
                Features chosen;
                ASSERT_TRUE(selectReference(*shared.registry, member, 48000.0, stamp, chosen));
                EXPECT_EQ(chosen.stamp, stamp);
                EXPECT_TRUE(consistent(chosen, member));
            }
        }
    }
}
