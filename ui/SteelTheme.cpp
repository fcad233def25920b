/*
 * Paints a light look for buttons, tick boxes, sliders and group frames, and the page and header
 * backgrounds. The constructor fills the colour table and prepares the texture, header drawing and
 * title font, which the paint methods only read. A control's draw method works out geometry from
 * the component's size and a colour from its focus, mouse and enabled state, then passes both to
 * the glass or engraved shape routines or fills gradients itself. Raised faces and marks are lit
 * one way and engraved ones the other, so a pressed button appears to sink.
 */
#include "ui/SteelTheme.h"

#include "UiArtwork.h"

#include <algorithm>
#include <cmath>

namespace
{
// One constant feeds the slider thumb, the rotary value arc and the highlighted menu row, so the
// three stay the same brown.
const juce::Colour chocolate(0xFFD2691E);

// Raised faces and marks share one colour rule: livelier with the keyboard focus, a contrast
// step under the mouse or while pressed, half transparent when disabled.
juce::Colour faceColour(juce::Colour base, bool focused, bool down, bool over, bool enabled)
{
    // Contrasting moves a light colour towards black and a dark one towards white, so the mouse
    // step shows on either. Down is tested first because a pressed control is normally under the
    // mouse too.
    auto c = base.withMultipliedSaturation(focused ? 1.3f : 0.9f);
    if (down)
        c = c.contrasting(0.2f);
    else if (over)
        c = c.contrasting(0.1f);
    // The alpha is multiplied, not set, so a base that is already translucent drops to half of its
    // own alpha.
    return enabled ? c : c.withMultipliedAlpha(0.5f);
}

float outlineThickness(bool enabled, bool over, bool down)
{
    // Disabled wins over the mouse state, so a disabled box does not react to hovering.
    if (!enabled)
        return 0.4f;
    return over || down ? 1.2f : 0.7f;
}

// Any style not listed, including the vertical bar, is treated as vertical by the groove drawing.
bool isHorizontalStyle(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar ||
           style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}
} // namespace

SteelTheme::SteelTheme()
{
    // Upper limit for toggle button text and the height of group captions.
    baseFontHeight = 14.0f;
    // Also the flat fill of paintBackground when the texture is not valid.
    setColour(controlColourId, juce::Colour(0xFFC3C6CC));
    setColour(controlTextColourId, juce::Colours::black);
    setColour(accentColourId, juce::Colour(0xFFEEAC18));
    setColour(panelColourId, juce::Colours::white);
    setColour(darkPanelColourId, juce::Colour(0xFF16161C));
    setColour(paletteRedColourId, juce::Colour(0xFFCD5C5C));
    setColour(paletteYellowColourId, juce::Colour(0xFFFFDE6F));
    setColour(paletteGreenColourId, juce::Colour(0xFF40D040));
    setColour(juce::Label::textColourId, juce::Colours::black);
    setColour(juce::Slider::thumbColourId, chocolate);
    setColour(juce::Slider::rotarySliderFillColourId, chocolate);
    setColour(juce::Slider::textBoxHighlightColourId, juce::Colour(0xFFFFAB64)); // sandy brown, brightness x 1.3
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x60FFFFFF));
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x20000000));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(0xFFF4A460));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xFFFFAB64));
    setColour(juce::TextButton::buttonColourId, juce::Colours::white);
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFFFDA73));
    setColour(juce::ComboBox::buttonColourId, juce::Colours::white);
    setColour(juce::ToggleButton::textColourId, juce::Colours::black);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, chocolate);
    setColour(axisTextColourId, juce::Colours::black);
    setColour(axisLineColourId, juce::Colours::black);
    setColour(curveEditorBackgroundColourId, juce::Colours::white);
    setColour(curveEditorGridColourId, juce::Colours::black.withMultipliedAlpha(0.15f));
    setColour(curveEditorOutlineColourId, juce::Colour(0xFF828282));
    setColour(curveEditorHandleTextColourId, juce::Colours::white);
    setColour(sumCurveColourId, juce::Colours::black);
    setColour(sumCurveFillColourId, juce::Colours::transparentBlack);

    // A failed decode gives an invalid image here and a null drawable on the next line; the paint
    // methods test for both.
    steelTexture = juce::ImageCache::getFromMemory(UiArtwork::steel_jpg, UiArtwork::steel_jpgSize);
    headerDrawable = juce::Drawable::createFromImageData(UiArtwork::headerWaves_svg, UiArtwork::headerWaves_svgSize);
    // Used both to draw the title and to measure it in getTitleWidth, so the two agree.
    titleFont = juce::Font(24.0f, juce::Font::bold);
}

