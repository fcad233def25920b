/*
 * Checks what the theme supplies for menus, window title bars, table headers and group boxes.
 * Fonts, heights and created buttons are inspected directly, while drawing methods paint into
 * transparent images whose pixels are then read. Column and enabled state reaches the theme
 * through the component passed to each drawing call.
 */
#include "ui/FontAwesome.h"
#include "ui/IconButton.h"

#include "GuiTest.h"

#include <memory>

namespace
{

using DarkThemeMenusTest = GuiTest;

TEST_F(DarkThemeMenusTest, MenuFontsAndBarHeight)
{
    for (float scaling : {1.0f, 2.0f})
    {
        theme->fontScaling = scaling;
        auto const font = theme->getPopupMenuFont();
        // The font keeps the name it was asked for; the face really used appears only when
        // getTypefacePtr resolves it, as after the loop.
        EXPECT_EQ(font.getTypefaceName(), "Lucida Grande");
        EXPECT_FLOAT_EQ(font.getHeight(), 15.0f * scaling);
        EXPECT_FALSE(font.isBold());
        juce::MenuBarComponent bar;
        EXPECT_EQ(theme->getMenuBarFont(bar, 0, "File"), font);
    }
    // Linux has no "Lucida Grande": menus are drawn in the embedded Roboto.
    EXPECT_EQ(theme->getPopupMenuFont().getTypefacePtr()->getName(), "Roboto");
    // The scaling is still 2 from the loop, yet the bar height is expected to be 24.
    EXPECT_EQ(theme->getDefaultMenuBarHeight(), 24);
}

TEST_F(DarkThemeMenusTest, MenuBarItemHighlightsOnlyWhileEnabled)
{
    auto const paint = [&](bool enabled) {
        juce::MenuBarComponent bar;
        bar.setEnabled(enabled);
        juce::Image image(juce::Image::ARGB, 60, 24, true);
        juce::Graphics g(image);
        // The three flags say that the mouse is over the item, its menu is open and the mouse is
        // over the bar. Every reason to highlight is present, so only the enabled state can make
        // the difference.
        theme->drawMenuBarItem(g, 60, 24, 0, "File", true, true, true, bar);
        return image;
    };
    EXPECT_EQ(paint(true).getPixelAt(1, 1), juce::Colour(DarkTheme::accentArgb));
    EXPECT_EQ(paint(false).getPixelAt(1, 1).getAlpha(), 0);
}

TEST_F(DarkThemeMenusTest, WindowButtonsAreGlyphOnlyIconButtons)
{
    struct Case
    {
        int type;
        char const* name;
        char const* glyph;
    };
    for (auto const& c : {Case{juce::DocumentWindow::minimiseButton, "minimize", FontAwesomeIcons::MINUS},
                          Case{juce::DocumentWindow::maximiseButton, "maximize", FontAwesomeIcons::SQUARE_O},
                          Case{juce::DocumentWindow::closeButton, "close", FontAwesomeIcons::REMOVE}})
    {
        SCOPED_TRACE(c.name);
        // The caller owns the returned button, so it goes straight into a unique_ptr.
        std::unique_ptr<juce::Button> button(theme->createDocumentWindowButton(c.type));
        auto* icon = dynamic_cast<IconButton*>(button.get());
        // This must be an ASSERT, since the lines below dereference icon.
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->getName(), c.name);
        EXPECT_TRUE(icon->getTooltip().isEmpty());
        EXPECT_EQ(icon->getIconText(), FontAwesome::glyph(c.glyph));
        EXPECT_EQ(icon->getFlags(), IconButton::noBackground);
        EXPECT_EQ(icon->findColour(juce::TextButton::textColourOffId).getARGB(), DarkTheme::controlArgb);
        EXPECT_EQ(icon->findColour(juce::TextButton::textColourOnId).getARGB(), DarkTheme::accentArgb);
    }
    // The button types are the bit flags 1, 2 and 4. Here 0 is no button, 3 is two flags at once
    // and 8 is beyond them; each must give null.
    for (int other : {0, 3, 8})
        EXPECT_EQ(std::unique_ptr<juce::Button>(theme->createDocumentWindowButton(other)), nullptr) << other;
}

TEST_F(DarkThemeMenusTest, TableHeaderDrawsPanelSeparatorsAndBottomLine)
{
    auto const panel = juce::Colour(DarkTheme::panelArgb);
    auto const separator = juce::Colour(0xFF393C46);
    juce::TableHeaderComponent header;
    header.setSize(200, 20);
    auto const paint = [&] {
        juce::Image image(juce::Image::ARGB, 200, 20, true);
        juce::Graphics g(image);
        theme->drawTableHeaderBackground(g, header);
        return image;
    };

    auto const empty = paint();
    EXPECT_EQ(empty.getPixelAt(49, 5), panel);
    // Half-transparent black painted over the opaque panel would read back as opaque. An alpha of
    // 0x80 therefore means that the panel fill stops above the last row.
    EXPECT_EQ(empty.getPixelAt(100, 19), juce::Colour(0x80000000));

    header.addColumn("Name", 1, 50);
    header.addColumn("Hidden", 2, 30);
    header.addColumn("Folder", 3, 70);
    header.setColumnVisible(2, false);
    auto const columns = paint();
    // Each separator is the last pixel column of a visible column: 50 - 1 = 49 and 50 + 70 - 1 =
    // 119. Counting the hidden 30 would move the second one to 149.
    EXPECT_EQ(columns.getPixelAt(49, 5), separator);
    EXPECT_EQ(columns.getPixelAt(119, 5), separator);
    EXPECT_EQ(columns.getPixelAt(79, 5), panel) << "a hidden column has no separator";
    EXPECT_EQ(columns.getPixelAt(48, 5), panel);
    EXPECT_EQ(columns.getPixelAt(150, 5), panel);
}

TEST_F(DarkThemeMenusTest, GroupTabAndBodyAreFilledOnce)
{
    juce::GroupComponent group;
    group.setSize(200, 100);
    juce::Image image(juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g(image);
        theme->drawGroupComponentOutline(g, 200, 100, "", juce::Justification::left, group);
    }
    // An empty caption: the tab is 24 wide and about 28 high, the body starts about 22 down.
    int const alpha = 0x10;
    // Two separate fills of alpha 16 would add up to about 31 where the tab overlaps the body, so
    // equal alpha at all three points shows a single fill.
    EXPECT_EQ(image.getPixelAt(12, 3).getAlpha(), alpha);   // tab
    EXPECT_EQ(image.getPixelAt(12, 25).getAlpha(), alpha);  // tab over body
    EXPECT_EQ(image.getPixelAt(100, 50).getAlpha(), alpha); // body
    EXPECT_EQ(image.getPixelAt(100, 3).getAlpha(), 0);      // beside the tab
}

} // namespace
