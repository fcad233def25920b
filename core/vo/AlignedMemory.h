#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace morvane::vo
{

/** Alignment in bytes of every block from alignedAllocate: one cache line,
    and enough for any SIMD width the vector layer or FFTW uses. */
inline constexpr std::size_t memoryAlignment = 64;

/** Returns a block of at least `bytes` bytes aligned to 64 bytes, contents
    undefined; nullptr for 0 bytes.

    Blocks come from a process-wide pool of size classes (64-byte steps up to
    512 bytes, then four classes per octave up to 8 MiB). A freed block is kept
    in its class's free list and handed out again to the next request of that
    class, so a steady state that frees and re-allocates the same sizes never
    reaches the system allocator. Larger blocks go straight to the system.
    Pooled memory is never returned to the system: the pool holds at most the
    peak amount in use per class.

    Any thread. Lock-free when the class's free list holds a block; otherwise
    allocates from the system (may lock inside the C library).
    Throws std::bad_alloc when the system refuses. */
[[nodiscard]] void* alignedAllocate(std::size_t bytes);

/** Releases a block from alignedAllocate back to its pool (or the system for
    large blocks). nullptr is ignored. Any thread; lock-free for pooled
    blocks; never calls the system allocator for them. */
void alignedFree(void* block) noexcept;

/** Per-thread counters of the calling thread's allocation calls; tests use
    them to show that an operation allocates nothing. */
struct AllocationCounters
{
    /** Calls of alignedAllocate with a non-zero size. */
    std::uint64_t allocations = 0;
    /** Those of them that had to reach the system allocator. */
    std::uint64_t systemAllocations = 0;
};

/** The calling thread's counters. Counting starts process-wide with the first call, so
    that code which never asks (the plug-in in a host) touches no thread-local storage:
    compare two calls. Allocates nothing. */
AllocationCounters getThreadAllocationCounters() noexcept;

/** Minimal standard allocator over alignedAllocate, for containers and for
    std::allocate_shared (so that a shared object and its control block come
    from the pool as one block). */
template <typename T>
struct AlignedAllocator
{
    using value_type = T;

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(AlignedAllocator<U> const&) noexcept
    {}

    /** Allocates n objects' worth of pooled storage (see alignedAllocate). */
    [[nodiscard]] T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        static_assert(alignof(T) <= memoryAlignment, "Types aligned beyond 64 bytes are not supported by the pool.");
        return static_cast<T*>(alignedAllocate(n * sizeof(T) == 0 ? 1 : n * sizeof(T)));
    }

    /** Returns the storage to the pool. */
    void deallocate(T* p, std::size_t) noexcept { alignedFree(p); }

    template <typename U>
    bool operator==(AlignedAllocator<U> const&) const noexcept
    {
        return true;
    }
};

} // namespace morvane::vo