SteelTheme::~SteelTheme()
{
    // Assigning an empty image gives up only this theme's reference; the image cache can keep the
    // pixels for a later theme.
    headerDrawable.reset();
    steelTexture = {};
}

void SteelTheme::paintBackground(juce::Graphics& g, int width, int height)
{
    if (steelTexture.isValid())
        g.setTiledImageFill(steelTexture, 0, 0, 1.0f);
    else
        g.setColour(findColour(controlColourId));
    g.fillRect(0, 0, width, height);
}

void SteelTheme::paintHeaderBackground(juce::Graphics& g, int width, int height, int, juce::String const& title,
                                       juce::String const&, juce::Colour const&)
{
    g.setColour(juce::Colours::white);
    g.fillRect(0, 0, width, height);
    // The test keeps the stretched width positive. A width of 600 gives an area 482 wide starting
    // at 120, drawn at 80% opacity over the white so that the title stays readable on top.
    if (headerDrawable != nullptr && width > 118)
        drawStretched(g, *headerDrawable, {120.0f, 8.0f, float(width - 118), 32.0f}, 0.8f);
    g.setColour(juce::Colours::black);
    g.setFont(titleFont);
    // Leaves 80 pixels free at the right: a width of 600 gives a box from 120 to 520. A title that
    // does not fit ends in an ellipsis, and a width of 200 or less leaves no room for it.
    g.drawText(title, juce::Rectangle<int>(120, 4, std::max(0, width - 200), 30), juce::Justification::left, true);
}

void SteelTheme::drawStretched(juce::Graphics& g, juce::Drawable const& drawable, juce::Rectangle<float> area,
                               float opacity)
{
    // An SVG loads as a composite, which knows its content area; other kinds, such as a bitmap,
    // offer only their bounds.
    auto const* composite = dynamic_cast<juce::DrawableComposite const*>(&drawable);
    const auto content = composite != nullptr ? composite->getContentArea() : drawable.getDrawableBounds();
    // With an empty rectangle on either side there is no usable scale.
    if (content.isEmpty() || area.isEmpty())
        return;
    // Each axis is scaled on its own, so proportions are not kept: content of 100 x 50 in an area
    // of 482 x 32 is scaled by 4.82 and 0.64.
    drawable.draw(g, opacity,
                  juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit).getTransformToFit(content, area));
}

float SteelTheme::getTitleWidth(juce::String const& title)
{
    return titleFont.getStringWidthFloat(title);
}

float SteelTheme::getDefaultCurveThickness()
{
    return 1.0f;
}

void SteelTheme::getActiveBandCurveColours(juce::Colour bandColour, juce::Colour& line, juce::Colour& fill)
{
    line = bandColour;
    fill = juce::Colours::transparentBlack;
}

