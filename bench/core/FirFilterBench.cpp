/*
 * Times a FIR filter in two uses: a stream of equal blocks passed through processMultiple, and a
 * single whole-signal call to applyDirectly. Both feed it seeded noise as impulse response and as
 * input, so each run sees the same data. The response is installed once before the timed loop,
 * which leaves its preparation out of the figures.
 */
#include "core/audio/FirFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using morvane::audio::FirFilter;
using morvane::audio::Signal32;

namespace
{

constexpr double sampleRate = 48000.0;

// With decaying set, the samples follow exp(-4 i / samples), falling from 1 to about 0.018 at the
// end, like a decaying room response. Callers pass different seeds so that the response and the
// input are not the same sequence.
Signal32 noise(int channels, int samples, unsigned seed, bool decaying)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannel(c)[i] = dist(rng) * (decaying ? std::exp(-4.0f * static_cast<float>(i) / samples) : 1.0f);
    return s;
}

// Streaming filter: args are taps, block length, channels. "x_realtime" is
// seconds of 48 kHz audio filtered per second of one core.
void BM_FirStream(benchmark::State& state)
{
    int const taps = static_cast<int>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    int const channels = static_cast<int>(state.range(2));
    FirFilter filter;
    filter.setImpulseResponse(noise(channels, taps, 1, true));
    Signal32 const x = noise(channels, block, 2, false);
    std::vector<Signal32> outputs;
    // These untimed calls carry the filter past its start-up and let outputs gain its storage
    // before measuring begins.
    for (int i = 0; i < 64; ++i)
        filter.processMultiple(x, outputs);
    for (auto _ : state)
    {
        filter.processMultiple(x, outputs);
        benchmark::DoNotOptimize(outputs.front().getChannel(0));
    }
    // kIsRate divides the audio seconds by the elapsed time. A 480-sample block is 10 ms, so 1000
    // iterations in one second give 10, and higher is better.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirStream)
    ->ArgNames({"taps", "block", "ch"})
    ->Args({4096, 480, 2})
    ->Args({4096, 512, 2})
    ->Args({8192, 480, 2})
    ->Args({8192, 512, 2})
    ->Args({4096, 64, 2})
    ->Args({1000, 441, 2});

// Whole-signal zero-phase filtering as used across spectrum bins: args are
// taps and signal length (bins), two channels.
void BM_FirApplyDirectly(benchmark::State& state)
{
    int const taps = static_cast<int>(state.range(0));
    int const length = static_cast<int>(state.range(1));
    FirFilter filter;
    filter.setImpulseResponse(noise(2, taps, 3, false));
    Signal32 const x = noise(2, length, 4, false);
    for (auto _ : state)
    {
        Signal32 y = filter.applyDirectly(x);
        benchmark::DoNotOptimize(y.getChannel(0));
    }
}
BENCHMARK(BM_FirApplyDirectly)->ArgNames({"taps", "bins"})->Args({51, 1025})->Args({256, 4097});

} // namespace
