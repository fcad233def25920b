// The plug-in's block path as a host drives it: the built Quellum 3.vst3 loaded in-process
// through JUCE's VST3 hosting, stereo 48 kHz, 512-sample blocks, beside the engine alone on
// the same blocks. The difference is what the VST3 client and the shell's wrapper add.

#include "HostedBench.h"
#include "dereverb/Dereverberation.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <time.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

using morvane::audio::Dereverberation;
using morvane::audio::Signal32;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 64;

std::vector<std::vector<float>> makeNoise()
{
    std::mt19937 generator(1);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<std::size_t>(numBlocks * blockSize)));
    for (auto& channel : channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = normal(generator) * ((i / (8 * blockSize)) % 2 ? 1.0f : 0.05f);
    return channels;
}

std::vector<std::vector<float>> const& noise()
{
    static auto const samples = makeNoise();
    return samples;
}

/** CPU time of the calling thread alone: the machine's other load and the framework's own
    threads stay out of the figure. */
double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void reportThreadCpu(benchmark::State& state, double startNanoseconds)
{
    state.counters["thread_cpu_ns"] =
        benchmark::Counter(threadCpuNanoseconds() - startNanoseconds, benchmark::Counter::kAvgIterations);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(blockSize) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(char const* bundle, Dereverberation::ProcessingMode mode)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (types.isEmpty())
        return {};
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], rate, blockSize, error);
    if (plugin == nullptr)
        return {};
    plugin->prepareToPlay(rate, blockSize);
    if (plugin->getParameters().size() <= Dereverberation::processingModeIndex + 1)
        return plugin; // the framework's baseline plug-in has no mode
    plugin->getParameters()[Dereverberation::processingModeIndex]->setValueNotifyingHost(
        mode == Dereverberation::Other ? 1.0f : 0.0f);
    juce::AudioBuffer<float> block(2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    plugin->processBlock(block, midi); // carries the mode to the plug-in
    plugin->releaseResources();
    plugin->prepareToPlay(rate, blockSize);
    return plugin;
}

void runPluginBlocks(benchmark::State& state, char const* bundle)
{
    auto const mode = static_cast<Dereverberation::ProcessingMode>(state.range(0));
    auto plugin = loadPlugin(bundle, mode);
    if (plugin == nullptr)
    {
        state.SkipWithError("the plug-in bundle does not load");
        return;
    }
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int b = 0;
    double const start = threadCpuNanoseconds();
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom(c, 0, noise()[static_cast<std::size_t>(c)].data() + b * blockSize, blockSize);
        plugin->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        b = (b + 1) % numBlocks;
    }
    reportThreadCpu(state, start);
}

void BM_PluginBlock(benchmark::State& state)
{
    runPluginBlocks(state, QUELLUM_VST3_BUNDLE);
}

#ifdef QUELLUM_BASELINE_VST3_BUNDLE
// The smallest JUCE plug-in (one parameter, a gain) under the same host: what the host side
// and the framework's VST3 client cost per block without any plug-in code.
void BM_FrameworkBlock(benchmark::State& state)
{
    runPluginBlocks(state, QUELLUM_BASELINE_VST3_BUNDLE);
}
BENCHMARK(BM_FrameworkBlock)->Arg(0);
#endif

void BM_EngineBlock(benchmark::State& state)
{
    auto const mode = static_cast<Dereverberation::ProcessingMode>(state.range(0));
    Dereverberation engine;
    engine.loadVoiceModel(QUELLUM_SOURCE_DIR "/resources/models/QuellumDialogue.rna");
    morvane::audio::AudioFormat format;
    format.sampleRate = rate;
    format.createDefaultChannelMapping(2);
    engine.setFormat(format, format);
    engine.setParameterValue(Dereverberation::processingModeIndex, static_cast<float>(mode), nullptr, false);
    std::vector<Signal32> blocks;
    for (int b = 0; b < numBlocks; ++b)
    {
        Signal32 block(2, blockSize);
        for (int c = 0; c < 2; ++c)
            std::copy_n(noise()[static_cast<std::size_t>(c)].data() + b * blockSize, blockSize, block.getChannel(c));
        blocks.push_back(block);
    }
    int b = 0;
    double const start = threadCpuNanoseconds();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(engine.process(blocks[static_cast<std::size_t>(b)], false));
        b = (b + 1) % numBlocks;
    }
    reportThreadCpu(state, start);
}

BENCHMARK(BM_EngineBlock)->ArgName("other")->Arg(Dereverberation::Voice)->Arg(Dereverberation::Other);
BENCHMARK(BM_PluginBlock)->ArgName("other")->Arg(Dereverberation::Voice)->Arg(Dereverberation::Other);

} // namespace

int main(int argc, char** argv)
{
    auto framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    quellum::bench::keepModuleLoaded(juce::File(QUELLUM_VST3_BUNDLE));
    int const result = quellum::bench::runBenchmarks(argc, argv);
    framework.reset();
    return result;
}