// Builds the face in layers, each painted over the last: tinted body, white highlight, edge shade,
// outline. The order matters because the later layers are translucent.
void SteelTheme::drawGlassRect(juce::Graphics& g, float x, float y, float w, float h, float cornerSize,
                               juce::Colour colour, float thickness)
{
    if (!(thickness < std::min(w, h))) // also refuses NaN sizes
        return;
    juce::Path face;
    face.addRoundedRectangle(x, y, w, h, cornerSize);

    const auto white = juce::Colours::white;
    // Overlaying on opaque white keeps the body opaque. A half transparent colour from a disabled
    // control therefore gives a paler face, not one that shows the groove behind it.
    const auto edge = white.overlaidWith(colour.withMultipliedAlpha(0.3f));
    juce::ColourGradient body(edge, 0.0f, y, edge, 0.0f, y + h, false);
    // The tint is strongest 40% of the way down and fades to the pale edge colour at top and
    // bottom.
    body.addColour(0.4, white.overlaidWith(colour));
    g.setGradientFill(body);
    g.fillPath(face);

    // The white is fully faded before the highlight's rectangle ends, so no lower edge shows: with
    // h = 20 it fades from y + 1.2 to y + 6, while the rectangle runs from y + 1 to y + 9.
    g.setGradientFill(
        juce::ColourGradient(white, 0.0f, y + 0.06f * h, white.withAlpha(0.0f), 0.0f, y + 0.3f * h, false));
    g.fillRoundedRectangle(x + 0.2f * w, y + 0.05f * h, 0.6f * w, 0.4f * h, cornerSize);

    // The end of the shade and the outline both scale with the colour's alpha, so a disabled
    // control also gets a fainter rim: alpha 0.5 gives an outline of 25% black. The products are
    // clamped because thickness has no upper limit here but an alpha must stay within 0 to 1.
    const float alpha = colour.getFloatAlpha();
    juce::ColourGradient shade(juce::Colours::transparentBlack, x + w / 2.0f, y + h / 2.0f,
                               juce::Colours::black.withAlpha(juce::jlimit(0.0f, 1.0f, 0.5f * thickness * alpha)), x,
                               y + h / 2.0f, false);
    shade.addColour(0.7, juce::Colours::transparentBlack);
    shade.addColour(0.8, juce::Colours::black.withAlpha(juce::jlimit(0.0f, 1.0f, 0.1f * thickness)));
    g.setGradientFill(shade);
    g.fillPath(face);

    g.setColour(juce::Colours::black.withAlpha(juce::jlimit(0.0f, 1.0f, 0.5f * alpha)));
    g.strokePath(face, juce::PathStrokeType(thickness));
}

void SteelTheme::drawEngravedRect(juce::Graphics& g, float x, float y, float w, float h, float cornerSize,
                                  juce::Colour colour, float thickness)
{
    // Both gradients run over the shorter side only, and past it the faded colour continues. A
    // groove of 200 x 8 is thus shaded within its first 8 pixels. Truncation turns 0.9 into 0,
    // which the next test refuses.
    const float m = std::trunc(std::min(w, h));
    if (!(m >= 1.0f)) // a gradient needs two distinct ends
        return;
    // The two fills stack, so the upper left is densest. A colour of alpha 0.1 builds up to about
    // 0.19 there and about 0.06 at the far corner.
    const auto faded = colour.withMultipliedAlpha(0.3f);
    g.setGradientFill(juce::ColourGradient(colour, x, y, faded, x, y + m, false));
    g.fillRoundedRectangle(x, y, w, h, cornerSize);
    g.setGradientFill(juce::ColourGradient(colour, x, y, faded, x + m, y, false));
    g.fillRoundedRectangle(x, y, w, h, cornerSize);
    // The rim goes from 50% black at the top to 25% lower down. drawButtonBackground uses the same
    // pair reversed, which is what makes its face look raised.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x80000000), x, y, juce::Colour(0x40000000), x, y + m, false));
    g.drawRoundedRectangle(x, y, w, h, cornerSize, thickness);
}

void SteelTheme::drawEngravedEllipse(juce::Graphics& g, float x, float y, float w, float h, juce::Colour colour,
                                     float thickness)
{
    // The gradients here run only downwards, so the height must reach a whole pixel while the
    // width need only be positive.
    if (!(h >= 1.0f && w > 0.0f))
        return;
    g.setGradientFill(juce::ColourGradient(colour, x, y, colour.withMultipliedAlpha(0.3f), x, y + h, false));
    g.fillEllipse(x, y, w, h);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x80000000), x, y, juce::Colour(0x40000000), x, y + h, false));
    g.drawEllipse(x, y, w, h, thickness);
}

