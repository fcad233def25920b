/*
 * Replaces the global operator new and delete with malloc and free and counts allocations per
 * thread, so that a test can compare the count before and after a call.
 */
#include "HeapAllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::uint64_t heapAllocations = 0;
}

void* operator new(std::size_t size)
{
    ++heapAllocations;
    // malloc(0) may return null, which would look like exhausted memory here.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace quellum::testing
{

std::uint64_t heapAllocationsOnThisThread() noexcept
{
    return heapAllocations;
}

} // namespace quellum::testing
