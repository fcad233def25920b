// Cost of rebuilding the inverse early-reflections filter, stereo 48 kHz, 512-sample blocks:
// one rebuild, and blocks that each rebuild it (a drag of "ER filter gain"). The steady
// Other + filter + smoothing and Estimate cases are in DereverberationBench.cpp.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "dereverb/Dereverberation.h"

namespace
{

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

constexpr double sampleRate = 48000.0;
constexpr int samplesPerBlock = 512;
constexpr int distinctBlocks = 96;

AudioFormat stereo()
{
    AudioFormat format;
    format.createDefaultChannelMapping(2);
    format.sampleRate = sampleRate;
    return format;
}

std::vector<Signal32> noiseBlocks()
{
    std::mt19937 generator(3);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<Signal32> blocks;
    for (int b = 0; b < distinctBlocks; ++b)
    {
        Signal32 block(2, samplesPerBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samplesPerBlock; ++i)
                block.getChannel(c)[i] = normal(generator);
        blocks.push_back(block);
    }
    return blocks;
}

// A learned curve with the ripple of a 5 ms echo, as after a learning run.
Signal32 echoCurve()
{
    Signal32 curve(2, 4097);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4097; ++k)
            curve.getChannel(c)[k] =
                static_cast<float>(std::abs(1.0 + 0.5 * std::polar(1.0, -2.0 * std::numbers::pi * k / 8192.0 * 240.0)));
    return curve;
}

double blockSeconds()
{
    return samplesPerBlock / sampleRate;
}

Dereverberation& enabledEngine(Dereverberation& engine)
{
    engine.setFormat(stereo(), stereo());
    engine.setParameterValue(Dereverberation::processingModeIndex, Dereverberation::Other, nullptr, false);
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Enabled, nullptr, false);
    std::lock_guard<std::recursive_mutex> lock(engine.getProcessLock());
    engine.setErEstimate(echoCurve());
    engine.updateErFilter();
    return engine;
}

// One rebuild of the inverse filter (impulse response through the cepstrum, then the
// filter's partitions), in a block's duration.
void ErFilterRebuild(benchmark::State& state)
{
    Dereverberation engine;
    enabledEngine(engine);
    std::lock_guard<std::recursive_mutex> lock(engine.getProcessLock());
    for (auto _ : state)
        engine.updateErFilter();
    state.counters["share_of_block"] = benchmark::Counter(blockSeconds() * static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ErFilterRebuild)->Unit(benchmark::kMicrosecond);

// "ER filter gain" automated: every block changes it, so every block rebuilds the filter
// before filtering. worst_block_share is the slowest such block over a block's duration.
void ErGainAutomatedEveryBlock(benchmark::State& state)
{
    Dereverberation engine;
    enabledEngine(engine);
    std::vector<Signal32> const blocks = noiseBlocks();
    double worst = 0.0;
    std::size_t next = 0;
    for (auto _ : state)
    {
        engine.setParameterValue(Dereverberation::erFilterGainIndex, next % 2 ? -3.0f : -4.0f, nullptr, false);
        auto const start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine.process(blocks[next], false));
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        next = (next + 1) % blocks.size();
    }
    state.counters["realtime_factor"] = benchmark::Counter(blockSeconds() * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_block_share"] = worst / blockSeconds();
}
BENCHMARK(ErGainAutomatedEveryBlock)->Unit(benchmark::kMicrosecond);

} // namespace
