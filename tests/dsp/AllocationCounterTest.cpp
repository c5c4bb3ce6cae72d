#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using kelvarin::test::AllocationScope;

// The allocation counter is the proof behind every "no allocation on the audio path" claim:
// it must see each way code can reach the heap.
TEST(AllocationCounter, SeesNewMallocAndContainerGrowth)
{
    if (!kelvarin::test::allocationCountingAvailable())
        GTEST_SKIP() << "sanitizer build: allocations are not interposed";

    // Counts are read into locals and asserted after the scope: the assertions allocate too.
    std::size_t afterNew = 0, afterMalloc = 0, afterVector = 0, afterString = 0;
    {
        AllocationScope scope;
        auto owned = std::make_unique<int>(3);
        afterNew = scope.allocations();
        void* volatile raw = std::malloc(64);
        std::free(raw);
        afterMalloc = scope.allocations();
        std::vector<float> grown;
        grown.resize(1000);
        afterVector = scope.allocations();
        std::string text(100, 'x');
        afterString = scope.allocations();
    }
    EXPECT_EQ(afterNew, 1u);
    EXPECT_EQ(afterMalloc, 2u);
    EXPECT_EQ(afterVector, 3u);
    EXPECT_EQ(afterString, 4u);
}

TEST(AllocationCounter, CountsNothingOutsideAScopeOrWithoutAllocation)
{
    auto outside = std::make_unique<double>(1.0);
    std::size_t inside = 0;
    {
        AllocationScope scope;
        volatile float stack[256] = {};
        stack[3] = static_cast<float>(*outside);
        inside = scope.allocations();
    }
    EXPECT_EQ(inside, 0u);
}
