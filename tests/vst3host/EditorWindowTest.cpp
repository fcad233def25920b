// The editor of the built Quellum 3.vst3, opened and closed through JUCE's VST3 hosting: the
// plug-in makes its editor for the host's view and stores the editor's settings on close.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quellum::testing;

namespace
{

/** Points the plug-in's settings at a temporary folder for the whole program. */
class TemporaryConfig
{
public:
    TemporaryConfig()
    {
        folder = juce::File::createTempFile("editor-config");
        folder.createDirectory();
        setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryConfig() { folder.deleteRecursively(); }
    TemporaryConfig(TemporaryConfig const&) = delete;
    TemporaryConfig& operator=(TemporaryConfig const&) = delete;

    juce::File settingsFile() const { return folder.getChildFile("Morvane/Quellum3.prop"); }

    juce::File folder;
};

TEST(EditorWindow, OpensAndStoresItsSettingsOnClose)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryConfig config;
    for (int round = 0; round < 2; ++round)
    {
        auto plugin = loadPlugin(pluginBundlePath());
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->hasEditor());
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_GE(editor->getWidth(), 736);
        EXPECT_GE(editor->getHeight(), 400);
        pumpMessagesUntil([] { return false; }, 200);
        plugin->editorBeingDeleted(editor.get());
        editor.reset();
        plugin.reset();
        pumpMessagesUntil([] { return false; }, 100);
    }
    auto const settings = juce::parseXML(config.settingsFile());
    ASSERT_NE(settings, nullptr) << config.settingsFile().getFullPathName();
    auto const text = settings->toString();
    EXPECT_TRUE(text.contains("Quellum-3-Settings")) << text;
    EXPECT_TRUE(text.contains("UI-SETTINGS")) << text;
}

} // namespace
