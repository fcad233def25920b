// The built Quellum 3.vst3 loaded in-process through JUCE's VST3 hosting, as a host sees it.

#include "PluginHost.h"

#include "dereverb/Dereverberation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quellum::testing;
using morvane::audio::Dereverberation;

namespace
{

constexpr int numParameters = Dereverberation::numParameters;

// The generator is seeded by the caller, so the same seed gives the same samples on each call in a
// run, and renders of that input can be compared sample by sample. One generator fills channel
// after channel, so the channels carry different noise. Values stay within -0.5 to 0.5.
juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, distribution(generator));
    return buffer;
}

/** Runs input through the plug-in in blocks of blockSize; returns the whole output. */
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float> const& input, int blockSize,
                                bool bypassed = false)
{
    // Processing works in place, so the blocks run on a copy and the caller's input stays intact
    // for further renders.
    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 72000 samples in blocks of 4096 give 17 full blocks and a
        // rest of 2368.
        int const n = std::min(blockSize, input.getNumSamples() - start);
        // This buffer only refers to the samples of output from start on, so what the plug-in
        // writes lands there without copying back.
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        if (bypassed)
            plugin.processBlockBypassed(block, midi);
        else
            plugin.processBlock(block, midi);
    }
    return output;
}

/** Sets the mode through the host; it reaches the plug-in with the next block, one of
    blockSize samples (never more than the host prepared the plug-in for). */
void setMode(juce::AudioPluginInstance& plugin, Dereverberation::ProcessingMode mode, int blockSize = 64)
{
    // The enumerator's number is the parameter's plain value; setPlainValue maps it to the
    // normalised range the host uses.
    setPlainValue(plugin, Dereverberation::processingModeIndex, static_cast<float>(mode));
    // The block is silent, but it still passes through the plug-in; the tests that render audio
    // call reactivate afterwards, so their render begins from a fresh preparation with the mode
    // already set.
    juce::AudioBuffer<float> silence(2, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(silence, midi);
}

/** Deactivates and activates again, so the plug-in is prepared afresh (a host skips a
    prepareToPlay with unchanged settings while active). */
void reactivate(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.releaseResources();
    plugin.prepareToPlay(sampleRate, blockSize);
}

} // namespace

// Compares the host's view with a second, local engine, index by index, so names, units, ranges
// and default texts are not repeated here. The registration data and the two mode labels are
// literals and have to be changed along with the plug-in.
TEST(PluginLoad, HostSeesTheEngineParametersWithNamesUnitsStepsAndTexts)
{
    auto plugin = loadPlugin(pluginBundlePath());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Morvane Quellum 3");
    EXPECT_TRUE(plugin->hasEditor());
    auto const registration = plugin->getPluginDescription();
    EXPECT_EQ(registration.manufacturerName, "Morvane");
    EXPECT_EQ(registration.version, "3.0.4");
    EXPECT_EQ(registration.category, "Fx|Restoration");
    EXPECT_EQ(registration.numInputChannels, 2);
    EXPECT_EQ(registration.numOutputChannels, 2);

    // The framework's VST3 client adds its own bypass parameter and, since the plug-in has
    // programs, a program parameter after the plug-in's.
    auto const& parameters = plugin->getParameters();
    // Must stop the test on a mismatch, as the lines below index up to numParameters + 1 and
    // dereference the entries.
    ASSERT_EQ(parameters.size(), numParameters + 2);
    // Either of the two last places is accepted; the order of the bypass and program parameters is
    // not part of what is checked.
    EXPECT_TRUE(plugin->getBypassParameter() == parameters[numParameters] ||
                plugin->getBypassParameter() == parameters[numParameters + 1]);

    Dereverberation engine;
    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE(i);
        auto const description = engine.getParameterDescription(i);
        auto& parameter = *parameters[i];
        EXPECT_EQ(parameter.getName(100), juce::String::fromUTF8(description.name.c_str()));
        EXPECT_EQ(parameter.getLabel(), juce::String::fromUTF8(description.unit.c_str()));
        EXPECT_EQ(parameter.isDiscrete(), description.discrete);
        if (description.discrete)
        {
            // Both ends of the range count as steps: a range of 0 to 1 has 2. The difference is
            // rounded because the bounds are floating point.
            EXPECT_EQ(parameter.getNumSteps(),
                      static_cast<int>(std::nearbyint(description.maxValue - description.minValue)) + 1);
        }

        // The default's text is the engine's text of the default value.
        EXPECT_EQ(parameter.getText(parameter.getDefaultValue(), 100),
                  juce::String::fromUTF8(engine.formatParameterValue(i, description.defaultValue).c_str()));

        // A normalised value survives its own text: the text read back shows the same text.
        // Option labels ("On", "Voice") carry no number and read back as 0.
        if (!description.discrete)
        {
            // Both ends of the range and one value inside it.
            for (float const x : {0.0f, 0.37f, 1.0f})
            {
                auto const text = parameter.getText(x, 100);
                // Texts are compared, not values: a text may round, so the value read back can
                // differ from x and still show the same text.
                EXPECT_EQ(parameter.getText(parameter.getValueForText(text), 100), text) << x;
            }
        }
    }
    EXPECT_EQ(parameters[Dereverberation::processingModeIndex]->getText(0.0f, 100), "Voice");
    EXPECT_EQ(parameters[Dereverberation::processingModeIndex]->getText(1.0f, 100), "Other");
}

