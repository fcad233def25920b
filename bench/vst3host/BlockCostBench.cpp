// What single blocks cost on the audio thread through the built Quellum 3.vst3, loaded
// in-process through JUCE's VST3 hosting as a host loads it:
//
// - BM_FirstBlock: the first blocks after prepareToPlay (until output has flowed for two
//   hops) against steady blocks of the same place in the hop, in thread CPU time and minor
//   page faults (getrusage of the thread).
//   Each case runs in a process of its own (the program runs itself), so no earlier case
//   has faulted in the memory or the code it uses.
// - BM_WorstBlock: the share of blocks whose thread CPU time exceeds their real-time
//   duration, the worst block and the median of the blocks that complete a hop, at the
//   rates, channel counts and block sizes a host may ask for.
//
// Every case runs once (the figures are counters); --benchmark_min_time does not repeat it.

#include "HostedBench.h"
#include "dereverb/Dereverberation.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using morvane::audio::Dereverberation;

/** The program itself, for the cases that run in a process of their own. */
std::string selfPath;

double threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

long threadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct Layout
{
    int mode;
    double rate;
    int channels;
    int blockSize;
};

/** The plug-in at the layout and mode, prepared as a host prepares it after a mode change:
    the mode carried by one block, then released and prepared again. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(Layout const& layout)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, QUELLUM_VST3_BUNDLE);
    if (types.isEmpty())
        return {};
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], layout.rate, layout.blockSize, error);
    if (plugin == nullptr)
        return {};
    plugin->releaseResources(); // a VST3 host changes buses only while inactive
    auto buses = plugin->getBusesLayout();
    using Set = juce::AudioChannelSet;
    auto const set = layout.channels == 14  ? Set::create7point1point6()
                     : layout.channels == 6 ? Set::create5point1()
                                            : Set::canonicalChannelSet(layout.channels);
    buses.inputBuses.getReference(0) = set;
    buses.outputBuses.getReference(0) = set;
    if (!plugin->setBusesLayout(buses))
        return {};
    plugin->getParameters()[Dereverberation::processingModeIndex]->setValueNotifyingHost(
        layout.mode == Dereverberation::Other ? 1.0f : 0.0f);
    plugin->prepareToPlay(layout.rate, layout.blockSize);
    juce::AudioBuffer<float> block(layout.channels, layout.blockSize);
    block.clear();
    juce::MidiBuffer midi;
    plugin->processBlock(block, midi);
    plugin->releaseResources();
    plugin->prepareToPlay(layout.rate, layout.blockSize);
    return plugin;
}

/** Noise blocks, cycled: a few host buffers' worth. */
class NoiseSource
{
public:
    NoiseSource(int channels, int blockSize) : buffer(channels, blockSize * blocks), size(blockSize)
    {
        std::mt19937 generator(7);
        std::normal_distribution<float> normal(0.0f, 0.1f);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(c, i, normal(generator));
    }

    void fill(juce::AudioBuffer<float>& block, int index) const
    {
        int const start = (index % blocks) * size;
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom(c, 0, buffer, c, start, size);
    }

private:
    static constexpr int blocks = 16;
    juce::AudioBuffer<float> buffer;
    int size;
};

/** Thread CPU time (µs) and minor page faults of each of `count` blocks. */
std::vector<double> timeBlocks(juce::AudioPluginInstance& plugin, Layout const& layout, int count,
                               std::vector<long>& faults)
{
    faults.assign(static_cast<std::size_t>(count), 0);
    juce::AudioBuffer<float> block(layout.channels, layout.blockSize);
    juce::MidiBuffer midi;
    NoiseSource const source(layout.channels, layout.blockSize);
    std::vector<double> cpu;
    cpu.reserve(static_cast<std::size_t>(count));
    for (int b = 0; b < count; ++b)
    {
        source.fill(block, b);
        long const faultsBefore = threadMinorFaults();
        double const start = threadCpuMicroseconds();
        plugin.processBlock(block, midi);
        cpu.push_back(threadCpuMicroseconds() - start);
        faults[static_cast<std::size_t>(b)] = threadMinorFaults() - faultsBefore;
    }
    return cpu;
}

