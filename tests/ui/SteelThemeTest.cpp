/*
 * Checks a light theme by asking it for colours and by painting its parts into off-screen images,
 * then does the same for a dialog that wears the theme. Painting tests call a drawing method
 * directly, usually through a helper that lends the theme to a component, and then read pixels
 * back. Assertions look at areas, transparency and saturation more than at exact pixels, so they
 * survive small differences in antialiasing. The dialog tests also cover child order, placeholder
 * texts and how the OK button closes things, with the message queue pumped by hand where a click
 * is posted.
 */
#include "tools/common/MessagePump.h"
#include "ui/AboutDialog.h"
#include "ui/SteelTheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// GoogleTest builds a fresh fixture for each test, so JUCE is started before the test body and
// shut down after it. Themes, images and components that are locals of the body are therefore gone
// before the shutdown.
class SteelThemeTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// The last constructor argument clears the pixels, so the alpha is 0 everywhere until something is
// drawn. The blank checks depend on that.
juce::Image blankImage(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    return image;
}

// Right and bottom edges are exclusive. JUCE returns transparent black for coordinates outside an
// image, so any part of the area beyond the edge counts as blank.
bool isBlank(juce::Image const& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

// Whether any pixel in area is clearly coloured (not grey) - the chocolate of steel marks.
bool hasColour(juce::Image const& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Greys have saturation 0, while chocolate (210, 105, 30) has (210 - 30) / 210, about
            // 0.86, so 0.25 separates them clearly. The alpha limit skips faint antialiased edges,
            // whose colour is imprecise after rounding.
            if (c.getAlpha() > 40 && c.getSaturation() > 0.25f)
                return true;
        }
    return false;
}

// The component needs its size before the call, since the image is made to match it. The theme is
// attached while painting so that colours looked up through the component come from it, and
// detached again so the component keeps no link to a theme it doesn't own.
template <typename Paint>
juce::Image paintWith(juce::Component& component, SteelTheme& theme, Paint&& paint)
{
    component.setLookAndFeel(&theme);
    auto image = blankImage(component.getWidth(), component.getHeight());
    {
        // The context ends with this block, before the image is handed back, so its drawing is
        // finished when the pixels are read.
        juce::Graphics g(image);
        paint(g);
    }
    component.setLookAndFeel(nullptr);
    return image;
}
} // namespace

TEST_F(SteelThemeTest, ColourTable)
{
    SteelTheme theme;
    // Values are ARGB, alpha first: 0x60FFFFFF is white at 96/255, about 38 percent. 0xFFFFAB64
    // comes from sandybrown (244, 164, 96): brightness 0.957 x 1.3 is clipped to 1, which scales
    // the channels by 255/244 to 255, 171 and 100.
    const std::vector<std::pair<int, juce::uint32>> table = {
        {BaseTheme::controlColourId, 0xFFC3C6CC},
        {BaseTheme::controlTextColourId, 0xFF000000},
        {BaseTheme::accentColourId, 0xFFEEAC18},
        {BaseTheme::panelColourId, 0xFFFFFFFF},
        {BaseTheme::darkPanelColourId, 0xFF16161C},
        {BaseTheme::paletteRedColourId, 0xFFCD5C5C},
        {BaseTheme::paletteYellowColourId, 0xFFFFDE6F},
        {BaseTheme::paletteGreenColourId, 0xFF40D040},
        {juce::Label::textColourId, 0xFF000000},
        {juce::Slider::thumbColourId, 0xFFD2691E},
        {juce::Slider::rotarySliderFillColourId, 0xFFD2691E},
        {juce::Slider::textBoxHighlightColourId, 0xFFFFAB64},
        {juce::Slider::textBoxBackgroundColourId, 0x60FFFFFF},
        {juce::Slider::textBoxOutlineColourId, 0x20000000},
        {juce::TextEditor::highlightColourId, 0xFFF4A460},
        {juce::TextEditor::focusedOutlineColourId, 0xFFFFAB64},
        {juce::TextButton::buttonColourId, 0xFFFFFFFF},
        {juce::TextButton::buttonOnColourId, 0xFFFFDA73},
        {juce::ComboBox::buttonColourId, 0xFFFFFFFF},
        {juce::ToggleButton::textColourId, 0xFF000000},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xFFD2691E},
        {BaseTheme::axisTextColourId, 0xFF000000},
        {BaseTheme::axisLineColourId, 0xFF000000},
        {BaseTheme::curveEditorBackgroundColourId, 0xFFFFFFFF},
        {BaseTheme::curveEditorGridColourId, 0x26000000},
        {BaseTheme::curveEditorOutlineColourId, 0xFF828282},
        {BaseTheme::curveEditorHandleTextColourId, 0xFFFFFFFF},
        {BaseTheme::sumCurveColourId, 0xFF000000},
        {BaseTheme::sumCurveFillColourId, 0x00000000},
    };
    // The id is printed in hex on failure, which makes it easier to match with the hexadecimal ids
    // JUCE declares.
    for (auto const& [id, argb] : table)
        EXPECT_EQ(theme.findColour(id).getARGB(), argb) << std::hex << id;

    // The derived entries are the named colours the table says they are.
    EXPECT_EQ(juce::Colours::sandybrown.withMultipliedBrightness(1.3f).getARGB(), 0xFFFFAB64u);

    EXPECT_FLOAT_EQ(theme.baseFontHeight, 14.0f);
    EXPECT_FLOAT_EQ(theme.getDefaultCurveThickness(), 1.0f);
    EXPECT_EQ(theme.getShadowColour(), juce::Colours::transparentBlack);
    // The fill starts out red so that a transparent result proves the call wrote to it instead of
    // leaving it alone.
    juce::Colour line, fill = juce::Colours::red;
    theme.getActiveBandCurveColours(juce::Colour(0xFF123456), line, fill);
    EXPECT_EQ(line.getARGB(), 0xFF123456u);
    EXPECT_EQ(fill, juce::Colours::transparentBlack);
    EXPECT_FLOAT_EQ(theme.getTitleWidth("Quellum 3"),
                    juce::Font(24.0f, juce::Font::bold).getStringWidthFloat("Quellum 3"));
}

