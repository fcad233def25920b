// The counter behind every "allocates nothing" check: one that missed a route to the heap, or
// counted nothing under a sanitizer, would let all of those checks pass on code that allocates.

#include "HeapAllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

using namespace morvane::testing;

namespace
{

// Each pointer is stored through a volatile sink, so the compiler cannot drop an allocation
// whose memory is never used.
void* volatile sink = nullptr;

struct Route
{
    char const* name;
    bool operatorNew;
    void (*allocateAndFree)();
    /** An aligned allocation, which ThreadSanitizer serves without calling the hook. */
    bool aligned = false;
};

#if defined(__SANITIZE_THREAD__)
constexpr bool alignedRoutesCounted = false;
#else
constexpr bool alignedRoutesCounted = true;
#endif

constexpr std::size_t bytes = 64;

Route const routes[] = {
    {"malloc", false, [] { sink = std::malloc(bytes); std::free(sink); }},
    {"calloc", false, [] { sink = std::calloc(4, bytes / 4); std::free(sink); }},
    {"realloc", false, [] { sink = std::realloc(nullptr, bytes); std::free(sink); }},
    {"aligned_alloc", false, [] { sink = std::aligned_alloc(64, bytes); std::free(sink); }, true},
    {"posix_memalign", false,
     [] {
         void* p = nullptr;
         ASSERT_EQ(posix_memalign(&p, 64, bytes), 0);
         sink = p;
         std::free(sink);
     },
     true},
    {"operator new", true, [] { sink = ::operator new(bytes); ::operator delete(sink); }},
    {"operator new[]", true, [] { sink = ::operator new[](bytes); ::operator delete[](sink); }},
    {"aligned operator new", true,
     [] {
         sink = ::operator new(bytes, std::align_val_t{64});
         ::operator delete(sink, std::align_val_t{64});
     },
     true},
    {"nothrow operator new", true, [] { sink = ::operator new(bytes, std::nothrow); ::operator delete(sink); }},
};

} // namespace

TEST(HeapAllocationCounter, EveryRouteToTheHeapCountsOnceInEachCount)
{
    for (auto const& route : routes)
    {
        if (route.aligned && !alignedRoutesCounted)
            continue;
        SCOPED_TRACE(route.name);
        auto const newBefore = heapAllocationsOnThisThread();
        auto const mallocBefore = mallocCallsOnThisThread();
        startCountingAllocations();
        route.allocateAndFree();
        auto const counted = stopCountingAllocations();
        EXPECT_EQ(heapAllocationsOnThisThread() - newBefore, route.operatorNew ? 1u : 0u);
        EXPECT_EQ(mallocCallsOnThisThread() - mallocBefore, 1u);
        EXPECT_EQ(counted.calls, 1u);
        EXPECT_EQ(counted.bytes, bytes);
    }
}

TEST(HeapAllocationCounter, EachWindowCountsOnlyWhatItsThreadCallsBetweenStartAndStop)
{
    startCountingAllocations();
    routes[0].allocateAndFree();
    EXPECT_EQ(stopCountingAllocations().calls, 1u);
    routes[0].allocateAndFree();
    startCountingAllocations();
    EXPECT_EQ(stopCountingAllocations().calls, 0u) << "a call after the stop, or the last window's, counted";
}
