#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);
}

namespace
{
// Plain thread-locals with constant initialisation: touching them never allocates.
thread_local bool counting = false;
thread_local std::size_t counted = 0;

inline void note()
{
    if (counting)
        ++counted;
}
} // namespace

extern "C"
{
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

namespace kelvarin::test
{
AllocationScope::AllocationScope() : startCount(counted), wasCounting(counting) { counting = true; }

AllocationScope::~AllocationScope() { counting = wasCounting; }

std::size_t AllocationScope::allocations() const { return counted - startCount; }

std::size_t countedAllocations() { return counted; }
} // namespace kelvarin::test
