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
    AllocationScope scope;
    auto owned = std::make_unique<int>(3);
    EXPECT_EQ(scope.allocations(), 1u);
    void* raw = std::malloc(64);
    std::free(raw);
    EXPECT_EQ(scope.allocations(), 2u);
    std::vector<float> grown;
    grown.resize(1000);
    EXPECT_EQ(scope.allocations(), 3u);
    std::string text(100, 'x');
    EXPECT_EQ(scope.allocations(), 4u);
}

TEST(AllocationCounter, CountsNothingOutsideAScopeOrWithoutAllocation)
{
    auto outside = std::make_unique<double>(1.0);
    AllocationScope scope;
    float stack[256] = {};
    stack[3] = *outside;
    EXPECT_EQ(scope.allocations(), 0u);
}
