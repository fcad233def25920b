#include "PluginHost.h"

#include "dereverb/Dereverberation.h"
#include "tools/common/MessagePump.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace quellum::testing
{
namespace
{

/** The host's framework, set up for the whole test program and shut down before exit (a
    static initialiser would outlive the framework's own shutdown list). */
class FrameworkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { framework.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

[[maybe_unused]] ::testing::Environment* const frameworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

} // namespace

juce::String pluginBundlePath()
{
    return QUELLUM_VST3_BUNDLE;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::String const& bundlePath, double sampleRate, int blockSize)
{
    // The engine's sample pool keeps its blocks for the life of the process, as hosts keep
    // plug-in modules loaded; the host's own unload at shutdown would leave the leak
    // checker with pool blocks it can no longer reach. Pinning the module keeps them mapped.
    for (auto const& module : juce::File(bundlePath)
                                  .getChildFile("Contents/x86_64-linux")
                                  .findChildFiles(juce::File::findFiles, false, "*.so"))
        ::dlopen(module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundlePath);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << bundlePath;
        return {};
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << "cannot load " << bundlePath << ": " << error;
        return {};
    }
    instance->prepareToPlay(sampleRate, blockSize);
    return instance;
}

bool pumpMessagesUntil(std::function<bool()> const& done, int timeoutMs)
{
    return quellum::tools::pumpMessagesUntil(done, timeoutMs);
}

juce::AudioProcessorParameter& hostParameter(juce::AudioPluginInstance& plugin, int index)
{
    return *plugin.getParameters()[index];
}

void setPlainValue(juce::AudioPluginInstance& plugin, int index, float plainValue)
{
    // The engine's own description gives the range; the wrapper maps it as the host sees it.
    morvane::audio::Dereverberation engine;
    auto const description = engine.getParameterDescription(index);
    float x = 0.0f;
    if (description.scaleKind == 1)
        x = (std::log10(plainValue) - std::log10(description.minValue)) /
            (std::log10(description.maxValue) - std::log10(description.minValue));
    else
        x = (plainValue - description.minValue) / (description.maxValue - description.minValue);
    hostParameter(plugin, index).setValueNotifyingHost(x);
}

} // namespace quellum::testing
