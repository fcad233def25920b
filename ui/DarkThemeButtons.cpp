// DarkTheme: scrollbars, buttons, tick boxes, combo boxes, progress bars and labels.
#include "ui/DarkTheme.h"

#include "ui/FontAwesome.h"
#include "ui/Pixels.h"

#include <algorithm>
#include <cmath>

namespace
{

// The default sans-serif name is one that isServedByRoboto accepts. The height is used as given,
// so callers apply fontScaling themselves.
juce::Font sansFont(float height, int style)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, style);
}

} // namespace

bool DarkTheme::areScrollbarButtonsVisible()
{
    return true;
}

int DarkTheme::getDefaultScrollbarWidth()
{
    return 20;
}

void DarkTheme::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar&, int width, int height, int buttonDirection,
                                    bool, bool isMouseOver, bool isDown)
{
    // The two opposite margins together: 0.35 pixels per side at rest, 0.6 while hovered or
    // pressed.
    float const d = (isMouseOver || isDown) ? 1.2f : 0.7f;
    // The keyboard focus is not looked at for scrollbar buttons.
    auto const face = faceColour(findColour(controlColourId), false, isMouseOver, isDown);
    // At height 20 and at rest the gradient ends at floor(19.3) = 19, so k is 1 + 19 / 160, about
    // 1.12.
    g.setGradientFill(faceGradient(face, std::floor(d / 2), std::floor(static_cast<float>(height) - d)));
    g.fillRect(juce::Rectangle<float>(d / 2, d / 2, static_cast<float>(width) - d, static_cast<float>(height) - d));

    char const* glyph = nullptr;
    // Directions run clockwise from up. Any other value leaves the painted face without a caret,
    // and the early return keeps a null glyph from reaching the text call.
    switch (buttonDirection)
    {
        case 0:
            glyph = FontAwesomeIcons::CARET_UP;
            break;
        case 1:
            glyph = FontAwesomeIcons::CARET_RIGHT;
            break;
        case 2:
            glyph = FontAwesomeIcons::CARET_DOWN;
            break;
        case 3:
            glyph = FontAwesomeIcons::CARET_LEFT;
            break;
        default:
            return;
    }
    g.setFont(FontAwesome::font(0.76f * static_cast<float>(height)));
    g.setColour(findColour(controlTextColourId));
    g.drawText(FontAwesome::glyph(glyph), 0, 0, width, height, juce::Justification::centred, true);
}

void DarkTheme::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                              bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                              bool isMouseDown)
{
    // Passing true lets a colour set on a parent component apply to the scrollbar.
    g.setColour(scrollbar.findColour(juce::ScrollBar::backgroundColourId, true));
    g.fillRect(x, y, width, height);

    auto thumb = scrollbar.findColour(juce::ScrollBar::thumbColourId, true);
    // Doubles the alpha in int and caps it before the byte cast, which would otherwise wrap: 0x60
    // becomes 0xC0, 0x90 becomes 0xFF. The theme's own thumb colour is already opaque and stays
    // the same.
    if (isMouseOver || isMouseDown)
        thumb = thumb.withAlpha(static_cast<juce::uint8>(std::min(255, 2 * thumb.getAlpha())));
    g.setColour(thumb);

    // Takes 4 pixels off each end of the thumb. The minimum of 10 keeps at least 2 visible: 50
    // gives 42, 6 gives 2.
    int const t = std::max(thumbSize, 10) - 8;
    if (isScrollbarVertical)
        g.fillRect(x + 4, thumbStartPosition + 4, width - 9, t);
    else
        g.fillRect(thumbStartPosition + 4, y + 4, t, height - 9);
}

