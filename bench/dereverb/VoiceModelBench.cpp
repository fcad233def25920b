#include "core/audio/AudioFormat.h"
#include "core/audio/Signal.h"
#include "core/files/FileStream.h"
#include "dereverb/Dereverberation.h"
#include "neural/InputLayer.h"
#include "neural/NeuralModel.h"
#include "neural/OutputLayer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using morvane::audio::AudioFormat;
using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::string modelPath()
{
    return std::string(QUELLUM_SOURCE_DIR) + "/resources/models/QuellumDialogue.rna";
}

// The shipped network alone, one frame per iteration (one frame is one hop of 512 samples).
void voiceNetworkFrame(benchmark::State& state)
{
    morvane::neural::NeuralModel model;
    if (!model.loadModel(std::make_shared<morvane::files::FileStream>(modelPath(), "rb")))
    {
        state.SkipWithError("the shipped model did not load");
        return;
    }
    std::mt19937 generator(8);
    std::uniform_real_distribution<float> uniform(0.0f, 20.0f);
    morvane::neural::Tensor<float> frame({1, model.frequencySize, 1});
    for (int f = 0; f < model.frequencySize; ++f)
        frame.getValues()[f] = uniform(generator);
    for (auto _ : state)
    {
        model.input->push(frame, nullptr);
        model.output->queue.clear();
    }
    state.counters["realTimeFactor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / sampleRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Voice mode with the shipped network, stereo at 48 kHz, host blocks of 512 samples: the
// real-time factor (processing time over audio time, one core) is the counter to watch.
void voiceModeStereo(benchmark::State& state)
{
    Dereverberation engine;
    if (!engine.loadVoiceModel(modelPath()))
    {
        state.SkipWithError("the shipped model did not load");
        return;
    }
    AudioFormat format;
    format.sampleRate = sampleRate;
    format.createDefaultChannelMapping(2);
    engine.setFormat(format, format);

    std::mt19937 generator(8);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    Signal32 block(2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.getChannel(c)[i] = normal(generator);

    for (int i = 0; i < 16; ++i)
        benchmark::DoNotOptimize(engine.process(block, false));
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.process(block, false));
    state.counters["realTimeFactor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / sampleRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(voiceNetworkFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(voiceModeStereo)->Unit(benchmark::kMicrosecond)->UseRealTime();
