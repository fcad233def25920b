/*
 * Checks the theme's slider drawing: thumb radius, rotary knob, linear groove with its value bar,
 * and linear thumb. Sliders are sized but never shown, because the theme takes the thumb radius
 * from the component's own size. That radius also sets the expected groove and thumb geometry, so
 * a change to it affects the later linear tests too.
 */
#include "GuiTest.h"

#include <limits>

namespace
{

using DarkThemeSlidersTest = GuiTest;

TEST_F(DarkThemeSlidersTest, ThumbRadiusFollowsTheSmallerHalfUpToFourteen)
{
    struct Case
    {
        int width, height, radius;
    };
    // The radii fit min(14, min(width / 2, height / 2) + 2) with integer halves: 100 x 11 gives 5
    // + 2 = 7, 30 x 25 gives 12 + 2 = 14, and an empty slider still gets 2.
    for (auto const& c : {Case{100, 10, 7}, Case{100, 11, 7}, Case{11, 100, 7}, Case{100, 100, 14}, Case{20, 100, 12},
                          Case{30, 25, 14}, Case{0, 0, 2}})
    {
        juce::Slider slider;
        slider.setSize(c.width, c.height);
        EXPECT_EQ(theme->getSliderThumbRadius(slider), c.radius) << c.width << " x " << c.height;
    }
}

// Adds a shared paint step to the slider fixture, so that the enabled and disabled knob are drawn
// with the same geometry and differ in the enabled flag alone.
class RotaryTest : public DarkThemeSlidersTest
{
protected:
    juce::Image paint(bool enabled)
    {
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setSize(100, 100);
        slider.setEnabled(enabled);
        juce::Image image(juce::Image::ARGB, 100, 100, true);
        juce::Graphics g(image);
        // Half way between -2.5 and 2.5 rad: the pointer points straight up.
        theme->drawRotarySlider(g, 0, 0, 100, 100, 0.5f, -2.5f, 2.5f, slider);
        return image;
    }
};

TEST_F(RotaryTest, EnabledKnobHasPointerAndAccentArc)
{
    auto const image = paint(true);
    // Centre (50, 50), radius 48: the pointer sits at half the radius above the centre.
    EXPECT_EQ(image.getPixelAt(50, 26), juce::Colours::black);
    // Column 7 is on the arc to the left, at about -1.57 rad, which lies between the start at -2.5
    // and the value at 0. Column 93 mirrors it at +1.57, past the value, and shows the bare track.
    auto const value = image.getPixelAt(7, 50);
    EXPECT_EQ(value.getAlpha(), 0xB2);
    // ARGB images store premultiplied colour, so reading back a translucent pixel can be off by a
    // rounding step.
    EXPECT_NEAR(value.getRed(), 0xEE, 2);
    EXPECT_NEAR(value.getGreen(), 0xAC, 2);
    EXPECT_EQ(image.getPixelAt(93, 50).getAlpha(), 0x20);
}

TEST_F(RotaryTest, DisabledKnobDrawsGreyArcAndNoPointer)
{
    auto const image = paint(false);
    auto const atPointer = image.getPixelAt(50, 26);
    EXPECT_EQ(atPointer.getAlpha(), 0xFF);
    EXPECT_GT(atPointer.getBrightness(), 0.5f) << "the knob's face shows where the pointer would be";
    auto const value = image.getPixelAt(7, 50);
    EXPECT_EQ(value.getAlpha(), 0x80);
    EXPECT_NEAR(value.getRed(), 0x80, 2);
    EXPECT_EQ(image.getPixelAt(93, 50).getAlpha(), 0x20);
}

TEST_F(DarkThemeSlidersTest, LinearGrooveOverhangsTheTrackAndTheBarEndsAtThePosition)
{
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize(100, 20); // thumb radius 12: groove 12 high at y = 4
    auto const paint = [&](float pos) {
        juce::Image image(juce::Image::ARGB, 100, 20, true);
        juce::Graphics g(image);
        theme->drawLinearSliderBackground(g, 10, 0, 80, 20, pos, 10.0f, 90.0f, juce::Slider::LinearHorizontal, slider);
        return image;
    };
    auto const atMinimum = paint(10.0f);
    // The track runs from 10 to 90. The groove must reach columns 8 and 91 but not 6 and 93, so it
    // overhangs by two or three pixels at each end.
    EXPECT_GT(atMinimum.getPixelAt(8, 10).getAlpha(), 0);
    EXPECT_GT(atMinimum.getPixelAt(91, 10).getAlpha(), 0);
    EXPECT_EQ(atMinimum.getPixelAt(6, 10).getAlpha(), 0);
    EXPECT_EQ(atMinimum.getPixelAt(93, 10).getAlpha(), 0);
    EXPECT_LT(atMinimum.getPixelAt(30, 10).getAlpha(), 0x50) << "no value bar at the minimum";

    auto const halfway = paint(50.0f);
    // Row 10 is the middle of the groove. The bare groove stays below alpha 0x50 and the value bar
    // exceeds 0xB0, so alpha alone tells them apart on either side of 50.
    EXPECT_GT(halfway.getPixelAt(30, 10).getAlpha(), 0xB0);
    EXPECT_LT(halfway.getPixelAt(70, 10).getAlpha(), 0x50);

    paint(std::numeric_limits<float>::quiet_NaN()); // a non-finite position draws the groove only
}

TEST_F(DarkThemeSlidersTest, OnlyLinearAndMultiValueStylesDrawAThumb)
{
    using S = juce::Slider;
    struct Case
    {
        S::SliderStyle style;
        int width;
        float pos;
        bool drawn;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    Case const cases[] = {
        {S::LinearVertical, 40, 50.0f, true},   {S::LinearHorizontal, 40, 50.0f, true},
        {S::TwoValueVertical, 40, 50.0f, true}, {S::ThreeValueHorizontal, 40, 50.0f, true},
        {S::LinearVertical, 10, 50.0f, true}, // radius 7: a cap of r = 1
        {S::LinearVertical, 8, 50.0f, false}, // radius 6: the cap degenerates
        {S::LinearVertical, 40, nan, false},  // no position, no thumb
        {S::LinearBar, 40, 50.0f, false},       {S::LinearBarVertical, 40, 50.0f, false},
        {S::Rotary, 40, 50.0f, false},          {S::IncDecButtons, 40, 50.0f, false},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.style));
        SCOPED_TRACE(c.width);
        juce::Slider slider(c.style, S::NoTextBox);
        // The height of 100 leaves the width to decide the radius. The cap is the radius less 6:
        // width 40 gives 14 - 6 = 8, width 10 gives 1 and width 8 gives 0, which draws nothing.
        slider.setSize(c.width, 100);
        // The image stays 100 wide for narrow sliders too, so paint that strays outside the slider
        // is also found.
        juce::Image image(juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g(image);
            theme->drawLinearSliderThumb(g, 0, 0, c.width, 100, c.pos, 20.0f, 80.0f, c.style, slider);
        }
        bool drawn = false;
        for (int y = 0; y < 100 && !drawn; ++y)
            for (int x = 0; x < 100 && !drawn; ++x)
                drawn = image.getPixelAt(x, y).getAlpha() != 0;
        EXPECT_EQ(drawn, c.drawn);
    }
}

} // namespace