TEST_F(SteelThemeTest, ArtworkDecodesAndIsShared)
{
    // Two themes are needed because the test compares their pixel data pointers: equal pointers
    // mean one decoded image, not two equal copies.
    SteelTheme first, second;
    ASSERT_TRUE(first.getSteelTexture().isValid());
    EXPECT_EQ(first.getSteelTexture().getWidth(), 350);
    EXPECT_EQ(first.getSteelTexture().getHeight(), 350);
    EXPECT_EQ(first.getSteelTexture().getPixelData(), second.getSteelTexture().getPixelData())
        << "the image cache decodes the tile once";
    ASSERT_NE(first.getHeaderDrawable(), nullptr);

    // The background is the tile repeated from the origin.
    auto image = blankImage(400, 60);
    {
        juce::Graphics g(image);
        first.paintBackground(g, 400, 60);
    }
    // The tile is 350 wide, so x = 360 falls in the second copy at 360 - 350 = 10. The next check
    // stays inside the first copy.
    EXPECT_EQ(image.getPixelAt(360, 5), first.getSteelTexture().getPixelAt(10, 5));
    EXPECT_EQ(image.getPixelAt(3, 40), first.getSteelTexture().getPixelAt(3, 40));

    // The header is white around its drawing, with the title in black.
    auto header = blankImage(600, 48);
    {
        juce::Graphics g(header);
        first.paintHeaderBackground(g, 600, 48, 0, "Quellum 3", "ignored", juce::Colours::red);
    }
    EXPECT_EQ(header.getPixelAt(60, 20), juce::Colours::white);
    EXPECT_EQ(header.getPixelAt(590, 45), juce::Colours::white);
    bool darkTitle = false;
    // A region is searched because the exact glyph pixels depend on the font rendering. A
    // transparent pixel also has brightness 0, so the search relies on the header filling its
    // background, which the two white pixels above sample.
    for (int x = 120; x < 240; ++x)
        for (int y = 4; y < 34; ++y)
            darkTitle = darkTitle || header.getPixelAt(x, y).getBrightness() < 0.3f;
    EXPECT_TRUE(darkTitle);
}

