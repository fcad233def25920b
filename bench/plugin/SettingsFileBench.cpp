#include "plugin/SharedSettingsFile.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

/** A settings file of count short keys (about 30 bytes each), written once per count. */
juce::File settingsFileOf(int count)
{
    auto const file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("quellum-settings-bench-" + juce::String(count) + ".prop");
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (int i = 0; i < count; ++i)
        text += "<VALUE name=\"k" + std::to_string(i) + "\" val=\"v\"/>\n";
    text += "</PROPERTIES>\n";
    file.replaceWithData(text.data(), text.size());
    return file;
}

/** Opening the plug-in's settings file (reading, checking and loading every key). */
void openSettingsFile(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    auto const file = settingsFileOf(count);
    for (auto _ : state)
    {
        auto settings = morvane::SharedSettingsFile::open(file, {});
        if (settings->getProperties().getAllProperties().size() != count)
            state.SkipWithError("not every key was loaded");
        benchmark::DoNotOptimize(settings.get());
    }
    state.SetComplexityN(count);
    file.deleteFile();
}

/** One changed key saved: the file re-read, merged and written through a temporary. */
void saveOneChange(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    auto const file = settingsFileOf(count);
    auto settings = morvane::SharedSettingsFile::open(file, {});
    int round = 0;
    for (auto _ : state)
    {
        settings->getProperties().getAllProperties().set("k0", juce::String(++round));
        if (!settings->saveNow())
            state.SkipWithError("the save failed");
    }
    state.SetComplexityN(count);
    settings.reset();
    file.deleteFile();
}

/** The framework's properties file reading the same file, key by key: the former reader. */
void frameworkPropertiesFile(benchmark::State& state)
{
    auto const count = static_cast<int>(state.range(0));
    auto const file = settingsFileOf(count);
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = true;
    for (auto _ : state)
    {
        juce::PropertiesFile properties(file, options);
        benchmark::DoNotOptimize(properties.getAllProperties().size());
    }
    state.SetComplexityN(count);
    file.deleteFile();
}

} // namespace

BENCHMARK(openSettingsFile)->RangeMultiplier(2)->Range(2500, 10000)->Arg(15000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(saveOneChange)->RangeMultiplier(2)->Range(2500, 10000)->Arg(15000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(frameworkPropertiesFile)->RangeMultiplier(2)->Range(2500, 10000)->Complexity()->Unit(benchmark::kMillisecond);