// All layouts are tried on one inactive instance, with one bus in each direction. EXPECT lets the
// remaining cases run after a failure, and the case's name tells which one it was.
TEST(PluginLoad, AcceptsEqualLayoutsUpToFourteenChannelsOnly)
{
    auto plugin = loadPlugin(pluginBundlePath());
    ASSERT_NE(plugin, nullptr);
    plugin->releaseResources(); // a VST3 host changes buses only while inactive

    using Set = juce::AudioChannelSet;
    // The largest accepted layout plus one more named speaker, so this case differs from the
    // 14-channel one by a single channel and not by being discrete.
    auto fifteen = Set::create7point1point6();
    fifteen.addChannel(Set::LFE2);
    struct Case
    {
        char const* name;
        Set input;
        Set output;
        bool accepted;
    };
    Case const cases[] = {
        {"mono", Set::mono(), Set::mono(), true},
        {"stereo", Set::stereo(), Set::stereo(), true},
        {"5.1", Set::create5point1(), Set::create5point1(), true},
        {"7.1.6 (14 channels)", Set::create7point1point6(), Set::create7point1point6(), true},
        {"15 channels", fifteen, fifteen, false},
        {"stereo in, mono out", Set::stereo(), Set::mono(), false},
        {"discrete only", Set::discreteChannels(4), Set::discreteChannels(4), false},
        {"no output", Set::stereo(), Set::disabled(), false},
    };
    for (auto const& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(plugin->setBusesLayout(layout), c.accepted) << c.name;
    }
}

// Checks the reported latency twice, after a mode change alone and after a new preparation, then
// checks that the bypassed signal is late by just that many samples.
TEST(PluginLoad, ReportsTheLatencyOfEachModeAndDelaysABypassedImpulseByIt)
{
    auto plugin = loadPlugin(pluginBundlePath(), 48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    struct Case
    {
        Dereverberation::ProcessingMode mode;
        int latency;
    };
    // The first turn leaves the plug-in in Other, so the second is certain to be a real change of
    // mode.
    for (auto const& c : {Case{Dereverberation::Other, 2560}, Case{Dereverberation::Voice, 3584}})
    {
        SCOPED_TRACE(c.latency);
        setMode(*plugin, c.mode);
        // A mode change alone re-reports the latency (posted to the host's message thread).
        EXPECT_TRUE(pumpMessagesUntil([&] { return plugin->getLatencySamples() == c.latency; }));

        reactivate(*plugin, 48000.0, 512);
        // Read without pumping messages: after preparation the new latency must already be in
        // place.
        EXPECT_EQ(plugin->getLatencySamples(), c.latency);

        // Long enough for the longer latency: the impulse comes out at sample 3584 at the latest,
        // well before 8192.
        juce::AudioBuffer<float> impulse(2, 8192);
        impulse.clear();
        impulse.setSample(0, 0, 1.0f);
        // A different value on the second channel makes swapped or mixed channels show.
        impulse.setSample(1, 0, -0.5f);
        auto const output = render(*plugin, impulse, 512, true);
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // Exact comparison, since bypass has to be a pure delay. In Voice, for example, sample
            // 3584 is 1 and all the others are 0. ASSERT stops at the first wrong sample instead
            // of reporting thousands.
            ASSERT_EQ(output.getSample(0, i), i == c.latency ? 1.0f : 0.0f) << i;
            ASSERT_EQ(output.getSample(1, i), i == c.latency ? -0.5f : 0.0f) << i;
        }
    }
}

