/*
 * Times real-input transforms of one channel: forward, inverse, and the two in sequence, each at
 * two sizes. A shared fixture plans the transform and fills the input with seeded noise before the
 * timed loop starts. ClobberMemory after each pass makes the compiler treat the results as read,
 * so the writes stay. A last case times only the change of transform size.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "core/audio/FourierTransform.h"

using morvane::audio::ComplexSignal32;
using morvane::audio::FourierTransform;
using morvane::audio::Signal32;

namespace
{

struct Fixture
{
    // A real signal of n samples has n / 2 + 1 distinct bins, so 2048 samples need 1025. The
    // transform is planned here so that the benchmarks can call it at once.
    explicit Fixture(int n) : input(1, n), spectrum(1, n / 2 + 1), output(1, n)
    {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i)
            input.getChannel(0)[i] = value(random);
        transform.allocate(n);
    }
    FourierTransform transform;
    Signal32 input;
    ComplexSignal32 spectrum;
    Signal32 output;
};

void Forward(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        f.transform.forwardReal(f.input, f.spectrum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void Inverse(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    // Fills the spectrum once, outside the timing, so that the inverse works on the transform of
    // real noise.
    f.transform.forwardReal(f.input, f.spectrum);
    for (auto _ : state)
    {
        f.transform.inverseReal(f.spectrum, f.output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void ForwardAndInverse(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        f.transform.forwardReal(f.input, f.spectrum);
        f.transform.inverseReal(f.spectrum, f.output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Re-planning an already cached size: what a size change costs on the audio thread.
void ReplanCachedSize(benchmark::State& state)
{
    FourierTransform transform;
    for (auto _ : state)
    {
        // Two different sizes alternate so that each call really changes the plan; the reported
        // time therefore covers two changes.
        transform.allocate(2048);
        transform.allocate(1024);
    }
}

} // namespace

BENCHMARK(Forward)->Arg(2048)->Arg(8192);
BENCHMARK(Inverse)->Arg(2048)->Arg(8192);
BENCHMARK(ForwardAndInverse)->Arg(2048)->Arg(8192);
BENCHMARK(ReplanCachedSize);