void DarkTheme::drawButtonBackground(juce::Graphics& g, juce::Button& button, juce::Colour const& backgroundColour,
                                     bool isMouseOver, bool isDown)
{
    int const width = button.getWidth();
    int const height = button.getHeight();
    // The focus ring below divides by the width and height, so an empty button must leave here.
    if (width <= 0 || height <= 0)
        return;
    auto const w = static_cast<float>(width);
    auto const h = static_cast<float>(height);

    // Inset of the free sides. A side joined to a neighbour uses 0.1 in every state, so that
    // connected buttons nearly touch.
    float const e = !button.isEnabled() ? 0.2f : ((isMouseOver || isDown) ? 0.6f : 0.35f);
    bool const left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    bool const top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    float const l = left ? 0.1f : e, r = right ? 0.1f : e, t = top ? 0.1f : e, b = bottom ? 0.1f : e;

    auto const face = faceColour(backgroundColour, hasFocusWithin(button), isMouseOver, isDown);

    juce::Path outline;
    // A corner is rounded only when both sides meeting there are free; a button connected on its
    // left has two square left corners.
    outline.addRoundedRectangle(l, t, w - l - r, h - t - b, 3.0f, 3.0f, !(left || top), !(right || top),
                                !(left || bottom), !(right || bottom));

    g.setGradientFill(faceGradient(face, std::floor(t), std::floor(h - t - b)));
    g.fillPath(outline);

    // Narrower than the test for the face: false leaves out children, so the ring needs the focus
    // on the button itself.
    if (button.hasKeyboardFocus(false))
    {
        // The ring lies one pixel inside the edge.
        g.setColour(juce::Colour(0xA0EEAC18));
        // Scaling about the centre moves each edge in by one pixel: at width 100 the factor is
        // 0.98.
        g.strokePath(outline, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                     juce::AffineTransform::scale((w - 2) / w, (h - 2) / h, w / 2, h / 2));
    }
}

juce::Font DarkTheme::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Both terms are scaled, so the cap is reached at the same button height for any scaling: 0.6
    // x 25 = 15.
    return sansFont(std::min(0.6f * static_cast<float>(buttonHeight) * fontScaling, 15.0f * fontScaling),
                    juce::Font::plain);
}

juce::Font DarkTheme::getLabelFont(juce::Label& label)
{
    // Works on a copy. The label's stored font stays unscaled, so repeated calls do not add up.
    auto font = label.getFont();
    font.setHeight(font.getHeight() * fontScaling);
    return font;
}

void DarkTheme::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isDown)
{
    auto const h = static_cast<float>(button.getHeight());
    // Text and tick box follow the button height until the cap. Below the cap, height 16 gives
    // text of 12 and a box of 14.4 whose top is at 0.8.
    float const fontSize = std::min(0.75f * h, baseFontHeight * fontScaling);
    float const tickWidth = 1.2f * fontSize;
    bool const enabled = button.isEnabled();

    if (button.getButtonText().isNotEmpty())
    {
        drawTickBox(g, button, 4.0f, (h - tickWidth) / 2, tickWidth, tickWidth, button.getToggleState(), enabled,
                    isMouseOver, isDown);
    }
    else
    {
        // Without text the glyph alone shows the state: accent when on, half-bright control grey
        // when off.
        auto base = button.getToggleState() ? findColour(accentColourId)
                                            : findColour(controlColourId).withMultipliedBrightness(0.5f);
        auto colour = faceColour(base, hasFocusWithin(button), isMouseOver, isDown);
        if (!enabled)
            colour = colour.withMultipliedAlpha(0.5f);
        g.setFont(FontAwesome::font(15.0f));
        g.setColour(colour);
        g.drawText(FontAwesome::glyph(FontAwesomeIcons::POWER_OFF),
                   juce::Rectangle<float>(4.0f, (h - tickWidth) / 2, tickWidth, tickWidth),
                   juce::Justification::centred, false);
    }

    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(sansFont(fontSize, juce::Font::plain));
    // Must follow setColour, which would replace the opacity again.
    if (!enabled)
        g.setOpacity(0.5f);
    // The box starts at x = 4, so this leaves about 3 pixels between it and the text.
    int const textX = Pixels::truncate(tickWidth + 7);
    g.drawFittedText(button.getButtonText(), textX, 0, std::max(0, button.getWidth() - textX - 2), button.getHeight(),
                     juce::Justification::centredLeft, 10);
}

void DarkTheme::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                            bool ticked, bool, bool isMouseOver, bool isDown)
{
    // The component need not be a toggle button. For other types the cast gives null and the box
    // is square.
    auto const* toggle = dynamic_cast<juce::ToggleButton const*>(&component);
    bool const round = toggle != nullptr && toggle->getRadioGroupId() > 0;
    bool const enabled = component.isEnabled();
    bool const focused = hasFocusWithin(component);

    float const s = 0.9f * w;
    float const thickness = !enabled ? 0.4f : ((focused || isMouseOver || isDown) ? 1.2f : 0.7f);

    auto mark = faceColour(findColour(juce::Slider::rotarySliderFillColourId), focused, isMouseOver, isDown);
    if (!enabled)
        mark = mark.withMultipliedAlpha(0.5f);

    // The box is flush left but centred vertically. For w = h = 20 it is 18 wide and starts 1
    // pixel down.
    juce::Rectangle<float> const box(x, y + (h - s) / 2, s, s);
    g.setColour(juce::Colours::black.withMultipliedAlpha(0.2f));
    if (round)
        g.fillEllipse(box);
    else
        g.fillRect(box);

    // Only focus colours the outline; hovering or pressing just makes it thicker.
    g.setColour(focused ? mark : juce::Colours::white.withMultipliedAlpha(0.2f));
    if (round)
        g.drawEllipse(box, thickness);
    else
        g.drawRect(box, thickness);

    if (ticked)
    {
        // Centred in the box with an inset of 0.2 x s on each side: for s = 18 the dot is 10.8
        // wide and 3.6 in.
        juce::Rectangle<float> const dot(x + 0.2f * s, y + (h - 0.6f * s) / 2, 0.6f * s, 0.6f * s);
        g.setColour(mark);
        if (round)
            g.fillEllipse(dot);
        else
            g.fillRect(dot);
    }
}