TEST(PluginLoad, NoiseComesOutFiniteAtEveryRate)
{
    for (double const rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        auto plugin = loadPlugin(pluginBundlePath(), rate, 512);
        ASSERT_NE(plugin, nullptr);
        for (auto const mode : {Dereverberation::Voice, Dereverberation::Other})
        {
            setMode(*plugin, mode);
            reactivate(*plugin, rate, 512);
            // As many samples as the rate, so one second of noise; at 44100 Hz the last block has
            // only 68 samples.
            auto const output = render(*plugin, noise(2, static_cast<int>(rate), 7), 512);
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < output.getNumSamples(); ++i)
                {
                    // Has to come before the peak: std::max(peak, NaN) keeps the old peak, so a
                    // NaN would go unnoticed there.
                    ASSERT_TRUE(std::isfinite(output.getSample(c, i))) << mode << " " << c << " " << i;
                    peak = std::max(peak, std::abs(output.getSample(c, i)));
                }
            // Silence is finite too, so the output must also contain something.
            EXPECT_GT(peak, 0.0f) << mode;
        }
    }
}

// Renders the same 72000 samples (1.5 s) with a new instance for each block size, prepared for
// just that size, and expects identical samples.
TEST(PluginLoad, BlockSizeDoesNotChangeTheOutput)
{
    auto const input = noise(2, 3 * 48000 / 2, 11);
    for (auto const mode : {Dereverberation::Voice, Dereverberation::Other})
    {
        SCOPED_TRACE(mode);
        juce::AudioBuffer<float> reference;
        // The first size, 4096, yields the reference for the others. The list reaches down to
        // single samples and includes 1000, which is no power of two.
        for (int const blockSize : {4096, 1, 64, 512, 1000})
        {
            auto plugin = loadPlugin(pluginBundlePath(), 48000.0, blockSize);
            ASSERT_NE(plugin, nullptr);
            // The block size is passed on because the default of 64 would exceed what the plug-in
            // was prepared for when blockSize is 1.
            setMode(*plugin, mode, blockSize);
            reactivate(*plugin, 48000.0, blockSize);
            auto const output = render(*plugin, input, blockSize);
            // An empty reference marks the first turn; a render is as long as its input and so
            // never empty.
            if (reference.getNumSamples() == 0)
            {
                reference = output;
                continue;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_EQ(output.getSample(c, i), reference.getSample(c, i))
                        << "block " << blockSize << " channel " << c << " sample " << i;
        }
    }
}

TEST(PluginLoad, BlocksLongerThanPreparedComeOutAsPreparedBlocksWould)
{
    // Hosts send blocks past the maximum they announced, to a framework that copies each
    // block into stores of that maximum. A parameter change lands at a block start both
    // block patterns share (7680 = 5 x 1536 = 6 x 1280 = 15 x 512).
    constexpr int prepared = 512;
    // Has to be a multiple of every block size used below, as the change is made only when a block
    // starts exactly here; with any other size it would silently be left out.
    constexpr int changeAt = 7680;
    auto const input = noise(2, 24 * prepared, 13);
    // ASSERT macros cannot be used in a lambda that returns a value, so a failed load gives an
    // empty buffer, which the callers' length checks catch.
    auto const renderInBlocks = [&](Dereverberation::ProcessingMode mode, int blockSize) {
        auto plugin = loadPlugin(pluginBundlePath(), 48000.0, prepared);
        if (plugin == nullptr)
            return juce::AudioBuffer<float>();
        setMode(*plugin, mode);
        reactivate(*plugin, 48000.0, prepared);
        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            // Set before the block is processed, so the change applies from the same sample in
            // each pattern.
            if (start == changeAt)
                setPlainValue(*plugin, 11, -6.0f); // Output dry level
            int const n = std::min(blockSize, input.getNumSamples() - start);
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            plugin->processBlock(block, midi);
        }
        return output;
    };
    for (auto const mode : {Dereverberation::Voice, Dereverberation::Other})
    {
        SCOPED_TRACE(mode);
        auto const reference = renderInBlocks(mode, prepared);
        ASSERT_EQ(reference.getNumSamples(), input.getNumSamples());
        // 1536 is three whole prepared blocks; 1280 is two and a half, so it also covers a split
        // that leaves a rest of 256. With 12288 samples of input, the last block of that pattern
        // has 768.
        for (int const blockSize : {3 * prepared, 5 * prepared / 2})
        {
            auto const output = renderInBlocks(mode, blockSize);
            ASSERT_EQ(output.getNumSamples(), input.getNumSamples());
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_EQ(output.getSample(c, i), reference.getSample(c, i))
                        << "block " << blockSize << " channel " << c << " sample " << i;
        }
    }
}
