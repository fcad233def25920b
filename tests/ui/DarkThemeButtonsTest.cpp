/*
 * Calls the theme's drawing methods for toggles, tick boxes, scrollbars, buttons and progress bars
 * on small transparent images, then checks chosen pixels for colour or alpha. The widgets passed
 * along are not painted themselves; they carry the state the theme reads, such as toggle state,
 * radio group, enablement and connected edges. Alpha 0 in a result means that nothing was drawn at
 * that pixel. The last test changes the theme's font scaling and checks returned sizes instead of
 * pixels.
 */
#include "GuiTest.h"

#include <limits>

namespace
{

using DarkThemeButtonsTest = GuiTest;

/** Number of pixels within tolerance of colour. */
int countNear(juce::Image const& image, juce::Colour colour, int tolerance = 2)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto const p = image.getPixelAt(x, y);
            // The channels are bytes that widen to int before the subtraction, so a darker pixel
            // gives a negative difference instead of wrapping. Alpha has to match exactly, which
            // leaves out partly covered pixels at antialiased glyph edges.
            if (std::abs(p.getRed() - colour.getRed()) <= tolerance &&
                std::abs(p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs(p.getBlue() - colour.getBlue()) <= tolerance && p.getAlpha() == colour.getAlpha())
                ++n;
        }
    return n;
}

TEST_F(DarkThemeButtonsTest, ToggleWithoutTextShowsThePowerGlyphInTheAccentWhenOn)
{
    auto const accentFace = DarkTheme::faceColour(juce::Colour(DarkTheme::accentArgb), false, false, false);
    auto const offFace =
        DarkTheme::faceColour(juce::Colour(DarkTheme::controlArgb).withMultipliedBrightness(0.5f), false, false, false);

    for (bool on : {true, false})
    {
        SCOPED_TRACE(on ? "on" : "off");
        juce::ToggleButton button;
        button.setSize(40, 24);
        button.setToggleState(on, juce::dontSendNotification);
        // The last argument clears the image to transparent, which the alpha check below relies
        // on.
        juce::Image image(juce::Image::ARGB, 40, 24, true);
        {
            juce::Graphics g(image);
            theme->drawToggleButton(g, button, false, false);
        }
        // Few of a small glyph's pixels are fully covered, so more than five are enough. The zero
        // count for the other face shows that the two states do not mix colours.
        EXPECT_GT(countNear(image, on ? accentFace : offFace), 5);
        EXPECT_EQ(countNear(image, on ? offFace : accentFace), 0);
        // No tick box: its translucent black fill would cover the box's top-left corner.
        EXPECT_EQ(image.getPixelAt(5, 3).getAlpha(), 0);
    }
}

TEST_F(DarkThemeButtonsTest, TickBoxIsRoundOnlyForRadioGroupToggles)
{
    juce::Component plain;
    juce::ToggleButton single, radio;
    // Group id 0 means no group, so single keeps the default and only radio belongs to one.
    radio.setRadioGroupId(1);
    struct Case
    {
        char const* what;
        juce::Component* component;
        bool round;
    };
    auto const mark = DarkTheme::faceColour(juce::Colour(DarkTheme::accentArgb), false, false, false);
    for (auto const& c : {Case{"plain component", &plain, false}, Case{"toggle, radio group 0", &single, false},
                          Case{"toggle, radio group 1", &radio, true}})
    {
        SCOPED_TRACE(c.what);
        juce::Image image(juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g(image);
            // The first two flags are ticked and enabled, so there is a mark to read at the box's
            // centre, (0 + 18, 2 + 18). The corner pixel tested below is about 23 from that
            // centre, outside a circle of radius 18.
            theme->drawTickBox(g, *c.component, 0.0f, 0.0f, 40.0f, 40.0f, true, true, false, false);
        }
        // The box is 36 square at (0, 2): a square fills its corner, a circle leaves it empty.
        EXPECT_EQ(image.getPixelAt(1, 3).getAlpha() == 0, c.round);
        EXPECT_EQ(image.getPixelAt(18, 20), mark);
    }
}

TEST_F(DarkThemeButtonsTest, ScrollbarThumbIsAtLeastTwoPixelsLong)
{
    juce::ScrollBar bar(true);
    bar.setLookAndFeel(theme.get());
    auto const thumb = juce::Colour(0xFFC3C6CC);
    // The expected lengths fit max(2, size - 8) for a thumb starting at 30: size 30 gives 22 rows
    // from 34 to 55, while 10, 5 and 0 all give rows 34 and 35.
    for (auto [size, drawn] : {std::pair{0, 2}, std::pair{5, 2}, std::pair{10, 2}, std::pair{30, 22}})
    {
        SCOPED_TRACE(size);
        juce::Image image(juce::Image::ARGB, 20, 100, true);
        {
            juce::Graphics g(image);
            theme->drawScrollbar(g, bar, 0, 0, 20, 100, true, 30, size, false, false);
        }
        int rows = 0;
        for (int y = 0; y < 100; ++y)
            rows += image.getPixelAt(10, y) == thumb ? 1 : 0;
        EXPECT_EQ(rows, drawn);
        EXPECT_EQ(image.getPixelAt(10, 34), thumb);
        // The thumb covers columns 4 to 14, so column 15 is the first one past it. Row 40 lies
        // within the thumb's length only for size 30.
        EXPECT_NE(image.getPixelAt(4 + 11, 40), thumb); // 9 pixels narrower than the bar
    }
    // The bar only borrows the theme, so the link is dropped before the test ends.
    bar.setLookAndFeel(nullptr);
}

