/*
 * Checks the values, typefaces and painting of DarkTheme. Colours, fonts and numbers are asked for
 * directly, while backgrounds, the header and the alert box are painted into off-screen images
 * whose pixels are then read back. The fixture is GuiTest under another name, so each test starts
 * with a new theme that is also the default look-and-feel, and a test may change the theme without
 * affecting the next one. Pixels are compared exactly where the drawing is flat, and with a
 * tolerance or by brightness where a gradient may shift a channel.
 */
#include "GuiTest.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{

using DarkThemeTest = GuiTest;

// The channels are promoted to int before the subtraction, so the difference may be negative and
// the order of the two colours does not matter. With the default tolerance 0x45 matches 0x48 but
// not 0x49. Alpha gets no tolerance.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() == b.getAlpha();
}

// Some rows are another row with a different alpha: the slider's text box outline is the control
// colour C3C6CC at alpha 0x33, which is 51 of 255 or one fifth. Such values are written out, not
// calculated, so changing a base colour in the theme means changing its derived rows here too.
TEST_F(DarkThemeTest, ColourTableHoldsEveryValue)
{
    // The values as the look of the editor needs them, derived rows given as results.
    std::vector<std::pair<int, juce::uint32>> const table = {
        {BaseTheme::controlColourId, 0xFFC3C6CC},
        {BaseTheme::controlTextColourId, 0xFF000000},
        {BaseTheme::accentColourId, 0xFFEEAC18},
        {BaseTheme::panelColourId, 0xFF454954},
        {BaseTheme::darkPanelColourId, 0xFF16161C},
        {BaseTheme::paletteRedColourId, 0xFFCD5C5C},
        {BaseTheme::paletteYellowColourId, 0xFFFFDE6F},
        {BaseTheme::paletteGreenColourId, 0xFF40D040},
        {juce::Label::textColourId, 0xFFFFFFFF},
        {juce::Label::backgroundWhenEditingColourId, 0xFFC3C6CC},
        {juce::Label::textWhenEditingColourId, 0xFF000000},
        {juce::Slider::thumbColourId, 0xFFC3C6CC},
        {juce::Slider::rotarySliderFillColourId, 0xFFEEAC18},
        {juce::Slider::textBoxHighlightColourId, 0xFFEEAC18},
        {juce::Slider::textBoxBackgroundColourId, 0xFFC3C6CC},
        {juce::Slider::textBoxOutlineColourId, 0x33C3C6CC},
        {juce::TextButton::buttonColourId, 0xFFC3C6CC},
        {juce::TextButton::buttonOnColourId, 0xFFEEAC18},
        {juce::DrawableButton::backgroundColourId, 0x00000000},
        {juce::DrawableButton::backgroundOnColourId, 0x1AFFFFFF},
        {juce::DrawableButton::textColourId, 0xFFFFFFFF},
        {juce::DrawableButton::textColourOnId, 0xFFFFFFFF},
        {juce::TextEditor::backgroundColourId, 0xFFC3C6CC},
        {juce::TextEditor::highlightColourId, 0xFFEEAC18},
        {juce::TextEditor::focusedOutlineColourId, 0xFFEEAC18},
        {juce::ComboBox::buttonColourId, 0xFFEEAC18},
        {juce::ComboBox::backgroundColourId, 0xFFC3C6CC},
        {juce::ListBox::backgroundColourId, 0xFF16161C},
        {juce::ListBox::textColourId, 0xFFFFFFFF},
        {juce::ToggleButton::textColourId, 0xFFFFFFFF},
        {juce::GroupComponent::outlineColourId, 0x10FFFFFF},
        {juce::GroupComponent::textColourId, 0xFFFFFFFF},
        {juce::PopupMenu::highlightedTextColourId, 0xFFFFFFFF},
        {juce::PopupMenu::headerTextColourId, 0xFFFFFFFF},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xFFEEAC18},
        {juce::PopupMenu::backgroundColourId, 0xFF31343C},
        {juce::PopupMenu::textColourId, 0xFFFFFFFF},
        {juce::Toolbar::backgroundColourId, 0xFFC3C6CC},
        {juce::Toolbar::buttonMouseOverBackgroundColourId, 0x99EEAC18},
        {juce::Toolbar::buttonMouseDownBackgroundColourId, 0xFFEEAC18},
        {juce::AlertWindow::backgroundColourId, 0xFF454954},
        {juce::AlertWindow::textColourId, 0xFFFFFFFF},
        {juce::DocumentWindow::textColourId, 0xFFFFFFFF},
        {juce::ProgressBar::backgroundColourId, 0xFF454954},
        {juce::ProgressBar::foregroundColourId, 0xFFEEAC18},
        {juce::TreeView::backgroundColourId, 0xFF16161C},
        {juce::TreeView::linesColourId, 0xFFC3C6CC},
        {juce::TreeView::dragAndDropIndicatorColourId, 0xFFEEAC18},
        {juce::TreeView::selectedItemBackgroundColourId, 0xFFEEAC18},
        {juce::TabbedButtonBar::tabOutlineColourId, 0xFF373A43},
        {juce::TabbedButtonBar::tabTextColourId, 0xFFFFFFFF},
        {juce::TabbedButtonBar::frontOutlineColourId, 0xFFEEAC18},
        {juce::TabbedButtonBar::frontTextColourId, 0xFFEEAC18},
        {juce::PropertyComponent::backgroundColourId, 0xFF454954},
        {juce::PropertyComponent::labelTextColourId, 0xFFFFFFFF},
        {BaseTheme::axisTextColourId, 0xFFC3C6CC},
        {BaseTheme::axisLineColourId, 0xFFC3C6CC},
        {BaseTheme::curveEditorBackgroundColourId, 0xFF232429},
        {BaseTheme::curveEditorGridColourId, 0xFF4C4C4C},
        {BaseTheme::curveEditorOutlineColourId, 0xFF4C4C4C},
        {BaseTheme::curveEditorHandleTextColourId, 0xFFFFFFFF},
        {BaseTheme::sumCurveColourId, 0xFFFFFFFF},
        {BaseTheme::sumCurveFillColourId, 0x26EEAC18},
        {juce::ScrollBar::backgroundColourId, 0x26FFFFFF},
        {juce::ScrollBar::thumbColourId, 0xFFC3C6CC},
        {juce::ResizableWindow::backgroundColourId, 0xFF3E424C},
    };
    for (auto const& [id, argb] : table)
    {
        // The rows share the assertions below, so the id in hex is what tells a reader which row
        // failed.
        SCOPED_TRACE(juce::String::toHexString(id).toStdString());
        // This has to come before the lookup: for an id that was not set JUCE hands back black,
        // and the control text row, which expects 0xFF000000, would then pass without being in the
        // theme. As an ASSERT it ends the test at the first id that is not set.
        ASSERT_TRUE(theme->isColourSpecified(id));
        EXPECT_EQ(theme->findColour(id).getARGB(), argb);
    }
}

