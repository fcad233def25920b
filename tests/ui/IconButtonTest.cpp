/*
 * Checks an icon button's layout, icon colour, painting and mouse handling. Most tests are tables:
 * each case builds a fresh button, sets it up and compares what computeLayout, iconColour or the
 * mouse handlers give, with SCOPED_TRACE naming the case that failed. imageIcon supplies icons of
 * a known shape. For the drop-down zone, mouseAt fakes a press and a release, and a
 * DropDownRecorder beside an onClick counter shows which side received the gesture.
 */
#include "ui/IconButton.h"

#include "ui/FontAwesome.h"

#include "GuiTest.h"

#include <limits>

namespace
{

using IconButtonTest = GuiTest;

// Opaque black, so it leaves visible pixels when painted. For layout the ratio counts: 20 x 10 in
// a space 12 high becomes 24 x 12.
juce::Image imageIcon(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics(image).fillAll(juce::Colours::black);
    return image;
}

// Positions at margin 0.25 and height 24: centred in 100, (100 - 24) / 2 = 38. The zone takes 12
// on the right, leaving (88 - 24) / 2 = 32. Text adds a gap of 6 even when empty: (100 - 30) / 2 =
// 35. At width 37 the text stays and (37 - 30) / 2 is cut to 3; at 36 it is dropped and the icon
// is centred alone at 6.
TEST_F(IconButtonTest, LayoutPlacesIconTextAndDropDownZone)
{
    struct Case
    {
        char const* what;
        int width, height, flags;
        juce::Image icon;
        float margin;
        juce::Rectangle<int> iconBox;
        bool drawText;
        int dropDown;
    };
    using F = IconButton::Flags;
    // A 40 x 10 icon would be 48 wide, but a width of 20 less two margins of 6 leaves 8. A margin
    // of 0.5 uses up the whole height. NaN acts as 0, so the icon is 24 high and 48 wide, at (100
    // - 48) / 2 = 26. showText alone still places the icon.
    std::vector<Case> const cases = {
        // 24 high: margin 6, icon 12 high; a 2:1 image is 24 wide, centred.
        {"centred icon", 100, 24, F::showIcon, imageIcon(20, 10), 0.25f, {38, 6, 24, 12}, false, 0},
        {"drop-down zone shifts the icon left",
         100,
         24,
         F::showIcon | F::dropDownZone,
         imageIcon(20, 10),
         0.25f,
         {32, 6, 24, 12},
         false,
         12},
        {"icon left of the (empty) text",
         100,
         24,
         F::showIcon | F::showText,
         imageIcon(20, 10),
         0.25f,
         {35, 6, 24, 12},
         true,
         0},
        {"text just fits", 37, 24, F::showText, imageIcon(20, 10), 0.25f, {3, 6, 24, 12}, true, 0},
        {"too narrow for text: icon alone", 36, 24, F::showText, imageIcon(20, 10), 0.25f, {6, 6, 24, 12}, false, 0},
        {"icon wider than the button is cut", 20, 24, F::showIcon, imageIcon(40, 10), 0.25f, {6, 6, 8, 12}, false, 0},
        {"text without an icon draws nothing", 100, 24, F::showText, juce::Image(), 0.25f, {}, false, 0},
        {"margin leaves no icon height", 100, 24, F::showIcon, imageIcon(20, 10), 0.5f, {}, false, 0},
        {"non-finite margin counts as none",
         100,
         24,
         F::showIcon,
         imageIcon(20, 10),
         std::numeric_limits<float>::quiet_NaN(),
         {26, 0, 48, 24},
         false,
         0},
        {"zero-size button", 0, 0, F::showIcon | F::dropDownZone, imageIcon(20, 10), 0.25f, {}, false, 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        IconButton button("b", "");
        // Empty text has no width, so the expected positions don't depend on the font.
        button.setButtonText("");
        button.setSize(c.width, c.height);
        button.setFlags(c.flags);
        button.setIconImage(c.icon);
        button.margin = c.margin;
        auto const layout = button.computeLayout(15.0f);
        EXPECT_EQ(layout.drawIcon, !c.iconBox.isEmpty());
        if (layout.drawIcon)
        {
            EXPECT_EQ(layout.iconBox, c.iconBox);
        }
        EXPECT_EQ(layout.drawText, c.drawText);
        EXPECT_EQ(layout.dropDownWidth, c.dropDown);
    }
}

// The text starts one gap of 6 after the icon. Its width depends on the font, so the horizontal
// checks have a tolerance while the vertical ones are exact.
TEST_F(IconButtonTest, TextSitsRightOfTheIcon)
{
    IconButton button("b", "");
    button.setButtonText("Learn");
    button.setSize(160, 24);
    button.setFlags(IconButton::showIcon | IconButton::showText);
    button.setIconImage(imageIcon(20, 10));
    auto const layout = button.computeLayout(17.0f);
    ASSERT_TRUE(layout.drawText);
    EXPECT_NEAR(layout.textBox.getX(), static_cast<float>(layout.iconBox.getRight() + 6), 1.0f);
    EXPECT_FLOAT_EQ(layout.textBox.getY(), 6.0f);
    EXPECT_FLOAT_EQ(layout.textBox.getHeight(), 17.0f);
    // The icon and the text together are centred (whole-pixel halving on both sides).
    EXPECT_NEAR(layout.iconBox.getX(), 160.0f - layout.textBox.getRight(), 2.0f);
}

// Flags and margin keep their defaults here, so changing either default can break this test. The
// glyph's width comes from the font and is only bounded.
TEST_F(IconButtonTest, GlyphIconIsAsHighAsTheButtonLessItsMargins)
{
    IconButton button("b", "");
    button.setSize(24, 24);
    button.setIconText(FontAwesome::glyph(FontAwesomeIcons::SEARCH));
    auto const layout = button.computeLayout(15.0f);
    EXPECT_EQ(layout.iconBox.getY(), 6);
    EXPECT_EQ(layout.iconBox.getHeight(), 12);
    EXPECT_GT(layout.iconBox.getWidth(), 0);
    EXPECT_LE(layout.iconBox.getWidth(), 12);
}

// The shades start from 0x64 = 100: hover gives 255 - 155 / 1.4 = 144 = 0x90, press gives 100 /
// 1.4 = 71 = 0x47, and press wins when both are set. With a background, hovering leaves the colour
// alone. Without one, the toggled-on icon takes buttonOnColourId instead of textColourOnId.
TEST_F(IconButtonTest, IconColourFollowsStateFlagsAndEnablement)
{
    struct Case
    {
        char const* what;
        int flags;
        bool enabled, on, over, down;
        juce::uint32 expected;
    };
    using F = IconButton::Flags;
    Case const cases[] = {
        {"off", F::showIcon, true, false, false, false, 0xFF646464},
        {"on", F::showIcon, true, true, false, false, 0xFF00FF00},
        {"hover with background", F::showIcon, true, false, true, false, 0xFF646464},
        {"hover without background lightens", F::noBackground, true, false, true, false, 0xFF909090},
        {"press without background darkens", F::noBackground, true, false, true, true, 0xFF474747},
        {"on without background", F::noBackground, true, true, false, false, 0xFFEEAC18},
        {"disabled halves alpha and never shades", F::noBackground, false, false, true, true, 0x80646464},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        IconButton button("b", "");
        button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFF646464));
        button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xFF00FF00));
        button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFEEAC18));
        button.setFlags(c.flags);
        button.setEnabled(c.enabled);
        button.setToggleState(c.on, juce::dontSendNotification);
        EXPECT_EQ(button.iconColour(c.over, c.down).getARGB(), c.expected);
    }
}

