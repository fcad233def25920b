/*
 * Replaces the process's C and C++ allocation functions with versions that count and then forward
 * to glibc. Each allocating function passes its size to count(), which does nothing unless the
 * calling thread has counting on; the releasing functions only forward. A run starts with
 * startCountingAllocations() and ends with stopCountingAllocations() on the same thread, since the
 * flag and totals are per thread. If the environment asks for it, the first counted calls also
 * write their stacks to standard error.
 */
#include "AllocationCounter.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace
{

// Thread-local, so count() needs no lock, and calls made on other threads never reach this
// thread's totals.
thread_local bool counting = false;
thread_local std::uint64_t calls = 0;
thread_local std::uint64_t bytes = 0;

// QUELLUM_ALLOCATION_BACKTRACES=n writes the stack of the first n counted calls of each
// counting run to standard error (addresses as module(+offset), for addr2line): how an
// allocation on the audio thread is found. QUELLUM_ALLOCATION_BACKTRACE_SKIP=bytes leaves
// out calls of that size (the framework's own per-block one).
long environmentNumber(char const* name) noexcept
{
    // An unset variable gives -1, which fails the "> 0" test for wanted backtraces; text that
    // isn't a number gives 0.
    char const* text = std::getenv(name);
    return text == nullptr ? -1L : std::strtol(text, nullptr, 10);
}

long backtracesWanted() noexcept
{
    // Read once and kept for the whole process, so changing the environment after the first run
    // has no effect.
    static long const wanted = environmentNumber("QUELLUM_ALLOCATION_BACKTRACES");
    return wanted;
}

long backtraceSkippedSize() noexcept
{
    static long const skipped = environmentNumber("QUELLUM_ALLOCATION_BACKTRACE_SKIP");
    return skipped;
}

thread_local long backtracesLeft = 0;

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
    // The only caller, count(), gets here with counting on, so setting it to true restores the
    // earlier state.
    counting = true;
}

inline void count(std::size_t size) noexcept
{
    if (counting)
    {
        ++calls;
        bytes += size;
        // A call of the skipped size is still counted in the totals but uses up no backtrace. With
        // n=2 and skip=64, sizes 64, 32, 64, 16 count as four calls and write the stacks of 32 and
        // 16.
        if (backtracesLeft > 0 && static_cast<long>(size) != backtraceSkippedSize())
        {
            --backtracesLeft;
            writeBacktrace(size);
        }
    }
}

// Forwards to glibc directly rather than through malloc() or memalign() below, which would count
// the same request twice.
void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    count(size);
    // Plain new passes alignment 0 and so takes the malloc branch. A size of 0 is raised to 1
    // because new must return a non-null pointer, while the count keeps the 0 that was asked for.
    void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size == 0 ? 1 : size)
                                                    : __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    count(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size)
{
    count(n * size);
    return __libc_calloc(n, size);
}

void* realloc(void* pointer, std::size_t size)
{
    // Counts the whole new size, not the growth: going from 100 to 150 bytes adds 150.
    count(size);
    return __libc_realloc(pointer, size);
}

void free(void* pointer)
{
    __libc_free(pointer);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    count(size);
    void* p = __libc_memalign(alignment, size);
    // The error is the return value, and *result is left as it was.
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count(size);
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    count(size);
    return __libc_memalign(alignment, size);
}

} // extern "C"

void* operator new(std::size_t size)
{
    return allocateOrThrow(size, 0);
}

void* operator new[](std::size_t size)
{
    return allocateOrThrow(size, 0);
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
    count(size);
    return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    count(size);
    return __libc_malloc(size == 0 ? 1 : size);
}

void operator delete(void* p) noexcept
{
    // Every form of delete ends in the same glibc free, which also accepts memory from
    // __libc_memalign, so the size and alignment arguments aren't needed.
    __libc_free(p);
}

void operator delete[](void* p) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

namespace quellum::testing
{

void startCountingAllocations() noexcept
{
    // Refilled for each run, so every run on a thread gets its full number of backtraces.
    backtracesLeft = backtracesWanted();
    if (backtracesLeft > 0)
    {
        void* frame[1];
        backtrace(frame, 1); // loads the unwinder, which allocates, before counting starts
    }
    calls = 0;
    bytes = 0;
    // Comes last, so that nothing done while preparing the run is counted.
    counting = true;
}

AllocationCount stopCountingAllocations() noexcept
{
    // The totals stay in place until the next start, so stopping twice returns the same numbers.
    counting = false;
    return {calls, bytes};
}

} // namespace quellum::testing
