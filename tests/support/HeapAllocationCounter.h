#pragma once

// The test program that compiles HeapAllocationCounter.cpp (see quellum_count_heap_allocations)
// replaces the global operator new and delete in every form and the C allocator for the whole
// process, every library and a loaded plug-in included, to count the heap calls of each thread.
// Under AddressSanitizer or ThreadSanitizer, which own the C allocator, its calls are counted
// through the sanitizer's allocation hook instead (ThreadSanitizer's misses the aligned forms:
// aligned_alloc, posix_memalign, memalign and aligned operator new).

#include <cstdint>

namespace morvane::testing
{

/** Calls of the global operator new (every form) made by the calling thread since it started.
    Any thread; allocates nothing. */
std::uint64_t heapAllocationsOnThisThread() noexcept;

/** Calls of the C allocator (malloc, calloc, realloc, aligned_alloc, posix_memalign,
    memalign) made by the calling thread since it started, operator new's included: what
    reaches the general heap by any route (a library's, FFTW's, the signal pool's falling
    through to the system). Any thread; allocates nothing. */
std::uint64_t mallocCallsOnThisThread() noexcept;

/** What one thread asked of the heap between startCountingAllocations and
    stopCountingAllocations: each call once, whether of operator new or of the C allocator. */
struct AllocationCount
{
    /** Heap calls. */
    std::uint64_t calls = 0;
    /** Bytes those calls asked for. */
    std::uint64_t bytes = 0;
};

/** Turns counting on for the calling thread and clears its count.
    QUELLUM_ALLOCATION_BACKTRACES=n writes the stack of the first n calls counted until the stop
    to standard error (addresses as module(+offset), for addr2line): how an allocation on the
    audio thread is found. QUELLUM_ALLOCATION_BACKTRACE_SKIP=bytes leaves out calls of that
    size (the framework's own per-block one). */
void startCountingAllocations() noexcept;

/** Turns counting off for the calling thread and returns what it counted since the start. */
AllocationCount stopCountingAllocations() noexcept;

} // namespace morvane::testing