void SteelTheme::drawButtonBackground(juce::Graphics& g, juce::Button& button, juce::Colour const& backgroundColour,
                                      bool isMouseOverButton, bool isButtonDown)
{
    const bool enabled = button.isEnabled();
    // Same thresholds as outlineThickness.
    const float t = enabled ? (isMouseOverButton || isButtonDown ? 1.2f : 0.7f) : 0.4f;
    // A stroke is centred on its edge, so an inset of half its thickness keeps it inside the
    // button. A connected side gets 0.1 instead, so that neighbours almost touch: a hovered button
    // 80 wide, connected on the left, has a face from 0.1 to 79.4.
    const float left = button.isConnectedOnLeft() ? 0.1f : t / 2.0f;
    const float right = button.isConnectedOnRight() ? 0.1f : t / 2.0f;
    const float top = button.isConnectedOnTop() ? 0.1f : t / 2.0f;
    const float bottom = button.isConnectedOnBottom() ? 0.1f : t / 2.0f;
    const float fx = left, fy = top;
    const float fw = float(button.getWidth()) - left - right;
    const float fh = float(button.getHeight()) - top - bottom;

    const auto c =
        faceColour(backgroundColour, button.hasKeyboardFocus(true), isButtonDown, isMouseOverButton, enabled);
    if (isButtonDown)
    {
        // The same rectangle as the raised face, so the button does not shift when pressed.
        drawEngravedRect(g, fx, fy, fw, fh, 3.0f, c, t);
        return;
    }
    const float m = std::trunc(std::min(fw, fh));
    if (!(m >= 1.0f))
        return;
    const auto c3 = c.withMultipliedAlpha(0.3f);
    // The mirror image of drawEngravedRect: the gradients occupy the last m pixels, reaching full
    // colour at the lower and right edges. With fw = 79.3 and fh = 23.3, m is 23 and the
    // horizontal one runs from fx + 56.3 to fx + 79.3.
    g.setGradientFill(juce::ColourGradient(c3, fx, fy + fh - m, c, fx, fy + fh, false));
    g.fillRoundedRectangle(fx, fy, fw, fh, 3.0f);
    g.setGradientFill(juce::ColourGradient(c3, fx + fw - m, fy, c, fx + fw, fy, false));
    g.fillRoundedRectangle(fx, fy, fw, fh, 3.0f);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0x40000000), fx, fy, juce::Colour(0x80000000), fx, fy + m, false));
    g.drawRoundedRectangle(fx, fy, fw, fh, 3.0f, t);
}

void SteelTheme::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                  bool isButtonDown)
{
    const float height = float(button.getHeight());
    // Low buttons shrink their text and tick together: a height of 16 gives a font of 12 and a
    // tick area of 14.4, while from about 19 upwards the font stays at baseFontHeight, 14.
    const float fontSize = std::min(0.75f * height, baseFontHeight);
    const float tickWidth = 1.2f * fontSize;
    drawTickBox(g, button, 4.0f, (height - tickWidth) / 2.0f, tickWidth, tickWidth, button.getToggleState(),
                button.isEnabled(), isMouseOverButton, isButtonDown);

    // Asked of the button, so a colour set on that button takes effect; drawTickBox asks the theme
    // for its mark colour.
    auto textColour = button.findColour(juce::ToggleButton::textColourId);
    if (!button.isEnabled())
        textColour = textColour.withMultipliedAlpha(0.5f);
    g.setColour(textColour);
    g.setFont(juce::Font(fontSize));
    // For a tick area of 16.8 the text starts at 23, just past the area's end at 20.8. Two pixels
    // stay free at the right, and a very narrow button gets a text width of 0, not a negative one.
    const int textX = int(tickWidth) + 7;
    g.drawFittedText(button.getButtonText(), textX, 0, std::max(button.getWidth() - textX - 2, 0), button.getHeight(),
                     juce::Justification::centredLeft, 10);
}

void SteelTheme::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                             bool ticked, bool, bool isMouseOverButton, bool isButtonDown)
{
    // Membership of a radio group decides the shape; a component that is not a ToggleButton gets
    // the square box.
    auto const* toggle = dynamic_cast<juce::ToggleButton const*>(&component);
    const bool round = toggle != nullptr && toggle->getRadioGroupId() > 0;
    const bool enabled = component.isEnabled();
    const float thickness = outlineThickness(enabled, isMouseOverButton, isButtonDown);
    const auto mark = faceColour(findColour(juce::Slider::thumbColourId), component.hasKeyboardFocus(true),
                                 isButtonDown, isMouseOverButton, enabled);

    // The box is 80% of the given width, flush left and centred vertically; the mark is 60% of the
    // box and centred in it. For w = h = 16.8 the box is 13.44 and the mark 8.06, set in by 2.69
    // on each side.
    const float s = 0.8f * w;
    const float inner = 0.6f * s;
    const float boxY = y + (h - s) / 2.0f;
    const float innerX = x + 0.2f * s;
    const float innerY = y + (h - inner) / 2.0f;
    if (round)
    {
        drawEngravedEllipse(g, x, boxY, s, s, juce::Colours::black.withMultipliedAlpha(0.1f), thickness);
        // The square mark below needs no such test, since drawGlassRect refuses sizes that do not
        // exceed the thickness.
        if (ticked && inner > 0.0f)
            drawGlassSphere(g, innerX, innerY, inner, mark, 0.3f);
    }
    else
    {
        drawEngravedRect(g, x, boxY, s, s, 2.0f, juce::Colours::black.withMultipliedAlpha(0.08f), thickness);
        if (ticked)
            drawGlassRect(g, innerX, innerY, inner, inner, 1.0f, mark, 0.3f);
    }
}

