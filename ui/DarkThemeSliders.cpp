// DarkTheme: linear and rotary sliders.
#include "ui/DarkTheme.h"

#include <algorithm>
#include <cmath>

namespace
{

// Decides which axis drawLinearSliderBackground fills along. A style not listed here is treated as
// vertical.
bool isHorizontalStyle(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar ||
           style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}

} // namespace

// Gives a value from 2 to 14 that the other linear slider methods build on: the background uses it
// as the groove's thickness, and the thumb takes 6 off it. A slider of 100 x 20 gives min(12, 50,
// 10) + 2 = 12.
int DarkTheme::getSliderThumbRadius(juce::Slider& slider)
{
    return std::min(12, std::min(slider.getWidth() / 2, slider.getHeight() / 2)) + 2;
}

// Draws a groove centred across the track and, inside it, a bar for the value. sliderPos is a
// pixel coordinate here, not a proportion. With x 10, y 0, size 100 x 20, r 12 and sliderPos 60,
// the groove is 106 x 12 at (7, 4) and the bar 50 x 6 at (10, 7).
void DarkTheme::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    auto const r = static_cast<float>(getSliderThumbRadius(slider));
    auto const fx = static_cast<float>(x), fy = static_cast<float>(y);
    auto const fw = static_cast<float>(width), fh = static_cast<float>(height);

    auto const value = slider.isEnabled()
                           ? slider.findColour(juce::Slider::rotarySliderFillColourId)
                                 .withAlpha(static_cast<juce::uint8>(slider.isMouseOverOrDragging() ? 0xFF : 0xB2))
                           : juce::Colour(0x4CFFFFFF);
    auto const grooveTop = juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x40));
    auto const grooveBottom = juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x26));
    // A NaN or infinite position leaves the groove without a value bar, so no such coordinate
    // reaches the renderer.
    bool const positioned = std::isfinite(sliderPos);

    if (isHorizontalStyle(style))
    {
        float const iy = fy + fh / 2 - r / 2;
        // The gradient ends halfway across the groove; beyond that the end colour simply
        // continues.
        g.setGradientFill(juce::ColourGradient(grooveTop, 0.0f, iy, grooveBottom, 0.0f, iy + r / 2, false));
        g.fillRect(juce::Rectangle<float>(fx - 3, iy, fw + 6, r));
        if (positioned)
        {
            g.setColour(value);
            g.fillRect(juce::Rectangle<float>(fx, iy + 3, std::max(0.0f, sliderPos - fx), std::max(0.0f, r - 6)));
        }
    }
    else
    {
        float const ix = fx + fw / 2 - r / 2;
        g.setGradientFill(juce::ColourGradient(grooveTop, ix, 0.0f, grooveBottom, ix + r / 2, 0.0f, false));
        g.fillRect(juce::Rectangle<float>(ix, fy - 3, r, fh + 6));
        if (positioned)
        {
            g.setColour(value);
            // Vertical sliders have their high end at the top, so the bar hangs from sliderPos
            // down to the bottom of the track.
            g.fillRect(
                juce::Rectangle<float>(ix + 3, sliderPos, std::max(0.0f, r - 6), std::max(0.0f, fy + fh - sliderPos)));
        }
    }
}