// Covers both ends of the colour lookup: ids the theme leaves alone, and a colour set on one
// component, which takes precedence over the theme.
TEST_F(DarkThemeTest, UnsetColoursKeepTheFrameworkValuesAndWidgetOverridesWin)
{
    // A plain framework look-and-feel serves as the reference, so no framework colour has to be
    // copied into the test.
    juce::LookAndFeel_V3 framework;
    int const unset[] = {juce::ComboBox::outlineColourId, juce::ComboBox::arrowColourId,
                         juce::Slider::rotarySliderOutlineColourId};
    for (int id : unset)
        EXPECT_EQ(theme->findColour(id), framework.findColour(id));

    // Two labels share the theme but only one gets its own colour. The second shows that the
    // override stays with its component and is not written into the shared theme.
    juce::Label own, other;
    own.setLookAndFeel(theme.get());
    other.setLookAndFeel(theme.get());
    own.setColour(BaseTheme::panelColourId, juce::Colours::red);
    EXPECT_EQ(own.findColour(BaseTheme::panelColourId), juce::Colours::red);
    EXPECT_EQ(other.findColour(BaseTheme::panelColourId).getARGB(), DarkTheme::panelArgb);
    // Both labels let go of the theme while it still exists; the fixture destroys it in TearDown,
    // after the test body has ended.
    own.setLookAndFeel(nullptr);
    other.setLookAndFeel(nullptr);
}

