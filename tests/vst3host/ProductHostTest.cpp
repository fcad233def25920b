// The built plug-in as a host meets it: its registration as the module's factory publishes
// it, its state through the host, programs, and instances side by side.

#include "PluginHost.h"
#include "TemporaryRoots.h"

#include "dereverb/Dereverberation.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "vst3/Vst3Interfaces.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace quellum::testing;

namespace
{

// Bytes are taken in memory order, and each one becomes exactly two uppercase digits, so sixteen
// bytes give 32 characters. Without the padding a byte of 0x07 would add just "7" and shift every
// digit after it. The cast makes each byte a number from 0 to 255, whatever the sign of char.
juce::String hex(Steinberg::TUID const id)
{
    juce::String text;
    for (int i = 0; i < 16; ++i)
        text += juce::String::toHexString(static_cast<std::uint8_t>(id[i])).paddedLeft('0', 2).toUpperCase();
    return text;
}

/** Runs blocks of seeded noise through plugin; returns every output sample. */
std::vector<float> render(juce::AudioPluginInstance& plugin, int blocks, int seed)
{
    // The noise depends on the seed alone: two calls with the same seed and block count feed
    // identical input. The comparison of runs further down rests on this.
    juce::Random random(seed);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        // 512 samples is also the block size given to prepareToPlay below. The noise is centred on
        // zero and stays within -0.25 and 0.25.
        juce::AudioBuffer<float> block(2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample(c, i, 0.5f * (random.nextFloat() - 0.5f));
        // processBlock works in place, so from here on the block holds the output and the input is
        // gone.
        plugin.processBlock(block, midi);
        // Channels follow one another block by block, not interleaved: 512 samples of the first,
        // then 512 of the second. Forty blocks therefore give 40960 values.
        for (int c = 0; c < 2; ++c)
            out.insert(out.end(), block.getReadPointer(c), block.getReadPointer(c) + 512);
    }
    return out;
}

// Reads the normalised values, 0 to 1, in the host's parameter order, so an index into the result
// is the parameter's index. The framework's own parameters are included, after the processor's.
std::vector<float> hostValues(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

} // namespace

TEST(ProductRegistration, TheModulesFactoryPublishesTheClassesUnderTheirIdentifiers)
{
    auto const module = juce::File(pluginBundlePath()).getChildFile("Contents/x86_64-linux/Quellum 3.so");
    // Pinned like every host test's module: the engine's pool keeps its memory for the
    // process, which an unloaded module would leave unreachable.
    void* handle = dlopen(module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    // The entry and exit functions are optional here and are called only when found; the factory
    // function is required. The entry function has to run before the factory is asked for.
    auto const entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
    auto const exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit"));
    auto const getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    if (entry != nullptr)
    {
        ASSERT_TRUE(entry(handle));
    }

    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Morvane");
    EXPECT_EQ(info.flags, Steinberg::PFactoryInfo::kUnicode);

    // At least two classes are needed because the processor and its edit controller are registered
    // separately, each under its own category.
    ASSERT_GE(factory->countClasses(), 2);
    // Keyed by category, so the order in which the factory lists its classes does not matter. A
    // category that was never listed reads back as an empty text below and fails the comparison
    // there.
    std::map<std::string, juce::String> ids;
    for (int i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo classInfo{};
        ASSERT_EQ(factory->getClassInfo(i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ(classInfo.name, "Morvane Quellum 3");
        EXPECT_EQ(classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
        ids[classInfo.category] = hex(classInfo.cid);
    }
    // Hosts find a plug-in in a saved project by these identifiers, so a changed one means
    // existing projects no longer find it. The two differ only in their third byte, 54 against 45.
    EXPECT_EQ(ids["Audio Module Class"], "565354514C4D336D6F7276616E652071");
    EXPECT_EQ(ids["Component Controller Class"], "565345514C4D336D6F7276616E652071");

    // The factory is released before the exit function runs, as its code and data belong to the
    // module. The dlclose after that gives back the handle but does not unmap the module, because
    // of RTLD_NODELETE.
    factory->release();
    if (exit != nullptr)
        exit();
    dlclose(handle);
}

TEST(ProductHost, DescriptionNamesTheVendorVersionAndCategory)
{
    // Loading an instance first pins the module, as every host test does (see loadPlugin).
    ASSERT_NE(loadPlugin(pluginBundlePath()), nullptr);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, pluginBundlePath());
    // One description is expected although the factory publishes two classes: the controller is
    // not a plug-in in its own right and must not show up as a second entry.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->name, "Morvane Quellum 3");
    EXPECT_EQ(found[0]->manufacturerName, "Morvane");
    EXPECT_EQ(found[0]->version, "3.0.4");
    EXPECT_EQ(found[0]->category, "Fx|Restoration");
}

TEST(ProductHost, StateRestoresIntoANewInstanceAndSavesTheSameBytes)
{
    auto first = loadPlugin(pluginBundlePath());
    ASSERT_NE(first, nullptr);
    setPlainValue(*first, 1, 40.0f);  // Voice detection sensitivity
    setPlainValue(*first, 11, -6.0f); // Output dry level
    setPlainValue(*first, 27, 25.0f); // Spectral smoothing
    // A VST3 host hands parameter changes to the processor together with audio, so a few blocks
    // are run before the state is saved.
    render(*first, 4, 1);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);

    auto second = loadPlugin(pluginBundlePath());
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // The condition is never true, so this simply runs the message loop for the whole time limit
    // and lets anything the restore has posted arrive.
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(hostValues(*second), hostValues(*first));
    juce::MemoryBlock again;
    second->getStateInformation(again);
    // Byte equality asks more than equal values: the saved form may depend on nothing but the
    // settings, neither on the instance nor on the moment of saving.
    EXPECT_EQ(again, saved);

    // A hostile blob leaves it working with its settings.
    auto const before = hostValues(*second);
    // Works on a copy, so the good state in saved stays as it was.
    std::vector<std::uint8_t> hostile(static_cast<std::uint8_t const*>(saved.getData()),
                                      static_cast<std::uint8_t const*>(saved.getData()) + saved.getSize());
    hostile[12] = 0xff; // a parameter count far beyond the bytes
    hostile[13] = 0xff;
    hostile[14] = 0xff;
    hostile[15] = 0x7f;
    second->setStateInformation(hostile.data(), static_cast<int>(hostile.size()));
    // The second attempt passes only the first 11 bytes. It ends before the altered bytes 12 to
    // 15, so it tests a state that is cut short rather than one with wrong content.
    second->setStateInformation(hostile.data(), 11);
    EXPECT_EQ(hostValues(*second), before);
    for (float const x : render(*second, 8, 2))
        ASSERT_TRUE(std::isfinite(x));
}

TEST(ProductHost, InstancesInOneProcessAreIndependentAlsoOnTheirOwnThreads)
{
    // The mode alternates with the index and the dry level falls from 0 to -7, so no two of the
    // eight instances share the same settings.
    constexpr int instances = 8;
    constexpr int blocks = 40;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back(loadPlugin(pluginBundlePath()));
        ASSERT_NE(plugins.back(), nullptr);
        setPlainValue(*plugins.back(), 0, static_cast<float>(i % 2)); // Voice or Other
        setPlainValue(*plugins.back(), 11, -1.0f * static_cast<float>(i));
    }
    // Each instance alone, then all at once on their own threads: the same output.
    std::vector<std::vector<float>> alone(instances), together(instances);
    for (int i = 0; i < instances; ++i)
    {
        plugins[i]->reset();
        alone[i] = render(*plugins[i], blocks, 100 + i);
    }
    for (auto& plugin : plugins)
    {
        // Releasing and preparing again puts each instance back to the start of a stream. Audio
        // history left from the solo run would otherwise reach into the second run, and the
        // outputs could not be equal.
        plugin->releaseResources();
        plugin->prepareToPlay(48000.0, 512);
    }
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable moves on while the threads run.
    // Each thread touches only its own plug-in and its own element of a vector sized beforehand,
    // so no lock is needed.
    for (int i = 0; i < instances; ++i)
        threads.emplace_back([&, i] { together[i] = render(*plugins[i], blocks, 100 + i); });
    for (auto& thread : threads)
        thread.join();
    // The comparison is exact, with no tolerance: a single sample changed by another instance's
    // work fails it. It may only be made after the joins, when no thread writes its result any
    // more.
    for (int i = 0; i < instances; ++i)
        EXPECT_EQ(together[i], alone[i]) << "instance " << i;
    EXPECT_NE(alone[0], alone[2]) << "different settings give different output";
}

TEST(ProductHost, ProgramsArePresetsAndAProgramChangeLoadsOne)
{
    auto plugin = loadPlugin(pluginBundlePath());
    ASSERT_NE(plugin, nullptr);
    ASSERT_GE(plugin->getNumPrograms(), 10) << "the reset entry and the factory presets";
    EXPECT_EQ(plugin->getProgramName(0), "Reset");
    pumpMessagesUntil([] { return false; }, 250); // past the guard after the host's state load
    // The change need not be visible when the call returns, so the message loop runs until the new
    // program is reported or the limit is reached. The check after it turns a timeout into a
    // failure.
    plugin->setCurrentProgram(1);
    pumpMessagesUntil([&] { return plugin->getCurrentProgram() == 1; }, 1000);
    EXPECT_EQ(plugin->getCurrentProgram(), 1);
}

TEST(ProductHost, EveryOptionTextOfADiscreteParameterReadsBackAsItsValue)
{
    auto plugin = loadPlugin(pluginBundlePath());
    ASSERT_NE(plugin, nullptr);
    int discrete = 0;
    // The processor's own parameters; the framework's bypass and program ones follow them.
    int const ownParameters = morvane::audio::Dereverberation().getNumOfParameters();
    for (int index = 0; index < ownParameters; ++index)
    {
        auto* parameter = &hostParameter(*plugin, index);
        int const steps = parameter->getNumSteps();
        // Leaves out continuous parameters and those with very many steps. The lower bound also
        // keeps the division by steps - 1 below away from zero.
        if (!parameter->isDiscrete() || steps < 2 || steps > 64)
            continue;
        ++discrete;
        for (int step = 0; step < steps; ++step)
        {
            // Spreads the steps evenly over the normalised range: three steps give 0, 0.5 and 1.
            float const value = static_cast<float>(step) / static_cast<float>(steps - 1);
            auto const text = parameter->getText(value, 128);
            SCOPED_TRACE((parameter->getName(128) + " = " + text).toStdString());
            EXPECT_FLOAT_EQ(parameter->getValueForText(text), value);
            // Reading a text has to ignore case and surrounding spaces, so that what a user types
            // need not match the displayed option exactly.
            EXPECT_FLOAT_EQ(parameter->getValueForText("  " + text.toUpperCase() + " "), value);
            EXPECT_FLOAT_EQ(parameter->getValueForText(text.toLowerCase()), value);
        }
    }
    // Guards the loop itself: if the filter above skipped everything, the test would otherwise
    // pass without checking a single option.
    EXPECT_GE(discrete, 5) << "the mode, option and toggle parameters";

    // Texts that are no option keep the number rule.
    struct Case
    {
        int index;
        char const* text;
        float expected;
    };
    // For index 0, "0.2" stays 0.2 and is not moved to the nearest option, and "Others" is not
    // taken for "Other". Index 2 runs from 0.1 to 12, so "2.5" becomes 2.4 / 11.9, about 0.202.
    // "99" is held at the top, and a text without a number ends at the bottom.
    for (auto const& [index, text, expected] : {Case{0, "1", 1.0f}, Case{0, "0.2", 0.2f}, Case{0, "Others", 0.0f},
                                                 Case{0, "", 0.0f}, Case{2, "2.5", (2.5f - 0.1f) / 11.9f},
                                                 Case{2, "Voice", 0.0f}, Case{2, "99", 1.0f}})
    {
        SCOPED_TRACE(text);
        EXPECT_NEAR(hostParameter(*plugin, index).getValueForText(text), expected, 1.0e-5f);
    }
}

TEST(ProductHost, SavedStateHoldsEveryValueTheHostSetAndARestoreGivesItBackExactly)
{
    auto plugin = loadPlugin(pluginBundlePath());
    ASSERT_NE(plugin, nullptr);
    int const ownParameters = morvane::audio::Dereverberation().getNumOfParameters();
    juce::AudioProcessorParameter* program = nullptr;
    int reverbTime = -1;
    int estimateReverbTime = -1;
    for (auto* parameter : plugin->getParameters())
    {
        auto const name = parameter->getName(128);
        if (name == "Program")
            program = parameter;
        else if (name == "Reverb time")
            reverbTime = parameter->getParameterIndex();
        else if (name == "Estimate reverb time")
            estimateReverbTime = parameter->getParameterIndex();
    }
    // Both indices are needed for the exception in the comparison below, so a renamed parameter
    // stops the test here instead of silently switching the exception off.
    ASSERT_GE(reverbTime, 0);
    ASSERT_GE(estimateReverbTime, 0);
    ASSERT_NE(program, nullptr);
    juce::Random random(0x57564bf);
    // Sets only the processor's own parameters and leaves the framework's bypass and program ones
    // alone. setValue does not notify the host-side listeners, so these calls do not raise the
    // count kept below.
    auto const setRandomValues = [&] {
        for (int i = 0; i < ownParameters; ++i)
            hostParameter(*plugin, i).setValue(random.nextFloat());
    };
    /** Counts what the plug-in itself tells the host about its last parameter, the last one
        it tells after a preset. */
    struct Told : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { ++count; }
        void parameterGestureChanged(int, bool) override {}
        std::atomic<int> count{0};
    } told;
    hostParameter(*plugin, ownParameters - 1).addListener(&told);
    int const programs = plugin->getNumPrograms();
    // With fewer than two programs there is nothing to change to, and the remainder by programs -
    // 1 below would divide by zero.
    ASSERT_GE(programs, 2);
    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE(round);
        // The first half lets blocks pass, the second changes programs.
        bool const programChange = round >= 12 && round % 2 == 1;
        if (programChange)
            pumpMessagesUntil([] { return false; }, 300); // past the guard after a state load
        setRandomValues();
        // As a validator does: the program parameter after the others, which loads a preset
        // from inside the host's parameter call; the plug-in tells the host the preset's
        // values from its message loop.
        if (programChange)
        {
            // Cleared just before the change, so that notifications from earlier rounds cannot end
            // the wait below too soon.
            told.count = 0;
            // The step added is between 1 and programs - 1, so the result is never the current
            // program. With 11 programs, current program 3 and round 13, it is (3 + 1 + 3) % 11 =
            // 7.
            int const next = (plugin->getCurrentProgram() + 1 + round % (programs - 1)) % programs;
            // Aims at the middle of the program's share of the range, where rounding cannot tip it
            // into a neighbour: program 7 of 11 becomes 7.5 / 11, about 0.682.
            program->setValue((static_cast<float>(next) + 0.5f) / static_cast<float>(programs));
            ASSERT_TRUE(pumpMessagesUntil([&] { return told.count > 0; }, 5000));
        }
        if (round < 12 && round % 2 == 1)
            render(*plugin, 1, round);
        auto const expected = hostValues(*plugin);
        juce::MemoryBlock saved;
        plugin->getStateInformation(saved);

        // Overwrites everything between save and restore, so a value the restore misses shows up
        // as a difference instead of passing because it was still there.
        setRandomValues();
        plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        // Read without running the message loop in between: the host has to see the restored
        // values as soon as the call returns.
        auto const restored = hostValues(*plugin);
        for (int i = 0; i < ownParameters; ++i)
            // While estimating, the engine owns the reverb time and tells nobody.
            if (!(i == reverbTime && expected[static_cast<std::size_t>(estimateReverbTime)] > 0.5f))
            {
                EXPECT_NEAR(restored[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1.0e-6f)
                    << hostParameter(*plugin, i).getName(128);
            }
    }
    // The listener is a local object and goes away before the plug-in does, so it must be taken
    // off the parameter first.
    hostParameter(*plugin, ownParameters - 1).removeListener(&told);
}

namespace
{

/** A model file's bytes with one bit flipped in its weights, where the format does not see it. */
juce::MemoryBlock flippedModel(juce::File const& model)
{
    juce::MemoryBlock bytes;
    model.loadFileAsData(bytes);
    // Flipping a bit keeps the file's length, so only a check of the content can notice it. The
    // file has to be readable and not empty, since the middle byte is changed without a further
    // check.
    static_cast<char*>(bytes.getData())[bytes.getSize() / 2] ^= 0x01;
    return bytes;
}

} // namespace

TEST(ProductHost, ADamagedModelInTheBundleGivesWayToTheUsersAndNoneLoadingIsSaid)
{
    if (juce::File("/usr/share/Morvane/AIModels/QuellumDialogue.rna").exists())
        GTEST_SKIP() << "a machine-wide Voice model is installed; it would take the user's place";
    morvane::testing::TemporaryRoots const roots{morvane::testing::TemporaryRoots::ThroughEnvironment{}};
    auto const bundle = roots.roots.bundle;
    // The damage is done to a copy, as the other tests load the built bundle itself.
    ASSERT_TRUE(juce::File(pluginBundlePath()).copyDirectoryTo(bundle));
    auto const bundleModel = bundle.getChildFile("Contents/Resources/AIModels/QuellumDialogue.rna");
    auto const damaged = flippedModel(bundleModel);
    ASSERT_TRUE(bundleModel.replaceWithData(damaged.getData(), damaged.getSize()));
    auto const userModel = roots.roots.userData.getChildFile("Morvane/AIModels/QuellumDialogue.rna");
    ASSERT_TRUE(userModel.getParentDirectory().createDirectory());

    struct Case
    {
        char const* name;
        bool userModelGood;
        int voiceLatency;
        std::vector<juce::String> said;
    };
    // The expected lines are compared as beginnings, so the plug-in may add details after them.
    // Their order counts as well: the bundle's file is reported before the user's, and the summary
    // comes last.
    auto const bundleLine =
        "Skipped the model file " + bundleModel.getFullPathName() + ": its content does not match its digest";
    for (auto const& c :
         {Case{"a good model in the user's data folder", true, 3584, {bundleLine}},
          Case{"a damaged one there too", false, 2560,
               {bundleLine, "Skipped the model file " + userModel.getFullPathName() + ": truncated",
                "Quellum 3: no Voice model loaded (no file at /usr/share/Morvane/AIModels/QuellumDialogue.rna); "
                "Voice mode passes the audio unchanged"}}})
    {
        SCOPED_TRACE(c.name);
        // Taken from the built bundle, not from the copy, whose model is already damaged.
        auto const source = juce::File(pluginBundlePath()).getChildFile("Contents/Resources/AIModels/QuellumDialogue.rna");
        if (c.userModelGood)
        {
            ASSERT_TRUE(source.copyFileTo(userModel));
        }
        else
        {
            // Truncated: the engine itself refuses it.
            juce::MemoryBlock half;
            ASSERT_TRUE(source.loadFileAsData(half));
            half.setSize(half.getSize() / 2);
            ASSERT_TRUE(userModel.replaceWithData(half.getData(), half.getSize()));
        }
        ::testing::internal::CaptureStderr();
        auto plugin = loadPlugin(bundle.getFullPathName(), 48000.0, 512);
        juce::StringArray said;
        said.addLines(juce::String(::testing::internal::GetCapturedStderr()));
        said.removeEmptyStrings();
        // The host's scan makes an instance of its own, which says the same.
        said.removeDuplicates(false);
        // Checked only after the captured text has been fetched: a return before that would leave
        // stderr redirected for the tests that follow.
        ASSERT_NE(plugin, nullptr);
        // Voice is the default mode: its latency, reported on the host's message thread, says
        // whether a model runs.
        pumpMessagesUntil([&] { return plugin->getLatencySamples() != 0; });
        EXPECT_EQ(plugin->getLatencySamples(), c.voiceLatency);
        // Stops here when the counts differ, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(said.size(), static_cast<int>(c.said.size())) << said.joinIntoString("\n");
        for (int i = 0; i < said.size(); ++i)
            EXPECT_TRUE(said[i].startsWith(c.said[static_cast<std::size_t>(i)])) << said[i];
    }
}