TEST_F(SteelThemeTest, GlassRectDrawsNothingWhenTheOutlineFillsIt)
{
    SteelTheme theme;
    // The outline is as thick as the height, as thick as the width, thicker than the height, then
    // everything is zero, then the thickness is NaN. Ordered comparisons with NaN are false, so a
    // size check has to be phrased to reject it as well.
    for (auto const& [w, h, thickness] : std::vector<std::tuple<float, float, float>>{
             {40, 3, 3}, {3, 40, 3}, {40, 3, 5}, {0, 0, 0}, {40, 20, std::numeric_limits<float>::quiet_NaN()}})
    {
        auto image = blankImage(60, 60);
        {
            juce::Graphics g(image);
            theme.drawGlassRect(g, 5, 5, w, h, 2, juce::Colours::chocolate, thickness);
            // The engraved shapes get one side below a pixel: for 40 x 3 the rectangle is 0.5 x 3
            // and the ellipse 40 x 0.5, while a zero side stays zero. All three shapes share the
            // image, so one blank check covers them.
            theme.drawEngravedRect(g, 5, 5, w < 1 ? w : 0.5f, h, 2, juce::Colours::black, 1);
            theme.drawEngravedEllipse(g, 5, 5, w, h < 1 ? h : 0.5f, juce::Colours::black, 1);
        }
        EXPECT_TRUE(isBlank(image, image.getBounds())) << w << " x " << h << " / " << thickness;
    }
    // The counterpart with room inside the outline shows that the blank results come from the
    // sizes. The shape ends at y = 5 + 20 = 25, so the rows from 30 down must stay empty.
    auto image = blankImage(60, 60);
    {
        juce::Graphics g(image);
        theme.drawGlassRect(g, 5, 5, 40, 20, 2, juce::Colours::chocolate, 1);
    }
    EXPECT_TRUE(hasColour(image, {5, 5, 40, 20}));
    EXPECT_TRUE(isBlank(image, {0, 30, 60, 30}));
}

TEST_F(SteelThemeTest, RaisedButtonsShadeTowardsTheLowerRightAndPressedOnesTowardsTheUpperLeft)
{
    SteelTheme theme;
    juce::TextButton button("b");
    button.setSize(100, 20);
    // The two flags are highlighted and down, so this and the next image differ only in the
    // pressed state. At 100 x 20 the sideways shading spans min(100, 20) = 20 pixels, from x = 80:
    // x = 95 lies in it, 40 and 60 do not.
    const auto raised = paintWith(button, theme, [&](juce::Graphics& g) {
        theme.drawButtonBackground(g, button, juce::Colours::white, false, false);
    });
    const auto pressed = paintWith(button, theme, [&](juce::Graphics& g) {
        theme.drawButtonBackground(g, button, juce::Colours::white, false, true);
    });
    // Raised: the face is composed over a transparent image, so the fade shows as alpha.
    EXPECT_GT(raised.getPixelAt(95, 17).getAlpha(), raised.getPixelAt(40, 3).getAlpha());
    EXPECT_EQ(raised.getPixelAt(40, 3).getAlpha(), raised.getPixelAt(60, 3).getAlpha())
        << "only the right-most min(w, h) pixels are shaded sideways";
    EXPECT_GT(pressed.getPixelAt(4, 3).getAlpha(), pressed.getPixelAt(60, 15).getAlpha());
}

TEST_F(SteelThemeTest, ToggleButtonsAlwaysDrawTheirBoxRoundForRadioGroups)
{
    SteelTheme theme;
    struct Case
    {
        juce::String text;
        int radioGroup;
        bool on;
    };
    // Both box shapes are tried on and off. In a 24 pixel high button the box runs from (24 -
    // 13.44) / 2 = 5.28 to 18.72, which the 14 x 14 area starting at y = 5 encloses.
    for (auto const& c : {Case{"", 0, false}, Case{"", 0, true}, Case{"Option", 1, true}, Case{"Option", 1, false}})
    {
        juce::ToggleButton button(c.text);
        button.setSize(120, 24);
        button.setRadioGroupId(c.radioGroup);
        button.setToggleState(c.on, juce::dontSendNotification);
        const auto image =
            paintWith(button, theme, [&](juce::Graphics& g) { theme.drawToggleButton(g, button, false, false); });
        // The tick box: s = 0.8 x 1.2 x 14 = 13.44 pixels from x = 4, centred vertically.
        EXPECT_FALSE(isBlank(image, {4, 5, 14, 14})) << "a box even without text";
        // Compared with the state itself, so an unticked box must be free of colour just as a
        // ticked one must show it.
        EXPECT_EQ(hasColour(image, {4, 5, 14, 14}), c.on) << c.text << " " << c.radioGroup;
        // A round box leaves its corners empty; a square one fills them.
        EXPECT_EQ(image.getPixelAt(5, 6).getAlpha() == 0, c.radioGroup > 0) << c.radioGroup;
    }
}

