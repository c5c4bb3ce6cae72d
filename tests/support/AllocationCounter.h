#pragma once

#include <cstddef>

namespace kelvarin::test
{
// Counts heap allocations made by the calling thread while a scope is open. The test
// executables that link this helper interpose malloc and friends, so allocations made
// through new, the standard library or C code are all seen. Other threads (the JUCE
// message thread, a host's timer) are not counted.
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();

    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations (malloc, calloc, realloc, aligned variants) seen so far in this scope.
    std::size_t allocations() const;

private:
    std::size_t startCount;
    bool wasCounting;
};

// Total allocations counted on this thread while any scope was open.
std::size_t countedAllocations();

// False in sanitizer builds, whose own allocator cannot be interposed: scopes then count 0.
bool allocationCountingAvailable();
} // namespace kelvarin::test
