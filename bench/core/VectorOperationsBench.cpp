/*
 * Times the vector kernels one at a time on arrays the length of a spectrum. Each benchmark passes
 * a small lambda to a common runner, which builds the operands, repeats the kernel and reports
 * elements per second. Operands are made afresh for each run but not between iterations, so a
 * kernel that writes to one of its own inputs meets its earlier result on the next pass.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "core/audio/Signal.h"
#include "core/vo/VectorOperations.h"

namespace vo = morvane::vo;
using morvane::audio::ComplexSignal32;
using morvane::audio::Signal32;

namespace
{

// One spectrum's worth of bins at the engine's usual frame size.
constexpr int binCount = 1025;

// One set of inputs serves all the kernels, so the ranges have to suit them: a stays at 0.01 or
// above, which keeps its logarithm finite, and b spans about -pi to pi so that it can act as the
// angle in the polar conversion.
struct Operands
{
    explicit Operands(int n) : a(1, n), b(1, n), out(1, n), spectrum(1, n)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(0.01f, 4.0f);
        std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
        for (int i = 0; i < n; ++i)
        {
            a.getChannel(0)[i] = value(random);
            b.getChannel(0)[i] = angle(random);
            // Subtracting 2 moves both parts to between -1.99 and 2, so the points fall in all
            // four quadrants and the phase kernel meets every sign combination.
            spectrum.getChannel(0)[i] = {value(random) - 2.0f, value(random) - 2.0f};
        }
    }
    Signal32 a, b, out;
    ComplexSignal32 spectrum;
};

// Fn is a template parameter, not a std::function, so the lambda can be inlined and adds no
// indirect call to the time. Items are counted as n per iteration, which makes results at
// different lengths comparable.
template <typename Fn>
void run(benchmark::State& state, Fn fn)
{
    int const n = static_cast<int>(state.range(0));
    Operands ops(n);
    for (auto _ : state)
    {
        fn(ops, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Add(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { vo::add(o.a.getChannel(0), o.b.getChannel(0), o.out.getChannel(0), n); });
}

void MultiplyInPlace(benchmark::State& state)
{
    run(state,
        [](Operands& o, int n) { vo::multiply(o.a.getChannel(0), o.out.getChannel(0), o.out.getChannel(0), n); });
}

void Divide(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { vo::divide(o.a.getChannel(0), o.b.getChannel(0), o.out.getChannel(0), n); });
}

void ConstantMultiplyAndAdd(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { vo::constantMultiplyAndAdd(o.a.getChannel(0), 0.5f, o.out.getChannel(0), n); });
}

void Bound(benchmark::State& state)
{
    // The limits lie inside a's range of 0.01 to 4: about an eighth of the values are below 0.5
    // and half are above 2, so clamped and unclamped elements are mixed.
    run(state, [](Operands& o, int n) { vo::bound(o.a.getChannel(0), o.out.getChannel(0), 0.5f, 2.0f, n); });
}

void DotProduct(benchmark::State& state)
{
    // The result is a scalar that nothing stores, so it goes to DoNotOptimize; ClobberMemory in
    // the runner would not keep it alive.
    run(state,
        [](Operands& o, int n) { benchmark::DoNotOptimize(vo::dotProduct(o.a.getChannel(0), o.b.getChannel(0), n)); });
}

void Sum(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { benchmark::DoNotOptimize(vo::calcSum(o.a.getChannel(0), n)); });
}

void Ln(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { vo::ln(o.a.getChannel(0), o.out.getChannel(0), n); });
}

void Exp(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { vo::exp(o.b.getChannel(0), o.out.getChannel(0), n); });
}

void Phase(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { vo::calcPhases(o.spectrum.getChannel(0), o.out.getChannel(0), n); });
}

void Magnitude(benchmark::State& state)
{
    run(state, [](Operands& o, int n) { vo::calcMagnitudes(o.spectrum.getChannel(0), o.out.getChannel(0), n); });
}

void PolarToCartesian(benchmark::State& state)
{
    run(state, [](Operands& o, int n) {
        vo::convertPolarToCartesian(o.a.getChannel(0), o.b.getChannel(0), o.spectrum.getChannel(0), n);
    });
}

void ComplexMultiply(benchmark::State& state)
{
    // The second factor is sized from the same argument that the runner reads as n, so both arrays
    // have equal length. It is captured by reference, which holds because run finishes before this
    // function returns.
    ComplexSignal32 other(1, static_cast<int>(state.range(0)));
    other.setToValue({0.5f, -0.25f});
    run(state, [&other](Operands& o, int n) {
        vo::multiply(o.spectrum.getChannel(0), other.getChannel(0), o.spectrum.getChannel(0), n);
    });
}

void SignalProduct(benchmark::State& state)
{
    // The operator has no output argument, so producing and dropping its result is part of the
    // time, unlike the kernels that write into out. The signals carry their own length, so n is
    // unused.
    run(state, [](Operands& o, int) { benchmark::DoNotOptimize(o.a * o.b); });
}

} // namespace

BENCHMARK(Add)->Arg(binCount);
BENCHMARK(MultiplyInPlace)->Arg(binCount);
BENCHMARK(Divide)->Arg(binCount);
BENCHMARK(ConstantMultiplyAndAdd)->Arg(binCount);
BENCHMARK(Bound)->Arg(binCount);
BENCHMARK(DotProduct)->Arg(128)->Arg(binCount);
BENCHMARK(Sum)->Arg(binCount);
BENCHMARK(Ln)->Arg(binCount);
BENCHMARK(Exp)->Arg(binCount);
BENCHMARK(Phase)->Arg(binCount);
BENCHMARK(Magnitude)->Arg(binCount);
BENCHMARK(PolarToCartesian)->Arg(binCount);
BENCHMARK(ComplexMultiply)->Arg(binCount);
BENCHMARK(SignalProduct)->Arg(binCount);