TEST_F(SteelThemeTest, SlidersShowTheValueOnlyByTheirThumbAndGreyWhenDisabled)
{
    SteelTheme theme;
    juce::Slider linear(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setSize(200, 30);
    // Background and thumb are painted into separate images, so a coloured value bar can't be
    // mistaken for the thumb. The position passed is 150 on a track from 10 to 190.
    const auto background = paintWith(linear, theme, [&](juce::Graphics& g) {
        theme.drawLinearSliderBackground(g, 10, 0, 180, 30, 150, 10, 190, juce::Slider::LinearHorizontal, linear);
    });
    EXPECT_FALSE(isBlank(background, {10, 10, 180, 10})) << "the groove";
    EXPECT_FALSE(hasColour(background, background.getBounds())) << "no coloured value bar";
    const auto thumb = paintWith(linear, theme, [&](juce::Graphics& g) {
        theme.drawLinearSliderThumb(g, 10, 0, 180, 30, 150, 10, 190, juce::Slider::LinearHorizontal, linear);
    });
    // The thumb is expected around x = 150, so colour is sought from 140 to 159, and everything
    // from 10 to 129 must be untouched.
    EXPECT_TRUE(hasColour(thumb, {140, 5, 20, 20}));
    EXPECT_TRUE(isBlank(thumb, {10, 0, 120, 30}));

    juce::Slider rotary(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary.setSize(60, 60);
    // A proportion of 0.75 between -2.5 and 2.5 radians puts the value at -2.5 + 0.75 x 5 = 1.25.
    // The disabled image uses the same numbers, leaving the slider's enabled state as the only
    // difference.
    const auto enabled = paintWith(
        rotary, theme, [&](juce::Graphics& g) { theme.drawRotarySlider(g, 0, 0, 60, 60, 0.75f, -2.5f, 2.5f, rotary); });
    EXPECT_TRUE(hasColour(enabled, enabled.getBounds()));
    rotary.setEnabled(false);
    const auto disabled = paintWith(
        rotary, theme, [&](juce::Graphics& g) { theme.drawRotarySlider(g, 0, 0, 60, 60, 0.75f, -2.5f, 2.5f, rotary); });
    EXPECT_FALSE(isBlank(disabled, disabled.getBounds()));
    EXPECT_FALSE(hasColour(disabled, disabled.getBounds())) << "grey arcs and a grey dot";

    // Too small to draw: nothing, and no division by a zero-length gradient.
    juce::Slider tiny(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    tiny.setSize(3, 3);
    const auto none = paintWith(
        tiny, theme, [&](juce::Graphics& g) { theme.drawRotarySlider(g, 0, 0, 3, 3, 0.5f, -2.5f, 2.5f, tiny); });
    EXPECT_TRUE(isBlank(none, none.getBounds()));
}

TEST_F(SteelThemeTest, GroupOutlineHasACaptionTabOverAPanel)
{
    SteelTheme theme;
    juce::GroupComponent group("g", "Settings");
    group.setSize(200, 100);
    auto image = blankImage(200, 100);
    // An opaque black ground makes the painted parts stand out, and untouched pixels stay exactly
    // black. The blank-image helper starts transparent, so the theme is attached and detached by
    // hand here.
    image.clear(image.getBounds(), juce::Colours::black);
    {
        group.setLookAndFeel(&theme);
        juce::Graphics g(image);
        theme.drawGroupComponentOutline(g, 200, 100, "Settings", juce::Justification::left, group);
        group.setLookAndFeel(nullptr);
    }
    // The probes follow the measured caption, so they hold for any width of the bold font that
    // fits the image: at row 4 the tab must reach past the text width plus 20 and end before the
    // width plus 40.
    const float fh = juce::Font(14.0f, juce::Font::bold).getHeight();
    const float tw = juce::Font(14.0f, juce::Font::bold).getStringWidthFloat("Settings");
    EXPECT_NE(image.getPixelAt(int(tw + 20), 4), juce::Colours::black) << "inside the tab";
    EXPECT_EQ(image.getPixelAt(int(tw + 40), 4), juce::Colours::black) << "right of the tab";
    EXPECT_NE(image.getPixelAt(150, int(fh + 40)), juce::Colours::black) << "the panel";
}

TEST_F(SteelThemeTest, AboutDialogLayoutAndTexts)
{
    AboutDialog dialog;
    EXPECT_EQ(dialog.getBounds(), juce::Rectangle<int>(0, 0, 400, 240));
    EXPECT_NE(dynamic_cast<SteelTheme*>(&dialog.getLookAndFeel()), nullptr);
    EXPECT_EQ(&dialog.getLookAndFeel(), &dialog.getTheme());
    ASSERT_NE(dialog.getLogo(), nullptr);

    struct Child
    {
        juce::Component* component;
        juce::String name;
        juce::Rectangle<int> bounds;
    };
    // Listed in child order, which is also the stacking order from back to front. Two labels share
    // a name, so children are matched by address and the name is checked separately.
    const std::vector<Child> children = {
        {&dialog.getOkButton(), "okButton", {288, 200, 94, 24}},
        {&dialog.getVersionLabel(), "versionLabel", {16, 112, 368, 24}},
        {&dialog.getCopyrightLabel(), "copyrightLabel", {16, 192, 256, 40}},
        {&dialog.getMakerLabel(), "morvaneLabel", {16, 32, 368, 32}},
        {&dialog.getNameLabel(), "morvaneLabel", {13, 64, 371, 48}},
    };
    // Asserted, not just expected, because the loop below uses one index for both the list and the
    // dialog's children.
    ASSERT_EQ(dialog.getNumChildComponents(), int(children.size()));
    for (size_t i = 0; i < children.size(); ++i)
    {
        EXPECT_EQ(dialog.getChildComponent(int(i)), children[i].component) << "child order " << i;
        EXPECT_EQ(children[i].component->getName(), children[i].name);
        EXPECT_EQ(children[i].component->getBounds(), children[i].bounds) << children[i].name;
        EXPECT_TRUE(children[i].component->isVisible());
    }

    EXPECT_EQ(dialog.getOkButton().getButtonText(), "OK");
    // This is the dialog's own choice: the theme's default button colour is white, and this yellow
    // equals its colour for buttons that are on.
    EXPECT_EQ(dialog.getOkButton().findColour(juce::TextButton::buttonColourId).getARGB(), 0xFFFFDA73u);
    EXPECT_EQ(dialog.getVersionLabel().getText(), "#VERSION") << "until the caller gives the version";
    dialog.setVersion("9.8.7");
    EXPECT_EQ(dialog.getVersionLabel().getText(), "Version 9.8.7");
    EXPECT_EQ(dialog.getMakerLabel().getText(), "Morvane");
    EXPECT_EQ(dialog.getNameLabel().getText(), "#NAME") << "until the caller names the product";
    EXPECT_TRUE(dialog.getCopyrightLabel().getText().contains("Morvane"));
    EXPECT_EQ(dialog.getVersionLabel().getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ(dialog.getCopyrightLabel().getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ(dialog.getMakerLabel().getJustificationType(), juce::Justification::bottomLeft);
    EXPECT_FLOAT_EQ(dialog.getNameLabel().getFont().getHeight(), 48.0f);
    EXPECT_TRUE(dialog.getMakerLabel().getFont().isBold());
    EXPECT_FALSE(dialog.getVersionLabel().isEditable());

    // Painted: white with the logo, and the maker name visible in black (its typeface exists).
    dialog.getNameLabel().setText("Quellum 3", juce::dontSendNotification);
    // The snapshot includes the children, and at scale 1.0 its pixels match the dialog's
    // coordinates. The dark search below therefore lies within the name label's bounds, and the
    // name has to be set first.
    const auto image = dialog.createComponentSnapshot(dialog.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colours::white);
    EXPECT_TRUE(hasColour(image, {48, 20, 352, 100})) << "the logo";
    bool darkName = false;
    for (int x = 16; x < 150; ++x)
        for (int y = 70; y < 110; ++y)
            darkName = darkName || image.getPixelAt(x, y).getBrightness() < 0.3f;
    EXPECT_TRUE(darkName);
}

// With a parent, OK hides the parent and leaves the dialog's own visible flag set; without one,
// the dialog hides itself.
TEST_F(SteelThemeTest, OkHidesTheWindowHoldingTheDialogAndCopesWithoutOne)
{
    {
        // Declared before the dialog so that the dialog is destroyed first; adding a child gives
        // the parent no ownership.
        juce::Component window;
        auto dialog = std::make_unique<AboutDialog>();
        window.addAndMakeVisible(*dialog);
        window.setVisible(true);
        dialog->buttonClicked(&dialog->getOkButton());
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(dialog->isVisible());
        dialog->buttonClicked(nullptr); // other buttons are ignored
    }
    AboutDialog alone;
    alone.setVisible(true);
    alone.getOkButton().triggerClick();
    // triggerClick only posts the click, so the dialog stays visible until the queue is run. The
    // direct buttonClicked calls above need no pumping.
    quellum::tools::dispatchPendingMessages();
    EXPECT_FALSE(alone.isVisible());
}