void SteelTheme::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The groove is as thick as the thumb radius and runs half of that past each end, so it still
    // shows under a thumb at the limit. Radius 8 with x = 10 and width = 100 gives a groove from 6
    // to 114.
    const float r = float(getSliderThumbRadius(slider));
    if (isHorizontalStyle(style))
        drawEngravedRect(g, x - r / 2.0f, y + height / 2.0f - r / 2.0f, width + r, r, 2.0f, juce::Colour(0x1A000000),
                         0.5f);
    else
        drawEngravedRect(g, x + width / 2.0f - r / 2.0f, y - r / 2.0f, r, height + r, 2.0f, juce::Colour(0x1A000000),
                         0.5f);
}

void SteelTheme::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    // Slightly smaller than the radius used for the groove: a thumb radius of 8 gives a knob 12
    // pixels wide.
    const float r = float(getSliderThumbRadius(slider)) - 2.0f;
    if (!(r > 0.0f))
        return;
    const bool enabled = slider.isEnabled();
    // Only focus on the slider itself counts, not focus in a child such as its text box.
    auto knob = slider.findColour(juce::Slider::thumbColourId)
                    .withMultipliedSaturation(enabled && slider.hasKeyboardFocus(false) ? 1.3f : 0.9f);
    if (enabled && slider.isMouseButtonDown())
        knob = knob.contrasting(0.2f);
    else if (enabled && slider.isMouseOverOrDragging())
        knob = knob.contrasting(0.1f);
    const float outline = enabled ? 0.8f : 0.3f;
    const float centreX = x + width / 2.0f;
    const float centreY = y + height / 2.0f;

    // The slider positions are pixel coordinates along the track, so x or y is not added to them.
    // The bar styles match no case here or below and get no thumb.
    switch (style)
    {
        case juce::Slider::LinearVertical:
            drawGlassRect(g, centreX - r, sliderPos - r, 2.0f * r, 2.0f * r, 3.0f, knob, outline);
            break;
        case juce::Slider::LinearHorizontal:
            drawGlassRect(g, sliderPos - r, centreY - r, 2.0f * r, 2.0f * r, 3.0f, knob, outline);
            break;
        default:
            break;
    }

    if (style == juce::Slider::ThreeValueVertical)
        drawGlassSphere(g, centreX - r, sliderPos - r, 2.0f * r, knob, outline);
    else if (style == juce::Slider::ThreeValueHorizontal)
        drawGlassSphere(g, sliderPos - r, centreY - r, 2.0f * r, knob, outline);

    // The pointers come after the sphere, so they stay visible where the middle value meets a
    // limit.
    if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        const float sr = std::min(r, 0.4f * width);
        // The two pointers sit on opposite sides of the centre line, pushed back when the track is
        // narrow. With x = 0, width = 20 and r = 6 they start at 0 instead of -2, and at 8 instead
        // of 10.
        drawGlassPointer(g, std::max(0.0f, centreX - 2.0f * r), minSliderPos - r, 2.0f * r, knob, outline, 1);
        drawGlassPointer(g, std::min(x + width - 2.0f * r, centreX), maxSliderPos - sr, 2.0f * r, knob, outline, 3);
    }
    else if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        const float sr = std::min(r, 0.4f * height);
        drawGlassPointer(g, minSliderPos - sr, std::max(0.0f, centreY - 2.0f * r), 2.0f * r, knob, outline, 2);
        drawGlassPointer(g, maxSliderPos - r, std::min(centreY, y + height - 2.0f * r), 2.0f * r, knob, outline, 4);
    }
}

