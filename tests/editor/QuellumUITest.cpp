#include "EditorTestSupport.h"

#include "editor/QuellumUI.h"
#include "plugin/QuellumProcessor.h"
#include "ui/DarkTheme.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::testing;
using audio::QuellumUI;
using Engine = audio::Dereverberation;

namespace
{

class QuellumUITest : public ::testing::Test
{
protected:
    std::unique_ptr<QuellumUI> open() { return std::make_unique<QuellumUI>(&processor); }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    audio::QuellumProcessor processor{juce::File()};
};

TEST_F(QuellumUITest, PaintsAtItsInitialSizeWithTheDarkTheme)
{
    DarkTheme theme;
    auto ui = open();
    ui->setLookAndFeel(&theme);
    EXPECT_EQ(ui->getWidth(), QuellumUI::initialWidth);
    EXPECT_EQ(ui->getHeight(), QuellumUI::initialHeight);
    juce::Image image(juce::Image::ARGB, QuellumUI::initialWidth, QuellumUI::initialHeight, true);
    {
        juce::Graphics g(image);
        EXPECT_NO_THROW(ui->paintEntireComponent(g, false));
    }
    // The three legend swatches beside their labels.
    EXPECT_EQ(image.getPixelAt(736 - 130, 400 - 131), juce::Colour(0xFFBBAC60));
    EXPECT_EQ(image.getPixelAt(736 - 130, 400 - 100), juce::Colour(0xFFEEAC18));
    ui->setLookAndFeel(nullptr);
}

} // namespace