void DarkTheme::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      juce::Slider& slider)
{
    // All three positions must be finite, even for the styles that use only sliderPos.
    if (!std::isfinite(sliderPos) || !std::isfinite(minSliderPos) || !std::isfinite(maxSliderPos))
        return;

    // The result lies between -4 and 8. It is zero or less once the slider's shorter side is under
    // 10 pixels, which is why the cap styles test it before drawing.
    auto const r = static_cast<float>(getSliderThumbRadius(slider) - 6);
    bool const enabled = slider.isEnabled();
    // Each state is combined with enabled, so a disabled slider keeps its plain face whatever the
    // mouse or focus does.
    auto const knob =
        faceColour(slider.findColour(juce::Slider::thumbColourId), enabled && slider.hasKeyboardFocus(false),
                   enabled && slider.isMouseOverOrDragging(), enabled && slider.isMouseButtonDown());
    float const outline = enabled ? 0.8f : 0.3f;
    auto const fx = static_cast<float>(x), fy = static_cast<float>(y);
    auto const fw = static_cast<float>(width), fh = static_cast<float>(height);

    auto const centreLine = juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x66));
    // The cap is built around the origin, so that the single-value styles can place it with one
    // transform: moved for a vertical slider, turned as well for a horizontal one.
    juce::Path cap;
    if (r > 0)
        cap.addRoundedRectangle(-r, -1.4f * r, 2 * r, 2.8f * r, 3.0f);

    switch (style)
    {
        case juce::Slider::LinearVertical:
            // A degenerate cap (radius 6 or less) draws nothing.
            if (r <= 0)
                return;
            g.setGradientFill(faceGradient(knob, std::floor(sliderPos - r), std::floor(sliderPos + r)));
            g.fillPath(cap, juce::AffineTransform::translation(fx + fw / 2, sliderPos));
            g.setColour(centreLine);
            g.fillRect(juce::Rectangle<float>(fx + (fw - r) / 2, std::floor(sliderPos), r, 1.0f));
            return;

        case juce::Slider::LinearHorizontal:
            if (r <= 0)
                return;
            // The shading spans the track's height and stays put while the knob moves sideways. In
            // the vertical style its limits have to follow sliderPos instead.
            g.setGradientFill(faceGradient(knob, fy, fy + fh));
            // A quarter turn: the cap lies 2.8 r along the track and 2 r across it.
            g.fillPath(cap, juce::AffineTransform(0.0f, -1.0f, sliderPos, 1.0f, 0.0f, fy + fh / 2));
            g.setColour(centreLine);
            g.fillRect(juce::Rectangle<float>(std::floor(sliderPos), fy + (fh - r) / 2, 1.0f, r));
            return;

        case juce::Slider::ThreeValueVertical:
        case juce::Slider::TwoValueVertical:
        {
            // The middle knob is drawn first, so the two pointers lie on top where they meet.
            if (style == juce::Slider::ThreeValueVertical)
                drawGlassSphere(g, fx + fw / 2 - r, sliderPos - r, 2 * r, knob, outline);
            float const sr = std::min(r, 0.4f * fw);
            // The minimum's pointer sits left of the centre line and the maximum's right of it,
            // each held inside the track. For a track 40 wide at x 0 with r 8 they cover 4 to 20
            // and 20 to 36.
            drawGlassPointer(g, std::max(0.0f, fx + fw / 2 - 2 * r), minSliderPos - r, 2 * r, knob, outline, 1);
            drawGlassPointer(g, std::min(fx + fw - 2 * r, fx + fw / 2), maxSliderPos - sr, 2 * r, knob, outline, 3);
            return;
        }

        case juce::Slider::ThreeValueHorizontal:
        case juce::Slider::TwoValueHorizontal:
        {
            if (style == juce::Slider::ThreeValueHorizontal)
                drawGlassSphere(g, sliderPos - r, fy + fh / 2 - r, 2 * r, knob, outline);
            float const sr = std::min(r, 0.4f * fh);
            // The same layout turned by 90 degrees: the minimum's pointer is above the centre
            // line, the maximum's below it.
            drawGlassPointer(g, minSliderPos - sr, std::max(0.0f, fy + fh / 2 - 2 * r), 2 * r, knob, outline, 2);
            drawGlassPointer(g, maxSliderPos - r, std::min(fy + fh / 2, fy + fh - 2 * r), 2 * r, knob, outline, 4);
            return;
        }

        default:
            return;
    }
}

// Draws a ring split at the current value, a round knob inside it and a pointer on the knob. Here
// sliderPos is a proportion from 0 to 1, and JUCE angles run clockwise from twelve o'clock. From
// 1.2 pi to 2.8 pi, a value of 0.5 gives 2 pi, straight up.
void DarkTheme::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    auto const radius = static_cast<float>(std::min(width / 2, height / 2) - 2);
    float const angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // A slider whose shorter side is under 6 pixels has no radius left. Testing angle also catches
    // a sliderPos that is not finite.
    if (radius <= 0 || !std::isfinite(angle) || !std::isfinite(rotaryStartAngle) || !std::isfinite(rotaryEndAngle))
        return;

    float const cx = static_cast<float>(x) + static_cast<float>(width) / 2;
    float const cy = static_cast<float>(y) + static_cast<float>(height) / 2;
    juce::Rectangle<float> const circle(cx - radius, cy - radius, 2 * radius, 2 * radius);
    bool const enabled = slider.isEnabled();
    bool const over = enabled && slider.isMouseOverOrDragging();

    juce::Path valueArc;
    // An inner proportion of 0.8 leaves a ring one fifth of the radius thick.
    valueArc.addPieSegment(circle, rotaryStartAngle, angle, 0.8f);
    g.setColour(!enabled ? juce::Colour(0x80808080)
                         : slider.findColour(juce::Slider::rotarySliderFillColourId)
                               .withAlpha(static_cast<juce::uint8>(over ? 0xFF : 0xB2)));
    g.fillPath(valueArc);

    juce::Path restArc;
    // This starts where the value arc ended, so the translucent black does not darken the value's
    // colour.
    restArc.addPieSegment(circle, angle, rotaryEndAngle, 0.8f);
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x20)));
    g.fillPath(restArc);

    // A pressed mouse makes no difference beyond hovering.
    auto const knob = faceColour(slider.findColour(juce::Slider::thumbColourId), hasFocusWithin(slider), over, false);
    g.setGradientFill(faceGradient(knob, 0.0f, static_cast<float>(height)));
    // 0.8 is the ring's inner edge and 0.9 leaves a gap inside it: with a radius of 50 the ring
    // begins at 40 and the knob ends at 36.
    float const dk = 2 * radius * 0.8f * 0.9f;
    g.fillEllipse(cx - dk / 2, cy - dk / 2, dk, dk);

    if (!enabled)
        return;
    float const t = 0.17f * radius;
    float const py = -radius / 2;
    juce::Path pointer;
    // An equilateral triangle around (0, py), pointing up at angle 0; 0.866 is half the square
    // root of 3. With a radius of 50, t is 8.5, the tip is at -33.5 and the base at -20.75.
    pointer.addTriangle(0.0f, py - t, 0.866f * t, py + t / 2, -0.866f * t, py + t / 2);
    g.setColour(juce::Colours::black);
    // The rotation must come before the move to the centre, as it turns about the origin.
    g.fillPath(pointer, juce::AffineTransform::rotation(angle).translated(cx, cy));
}
