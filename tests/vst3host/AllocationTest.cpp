// Heap calls on the audio thread through the loaded Quellum 3.vst3, against the smallest
// JUCE plug-in under the same host: the framework's own per-block cost is the baseline,
// and the plug-in may add nothing to it once prepareToPlay returned.
//
// The engine's signal pool is process-wide and keeps what it grew, so one case warms it for
// the next; ctest runs every case in a process of its own, which is where each proves itself.
// QUELLUM_ALLOCATION_BACKTRACES=n (see HeapAllocationCounter.h) shows where a counted call
// comes from.

#include "HeapAllocationCounter.h"
#include "PluginHost.h"

#include "dereverb/Dereverberation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace quellum::testing;
using morvane::testing::AllocationCount;
using morvane::testing::startCountingAllocations;
using morvane::testing::stopCountingAllocations;
using morvane::audio::Dereverberation;

namespace
{

/** Normalised host values of processor parameters. */
using Settings = std::vector<std::pair<int, float>>;

struct Mode
{
    char const* name;
    Settings settings;
    /** Seconds of noise learned in ER Estimate before the settings apply. */
    int learnSeconds = 0;
};

std::vector<Mode> const modes = {
    {"Voice with the model", {{Dereverberation::processingModeIndex, 0.0f}}},
    {"Other", {{Dereverberation::processingModeIndex, 1.0f}}},
    {"Other, reverb time estimated",
     {{Dereverberation::processingModeIndex, 1.0f}, {Dereverberation::estimateReverbTimeIndex, 1.0f}}},
    {"ER Estimate", {{Dereverberation::erModeIndex, 0.5f}}},
    {"ER Enabled", {{Dereverberation::erModeIndex, 1.0f}}},
    {"ER Enabled with a learned curve", {{Dereverberation::erModeIndex, 1.0f}}, 3},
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
void settle(juce::AudioPluginInstance& plugin, Mode const& mode, int blockSize)
{
    juce::MidiBuffer midi;
    if (mode.learnSeconds > 0)
    {
        // Learning runs in blocks of a tenth of a second, so the host prepares for them first.
        plugin.releaseResources();
        plugin.prepareToPlay(48000.0, std::max(blockSize, 4800));
        hostParameter(plugin, Dereverberation::erModeIndex).setValueNotifyingHost(0.5f);
        juce::AudioBuffer<float> noise(2, 4800);
        std::mt19937 generator(5);
        std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
        for (int block = 0; block < mode.learnSeconds * 10; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < noise.getNumSamples(); ++i)
                    noise.setSample(c, i, distribution(generator));
            plugin.processBlock(noise, midi);
        }
    }
    for (auto const& [index, value] : mode.settings)
        hostParameter(plugin, index).setValueNotifyingHost(value);
    juce::AudioBuffer<float> buffer(2, blockSize);
    buffer.clear();
    plugin.processBlock(buffer, midi);
    plugin.releaseResources();
    plugin.prepareToPlay(48000.0, blockSize);
}

} // namespace

class AudioThreadAllocations : public ::testing::TestWithParam<std::tuple<std::size_t, int>>
{};

TEST_P(AudioThreadAllocations, ThePlugInAddsNoneToTheFrameworksOwn)
{
    auto const& mode = modes[std::get<0>(GetParam())];
    int const blockSize = std::get<1>(GetParam());
    int const samples = blockSize == 1 ? 24000 : 96000;

    auto baseline = loadPlugin(baselineBundlePath(), 48000.0, blockSize);
    ASSERT_NE(baseline, nullptr);
    settle(*baseline, {}, blockSize);
    auto const framework = countAudioThread(*baseline, blockSize, samples);

    auto plugin = loadPlugin(pluginBundlePath(), 48000.0, blockSize);
    ASSERT_NE(plugin, nullptr);
    settle(*plugin, mode, blockSize);
    auto const ours = countAudioThread(*plugin, blockSize, samples);
    EXPECT_EQ(ours.calls, framework.calls)
        << mode.name << ", blocks of " << blockSize << ": " << ours.calls << " heap calls (" << ours.bytes
        << " bytes) against the framework's " << framework.calls << " (" << framework.bytes << " bytes)";
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndBlockSize, AudioThreadAllocations,
                         ::testing::Combine(::testing::Range(std::size_t{0}, modes.size()),
                                            ::testing::Values(1, 64, 512, 1000, 4096)),
                         [](auto const& caseInfo) {
                             std::string name = modes[std::get<0>(caseInfo.param)].name;
                             for (auto& character : name)
                                 if (!std::isalnum(static_cast<unsigned char>(character)))
                                     character = '_';
                             return name + "_blocksOf" + std::to_string(std::get<1>(caseInfo.param));
                         });

