// Real-time cost of the engine, stereo 48 kHz, 512-sample blocks, against the bare framing
// round trip (transform, identity, inverse transform, overlap-add) of the same frame size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "core/audio/BaseSpectralProcessor.h"
#include "dereverb/Dereverberation.h"

namespace
{

using morvane::audio::AudioFormat;
using morvane::audio::ComplexSignal32;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

constexpr double rate = 48000.0;
// At 48 kHz one block lasts 512 / 48000 s, about 10.67 ms, which is the time the counters below
// compare against.
constexpr int blockSize = 512;
constexpr int numBlocks = 64;

AudioFormat stereoFormat()
{
    AudioFormat format;
    format.sampleRate = rate;
    format.createDefaultChannelMapping(2);
    return format;
}

// Noise whose level switches every eight blocks (4096 samples, about 85 ms): blocks 0 to 7 are
// scaled by 0.05, 8 to 15 by 1, and so on. The 64 blocks hold four whole quiet and loud cycles, so
// going from the last back to the first continues the pattern.
std::vector<Signal32> makeBlocks()
{
    std::mt19937 generator(1);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<Signal32> blocks;
    for (int b = 0; b < numBlocks; ++b)
    {
        Signal32 block(2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.getChannel(c)[i] = normal(generator) * ((b / 8) % 2 ? 1.0f : 0.05f);
        blocks.push_back(block);
    }
    return blocks;
}

// The framing alone: every spectrum comes back unchanged.
class IdentityFraming : public morvane::audio::BaseSpectralProcessor
{
public:
    using BaseSpectralProcessor::process;
    bool setFormat(AudioFormat const& input, AudioFormat const& output) override
    {
        // The base call comes first so that the sizes set below are the ones that remain.
        // generateWindows and reset take no arguments, so both members have to be in place before
        // they run.
        BaseSpectralProcessor::setFormat(input, output);
        std::lock_guard<std::recursive_mutex> lock(processLock);
        frameSize = 2048;
        overlap = 4;
        generateWindows();
        reset();
        return true;
    }
    // Overriding this overload would hide the block-taking process that runBlocks calls; the using
    // declaration above keeps it visible.
    std::list<ComplexSignal32> process(ComplexSignal32 const& spectrum, Signal32 const&, bool) override
    {
        return {spectrum};
    }
};

template <typename Processor>
void runBlocks(benchmark::State& state, Processor& processor)
{
    std::vector<Signal32> const blocks = makeBlocks();
    // Four passes over the 64 blocks, about 2.7 s of audio, bring the processor past its start-up.
    // Ending on the last block lets the timed loop begin at block 0 without a break in the level
    // pattern.
    for (int warm = 0; warm < 4 * numBlocks; ++warm)
        benchmark::DoNotOptimize(processor.process(blocks[static_cast<size_t>(warm % numBlocks)], false));
    double worst = 0.0;
    size_t next = 0;
    for (auto _ : state)
    {
        // The clock readings enclose process alone, so the bookkeeping is left out of the worst
        // case, though the framework's own mean includes it.
        auto const start = std::chrono::steady_clock::now();
        Signal32 out = processor.process(blocks[next], false);
        auto const stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out);
        worst = std::max(worst, std::chrono::duration<double>(stop - start).count());
        next = (next + 1) % blocks.size();
    }
    double const blockSeconds = blockSize / rate;
    // Rate and invert together give elapsed time over audio time, so lower is better: 1000 blocks
    // are 10.67 s of audio, and taking 0.5 s over them gives about 0.047.
    state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // This is wall-clock time, so an interruption by the scheduler counts too. A slowest block of
    // 1.067 ms reads as 0.1.
    state.counters["worst_block_share"] = worst / blockSeconds;
}

void configure(Dereverberation& engine)
{
    AudioFormat const format = stereoFormat();
    engine.setFormat(format, format);
    engine.setParameterValue(Dereverberation::processingModeIndex, 1.0f, nullptr, false);
}

// A learned curve with a comb ripple, so that the inverse filter has something to undo.
void installCurve(Dereverberation& engine)
{
    // An 8192-point transform has 4097 bins. The ripple runs between 0.6 and 1.4 and repeats about
    // every 82 bins, so the curve never reaches zero and its inverse stays bounded.
    int const bins = 8192 / 2 + 1;
    Signal32 curve(2, bins);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < bins; ++i)
            curve.getChannel(c)[i] = 1.0f + 0.4f * std::cos(0.0767f * static_cast<float>(i));
    // One lock spans both calls, so no block can be processed between the new curve and the filter
    // rebuilt from it.
    std::lock_guard<std::recursive_mutex> lock(engine.getProcessLock());
    engine.setErEstimate(curve);
    engine.updateErFilter();
}

void BM_FramingRoundTripStereo48k(benchmark::State& state)
{
    IdentityFraming framing;
    AudioFormat const format = stereoFormat();
    framing.setFormat(format, format);
    runBlocks(state, framing);
}
BENCHMARK(BM_FramingRoundTripStereo48k);

void BM_OtherStereo48k(benchmark::State& state)
{
    Dereverberation engine;
    configure(engine);
    runBlocks(state, engine);
}
BENCHMARK(BM_OtherStereo48k);

void BM_OtherErEnabledSmoothingStereo48k(benchmark::State& state)
{
    Dereverberation engine;
    configure(engine);
    // Smoothing and mode are set before the curve goes in, so the filter is built under the
    // settings that the timed blocks use.
    engine.setParameterValue(Dereverberation::spectralSmoothingIndex, 50.0f, nullptr, false);
    engine.setParameterValue(Dereverberation::erModeIndex, 2.0f, nullptr, false);
    installCurve(engine);
    runBlocks(state, engine);
}
BENCHMARK(BM_OtherErEnabledSmoothingStereo48k);

void BM_ErEstimateStereo48k(benchmark::State& state)
{
    Dereverberation engine;
    configure(engine);
    engine.setParameterValue(Dereverberation::erModeIndex, 1.0f, nullptr, false);
    runBlocks(state, engine);
}
BENCHMARK(BM_ErEstimateStereo48k);

void BM_VoiceWithoutModelStereo48k(benchmark::State& state)
{
    // Neither configure nor a model load is called here, so the engine runs in the processing mode
    // it starts with.
    Dereverberation engine;
    AudioFormat const format = stereoFormat();
    engine.setFormat(format, format);
    runBlocks(state, engine);
}
BENCHMARK(BM_VoiceWithoutModelStereo48k);

} // namespace
