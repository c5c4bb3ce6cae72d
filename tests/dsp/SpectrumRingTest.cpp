/*
 * Tests SpectrumRing as a bounded queue read oldest first: drain hands entries to a callback,
 * optionally up to a limit, and returns how many it took; a push into a full ring fails and keeps
 * the unread entries; skipToEnd discards what is pending; and a producer thread pushing while the
 * main thread drains loses, reorders or tears no entry and allocates nothing.
 */
#include "eq/SpectrumRing.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using kelvarin::SpectrumEntry;
using kelvarin::SpectrumRing;

namespace
{
// Each field is n plus its own quarter, so a reader can tell from any one field which push an
// entry came from and check that the others match it.
SpectrumEntry entry(int n)
{
    const float x = static_cast<float>(n);
    return {x, x + 0.25f, x + 0.5f, x + 0.75f};
}
} // namespace

TEST(SpectrumRing, DrainsOldestFirstAndDropsWhenFull)
{
    auto ring = std::make_unique<SpectrumRing>();
    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE(ring->push(entry(n)));
    std::vector<float> seen;
    // With a limit of 4, drain stops after entries 0 to 3 and leaves 4 to 9 for the unlimited call
    // below.
    EXPECT_EQ(ring->drain([&](const SpectrumEntry& e) { seen.push_back(e.beforeLeft); }, 4), 4);
    EXPECT_EQ(seen, (std::vector<float>{0, 1, 2, 3}));
    ring->drain(
        [&](const SpectrumEntry& e)
        {
            seen.push_back(e.beforeLeft);
            EXPECT_EQ(e.afterRight, e.beforeLeft + 0.75f);
        });
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.back(), 9.0f);

    // Fill it completely: the next entry is dropped, not the oldest unread one.
    for (std::uint32_t n = 0; n < SpectrumRing::capacity; ++n)
        ASSERT_TRUE(ring->push(entry(static_cast<int>(n))));
    // The refused push leaves the count at capacity, and entry 0 still comes out first.
    EXPECT_FALSE(ring->push(entry(-1)));
    EXPECT_EQ(ring->pending(), SpectrumRing::capacity);
    int first = -2;
    ring->drain(
        [&](const SpectrumEntry& e)
        {
            if (first == -2)
                first = static_cast<int>(e.beforeLeft);
        });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ring->pending(), 0u);
}

TEST(SpectrumRing, NewReaderSkipsOldEntries)
{
    auto ring = std::make_unique<SpectrumRing>();
    for (int n = 0; n < 100; ++n)
        ring->push(entry(n));
    // The 100 unread entries are dropped, so only the entry pushed after this is drained.
    ring->skipToEnd();
    ring->push(entry(500));
    std::vector<float> seen;
    ring->drain([&](const SpectrumEntry& e) { seen.push_back(e.beforeLeft); });
    EXPECT_EQ(seen, (std::vector<float>{500}));
}

TEST(SpectrumRing, ProducerAndConsumerThreadsSeeEveryEntryInOrder)
{
    auto ring = std::make_unique<SpectrumRing>();
    constexpr int total = 300000;
    std::atomic<bool> done{false};
    int dropped = 0;
    std::size_t producerAllocations = 0;
    std::thread producer(
        [&]
        {
            kelvarin::test::AllocationScope scope;
            for (int n = 0; n < total; ++n)
                if (!ring->push(entry(n)))
                    ++dropped;
            producerAllocations = scope.allocations();
            done.store(true);
        });
    int received = 0;
    float last = -1.0f;
    bool ordered = true, intact = true;
    const auto take = [&](const SpectrumEntry& e)
    {
        // Pushes go in increasing order and a drop only skips values, so any reordering or reread
        // breaks the strict increase.
        ordered = ordered && e.beforeLeft > last;
        intact = intact && e.afterRight == e.beforeLeft + 0.75f && e.beforeRight == e.beforeLeft + 0.25f;
        last = e.beforeLeft;
        ++received;
    };
    // The last unlimited drain after done takes whatever was pushed before done was set, so
    // received plus dropped must equal total.
    while (!done.load())
        ring->drain(take, 1000);
    ring->drain(take);
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(intact);
    EXPECT_EQ(received + dropped, total);
    EXPECT_EQ(producerAllocations, 0u);
}
