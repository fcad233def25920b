/*
 * Times one allocate-and-free pair through the pool allocator beside the C library's aligned_alloc
 * and malloc, at the same three request sizes. Each loop hands its pointer to DoNotOptimize,
 * because the compiler may otherwise remove a matched pair whose block is never used. Two further
 * cases time the building and destruction of a whole two-channel signal, and the pool pair run on
 * one thread and then on four.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "core/audio/Signal.h"
#include "core/vo/AlignedMemory.h"

namespace vo = morvane::vo;

namespace
{

void PoolRecycle(benchmark::State& state)
{
    auto const bytes = static_cast<std::size_t>(state.range(0));
    vo::alignedFree(vo::alignedAllocate(bytes)); // warm the class
    for (auto _ : state)
    {
        void* block = vo::alignedAllocate(bytes);
        benchmark::DoNotOptimize(block);
        vo::alignedFree(block);
    }
}

void SystemAlignedAlloc(benchmark::State& state)
{
    // std::aligned_alloc expects a size that is a multiple of the alignment, so the request is
    // rounded up to the next 64: 4100 becomes 4163 / 64 = 65 blocks, or 4160 bytes, while 64 stays
    // 64.
    auto const bytes = (static_cast<std::size_t>(state.range(0)) + 63) / 64 * 64;
    for (auto _ : state)
    {
        void* block = std::aligned_alloc(64, bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void SystemMalloc(benchmark::State& state)
{
    auto const bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
    {
        void* block = std::malloc(bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// A whole signal (control block and store) made and dropped, as a processor's
// temporaries are in steady state.
void SignalTemporary(benchmark::State& state)
{
    int const samples = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        morvane::audio::Signal32 s(2, samples);
        benchmark::DoNotOptimize(s.getChannel(0));
    }
}

// Several threads recycling the same class at once: the lock-free path under contention.
void PoolRecycleContended(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* block = vo::alignedAllocate(4096);
        benchmark::DoNotOptimize(block);
        vo::alignedFree(block);
    }
}

} // namespace

BENCHMARK(PoolRecycle)->Arg(64)->Arg(4100)->Arg(65536);
BENCHMARK(SystemAlignedAlloc)->Arg(64)->Arg(4100)->Arg(65536);
BENCHMARK(SystemMalloc)->Arg(64)->Arg(4100)->Arg(65536);
BENCHMARK(SignalTemporary)->Arg(1025);
BENCHMARK(PoolRecycleContended)->Threads(1)->Threads(4);
