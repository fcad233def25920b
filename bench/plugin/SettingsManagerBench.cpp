// What the message thread spends on whole-settings operations with the largest custom data:
// an undo, redo or A/B snapshot taken and restored, and a preset written, parsed and loaded.
// Curves: stereo at 48 kHz (4097 bins), 14 channels at 96 kHz (8193) and at 768 kHz (65537).

#include "plugin/PresetText.h"
#include "tests/plugin/SettingsTestProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using morvane::testing::SettingsTestProcessor;

SettingsTestProcessor& processorWithCurve(int channels, int bins)
{
    static morvane::platform::FolderRoots const noFolders{};
    morvane::platform::setRootsForTesting(&noFolders);
    static SettingsTestProcessor processor;
    processor.learnCurve(channels, bins, 0.5f);
    return processor;
}

void snapshotRoundTrip(benchmark::State& state)
{
    auto& processor = processorWithCurve(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto snapshot = std::make_shared<morvane::files::MemoryStream>();
    for (auto _ : state)
    {
        processor.getState(snapshot);
        benchmark::DoNotOptimize(processor.setState(snapshot));
    }
    state.counters["snapshot bytes"] = static_cast<double>(snapshot->getLength());
}

void presetRoundTrip(benchmark::State& state)
{
    auto& processor = processorWithCurve(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    juce::String text;
    for (auto _ : state)
    {
        text = morvane::PresetText::format(*processor.createPresetXml("Bench"));
        auto const element = morvane::PresetText::parse(text);
        benchmark::DoNotOptimize(processor.loadPresetXml(element.get()));
    }
    state.counters["preset bytes"] = static_cast<double>(text.getNumBytesAsUTF8());
}

void curveSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({2, 4097})->Args({14, 8193})->Args({14, 65537})->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(snapshotRoundTrip)->Apply(curveSizes);
BENCHMARK(presetRoundTrip)->Apply(curveSizes);
