// Voice mode with the shipped network, one core: the network alone in both kernel forms
// (multiply-adds per frame, achieved G multiply-adds per second, the tight fused multiply-add
// loop's peak on the same core and the share of it reached, the speed-up over the baseline
// form), then the whole engine's real-time factor at the common rates and channel counts.
//
// Times are the benchmark thread's CPU time, so that a machine shared with other work still
// gives comparable figures; the wall-clock factor is reported beside it. Run pinned to one
// core (taskset -c N) for the figures of record.

#include "core/audio/AudioFormat.h"
#include "core/audio/Signal.h"
#include "core/files/FileStream.h"
#include "dereverb/Dereverberation.h"
#include "neural/InputLayer.h"
#include "neural/NeuralModel.h"
#include "neural/OutputLayer.h"

#include "bench/neural/NetworkCost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;
using morvane::neural::kernels::Form;
namespace costs = morvane::neural::bench;

namespace
{

constexpr int blockSize = 512;

std::string modelPath()
{
    return std::string(QUELLUM_SOURCE_DIR) + "/resources/models/QuellumDialogue.rna";
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds per frame of the baseline form, once its benchmark ran in this process.
double baselineSecondsPerFrame = 0.0;

// The shipped network alone, one frame per iteration, in the given kernel form.
void voiceNetworkFrame(benchmark::State& state, Form form)
{
    if (!morvane::neural::kernels::isAvailable(form))
    {
        state.SkipWithError("this processor cannot run the form");
        return;
    }
    morvane::neural::NeuralModel model;
    if (!model.loadModel(std::make_shared<morvane::files::FileStream>(modelPath(), "rb")))
    {
        state.SkipWithError("the shipped model did not load");
        return;
    }
    model.setKernelForm(form);
    std::mt19937 generator(8);
    std::uniform_real_distribution<float> uniform(0.0f, 20.0f);
    morvane::neural::Tensor<float> frame({1, model.frequencySize, 1});
    for (int f = 0; f < model.frequencySize; ++f)
        frame.getValues()[f] = uniform(generator);
    const double start = costs::detail::threadSeconds();
    for (auto _ : state)
    {
        model.input->push(frame, nullptr);
        model.output->clearQueue();
    }
    const double perFrame = (costs::detail::threadSeconds() - start) / static_cast<double>(state.iterations());

    const double peak = costs::measurePeakGigaMultiplyAdds();
    const double multiplyAdds = costs::multiplyAddsPerFrame(model);
    const double rate = multiplyAdds / perFrame * 1e-9;
    state.counters["multiplyAdds"] = multiplyAdds;
    state.counters["GMAC/s"] = rate;
    state.counters["peakGMAC/s"] = peak;
    if (peak > 0.0)
        state.counters["ofPeak"] = rate / peak;
    if (form == Form::baseline)
        baselineSecondsPerFrame = perFrame;
    else if (baselineSecondsPerFrame > 0.0)
        state.counters["vsBaseline"] = baselineSecondsPerFrame / perFrame;
}

// The tight loop of independent fused multiply-adds that bounds the kernels.
void fusedMultiplyAddPeak(benchmark::State& state)
{
    if (!morvane::neural::kernels::isAvailable(Form::avx2))
    {
        state.SkipWithError("this processor has no AVX2 and FMA");
        return;
    }
    constexpr std::int64_t iterations = 100'000;
    for (auto _ : state)
        benchmark::DoNotOptimize(costs::runPeakLoop(iterations));
    state.counters["GMAC/s"] = benchmark::Counter(costs::multiplyAddsPerPeakIteration * iterations * 1e-9 *
                                                      static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// Voice mode with the shipped network (the preferred kernel form), host blocks of 512
// samples of noise at the given rate and channel count: the real-time factor is processing
// time over audio time.
void voiceMode(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    Dereverberation engine;
    if (!engine.loadVoiceModel(modelPath()))
    {
        state.SkipWithError("the shipped model did not load");
        return;
    }
    AudioFormat format;
    format.sampleRate = sampleRate;
    format.createDefaultChannelMapping(channels);
    engine.setFormat(format, format);

    std::mt19937 generator(8);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    Signal32 block(channels, blockSize);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.getChannel(c)[i] = normal(generator);

    for (int i = 0; i < 16; ++i)
        benchmark::DoNotOptimize(engine.process(block, false));
    const double cpuStart = costs::detail::threadSeconds();
    const double wallStart = wallSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.process(block, false));
    const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;
    state.counters["realTimeFactor"] = (costs::detail::threadSeconds() - cpuStart) / audioSeconds;
    state.counters["wallRealTimeFactor"] = (wallSeconds() - wallStart) / audioSeconds;
}

} // namespace

BENCHMARK_CAPTURE(voiceNetworkFrame, baseline, Form::baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(voiceNetworkFrame, avx2, Form::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(fusedMultiplyAddPeak)->Unit(benchmark::kMicrosecond);
BENCHMARK(voiceMode)
    ->ArgNames({"rate", "channels"})
    ->Args({48000, 2})
    ->Args({48000, 1})
    ->Args({44100, 2})
    ->Args({96000, 2})
    ->Unit(benchmark::kMicrosecond);