TEST_F(DarkThemeTest, DefaultAndMissingFacesComeFromTheEmbeddedRoboto)
{
    // JUCE returns a placeholder here, not the name of a real font, so the theme has to translate
    // it into a face.
    auto const sans = juce::Font::getDefaultSansSerifFontName();
    // These two faces are the references for the table below, which compares pointers. The theme
    // therefore has to hand out the same typeface object each time it is asked, not merely an
    // equal one.
    auto const bold = theme->getTypefaceForFont(juce::Font(sans, 14.0f, juce::Font::bold));
    auto const regular = theme->getTypefaceForFont(juce::Font(sans, 14.0f, juce::Font::plain));
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(bold->getName(), "Roboto");
    EXPECT_EQ(bold->getStyle(), "Bold");
    EXPECT_EQ(regular->getName(), "Roboto");
    EXPECT_EQ(regular->getStyle(), "Regular");

    struct Case
    {
        juce::String name;
        juce::String style;
        // Borrowed pointer; the bold and regular references above keep the faces alive for the
        // whole test.
        juce::Typeface* expected; // null: not an embedded face
    };
    // The rows fix how a style name is read. Bold counts in either case, but only as a separate
    // word: "Condensed-Bold" is bold, "SemiBold" and "Boldface" are not. Italic has no face of its
    // own and is ignored, so "Bold Italic" gives the bold face. Two named fonts are replaced like
    // the default one, while DejaVu Sans and the monospaced default are not.
    std::vector<Case> const cases = {
        {sans, "Bold Italic", bold.get()},
        {sans, "bold", bold.get()},
        {sans, "Condensed-Bold", bold.get()},
        {sans, "SemiBold", regular.get()},
        {sans, "Boldface", regular.get()},
        {sans, "Italic", regular.get()},
        {sans, "Regular", regular.get()},
        {"Lucida Grande", "Regular", regular.get()},
        {"Lucida Grande", "Bold", bold.get()},
        {"Segoe UI", "Bold", bold.get()},
        {"Segoe UI", "Regular", regular.get()},
        {"DejaVu Sans", "Bold", nullptr},
        {juce::Font::getDefaultMonospacedFontName(), "Regular", nullptr},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE((c.name + " / " + c.style).toStdString());
        juce::Font font(c.name, 14.0f, juce::Font::plain);
        // The style is set by name because the constructor's flags cannot express styles such as
        // "Condensed-Bold".
        font.setTypefaceStyle(c.style);
        auto const face = theme->getTypefaceForFont(font);
        // Which face serves a font that is not replaced depends on the machine, so the test only
        // requires that it is neither of the embedded ones.
        if (c.expected != nullptr)
            EXPECT_EQ(face.get(), c.expected);
        else
            EXPECT_TRUE(face.get() != bold.get() && face.get() != regular.get());
    }
}