TEST_F(IconButtonTest, DrawableIconIsRecolouredUnlessTheColourIsBlack)
{
    // The path is filled black, so an orange pixel can only come from recolouring. With no margin
    // the square fills the button, which puts pixel (20, 20) well inside it.
    auto const paintWith = [&](juce::Colour iconColour) {
        auto drawable = std::make_unique<juce::DrawablePath>();
        juce::Path square;
        square.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
        drawable->setPath(square);
        drawable->setFill(juce::Colours::black);

        IconButton button("b", "");
        button.setFlags(IconButton::showIcon | IconButton::noBackground);
        button.margin = 0.0f;
        button.setSize(40, 40);
        button.setColour(juce::TextButton::textColourOffId, iconColour);
        button.setIconDrawable(std::move(drawable));
        auto image = blankImage(40, 40);
        juce::Graphics g(image);
        button.paintButton(g, false, false);
        EXPECT_EQ(button.getIconDrawable() != nullptr, true);
        return image.getPixelAt(20, 20);
    };
    EXPECT_EQ(paintWith(juce::Colours::black), juce::Colours::black);
    EXPECT_EQ(paintWith(juce::Colours::orange), juce::Colours::orange);
}

// The zone is 12 wide, so the caret is sought in x 108 to 119. A transparent pixel has red 0 and
// can't pass for it.
TEST_F(IconButtonTest, WithoutAnIconOnlyTheBackgroundIsDrawn)
{
    for (bool withIcon : {false, true})
    {
        SCOPED_TRACE(withIcon ? "with icon" : "without icon");
        IconButton button("b", "");
        button.setButtonText("Text");
        button.setSize(120, 24);
        button.setFlags(IconButton::showText | IconButton::dropDownZone | IconButton::noBackground);
        if (withIcon)
            button.setIconImage(imageIcon(20, 10));
        juce::Image image(juce::Image::ARGB, 120, 24, true);
        {
            juce::Graphics g(image);
            button.paintButton(g, false, false);
        }
        bool caret = false;
        for (int y = 0; y < 24; ++y)
            for (int x = 108; x < 120; ++x)
                caret = caret || image.getPixelAt(x, y).getRed() > 0x60;
        EXPECT_EQ(caret, withIcon) << "the drop-down caret is dark red";
    }
}

