/*
 * Tests the pooled aligned allocator through its public calls: 64-byte alignment, reuse of freed
 * blocks, separation of live blocks and use through the standard allocator interface. The overlap
 * tests fill each block with a pattern derived from its size, and in the threaded case also from
 * its thread, and check it before freeing. Two further tests depend on the build: one needs
 * NDEBUG, the other the address sanitizer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/vo/AlignedMemory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vo = morvane::vo;

namespace
{

TEST(AlignedMemory, BlocksAreAlignedAndWritableOverTheirWholeSize)
{
    // The sizes lie on both sides of the 64-byte alignment and go up to 8 MiB plus one byte, so
    // odd and very large requests are covered too.
    for (std::size_t bytes : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1000},
                              std::size_t{4096}, std::size_t{1} << 20, (std::size_t{8} << 20) + 1})
    {
        void* block = vo::alignedAllocate(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << bytes;
        std::memset(block, 0xab, bytes);
        vo::alignedFree(block);
    }
    EXPECT_EQ(vo::alignedAllocate(0), nullptr);
    vo::alignedFree(nullptr);
}

TEST(AlignedMemory, FreedBlocksAreRecycledWithoutTheSystemAllocator)
{
    void* first = vo::alignedAllocate(3000);
    vo::alignedFree(first);
    // The counters are read after the first block has been freed, so the system allocation it may
    // have needed is left out. From here the one recycled block can serve all 100 requests.
    auto const before = vo::getThreadAllocationCounters();
    for (int i = 0; i < 100; ++i)
    {
        void* again = vo::alignedAllocate(2900); // same size class
        vo::alignedFree(again);
    }
    auto const after = vo::getThreadAllocationCounters();
    EXPECT_EQ(after.allocations - before.allocations, 100u);
    EXPECT_EQ(after.systemAllocations, before.systemAllocations);
}

TEST(AlignedMemory, LiveBlocksNeverOverlap)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> size(1, 20000);
    std::vector<std::pair<unsigned char*, std::size_t>> live;
    for (int i = 0; i < 2000; ++i)
    {
        // About one step in three frees a random live block, so new blocks keep landing between
        // old ones. The fixed seed repeats the same sequence on each run.
        if (!live.empty() && random() % 3 == 0)
        {
            std::size_t const victim = random() % live.size();
            auto [block, bytes] = live[victim];
            for (std::size_t b = 0; b < bytes; ++b)
                ASSERT_EQ(block[b], static_cast<unsigned char>(bytes)) << "block overwritten";
            vo::alignedFree(block);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
            continue;
        }
        std::size_t const bytes = size(random);
        auto* block = static_cast<unsigned char*>(vo::alignedAllocate(bytes));
        // The fill is the low byte of the block's size, for example 44 for 300 bytes, so the check
        // needs nothing but the stored size.
        std::memset(block, static_cast<int>(static_cast<unsigned char>(bytes)), bytes);
        live.emplace_back(block, bytes);
    }
    for (auto [block, bytes] : live)
    {
        for (std::size_t b = 0; b < bytes; ++b)
            ASSERT_EQ(block[b], static_cast<unsigned char>(bytes));
        vo::alignedFree(block);
    }
}

TEST(AlignedMemory, ConcurrentAllocateAndFreeKeepBlocksPrivate)
{
    constexpr int threadCount = 8;
    // The threads only count mismatches; the verdict is given once, after all of them have been
    // joined.
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &corrupted] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<std::uint32_t*, std::size_t>> mine;
            for (int i = 0; i < 20000; ++i)
            {
                // A thread holds at most 17 blocks: above 16 it must free one, otherwise a coin
                // toss decides.
                if (mine.size() > 16 || (!mine.empty() && random() % 2 == 0))
                {
                    auto [block, words] = mine.back();
                    mine.pop_back();
                    for (std::size_t w = 0; w < words; ++w)
                        if (block[w] != static_cast<std::uint32_t>(t * 1000003 + static_cast<int>(words)))
                            ++corrupted;
                    vo::alignedFree(block);
                    continue;
                }
                std::size_t const words = 1 + random() % 300; // few classes: heavy sharing between threads
                auto* block = static_cast<std::uint32_t*>(vo::alignedAllocate(words * 4));
                // Thread 2 with 5 words writes 2000011. As words never exceeds 300, no two threads
                // can write the same value, so a block handed to both shows up as a mismatch.
                for (std::size_t w = 0; w < words; ++w)
                    block[w] = static_cast<std::uint32_t>(t * 1000003 + static_cast<int>(words));
                mine.emplace_back(block, words);
            }
            for (auto [block, words] : mine)
                vo::alignedFree(block);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(corrupted.load(), 0);
}

TEST(AlignedMemory, AllocatorServesSharedObjectsAndContainers)
{
    struct Payload
    {
        double values[5];
    };
    auto shared = std::allocate_shared<Payload>(vo::AlignedAllocator<Payload>{});
    shared->values[4] = 2.0;
    EXPECT_EQ(shared->values[4], 2.0);
    std::vector<float, vo::AlignedAllocator<float>> vector(1000, 1.0f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(vector.data()) % 64, 0u);
}

#ifdef NDEBUG
// After the second free the block may be on offer only once, so two requests of the same size must
// give different addresses.
TEST(AlignedMemory, DoubleFreeDoesNotHandOutOneBlockTwice)
{
    void* block = vo::alignedAllocate(777);
    vo::alignedFree(block);
    vo::alignedFree(block);
    void* a = vo::alignedAllocate(777);
    void* b = vo::alignedAllocate(777);
    EXPECT_NE(a, b);
    vo::alignedFree(a);
    vo::alignedFree(b);
}
#endif

#if defined(__SANITIZE_ADDRESS__)
TEST(AlignedMemory, SanitizerSeesPooledBlocksAsFreedOrSized)
{
    auto* block = static_cast<char*>(vo::alignedAllocate(10));
    EXPECT_FALSE(__asan_address_is_poisoned(block + 9));
    // The sanitizer tracks memory in units of eight bytes; offset 16 is the first unit that lies
    // wholly beyond the ten requested bytes.
    EXPECT_TRUE(__asan_address_is_poisoned(block + 16)); // past the bytes asked for
    vo::alignedFree(block);
    EXPECT_TRUE(__asan_address_is_poisoned(block)); // on the free list
}
#endif

} // namespace
