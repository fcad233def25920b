#include "core/vo/AlignedMemory.h"

#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QUELLUM_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLUM_POOL_ASAN 1
#endif
#endif
#if defined(QUELLUM_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace morvane::vo
{
namespace
{

// Under AddressSanitizer the pool marks what user code may touch: a block on
// a free list is poisoned entirely, a block in use only beyond the bytes asked
// for, so use after free and overruns are still reported for pooled memory.
inline void poison([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(QUELLUM_POOL_ASAN)
    ASAN_POISON_MEMORY_REGION(begin, bytes);
#endif
}

inline void unpoison([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(QUELLUM_POOL_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
#endif
}

// Every block is preceded by one cache line of bookkeeping that user code
// never touches; the free-list link lives there, so a pop that races with a
// concurrent pop reads our own atomics, never the user's data.
struct alignas(memoryAlignment) BlockHeader
{
    std::atomic<std::uint64_t> next{0}; // packed free-list link (see pack)
    BlockHeader* allNext = nullptr;     // registry of every pooled block
    std::uint32_t sizeClass = 0;
    std::atomic<std::uint32_t> state{0};
    std::size_t usableBytes = 0;
};
static_assert(sizeof(BlockHeader) == memoryAlignment);

constexpr std::uint32_t stateInUse = 0x51A7E1u;
constexpr std::uint32_t stateFree = 0xF4EE0u;
constexpr std::uint32_t directClass = 0xFFFFFFFFu;

constexpr int numClasses = 64;
constexpr std::size_t largestPooled = std::size_t{8} << 20;

// Class of a size (in 64-byte units): units 1..8 have a class each, above
// that four classes per octave. Returns the class and its size in units.
inline int classOf(std::size_t units, std::size_t& classUnits) noexcept
{
    if (units <= 8)
    {
        classUnits = units;
        return static_cast<int>(units) - 1;
    }
    int const p = std::bit_width(units - 1); // 2^(p-1) < units <= 2^p, p >= 4
    int const shift = p - 3;
    std::size_t const k = (units + (std::size_t{1} << shift) - 1) >> shift; // 5..8
    classUnits = k << shift;
    return 8 + 4 * (p - 4) + static_cast<int>(k - 5);
}

// Free-list heads pack a 64-byte aligned header address (below 2^47 on
// x86-64 user space) with a 23-bit modification tag against ABA.
constexpr int addressBits = 41;
constexpr std::uint64_t addressMask = (std::uint64_t{1} << addressBits) - 1;
constexpr std::uintptr_t packableLimit = std::uintptr_t{1} << 47;

inline std::uint64_t pack(BlockHeader* header, std::uint64_t tag) noexcept
{
    return (tag << addressBits) | (reinterpret_cast<std::uintptr_t>(header) >> 6);
}

inline BlockHeader* unpack(std::uint64_t value) noexcept
{
    return reinterpret_cast<BlockHeader*>(static_cast<std::uintptr_t>(value & addressMask) << 6);
}

inline std::uint64_t tagOf(std::uint64_t value) noexcept
{
    return (value >> addressBits) + 1;
}

struct alignas(memoryAlignment) FreeList
{
    std::atomic<std::uint64_t> head{0};
};

struct Pool
{
    std::array<FreeList, numClasses> lists;
    // Every pooled block ever made, linked through plain pointers so that leak
    // checkers see the pooled memory as reachable. Push-only.
    std::atomic<BlockHeader*> registry{nullptr};
};

// Constant-initialised and never destroyed: blocks may be freed by static
// destructors of other translation units at any point during shutdown.
constinit Pool pool{};

// The counters live in thread-local storage, whose first touch on a thread allocates
// through the C library when this code sits in a loaded module (the plug-in). Counting
// therefore starts only once somebody asks for the counters: a host's audio thread never
// touches them.
std::atomic<bool> countersWanted{false};
thread_local AllocationCounters counters{};

BlockHeader* pop(FreeList& list) noexcept
{
    std::uint64_t old = list.head.load(std::memory_order_acquire);
    while (BlockHeader* header = unpack(old))
    {
        std::uint64_t const next = header->next.load(std::memory_order_relaxed);
        std::uint64_t const replacement = (tagOf(old) << addressBits) | (next & addressMask);
        if (list.head.compare_exchange_weak(old, replacement, std::memory_order_acquire, std::memory_order_acquire))
            return header;
    }
    return nullptr;
}

void push(FreeList& list, BlockHeader* header) noexcept
{
    std::uint64_t old = list.head.load(std::memory_order_relaxed);
    for (;;)
    {
        header->next.store(old & addressMask, std::memory_order_relaxed);
        if (list.head.compare_exchange_weak(old, pack(header, tagOf(old)), std::memory_order_release,
                                            std::memory_order_relaxed))
            return;
    }
}

BlockHeader* systemBlock(std::size_t usableBytes, std::uint32_t sizeClass)
{
    void* memory = std::aligned_alloc(memoryAlignment, usableBytes + sizeof(BlockHeader));
    if (memory == nullptr)
        throw std::bad_alloc();
    if (countersWanted.load(std::memory_order_relaxed))
        ++counters.systemAllocations;
    auto* header = new (memory) BlockHeader();
    header->sizeClass = sizeClass;
    header->usableBytes = usableBytes;
    return header;
}

} // namespace

void* alignedAllocate(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    if (bytes > (static_cast<std::size_t>(-1) >> 2))
        throw std::bad_alloc();
    if (countersWanted.load(std::memory_order_relaxed))
        ++counters.allocations;

    BlockHeader* header = nullptr;
    if (bytes <= largestPooled)
    {
        std::size_t classUnits = 0;
        int const sizeClass = classOf((bytes + memoryAlignment - 1) / memoryAlignment, classUnits);
        header = pop(pool.lists[static_cast<std::size_t>(sizeClass)]);
        if (header == nullptr)
        {
            header = systemBlock(classUnits * memoryAlignment, static_cast<std::uint32_t>(sizeClass));
            if (reinterpret_cast<std::uintptr_t>(header) >= packableLimit)
                header->sizeClass = directClass;
            else
            {
                BlockHeader* first = pool.registry.load(std::memory_order_relaxed);
                do
                    header->allNext = first;
                while (!pool.registry.compare_exchange_weak(first, header, std::memory_order_release,
                                                            std::memory_order_relaxed));
            }
        }
    }
    else
    {
        header = systemBlock((bytes + memoryAlignment - 1) / memoryAlignment * memoryAlignment, directClass);
    }
    header->state.store(stateInUse, std::memory_order_relaxed);
    poison(header + 1, header->usableBytes);
    unpoison(header + 1, bytes);
    return header + 1;
}

void alignedFree(void* block) noexcept
{
    if (block == nullptr)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // A block is freed by its one owner, so a plain check suffices; it keeps a
    // double free from putting the block on a free list twice.
    std::uint32_t const previous = header->state.load(std::memory_order_relaxed);
    assert(previous == stateInUse && "alignedFree of a block that is not in use");
    if (previous != stateInUse)
        return;
    header->state.store(stateFree, std::memory_order_relaxed);
    if (header->sizeClass == directClass)
    {
        header->~BlockHeader();
        std::free(header);
        return;
    }
    poison(block, header->usableBytes);
    push(pool.lists[header->sizeClass], header);
}

AllocationCounters getThreadAllocationCounters() noexcept
{
    countersWanted.store(true, std::memory_order_relaxed);
    return counters;
}

} // namespace morvane::vo
