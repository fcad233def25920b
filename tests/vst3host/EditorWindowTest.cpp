// The editor of the built Quellum 3.vst3, opened and closed through JUCE's VST3 hosting: the
// plug-in makes its editor for the host's view and stores the editor's settings on close. The
// whole program runs under a virtual display (see CMakeLists.txt).

#include "tools/common/Display.h"
#include "EditorHostWindow.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

using namespace quellum::testing;
namespace display = quellum::tools::display;

namespace
{

// Before the framework or the plug-in opens its own connection to the X server.
[[maybe_unused]] bool const displayPrepared = display::prepare();

TEST(EditorWindow, OpensAndStoresItsSettingsOnClose)
{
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
    auto const settings = config.uiSettings();
    ASSERT_NE(settings, nullptr) << config.settingsFile().loadFileAsString();
    EXPECT_NE(settings->getChildByName("EnableTooltips"), nullptr) << settings->toString();
}

// A host window on a real (virtual) screen: the plug-in's view is embedded, drawn by the
// plug-in into its own X window, resized by the user through the editor's resize corner (the
// host window follows), and the size it had is what it stores on close.
TEST(EditorWindow, ShownInAHostWindowResizesDrawsAndStoresItsSize)
{
    ASSERT_TRUE(display::available()) << "needs a display: run under xvfb-run";
    TemporaryConfig config;
    auto const errorsBefore = display::errorCount();
    auto pump = [] { pumpMessagesUntil([] { return false; }, 30); };
    juce::Rectangle<int> opened, resized;
    {
        auto plugin = loadPlugin(pluginBundlePath());
        ASSERT_NE(plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        opened = editor->getLocalBounds();
        {
            HostWindow window(*editor);
            ASSERT_TRUE(pumpMessagesUntil([&] { return editor->isShowing() && window.getPeer() != nullptr; }, 5000));
            pumpMessagesUntil([] { return false; }, 300);

            // The corner sits in the editor's last 16 x 16 pixels; drag it 300 right, 140 down.
            auto const corner = editor->getScreenBounds().getBottomRight() - juce::Point<int>(6, 6);
            ASSERT_TRUE(display::dragPointer(corner, corner + juce::Point<int>(300, 140), pump))
                << "the X server has no test extension";
            EXPECT_TRUE(pumpMessagesUntil([&] { return editor->getWidth() == opened.getWidth() + 300; }, 3000))
                << editor->getWidth() << " x " << editor->getHeight();
            pumpMessagesUntil([] { return false; }, 300);
            resized = editor->getLocalBounds();
            EXPECT_EQ(resized.getHeight(), opened.getHeight() + 140);
            EXPECT_EQ(window.getContentComponent()->getBounds().getWidth(), resized.getWidth())
                << "the host window follows the plug-in's size";

            auto const shot = display::grab(*editor);
            ASSERT_TRUE(shot.isValid());
            EXPECT_EQ(shot.getBounds(), resized);
            auto const out =
                juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("quellum-editor-window.png");
            EXPECT_TRUE(display::writePng(shot, out));

            // The plug-in drew its own window: its header bar differs from the host window's
            // background, the whole is far from one flat colour, and the bottom-right corner,
            // reached only after the resize, is drawn too.
            auto const hostBackground = juce::Colours::darkgrey;
            EXPECT_NE(shot.getPixelAt(resized.getWidth() / 2, 20), hostBackground) << out.getFullPathName();
            EXPECT_NE(shot.getPixelAt(resized.getWidth() - 30, resized.getHeight() - 30), hostBackground)
                << out.getFullPathName();
            EXPECT_GE(display::distinctColours(shot, 64), 64) << out.getFullPathName();
        }
        pumpMessagesUntil([] { return false; }, 100);
        plugin->editorBeingDeleted(editor.get());
        editor.reset();
        plugin.reset();
        pumpMessagesUntil([] { return false; }, 100);
    }
    EXPECT_EQ(display::errorCount(), errorsBefore) << display::lastErrorText();

    auto const settings = config.uiSettings();
    ASSERT_NE(settings, nullptr) << config.settingsFile().loadFileAsString();
    auto value = [&](char const* name) {
        auto* child = settings->getChildByName(name);
        return child != nullptr ? child->getIntAttribute("val", -1) : -1;
    };
    EXPECT_EQ(value("Width"), resized.getWidth()) << settings->toString();
    EXPECT_EQ(value("Height"), resized.getHeight()) << settings->toString();
    EXPECT_NE(settings->getChildByName("EnableTooltips"), nullptr) << settings->toString();
}

} // namespace
