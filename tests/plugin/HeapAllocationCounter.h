#pragma once

#include <cstdint>

namespace quellum::testing
{

/** Calls of the global operator new made by the calling thread since it started; the test
    binary replaces operator new to count them. */
std::uint64_t heapAllocationsOnThisThread() noexcept;

} // namespace quellum::testing
