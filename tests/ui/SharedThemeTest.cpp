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

/** Remembers whether the last look-and-feel change it was told of left it on a DarkTheme. */
class Watcher : public juce::Component
{
public:
    void lookAndFeelChanged() override
    {
        lastChangeLeftDarkTheme = dynamic_cast<DarkTheme*>(&getLookAndFeel()) != nullptr;
    }
    bool lastChangeLeftDarkTheme = true;
};

TEST_F(SharedThemeTest, LastReleaseDetachesTheThemeFromEverythingThatUsesIt)
{
    auto& theme = acquireSharedTheme();
    setDefaultLookAndFeel(&theme);

    // A window on the desktop that set the theme itself, a child that inherits it, and a
    // component outside any window.
    Watcher window, child;
    juce::Component loose;
    window.setLookAndFeel(&theme);
    window.addAndMakeVisible(child);
    window.addToDesktop(0);
    ASSERT_TRUE(window.isOnDesktop());
    loose.setLookAndFeel(&theme);
    EXPECT_EQ(&child.getLookAndFeel(), &theme);
    juce::Typeface::Ptr const themed = juce::Font(14.0f).getTypefacePtr();
    EXPECT_EQ(themed->getName(), "Roboto");

    releaseSharedTheme();

    EXPECT_EQ(sharedTheme(), nullptr);
    EXPECT_EQ(dynamic_cast<DarkTheme*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // Both were told of the change after they stopped drawing with the theme, so they can
    // drop what they cached from it.
    EXPECT_FALSE(window.lastChangeLeftDarkTheme);
    EXPECT_FALSE(child.lastChangeLeftDarkTheme);
    // The framework's weak reference lets go of a deleted look-and-feel by itself.
    EXPECT_EQ(dynamic_cast<DarkTheme*>(&loose.getLookAndFeel()), nullptr);
    // Text no longer comes from the deleted theme's typefaces.
    EXPECT_NE(juce::Font(14.0f).getTypefacePtr(), themed);
    window.removeFromDesktop();
}

} // namespace