TEST_F(DarkThemeTest, FontsDrawnUnderTheDefaultThemeUseRoboto)
{
    // No theme is passed here. JUCE asks the default look-and-feel for the typeface, so this holds
    // only because the fixture has installed the theme as the default.
    EXPECT_EQ(juce::Font(15.0f).getTypefacePtr()->getName(), "Roboto");
    EXPECT_EQ(theme->titleFont.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_FLOAT_EQ(theme->titleFont.getHeight(), 24.0f);
    // Widths are compared with each other since exact numbers would tie the test to the glyph
    // metrics; only the empty title has a fixed width, zero.
    EXPECT_GT(theme->getTitleWidth("Quellum 3"), theme->getTitleWidth("Q"));
    EXPECT_EQ(theme->getTitleWidth(""), 0.0f);
}

TEST_F(DarkThemeTest, ThemeOperationsGiveTheirValues)
{
    EXPECT_EQ(theme->getShadowColour().getARGB(), 0x32000000u);
    EXPECT_EQ(theme->getDefaultCurveThickness(), 1.5f);
    EXPECT_EQ(theme->getFontScaling(), 1.0f);
    // The factor is a plain member that the getter reads back, and the change ends with this
    // test's theme.
    theme->fontScaling = 1.25f;
    EXPECT_EQ(theme->getFontScaling(), 1.25f);

    // Alpha products round to the nearest integer, a half to the even neighbour.
    struct Case
    {
        juce::uint32 band, line, fill;
    };
    // The line gets half the band's alpha and the fill one fifth, with red, green and blue
    // unchanged. For alpha 255 that is 127.5, rounded to 128 (0x80), and 51 (0x33); for 128 it is
    // 64 (0x40) and 25.6, rounded to 26 (0x1A). A fully transparent band stays transparent but
    // keeps its colour.
    for (auto const& c : {Case{0xFFFF0000, 0x80FF0000, 0x33FF0000}, Case{0x8040D040, 0x4040D040, 0x1A40D040},
                          Case{0x00123456, 0x00123456, 0x00123456}})
    {
        // Both variables are overwritten through references. The fill starts as transparent black,
        // so the last row also proves that its colour comes from the band and not from the value
        // passed in.
        juce::Colour line(c.band), fill = juce::Colours::transparentBlack;
        theme->getActiveBandCurveColours(juce::Colour(c.band), line, fill);
        EXPECT_EQ(line.getARGB(), c.line);
        EXPECT_EQ(fill.getARGB(), c.fill);
    }
}

TEST_F(DarkThemeTest, BackgroundIsFlatInTheUpperHalfAndDarkensBelow)
{
    auto image = blankImage(30, 100);
    {
        juce::Graphics g(image);
        theme->paintBackground(g, 30, 100);
    }
    auto const panel = juce::Colour(DarkTheme::panelArgb);
    auto const top = panel.withMultipliedBrightness(0.75f);
    // Row 49 is the last one of the upper half, and columns 0 and 29 are the outer edges, so a
    // gradient that starts early or a gap at a side would show.
    for (int y : {0, 25, 49})
        for (int x : {0, 29})
            EXPECT_EQ(image.getPixelAt(x, y), top) << x << "," << y;
    // The lowest row lies close to the end of the gradient but need not hit its final colour,
    // hence the tolerance. The panel's brightness is 84/255, about 0.33, so about 0.16 is expected
    // here against 0.25 in the upper half.
    auto const bottom = image.getPixelAt(15, 99);
    EXPECT_LT(bottom.getBrightness(), image.getPixelAt(15, 75).getBrightness());
    EXPECT_NEAR(bottom.getBrightness(), panel.withMultipliedBrightness(0.5f).getBrightness(), 0.02f);
}

TEST_F(DarkThemeTest, HeaderHasTabBottomLineAndMarker)
{
    auto const panel = juce::Colour(DarkTheme::panelArgb);
    // Title and subtitle are the only text, and the title stays empty so that no glyph covers the
    // sampled points.
    auto const paint = [&](juce::String const& subtitle, juce::Colour marker) {
        auto image = blankImage(400, 40);
        juce::Graphics g(image);
        theme->paintHeaderBackground(g, 400, 40, 300, "", subtitle, marker);
        return image;
    };

    auto const plain = paint("", juce::Colours::red);
    // Row 39 is the last of the 40, and the columns include both edges: the line has to run the
    // full width, below the tab as well.
    for (int x : {0, 100, 399})
        EXPECT_EQ(plain.getPixelAt(x, 39), panel.withMultipliedBrightness(0.9f)) << x;
    EXPECT_TRUE(near(plain.getPixelAt(200, 0), panel));
    EXPECT_TRUE(near(plain.getPixelAt(10, 0), juce::Colours::white));
    // Without a subtitle there is no marker, whatever its colour.
    EXPECT_NE(plain.getPixelAt(127, 28), juce::Colours::red);

    // A fully transparent marker colour means that none was chosen, and the marker is then drawn
    // in the yellow that the colour table lists for the palette. A visible colour is used as it
    // is.
    EXPECT_EQ(paint("Vocals", juce::Colours::transparentBlack).getPixelAt(127, 28), juce::Colour(0xFFFFDE6F));
    EXPECT_EQ(paint("Vocals", juce::Colours::red).getPixelAt(127, 28), juce::Colours::red);
}

TEST_F(DarkThemeTest, FaceRulesFollowFocusAndMouse)
{
    // Saturation is settled first, 0.9 at rest and 1.3 with the first flag set. The mouse contrast
    // is then applied to that result, not to the base colour, and 0.2 replaces 0.1 rather than
    // adding to it.
    auto const base = juce::Colour(DarkTheme::controlArgb);
    auto const idle = DarkTheme::faceColour(base, false, false, false);
    EXPECT_EQ(idle, base.withMultipliedSaturation(0.9f));
    EXPECT_EQ(DarkTheme::faceColour(base, true, false, false), base.withMultipliedSaturation(1.3f));
    EXPECT_EQ(DarkTheme::faceColour(base, false, true, false), idle.contrasting(0.1f));
    EXPECT_EQ(DarkTheme::faceColour(base, false, true, true), idle.contrasting(0.2f));

    // The gradient's contrast grows with the bottom and stops at 32 pixels.
    auto const contrast = [&](float bottom) {
        // Stop 0 is the upper colour and stop 1 the lower, so a positive difference means the face
        // gets darker downwards.
        auto const gradient = DarkTheme::faceGradient(base, 0.0f, bottom);
        return gradient.getColour(0).getBrightness() - gradient.getColour(1).getBrightness();
    };
    EXPECT_LT(contrast(16.0f), contrast(32.0f));
    EXPECT_FLOAT_EQ(contrast(32.0f), contrast(200.0f));
    EXPECT_FALSE(DarkTheme::faceGradient(base, 0.0f, 20.0f).isRadial);
}

} // namespace