class DropDownRecorder : public IconButton::DropDownListener
{
public:
    void dropDownClicked(IconButton& button) override
    {
        ++calls;
        last = &button;
    }
    int calls = 0;
    IconButton* last = nullptr;
};

// x is where the pointer is now, downX where the gesture began. A release needs both, since it may
// land outside the zone that was pressed.
juce::MouseEvent mouseAt(IconButton& button, float x, float downX)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto const now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, {x, 10.0f}, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, now,
                            {downX, 10.0f}, now, 1, false);
}

TEST_F(IconButtonTest, DropDownZonePressesGoToTheListenerAndNeverClick)
{
    // A 100 x 24 button: the zone is x > 88.
    struct Case
    {
        char const* what;
        int flags;
        bool enabled, withListener;
        float downX, upX;
        int dropDowns, clicks;
    };
    using F = IconButton::Flags;
    // The press position decides who gets the gesture: 95 > 88 goes to the listener even when
    // released at 30, while 88 itself still belongs to the main button. Without a listener, a
    // press in the zone is swallowed and doesn't become a click.
    Case const cases[] = {
        {"press in the zone", F::dropDownZone, true, true, 95.0f, 95.0f, 1, 0},
        {"press in the zone released outside it", F::dropDownZone, true, true, 95.0f, 30.0f, 1, 0},
        {"press outside the zone", F::dropDownZone, true, true, 30.0f, 30.0f, 0, 1},
        {"press on the zone's edge", F::dropDownZone, true, true, 88.0f, 88.0f, 0, 1},
        {"zone without a listener", F::dropDownZone, true, false, 95.0f, 95.0f, 0, 0},
        {"disabled", F::dropDownZone, false, true, 95.0f, 95.0f, 0, 0},
        {"no zone", F::showIcon, true, true, 95.0f, 95.0f, 0, 1},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        IconButton button("b", "");
        button.setSize(100, 24);
        // JUCE's Button doesn't go into its down state while invisible, so the expected clicks
        // would be missing.
        button.setVisible(true);
        button.setFlags(c.flags);
        button.setEnabled(c.enabled);
        DropDownRecorder recorder;
        if (c.withListener)
            button.dropDownListener = &recorder;
        int clicks = 0;
        button.onClick = [&clicks] { ++clicks; };

        // Button::mouseUp calls onClick directly, so the counters can be read without dispatching
        // messages.
        button.mouseDown(mouseAt(button, c.downX, c.downX));
        button.mouseUp(mouseAt(button, c.upX, c.downX));

        EXPECT_EQ(recorder.calls, c.dropDowns);
        EXPECT_EQ(clicks, c.clicks);
        if (c.dropDowns > 0)
        {
            EXPECT_EQ(recorder.last, &button);
        }
        // A swallowed release leaves the button drawn released.
        EXPECT_NE(button.getState(), juce::Button::buttonDown);
    }
}

} // namespace
