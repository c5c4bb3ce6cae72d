/*
 * Counts heap allocations per thread by defining malloc, calloc, realloc, memalign, aligned_alloc
 * and posix_memalign. Each replacement bumps a thread-local counter while counting is on, then
 * forwards to glibc's __libc_ entry points. AllocationScope turns counting on for its lifetime and
 * reports how much the counter grew since it opened. Sanitizer builds compile none of the
 * replacements, so there the counter stays at zero.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace
{
// Plain thread-locals with constant initialisation: touching them never allocates.
thread_local bool counting = false;
thread_local std::size_t counted = 0;

// Called first by each replacement, and free is never counted. It goes unused in sanitizer builds,
// hence the attribute.
[[maybe_unused]] inline void note()
{
    if (counting)
        ++counted;
}
} // namespace

// Sanitizers bring their own allocator and intercept malloc themselves; interposing on top of
// them crashes at start-up. Sanitizer builds check races and memory errors, the plain build
// checks allocation.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        note();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        note();
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer) { __libc_free(pointer); }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        // The call is counted before its arguments are checked, so a call rejected with EINVAL
        // still adds one.
        note();
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* pointer = __libc_memalign(alignment, size);
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }
}
#define KELVARIN_COUNTS_ALLOCATIONS 1
#else
#define KELVARIN_COUNTS_ALLOCATIONS 0
#endif

namespace kelvarin::test
{
// Takes a snapshot of the running total and of the previous flag. A scope opened inside another
// then reports only its own allocations, and counting stays on when the inner scope closes.
AllocationScope::AllocationScope() : startCount(counted), wasCounting(counting) { counting = true; }

AllocationScope::~AllocationScope() { counting = wasCounting; }

std::size_t AllocationScope::allocations() const { return counted - startCount; }

std::size_t countedAllocations() { return counted; }

bool allocationCountingAvailable() { return KELVARIN_COUNTS_ALLOCATIONS != 0; }
} // namespace kelvarin::test
