#include "HeapAllocationCounter.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLUM_COUNTER_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLUM_COUNTER_SANITIZER_HOOK 1
#endif
#endif

namespace
{

// Plain thread-locals of the executable: static TLS, so touching them never allocates (they
// are written from inside the C allocator).
thread_local std::uint64_t newCalls = 0;
thread_local std::uint64_t mallocCalls = 0;
thread_local bool counting = false;
thread_local std::uint64_t countedCalls = 0;
thread_local std::uint64_t countedBytes = 0;
thread_local long backtracesLeft = 0;
thread_local long backtraceSkippedSize = -1;

long environmentNumber(char const* name) noexcept
{
    char const* text = std::getenv(name);
    return text == nullptr ? -1L : std::strtol(text, nullptr, 10);
}

void writeBacktrace(std::size_t size) noexcept
{
    counting = false; // the backtrace machinery must not count, nor recurse
    void* frames[48];
    int const depth = backtrace(frames, 48);
    char line[64];
    int const length = std::snprintf(line, sizeof line, "--- counted heap call of %zu bytes:\n", size);
    // Without standard error there is nowhere to show the stack.
    if (length <= 0 || write(STDERR_FILENO, line, static_cast<std::size_t>(length)) >= 0)
        backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    counting = true;
}

/** One call that reaches the C allocator, by whatever route. */
inline void countHeapCall(std::size_t size) noexcept
{
    ++mallocCalls;
    if (counting)
    {
        ++countedCalls;
        countedBytes += size;
        if (backtracesLeft > 0 && static_cast<long>(size) != backtraceSkippedSize)
        {
            --backtracesLeft;
            writeBacktrace(size);
        }
    }
}

} // namespace

#if defined(QUELLUM_COUNTER_SANITIZER_HOOK)

// The sanitizer owns the C allocator; its hook sees every allocation it serves, operator new's
// below included. The runtime exports the installer, which not every compiler's headers declare;
// it installs nothing (and returns 0) unless given both hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace
{

void countAllocation(const volatile void*, std::size_t size)
{
    countHeapCall(size);
}

void ignoreRelease(const volatile void*) {}

[[maybe_unused]] int const hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreRelease);

/** Memory for operator new; the hook counts it. Null when the heap is exhausted. */
void* allocate(std::size_t size, std::size_t alignment) noexcept
{
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void release(void* p) noexcept
{
    std::free(p);
}

} // namespace

#else

// The executable's definitions take the place of the C library's for the whole process
// (the C library's own, prefixed entry points do the work).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept
{
    countHeapCall(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    countHeapCall(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept
{
    countHeapCall(size);
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept
{
    __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall(size);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *result = p;
    return 0;
}
}

namespace
{

/** Memory for operator new, counted once as one heap call. Null when the heap is exhausted. */
void* allocate(std::size_t size, std::size_t alignment) noexcept
{
    countHeapCall(size);
    if (size == 0)
        size = 1;
    return alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
}

void release(void* p) noexcept
{
    __libc_free(p);
}

} // namespace

#endif

namespace
{

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0)
{
    ++newCalls;
    if (void* p = allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    ++newCalls;
    return allocate(size, 0);
}

} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}

void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    return allocateOrNull(size);
}

void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    return allocateOrNull(size);
}

void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete[](void* p) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

namespace morvane::testing
{

std::uint64_t heapAllocationsOnThisThread() noexcept
{
    return newCalls;
}

std::uint64_t mallocCallsOnThisThread() noexcept
{
    return mallocCalls;
}

void startCountingAllocations() noexcept
{
    backtracesLeft = environmentNumber("QUELLUM_ALLOCATION_BACKTRACES");
    backtraceSkippedSize = environmentNumber("QUELLUM_ALLOCATION_BACKTRACE_SKIP");
    if (backtracesLeft > 0)
    {
        void* frame[1];
        backtrace(frame, 1); // loads the unwinder, which allocates, before counting starts
    }
    countedCalls = 0;
    countedBytes = 0;
    counting = true;
}

AllocationCount stopCountingAllocations() noexcept
{
    counting = false;
    return {countedCalls, countedBytes};
}

} // namespace morvane::testing