void DarkTheme::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                             int buttonH, juce::ComboBox& box)
{
    // The background skips faceColour, so focus shows only in the border and hovering changes
    // nothing.
    g.setGradientFill(
        faceGradient(box.findColour(juce::ComboBox::backgroundColourId), 0.0f, static_cast<float>(height)));
    g.fillRect(0, 0, width, height);

    // A disabled box gets the thin outline even if it holds the focus.
    if (box.isEnabled() && box.hasKeyboardFocus(false))
    {
        g.setColour(box.findColour(juce::ComboBox::buttonColourId));
        g.drawRect(0, 0, width, height, 2);
    }
    else
    {
        g.setColour(box.findColour(juce::ComboBox::outlineColourId));
        g.drawRect(0, 0, width, height, 1);
    }

    auto const bx = static_cast<float>(buttonX), by = static_cast<float>(buttonY);
    auto const bw = static_cast<float>(buttonW), bh = static_cast<float>(buttonH);
    juce::Path arrows;
    // Two arrows pointing away from each other across a gap of a tenth of the button height. In a
    // 20 x 20 button their tips lie at y = 5 and 15, their bases at 9 and 11.
    arrows.addTriangle(bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw,
                       by + 0.45f * bh);
    arrows.addTriangle(bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw,
                       by + 0.55f * bh);
    auto arrowColour = box.findColour(juce::ComboBox::arrowColourId);
    if (!box.isEnabled())
        arrowColour = arrowColour.withMultipliedAlpha(0.3f);
    g.setColour(arrowColour);
    g.fillPath(arrows);
}

void DarkTheme::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                juce::String const& textToShow)
{
    auto const background = bar.findColour(juce::ProgressBar::backgroundColourId);
    auto const foreground = bar.findColour(juce::ProgressBar::foregroundColourId);
    g.fillAll(background);
    g.setColour(foreground);

    auto const w = static_cast<float>(width);
    auto const h = static_cast<float>(height);
    // NaN fails both comparisons and so falls through to the stripes.
    if (progress >= 0.0 && progress < 1.0)
    {
        // Leaves one pixel free on each side: width 102 at 0.25 fills 25 pixels. It must not go
        // below 0, as std::clamp needs an upper bound no smaller than the lower.
        float const track = std::max(0.0f, w - 2);
        float const p = std::clamp(static_cast<float>(progress) * track, 0.0f, track);
        g.fillRect(juce::Rectangle<float>(1.0f, 1.0f, p, std::max(0.0f, h - 2)));
    }
    else if (height > 0 && width > 0)
    {
        // Moving stripes; the caller repaints to animate. A bar without height has no stripe
        // width to step by.
        int const stripe = 2 * height;
        // Moves one pixel every 15 ms and wraps after a full stripe period: at height 20 that is
        // 40 pixels, or 600 ms.
        auto const position =
            static_cast<float>(juce::Time::getMillisecondCounter() / 15 % static_cast<juce::uint32>(stripe));
        auto const sw = static_cast<float>(stripe);
        juce::Path stripes;
        // The stripes lean left by the bar height towards the bottom. The loop therefore runs past
        // the right edge, where a stripe's top is already outside but its foot still shows.
        for (float x = -position; x < w + sw; x += sw)
            stripes.addQuadrilateral(x, 0.0f, x + sw / 2, 0.0f, x, h, x - sw / 2, h);
        g.fillPath(stripes);
    }

    if (textToShow.isNotEmpty())
    {
        // The text can lie over both the filled and the empty part, so its colour must stand out
        // from both.
        g.setColour(juce::Colour::contrasting(background, foreground));
        g.setFont(sansFont(0.6f * h * fontScaling, juce::Font::plain));
        g.drawText(textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}
