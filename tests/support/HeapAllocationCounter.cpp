#include "HeapAllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLUM_COUNTER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLUM_COUNTER_ASAN 1
#endif
#endif

namespace
{
// Plain thread-locals of the executable: static TLS, so touching them never allocates (they
// are read from inside the C allocator).
thread_local std::uint64_t heapAllocations = 0;
thread_local std::uint64_t mallocCalls = 0;
} // namespace

void* operator new(std::size_t size)
{
    ++heapAllocations;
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

#if defined(QUELLUM_COUNTER_ASAN)

// AddressSanitizer (or ThreadSanitizer) owns the C allocator; its hook sees every allocation
// it serves. The
// runtime exports the installer, which not every compiler's headers declare.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace
{
void countAllocation(const volatile void*, std::size_t)
{
    ++mallocCalls;
}
[[maybe_unused]] int const hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, nullptr);
} // namespace

#else

// The executable's definitions take the place of the C library's for the whole process
// (the C library's own, prefixed entry points do the work).
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) noexcept
{
    ++mallocCalls;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    ++mallocCalls;
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept
{
    ++mallocCalls;
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    ++mallocCalls;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    ++mallocCalls;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
{
    ++mallocCalls;
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *result = p;
    return 0;
}
}

#endif

namespace morvane::testing
{

std::uint64_t heapAllocationsOnThisThread() noexcept
{
    return heapAllocations;
}

std::uint64_t mallocCallsOnThisThread() noexcept
{
    return mallocCalls;
}

} // namespace morvane::testing
