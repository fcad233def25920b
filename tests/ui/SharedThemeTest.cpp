#include "ui/SharedTheme.h"

#include <gtest/gtest.h>

namespace
{

using namespace morvane::theme;

class SharedThemeTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(SharedThemeTest, InstancesShareOneThemeAndTheLastDeletesIt)
{
    ASSERT_EQ(sharedTheme(), nullptr);
    auto& first = acquireSharedTheme();
    auto& second = acquireSharedTheme();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(sharedThemeShares(), 2);

    releaseSharedTheme();
    EXPECT_EQ(sharedTheme(), &first);
    releaseSharedTheme();
    EXPECT_EQ(sharedTheme(), nullptr);
    EXPECT_EQ(sharedThemeShares(), 0);

    // A release without a share changes nothing; the next share makes a new theme.
    releaseSharedTheme();
    EXPECT_EQ(sharedThemeShares(), 0);
    {
        SharedThemeShare share;
        EXPECT_EQ(sharedTheme(), &share.get());
        EXPECT_EQ(sharedThemeShares(), 1);
    }
    EXPECT_EQ(sharedTheme(), nullptr);
}

TEST_F(SharedThemeTest, LastReleaseDetachesTheThemeFromEverythingThatUsesIt)
{
    auto& theme = acquireSharedTheme();
    setDefaultLookAndFeel(&theme);

    // A window on the desktop that set the theme itself, a child that inherits it, and a
    // component outside any window.
    juce::Component window, child, loose;
    window.setLookAndFeel(&theme);
    window.addAndMakeVisible(child);
    window.addToDesktop(0);
    loose.setLookAndFeel(&theme);
    EXPECT_EQ(&child.getLookAndFeel(), &theme);
    EXPECT_EQ(juce::Font(14.0f).getTypefacePtr()->getName(), "Roboto");

    releaseSharedTheme();

    EXPECT_EQ(sharedTheme(), nullptr);
    EXPECT_EQ(dynamic_cast<DarkTheme*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_EQ(dynamic_cast<DarkTheme*>(&window.getLookAndFeel()), nullptr);
    EXPECT_EQ(dynamic_cast<DarkTheme*>(&child.getLookAndFeel()), nullptr);
    // The framework's weak reference lets go of a deleted look-and-feel by itself.
    EXPECT_EQ(dynamic_cast<DarkTheme*>(&loose.getLookAndFeel()), nullptr);
    window.removeFromDesktop();
}

} // namespace