void SteelTheme::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The halves are integer divisions and 2 pixels are kept as margin: 61 x 40 gives a radius of
    // 18, and a side of 5 or less gives no slider at all.
    const float radius = float(std::min(width / 2, height / 2) - 2);
    if (!(radius > 0.0f))
        return;
    const float centreX = x + width / 2.0f;
    const float centreY = y + height / 2.0f;
    // Radians, clockwise from the top; sliderPos is a proportion from 0 to 1.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float rx = centreX - radius, ry = centreY - radius, rw = 2.0f * radius;
    const bool enabled = slider.isEnabled();
    const bool over = enabled && slider.isMouseOverOrDragging();
    const bool focused = slider.hasKeyboardFocus(true);

    // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // float one.
    const auto valueColour = enabled ? slider.findColour(juce::Slider::rotarySliderFillColourId)
                                           .withAlpha(static_cast<juce::uint8>(over ? 0xFF : 0xB2))
                                     : juce::Colour(0x80808080);
    juce::Path valueArc;
    // The 0.7 cuts a hole that the knob, 0.7 of the diameter, fills exactly. Change both together.
    // At radius 18 the knob is 25.2 wide and the ring 5.4.
    valueArc.addPieSegment(rx, ry, rw, rw, rotaryStartAngle, angle, 0.7f);
    g.setColour(valueColour);
    g.fillPath(valueArc);

    juce::Path restArc;
    // Starts where the value arc ends, so the two translucent fills do not overlap.
    restArc.addPieSegment(rx, ry, rw, rw, angle, rotaryEndAngle, 0.7f);
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x1A)));
    g.fillPath(restArc);

    auto knob = juce::Colour(0xFF808080).withMultipliedSaturation(focused ? 1.3f : 0.9f);
    if (over)
        knob = knob.contrasting(0.1f);
    const float kd = rw * 0.7f;
    const float x0 = centreX - kd / 2.0f, y0 = centreY - kd / 2.0f;
    g.setGradientFill(
        juce::ColourGradient(knob.withMultipliedAlpha(0.3f), x0, y0, knob, x0 + kd, y0 + 0.3f * kd, false));
    g.fillEllipse(x0, y0, kd, kd);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withMultipliedAlpha(0.5f), x0, y0,
                                           juce::Colours::black.withMultipliedAlpha(0.5f), x0 + kd, y0 + kd, false));
    g.drawEllipse(x0, y0, kd, kd, 3.0f);

    auto pointer = juce::Colours::grey;
    if (enabled)
    {
        pointer = findColour(juce::Slider::thumbColourId).withMultipliedSaturation(focused ? 1.3f : 0.9f);
        if (over)
            pointer = pointer.contrasting(0.1f);
    }
    // The cosine is subtracted because y grows downwards; the 3 is half the dot's size. At radius
    // 18 the dot's centre is 8.1 from the middle and its rim 11.1, inside the knob's 12.6.
    drawGlassSphere(g, centreX + std::sin(angle) * 0.45f * radius - 3.0f,
                    centreY - std::cos(angle) * 0.45f * radius - 3.0f, 6.0f, pointer, 0.3f);
}

void SteelTheme::drawGroupComponentOutline(juce::Graphics& g, int width, int height, juce::String const& text,
                                           juce::Justification const&, juce::GroupComponent& group)
{
    // Must come before the measuring below, which reads the context's current font.
    g.setFont(juce::Font(baseFontHeight, juce::Font::bold));
    const float fh = g.getCurrentFont().getHeight();
    const float tw = g.getCurrentFont().getStringWidthFloat(text);
    g.setColour(juce::Colour(0x40FFFFFF));
    g.fillRoundedRectangle(0.0f, 0.0f, tw + 24.0f, fh + 12.0f, 3.0f);
    // Begins exactly where the tab ends, since overlapping translucent fills would show as a
    // brighter strip. The height is held at 0 when the group is lower than its tab.
    g.fillRoundedRectangle(0.0f, fh + 12.0f, float(width), std::max(0.0f, height - (fh + 12.0f)), 3.0f);
    g.setColour(group.findColour(juce::GroupComponent::textColourId));
    g.drawText(text, juce::Rectangle<int>(0, 0, int(tw + 24.0f), int(fh + 12.0f)), juce::Justification::centred, false);
}