/** Blocks per hop of the layout's frame (the hop is N / 4, N the power of two nearest
    rate / 25); 1 for blocks of a hop or more. */
int blocksPerHop(Layout const& layout)
{
    int const target = static_cast<int>(layout.rate / 25.0);
    int n = 1;
    while (n * 2 <= target)
        n *= 2;
    if (target - n > 2 * n - target)
        n *= 2;
    return std::max(1, n / 4 / layout.blockSize);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

/** The child's side of BM_FirstBlock: prints "faults first steady". */
int measureFirstBlock(Layout const& layout)
{
    auto plugin = loadPlugin(layout);
    if (plugin == nullptr)
        return 1;
    int const perHop = blocksPerHop(layout);
    // The first blocks, until output has flowed for two hops (the latency and two hops), are
    // each compared with the median steady block of the same place in the hop, taken over
    // the second half of two seconds of audio.
    int const latency = plugin->getLatencySamples();
    int const first = (latency + 2 * perHop * layout.blockSize + layout.blockSize - 1) / layout.blockSize;
    int const count = std::max(2 * first, static_cast<int>(2 * layout.rate) / layout.blockSize);
    std::vector<long> faults;
    std::vector<double> const cpu = timeBlocks(*plugin, layout, count, faults);
    std::vector<double> steady;
    for (int phase = 0; phase < perHop; ++phase)
    {
        std::vector<double> same;
        for (int b = count / 2; b < count; ++b)
            if (b % perHop == phase)
                same.push_back(cpu[static_cast<std::size_t>(b)]);
        steady.push_back(median(same));
    }
    long firstFaults = 0;
    double worstRatio = 0.0;
    double worstFirst = 0.0;
    double worstSteady = 0.0;
    for (int b = 0; b < first; ++b)
    {
        firstFaults += faults[static_cast<std::size_t>(b)];
        double const reference = steady[static_cast<std::size_t>(b % perHop)];
        double const ratio = cpu[static_cast<std::size_t>(b)] / std::max(reference, 1e-3);
        // Ratios of blocks that cost next to nothing say nothing: those of hop blocks count.
        if (ratio > worstRatio && cpu[static_cast<std::size_t>(b)] > 0.05 * *std::max_element(steady.begin(), steady.end()))
        {
            worstRatio = ratio;
            worstFirst = cpu[static_cast<std::size_t>(b)];
            worstSteady = reference;
        }
    }
    std::printf("first-block: %ld %.3f %.3f\n", firstFaults, worstFirst, worstSteady);
    return 0;
}

void BM_FirstBlock(benchmark::State& state)
{
    Layout const layout{static_cast<int>(state.range(0)), static_cast<double>(state.range(1)),
                        static_cast<int>(state.range(2)), static_cast<int>(state.range(3))};
    // Five processes; the median of each figure, so that the machine's other load, which
    // may stretch any single block, does not decide it.
    constexpr int runs = 5;
    std::vector<double> faults;
    std::vector<double> first;
    std::vector<double> steady;
    std::vector<double> ratio;
    for (auto _ : state)
    {
        for (int run = 0; run < runs; ++run)
        {
            std::string const command = "'" + selfPath + "' --first-block " + std::to_string(layout.mode) + " " +
                                        std::to_string(static_cast<int>(layout.rate)) + " " +
                                        std::to_string(layout.channels) + " " + std::to_string(layout.blockSize);
            FILE* child = ::popen(command.c_str(), "r");
            bool found = false;
            long childFaults = 0;
            double childFirst = 0.0;
            double childSteady = 0.0;
            char line[256];
            while (child != nullptr && std::fgets(line, sizeof line, child) != nullptr)
                found = found || std::sscanf(line, "first-block: %ld %lf %lf", &childFaults, &childFirst,
                                             &childSteady) == 3;
            if (child != nullptr)
                ::pclose(child);
            if (!found)
            {
                state.SkipWithError("the measuring process failed");
                return;
            }
            faults.push_back(static_cast<double>(childFaults));
            first.push_back(childFirst);
            steady.push_back(childSteady);
            ratio.push_back(childSteady > 0.0 ? childFirst / childSteady : 0.0);
        }
    }
    // The faults of every block until output flowed for two hops; the costliest of those
    // blocks against the steady block of its place in the hop.
    state.counters["first_faults"] = median(faults);
    state.counters["first_us"] = median(first);
    state.counters["steady_us"] = median(steady);
    state.counters["first_over_steady"] = median(ratio);
}

void BM_WorstBlock(benchmark::State& state)
{
    Layout const layout{static_cast<int>(state.range(0)), static_cast<double>(state.range(1)),
                        static_cast<int>(state.range(2)), static_cast<int>(state.range(3))};
    auto plugin = loadPlugin(layout);
    if (plugin == nullptr)
    {
        state.SkipWithError("the plug-in does not load at this layout");
        return;
    }
    double const budget = 1e6 * layout.blockSize / layout.rate;
    int const perHop = blocksPerHop(layout);
    // Half a second to settle, then two seconds measured.
    int const settle = static_cast<int>(layout.rate / 2) / layout.blockSize;
    int const measured = static_cast<int>(2 * layout.rate) / layout.blockSize;
    std::vector<double> cpu;
    for (auto _ : state)
    {
        std::vector<long> faults;
        cpu = timeBlocks(*plugin, layout, settle + measured, faults);
    }
    cpu.erase(cpu.begin(), cpu.begin() + settle);
    auto const over = std::count_if(cpu.begin(), cpu.end(), [budget](double us) { return us > budget; });
    // The block that completes a hop is the costliest of its hop.
    std::vector<double> hopBlocks;
    for (std::size_t b = 0; b + static_cast<std::size_t>(perHop) <= cpu.size(); b += static_cast<std::size_t>(perHop))
        hopBlocks.push_back(*std::max_element(cpu.begin() + static_cast<std::ptrdiff_t>(b),
                                              cpu.begin() + static_cast<std::ptrdiff_t>(b) + perHop));
    double total = 0.0;
    for (double us : cpu)
        total += us;
    state.counters["budget_us"] = budget;
    state.counters["over_share"] = static_cast<double>(over) / static_cast<double>(cpu.size());
    state.counters["worst_us"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["hop_block_median_us"] = median(hopBlocks);
    state.counters["realtime_factor"] = total / (budget * static_cast<double>(cpu.size()));
}

void firstBlockCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"mode", "rate", "channels", "block"});
    for (int mode : {Dereverberation::Voice, Dereverberation::Other})
    {
        for (int block : {64, 512})
        {
            b->Args({mode, 48000, 2, block});
            b->Args({mode, 192000, 14, block});
        }
    }
}

void worstBlockCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"mode", "rate", "channels", "block"});
    for (int mode : {Dereverberation::Voice, Dereverberation::Other})
        for (int rate : {48000, 96000, 192000})
            for (int channels : {2, 6, 14})
                for (int block : {32, 64, 512})
                    b->Args({mode, rate, channels, block});
}

BENCHMARK(BM_FirstBlock)->Apply(firstBlockCases)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstBlock)->Apply(worstBlockCases)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    selfPath = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    auto framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    quellum::bench::keepModuleLoaded(juce::File(QUELLUM_VST3_BUNDLE));
    int const result =
        argc == 6 && std::string(argv[1]) == "--first-block"
            ? measureFirstBlock(Layout{std::atoi(argv[2]), static_cast<double>(std::atoi(argv[3])),
                                       std::atoi(argv[4]), std::atoi(argv[5])})
            : quellum::bench::runBenchmarks(argc, argv);
    framework.reset();
    return result;
}
