#include "core/audio/BaseSpectralProcessor.h"

#include <benchmark/benchmark.h>

#include <list>
#include <mutex>
#include <random>
#include <vector>

using morvane::audio::AudioFormat;
using morvane::audio::BaseSpectralProcessor;
using morvane::audio::ComplexSignal32;
using morvane::audio::Signal32;
using morvane::audio::SpeakerId;

namespace
{

constexpr double sampleRate = 48000.0;

// The framing alone: the per-frame operation hands the spectrum back.
class IdentityFraming : public BaseSpectralProcessor
{
public:
    using BaseSpectralProcessor::process;

    IdentityFraming(int n, int k, int channels)
    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        std::vector<SpeakerId> speakers(static_cast<std::size_t>(channels), SpeakerId::Left);
        AudioFormat const f(speakers, sampleRate);
        setFormat(f, f);
        frameSize = n;
        overlap = k;
        generateWindows();
        reset();
    }

    std::list<ComplexSignal32> process(ComplexSignal32 const& spectrum, Signal32 const&, bool) override
    {
        return {spectrum};
    }
};

Signal32 noise(int channels, int samples)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Signal32 s(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannel(c)[i] = dist(rng);
    return s;
}

// Args: frame size N, overlap K, channels, host block. "x_realtime" is seconds
// of 48 kHz audio framed per second of one core; "s_per_frame" is the cost of
// one frame's STFT -> ISTFT round trip (window, forward, inverse, window,
// overlap-add) including its share of the queueing.
void BM_FramingIdentity(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    int const k = static_cast<int>(state.range(1));
    int const channels = static_cast<int>(state.range(2));
    int const block = static_cast<int>(state.range(3));
    IdentityFraming framing(n, k, channels);
    Signal32 const x = noise(channels, block);
    for (int i = 0; i < 32; ++i)
        (void)framing.process(x, false);
    for (auto _ : state)
    {
        Signal32 y = framing.process(x, false);
        benchmark::DoNotOptimize(y.getChannel(0));
    }
    double const samples = static_cast<double>(state.iterations()) * block;
    state.counters["x_realtime"] = benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate);
    state.counters["s_per_frame"] =
        benchmark::Counter(samples / (n / k), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FramingIdentity)
    ->ArgNames({"N", "K", "ch", "block"})
    ->Args({2048, 4, 2, 512})
    ->Args({2048, 4, 2, 480})
    ->Args({2048, 4, 1, 512})
    ->Args({1024, 4, 2, 512})
    ->Args({4096, 4, 2, 512});

} // namespace
