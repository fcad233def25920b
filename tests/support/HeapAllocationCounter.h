#pragma once

#include <cstdint>

namespace morvane::testing
{

/** Calls of the global operator new made by the calling thread since it started; the test
    binary replaces operator new to count them. */
std::uint64_t heapAllocationsOnThisThread() noexcept;

/** Calls of the C allocator (malloc, calloc, realloc, aligned_alloc, posix_memalign,
    memalign) made by the calling thread since it started, operator new's included: what
    reaches the general heap by any route (a library's, FFTW's, the signal pool's falling
    through to the system). Counted by interposing the C allocator, or under AddressSanitizer
    through its allocation hook. */
std::uint64_t mallocCallsOnThisThread() noexcept;

} // namespace morvane::testing

namespace morvane::neural::testing
{
using morvane::testing::heapAllocationsOnThisThread;
} // namespace morvane::neural::testing