TEST_F(DarkThemeButtonsTest, ButtonFaceInsetFollowsStateAndConnectedEdges)
{
    // Coverage of the left edge's middle pixel is 1 - left inset; a square top-left corner
    // pixel is covered (1 - left)(1 - top), a rounded one is nearly empty.
    struct Case
    {
        char const* what;
        bool enabled, over;
        int connected;
        float left, top;
        bool roundCorner;
    };
    int const all = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop |
                    juce::Button::ConnectedOnBottom;
    // Hovered and connected on the top, for example, expects 0.4 * 255 = 102 at the left edge and
    // 0.4 * 0.9 * 255 = 92 in the corner. A connected edge has the inset 0.1 with or without
    // hover, and being disabled takes precedence over hover.
    Case const cases[] = {
        {"idle", true, false, 0, 0.35f, 0.35f, true},
        {"hovered", true, true, 0, 0.6f, 0.6f, true},
        {"disabled, even hovered", false, true, 0, 0.2f, 0.2f, true},
        {"connected on the left", true, false, juce::Button::ConnectedOnLeft, 0.1f, 0.35f, false},
        {"connected on the top", true, true, juce::Button::ConnectedOnTop, 0.6f, 0.1f, false},
        {"connected on the right only", true, false, juce::Button::ConnectedOnRight, 0.35f, 0.35f, true},
        {"connected all round", true, true, all, 0.1f, 0.1f, false},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::TextButton button;
        button.setSize(60, 24);
        button.setEnabled(c.enabled);
        button.setConnectedEdges(c.connected);
        juce::Image image(juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g(image);
            theme->drawButtonBackground(g, button, juce::Colour(DarkTheme::controlArgb), c.over, false);
        }
        EXPECT_NEAR(image.getPixelAt(0, 12).getAlpha(), (1.0f - c.left) * 255.0f, 4.0f);
        if (c.roundCorner)
            EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 40);
        else
            EXPECT_NEAR(image.getPixelAt(0, 0).getAlpha(), (1.0f - c.left) * (1.0f - c.top) * 255.0f, 4.0f);
    }
}

TEST_F(DarkThemeButtonsTest, ProgressBarShowsBarOrStripesAndSurvivesDegenerateSizes)
{
    double value = 0.0;
    // ProgressBar keeps a reference to value, so value must be declared first and outlive it.
    juce::ProgressBar bar(value);
    auto const background = juce::Colour(DarkTheme::panelArgb);
    auto const foreground = juce::Colour(DarkTheme::accentArgb);

    auto const paint = [&](int w, int h, double progress) {
        // An image needs at least one pixel each way, so only the image size is clamped; the theme
        // still receives the real width or height of 0.
        juce::Image image(juce::Image::ARGB, std::max(1, w), std::max(1, h), true);
        juce::Graphics g(image);
        theme->drawProgressBar(g, bar, w, h, progress, "");
        return image;
    };
    auto const half = paint(102, 10, 0.5);
    EXPECT_EQ(half.getPixelAt(25, 5), foreground);
    EXPECT_EQ(half.getPixelAt(75, 5), background);
    // Row 0 keeps the background even above the filled half, so the bar is inset from the edge.
    EXPECT_EQ(half.getPixelAt(25, 0), background);

    // Exactly 1, beyond the range and NaN are indeterminate: stripes over the whole width.
    for (double progress : {1.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()})
    {
        // NaN fails both progress >= 0 and progress < 1, so it has to land in the same branch as
        // the values out of range.
        SCOPED_TRACE(progress);
        auto const image = paint(100, 10, progress);
        int fg = 0, bg = 0;
        for (int x = 0; x < 100; ++x)
        {
            fg += image.getPixelAt(x, 5) == foreground ? 1 : 0;
            bg += image.getPixelAt(x, 5) == background ? 1 : 0;
        }
        EXPECT_GT(fg, 20);
        EXPECT_GT(bg, 20);
    }

    // No height or width: nothing to step stripes by, and the call returns.
    for (auto [w, h] : {std::pair{100, 0}, std::pair{0, 10}, std::pair{1, 1}})
        for (double progress : {0.5, 1.0})
            paint(w, h, progress);
}

TEST_F(DarkThemeButtonsTest, FontsScaleWithTheTheme)
{
    juce::TextButton button;
    juce::Label label;
    label.setFont(juce::Font(16.0f));
    struct Case
    {
        float scaling;
        int buttonHeight;
        float textButton, label;
    };
    // The button font fits min(15, 0.6 * height) * scaling: 20 gives 12, 40 would give 24 but is
    // capped at 15. At scaling 2 the result is 24, so the cap applies before scaling.
    for (auto const& c : {Case{1.0f, 20, 12.0f, 16.0f}, Case{1.0f, 40, 15.0f, 16.0f}, Case{2.0f, 20, 24.0f, 32.0f}})
    {
        theme->fontScaling = c.scaling;
        EXPECT_FLOAT_EQ(theme->getTextButtonFont(button, c.buttonHeight).getHeight(), c.textButton);
        EXPECT_FLOAT_EQ(theme->getLabelFont(label).getHeight(), c.label);
    }
    EXPECT_TRUE(theme->areScrollbarButtonsVisible());
    // The scaling is still 2 here, and the width is expected to be 20 all the same.
    EXPECT_EQ(theme->getDefaultScrollbarWidth(), 20);
}

} // namespace