// The language-change notice and the warnings: each kind of icon lies inside the box, in the
// column left of the text; nothing is painted outside the box. (The box as the window lays it
// out for the language notice: 350 x 130, text area inset by 20.)
TEST_F(DarkThemeTest, NoticeIconsStayInsideTheirBox)
{
    juce::AttributedString message;
    message.append("The language will be changed when you restart your host application.",
                   juce::Font(15.0f), juce::Colours::white);
    juce::TextLayout layout;
    // Lines are broken at 250 pixels, less than the 310 of the text area, which leaves width for
    // the icon.
    layout.createLayoutWithBalancedLineLengths(message, 250.0f);
    auto const box = juce::Rectangle<int>(350, 130);
    // Inset on the left, top and right only: 20 + 110 = 130, so the area reaches down to the lower
    // edge of the box.
    auto const textArea = juce::Rectangle<int>(20, 20, 310, 110);
    auto const background = juce::Colour(0xFF454954);

    for (auto const type : {juce::MessageBoxIconType::InfoIcon, juce::MessageBoxIconType::WarningIcon,
                            juce::MessageBoxIconType::QuestionIcon})
    {
        SCOPED_TRACE(static_cast<int>(type));
        constexpr int margin = 40;
        // Must differ from each colour handed to the painting below, or stray pixels in that
        // colour would go uncounted.
        auto const sentinel = juce::Colour(0xFF0000FF);
        auto image = blankImage(box.getWidth() + 2 * margin, box.getHeight() + 2 * margin, sentinel);
        {
            // No clip to the box: the drawing itself must keep inside it.
            juce::Graphics g(image);
            // Moves the origin without clipping: the box's corner lands on (40, 40), and drawing
            // at negative coordinates still reaches the margin, where it is counted.
            g.setOrigin(margin, margin);
            theme->paintAlertBox(g, box, textArea, type, layout, background, juce::Colours::white,
                                 juce::Colours::black);
        }
        auto const inImage = box.translated(margin, margin);
        int outside = 0;
        // Goes over the whole image and counts before asserting, so a failure gives one number and
        // not a message per pixel.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (!inImage.contains(x, y) && image.getPixelAt(x, y) != sentinel)
                    ++outside;
        EXPECT_EQ(outside, 0) << "pixels painted outside the box";

        // The icon is there, in the column left of the text.
        int iconPixels = 0;
        // In the box's coordinates this is x 20 to 99 and y 20 to 79, 4800 pixels in all. The
        // threshold of 200 asks for a real shape there without fixing its outline.
        for (int y = margin + 20; y < margin + 80; ++y)
            for (int x = margin + 20; x < margin + 100; ++x)
                iconPixels += image.getPixelAt(x, y) != background ? 1 : 0;
        EXPECT_GT(iconPixels, 200);
    }
}
