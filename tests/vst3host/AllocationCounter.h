#pragma once

#include <cstdint>

namespace quellum::testing
{

/** Heap calls (operator new in every form, malloc, calloc, realloc, posix_memalign,
    aligned_alloc, memalign) made by the calling thread while counting is on. The test
    program replaces the global allocation functions to count them; the count covers every
    library in the process, the loaded plug-in included. */
struct AllocationCount
{
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

/** Turns counting on for the calling thread and clears its count. */
void startCountingAllocations() noexcept;

/** Turns counting off for the calling thread and returns what it counted. */
AllocationCount stopCountingAllocations() noexcept;

} // namespace quellum::testing