/** What a minute of automation moves, from which of the modes above (with the emphasis
    filter on, so its curve is rebuilt). */
struct Automation
{
    char const* name;
    std::size_t mode;
    std::vector<int> parameters;
};

/** Every parameter but the processing mode, whose latency change the framework reports to
    the host through its message queue from the audio thread. */
std::vector<int> everyParameter()
{
    std::vector<int> all;
    for (int index = 0; index < Dereverberation::numParameters; ++index)
        if (index != Dereverberation::processingModeIndex)
            all.push_back(index);
    return all;
}

std::vector<Automation> makeAutomations()
{
    std::vector<Automation> all;
    all.push_back(Automation{"Voice", 0, everyParameter()});
    all.push_back(Automation{"Other", 1, everyParameter()});
    // Each change asks for a new inverse filter, which the message thread builds meanwhile.
    all.push_back(Automation{"ErFilterBandWithALearnedCurve",
                             5,
                             {Dereverberation::erFilterGainIndex, Dereverberation::erLowCutFrequencyIndex,
                              Dereverberation::erHighCutFrequencyIndex}});
    return all;
}

std::vector<Automation> const automations = makeAutomations();

class AutomatedAudioThreadAllocations : public ::testing::TestWithParam<std::size_t>
{};

TEST_P(AutomatedAudioThreadAllocations, AutomationAtEveryBlockForAMinuteAddsNone)
{
    constexpr int blockSize = 512;
    constexpr int samples = 60 * 48000;

    auto baseline = loadPlugin(baselineBundlePath(), 48000.0, blockSize);
    ASSERT_NE(baseline, nullptr);
    settle(*baseline, {}, blockSize);
    auto& gain = hostParameter(*baseline, 0);
    auto const framework = countAudioThread(
        *baseline, blockSize, samples, [&](int block) { gain.setValue(static_cast<float>(block % 100) / 100.0f); });

    auto const& automation = automations[GetParam()];
    auto plugin = loadPlugin(pluginBundlePath(), 48000.0, blockSize);
    ASSERT_NE(plugin, nullptr);
    Mode mode = modes[automation.mode];
    mode.settings.emplace_back(Dereverberation::enableEmphasisFilterIndex, 1.0f);
    settle(*plugin, mode, blockSize);
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (int const index : automation.parameters)
        parameters.push_back(&hostParameter(*plugin, index));
    // One parameter a block, each moving through its range; the framework's host sends one change per block, as with the
    // baseline's single parameter. The message thread runs meanwhile, as in a live host.
    std::atomic<bool> finished{false};
    AllocationCount ours;
    std::thread audio([&] {
        ours = countAudioThread(*plugin, blockSize, samples, [&](int block) {
            parameters[static_cast<std::size_t>(block) % parameters.size()]->setValue(
                static_cast<float>(block % 100) / 100.0f);
        });
        finished.store(true);
    });
    pumpMessagesUntil([&] { return finished.load(); }, 600000);
    audio.join();
    EXPECT_EQ(ours.calls, framework.calls) << automation.name << ": " << ours.calls << " heap calls (" << ours.bytes
                                           << " bytes) against the framework's " << framework.calls;
}

INSTANTIATE_TEST_SUITE_P(EveryParameter, AutomatedAudioThreadAllocations,
                         ::testing::Range(std::size_t{0}, automations.size()),
                         [](auto const& caseInfo) { return std::string(automations[caseInfo.param].name); });
