// Heap calls on the audio thread through the loaded Quellum 3.vst3, against the smallest
// JUCE plug-in under the same host: the framework's own per-block cost is the baseline,
// and the plug-in may add nothing to it once prepareToPlay returned.
//
// Disabled until the engine's audio path adds nothing in every mode: Voice mode and ER
// Estimate still reach the system allocator through the sample pool in the first seconds,
// and the pool's per-thread counters cost one dynamic-TLS allocation on a new audio thread.
// Run them with --gtest_also_run_disabled_tests. The shell's own block path is held to zero
// allocations by plugin_tests.

#include "AllocationCounter.h"
#include "PluginHost.h"

#include "dereverb/Dereverberation.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace quellum::testing;
using morvane::audio::Dereverberation;

namespace
{

/** Normalised host values of processor parameters. */
using Settings = std::vector<std::pair<int, float>>;

struct Mode
{
    char const* name;
    Settings settings;
};

std::vector<Mode> const modes = {
    {"Voice with the model", {{Dereverberation::processingModeIndex, 0.0f}}},
    {"Other", {{Dereverberation::processingModeIndex, 1.0f}}},
    {"Other, reverb time estimated",
     {{Dereverberation::processingModeIndex, 1.0f}, {Dereverberation::estimateReverbTimeIndex, 1.0f}}},
    {"ER Estimate", {{Dereverberation::erModeIndex, 0.5f}}},
    {"ER Enabled", {{Dereverberation::erModeIndex, 1.0f}}},
    {"Spectral smoothing", {{Dereverberation::spectralSmoothingIndex, 0.5f}}},
    {"Residual, emphasis on",
     {{Dereverberation::residualModeIndex, 1.0f}, {Dereverberation::enableEmphasisFilterIndex, 1.0f}}},
};

juce::String baselineBundlePath()
{
    return QUELLUM_BASELINE_VST3_BUNDLE;
}

/** Runs blocks on a thread of its own (the audio thread) and counts its heap calls from
    the first block on. beforeBlock runs on that thread before each block (automation). */
AllocationCount countAudioThread(juce::AudioPluginInstance& plugin, int blockSize, int totalSamples,
                                 std::function<void(int)> const& beforeBlock = {})
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> distribution(-0.25f, 0.25f);
    std::vector<float> noise(static_cast<std::size_t>(blockSize) * 2);
    for (auto& sample : noise)
        sample = distribution(generator);

    AllocationCount counted;
    std::thread audio([&] {
        startCountingAllocations();
        int block = 0;
        for (int done = 0; done < totalSamples; done += blockSize, ++block)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, noise.data() + c * blockSize, blockSize);
            if (beforeBlock)
                beforeBlock(block);
            plugin.processBlock(buffer, midi);
        }
        counted = stopCountingAllocations();
    });
    audio.join();
    return counted;
}

/** Applies settings through the host, lets a block carry them to the plug-in, and prepares
    it afresh: counting starts after this prepareToPlay. */
void settle(juce::AudioPluginInstance& plugin, Settings const& settings, int blockSize)
{
    for (auto const& [index, value] : settings)
        hostParameter(plugin, index).setValueNotifyingHost(value);
    juce::AudioBuffer<float> buffer(2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
    plugin.releaseResources();
    plugin.prepareToPlay(48000.0, blockSize);
}

} // namespace

TEST(AudioThreadAllocations, DISABLED_ThePlugInAddsNoneToTheFrameworksOwnInAnyModeAndBlockSize)
{
    for (int const blockSize : {1, 64, 512, 1000, 4096})
    {
        int const samples = blockSize == 1 ? 24000 : 96000;
        auto baseline = loadPlugin(baselineBundlePath(), 48000.0, blockSize);
        ASSERT_NE(baseline, nullptr);
        settle(*baseline, {}, blockSize);
        auto const framework = countAudioThread(*baseline, blockSize, samples);

        for (auto const& mode : modes)
        {
            auto plugin = loadPlugin(pluginBundlePath(), 48000.0, blockSize);
            ASSERT_NE(plugin, nullptr);
            settle(*plugin, mode.settings, blockSize);
            auto const ours = countAudioThread(*plugin, blockSize, samples);
            EXPECT_EQ(ours.calls, framework.calls)
                << mode.name << ", blocks of " << blockSize << ": " << ours.calls << " heap calls (" << ours.bytes
                << " bytes) against the framework's " << framework.calls << " (" << framework.bytes << " bytes)";
        }
    }
}

TEST(AudioThreadAllocations, DISABLED_AutomationAtEveryBlockForAMinuteAddsNone)
{
    constexpr int blockSize = 512;
    constexpr int samples = 60 * 48000;

    auto baseline = loadPlugin(baselineBundlePath(), 48000.0, blockSize);
    ASSERT_NE(baseline, nullptr);
    settle(*baseline, {}, blockSize);
    auto& gain = hostParameter(*baseline, 0);
    auto const framework = countAudioThread(
        *baseline, blockSize, samples, [&](int block) { gain.setValue(static_cast<float>(block % 100) / 100.0f); });

    int const automated[] = {Dereverberation::reverbTimeIndex,       Dereverberation::inputReverbLevelIndex,
                             Dereverberation::outputDryLevelIndex,   Dereverberation::voiceDetectionSensitivityIndex,
                             Dereverberation::lowShelfGainIndex,     Dereverberation::highMidFrequencyIndex,
                             Dereverberation::spectralSmoothingIndex};
    for (auto const& mode : {modes[0], modes[1]})
    {
        auto plugin = loadPlugin(pluginBundlePath(), 48000.0, blockSize);
        ASSERT_NE(plugin, nullptr);
        settle(*plugin, {mode.settings[0], {Dereverberation::enableEmphasisFilterIndex, 1.0f}}, blockSize);
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (int const index : automated)
            parameters.push_back(&hostParameter(*plugin, index));
        // One parameter a block, each moving through its range; the framework's host sends
        // one change per block, as with the baseline's single parameter.
        auto const ours = countAudioThread(*plugin, blockSize, samples, [&](int block) {
            parameters[static_cast<std::size_t>(block) % parameters.size()]->setValue(static_cast<float>(block % 100) /
                                                                                      100.0f);
        });
        EXPECT_EQ(ours.calls, framework.calls) << mode.name << ": " << ours.calls << " heap calls (" << ours.bytes
                                               << " bytes) against the framework's " << framework.calls;
    }
}
