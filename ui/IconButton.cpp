/*
 * Draws a button with an icon, optional text and an optional drop-down caret, and sends presses in
 * the caret's zone to a listener. Painting takes its geometry from computeLayout, which measures
 * the icon and, for a glyph, also sets iconFont to the height it is then drawn at, so the layout
 * must be computed before the glyph is painted. Measuring and drawing try image, drawable and
 * glyph in the same order. Press and release share one zone test, so a press that starts in the
 * zone does not end as a click.
 */
#include "ui/IconButton.h"

#include "ui/FontAwesome.h"
#include "ui/Pixels.h"

#include <algorithm>
#include <cmath>

namespace
{

juce::Colour scaledChannels(juce::Colour c, bool lighten)
{
    // Each channel moves 2/7 of the way towards black (darken) or white (lighten), truncated.
    constexpr float k = 0.7142857f;
    auto const map = [lighten](juce::uint8 v) {
        float const f = lighten ? 255.0f - (255.0f - v) * k : v * k;
        return static_cast<juce::uint8>(f);
    };
    // A channel of 200 becomes 142 when darkened and 215 when lightened; alpha is kept.
    return juce::Colour(map(c.getRed()), map(c.getGreen()), map(c.getBlue()), c.getAlpha());
}

} // namespace

IconButton::IconButton(juce::String const& name, juce::String const& tooltip)
    : juce::TextButton(name, tooltip), iconFont(FontAwesome::font(14.0f)),
      textFont(juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::plain)
{
    iconFont.setHorizontalScale(1.0f);
}

IconButton::~IconButton() = default;

void IconButton::setIconText(juce::String const& glyphText)
{
    iconText = glyphText;
    repaint();
}

void IconButton::setIconDrawable(std::unique_ptr<juce::Drawable> drawable)
{
    // Destroys the previous drawable; passing null removes it.
    iconDrawable = std::move(drawable);
    repaint();
}

void IconButton::setIconImage(juce::Image const& image)
{
    iconImage = image;
    repaint();
}

void IconButton::setFlags(int newFlags)
{
    flags = newFlags;
    repaint();
}

int IconButton::iconNaturalWidth(int iconHeight)
{
    if (iconImage.isValid())
    {
        // A null or zero-height image never gets here: isValid needs a pixel store.
        auto const h = std::max(1, iconImage.getHeight());
        // Keeps the aspect ratio: a 64 by 32 image at icon height 16 is 32 wide.
        return Pixels::truncate(static_cast<double>(iconImage.getWidth()) * iconHeight / h);
    }
    if (iconDrawable != nullptr)
    {
        auto const bounds = iconDrawable->getDrawableBounds();
        // Written as a negated comparison so that a NaN height is rejected along with zero and
        // negative ones.
        if (!(bounds.getHeight() > 0.0f))
            return 0;
        return Pixels::truncate(static_cast<double>(bounds.getWidth()) * iconHeight / bounds.getHeight());
    }
    if (iconText.isNotEmpty())
    {
        // Changes the shared iconFont, and paintButton relies on this height when it draws the
        // glyph.
        iconFont.setHeight(iconHeight < 1 ? 0.1f : static_cast<float>(std::min(iconHeight, 10000)));
        return Pixels::ceil(iconFont.getStringWidthFloat(iconText));
    }
    return 0;
}

IconButton::Layout IconButton::computeLayout(float contextFontHeight)
{
    Layout layout;
    int const w = getWidth();
    int const h = getHeight();

    double const marginProduct = std::isfinite(margin) ? static_cast<double>(h) * margin : 0.0;
    // A height of 40 with margin 0.25 gives 10 pixels and an icon height of 20. A margin above one
    // half leaves an icon height of zero or less, and no icon is drawn.
    layout.marginPixels = Pixels::round(std::clamp(marginProduct, 0.0, static_cast<double>(h)));
    layout.iconHeight = h - 2 * layout.marginPixels;

    bool const withText = (flags & showText) != 0;
    float const textWidth = withText ? textFont.getStringWidthFloat(getButtonText()) : 0.0f;
    int const textW = Pixels::ceil(textWidth);

    layout.iconWidth = std::min(iconNaturalWidth(layout.iconHeight), w - 2 * layout.marginPixels);
    layout.dropDownWidth = (flags & dropDownZone) != 0 ? h / 2 : 0;
    int const iconW = layout.iconWidth;
    int const dz = layout.dropDownWidth;

    int areaWidth = 0;
    if (withText)
    {
        if (iconW < 1)
            return layout;
        if (w > textW + iconW + dz + 12)
        {
            layout.drawText = true;
            // Centres icon, a 6 pixel gap and text as one group. With w = 120, iconW = 12, textW =
            // 50 and no zone, the text starts at (120 + 12 + 6 - 50) / 2 = 44. The icon's area is
            // 120 - 62 - 6 = 52 wide, so its box starts at 26 and ends at 38.
            layout.textBox = {static_cast<float>((w - dz + iconW + 6 - textW) / 2),
                              static_cast<float>((h - layout.iconHeight) / 2), textWidth,
                              std::isfinite(contextFontHeight) ? std::max(0.0f, contextFontHeight) : 0.0f};
            areaWidth = w - (textW + iconW) - 6;
        }
        else
        {
            // Too narrow for both: the text is dropped and the icon is centred alone.
            areaWidth = w - iconW;
        }
    }
    else
    {
        if (iconW <= 0)
            return layout;
        areaWidth = w - iconW;
    }

    layout.drawIcon = true;
    // Subtracting the zone centres the content in what is left of it: areaWidth 88 with a 12 pixel
    // zone puts the icon at x = 38.
    layout.iconBox = {(areaWidth - dz) / 2, layout.marginPixels, iconW, layout.iconHeight};
    return layout;
}

juce::Colour IconButton::iconColour(bool isHighlighted, bool isDown) const
{
    bool const on = getToggleState();
    auto colour = findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // The order sets the priority: disabled beats toggled on, which beats pressed, which beats
    // hover. With a background, hover and press leave the icon colour alone, as
    // drawButtonBackground receives those states.
    if (!isEnabled())
        return colour.withMultipliedAlpha(0.5f);
    if ((flags & noBackground) != 0)
    {
        if (on)
            return findColour(juce::TextButton::buttonOnColourId);
        if (isDown)
            return scaledChannels(colour, false);
        if (isHighlighted)
            return scaledChannels(colour, true);
    }
    return colour;
}

bool IconButton::isInDropDownZone(int x) const noexcept
{
    // Halves the height in integers, as computeLayout does, so the two must change together.
    return (flags & dropDownZone) != 0 && x > getWidth() - getHeight() / 2;
}

void IconButton::paintButton(juce::Graphics& g, bool isHighlighted, bool isDown)
{
    if ((flags & noBackground) == 0)
    {
        auto const background =
            findColour(getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
        getLookAndFeel().drawButtonBackground(g, *this, background, isHighlighted, isDown);
    }

    int const w = getWidth();
    int const h = getHeight();
    // Reads the context's font height now, before the setFont calls below replace that font.
    auto const layout = computeLayout(g.getCurrentFont().getHeight());
    if (!layout.drawIcon)
        return;

    if (layout.drawText)
    {
        auto textColour = findColour(juce::TextButton::textColourOnId);
        if (!isEnabled())
            textColour = textColour.withAlpha(static_cast<juce::uint8>(0x80));
        g.setColour(textColour);
        g.setFont(textFont);
        g.drawText(getButtonText(), layout.textBox, juce::Justification::centredLeft, false);
    }

    auto const colour = iconColour(isHighlighted, isDown);
    auto const box = layout.iconBox;
    if (box.getWidth() > 0 && box.getHeight() > 0)
    {
        if (iconImage.isValid())
        {
            // The translation is applied after the scale, so the box position stays in button
            // pixels.
            auto const transform =
                juce::AffineTransform::scale(static_cast<float>(box.getWidth()) / iconImage.getWidth(),
                                             static_cast<float>(box.getHeight()) / iconImage.getHeight())
                    .translated(static_cast<float>(box.getX()), static_cast<float>(box.getY()));
            g.drawImageTransformed(iconImage, transform);
        }
        else if (iconDrawable != nullptr)
        {
            // Recolouring happens on a copy because it replaces black for good; the stored
            // drawable must keep its black parts for the next paint, which may need another
            // colour.
            if (colour != juce::Colours::black)
            {
                auto const copy = iconDrawable->createCopy();
                copy->replaceColour(juce::Colours::black, colour);
                copy->drawWithin(g, box.toFloat(), juce::RectanglePlacement::centred, 1.0f);
            }
            else
            {
                iconDrawable->drawWithin(g, box.toFloat(), juce::RectanglePlacement::centred, 1.0f);
            }
        }
        else if (iconText.isNotEmpty())
        {
            g.setColour(colour);
            g.setFont(iconFont);
            g.drawText(iconText, box, juce::Justification::centredTop, true);
        }
    }

    if (layout.dropDownWidth > 0)
    {
        // Safe to resize here because the icon is already drawn, and iconNaturalWidth sets the
        // height again before a glyph is next painted.
        iconFont.setHeight(std::max(0.1f, static_cast<float>(h / 2)));
        g.setFont(iconFont);
        g.setColour(isEnabled() ? juce::Colour(0xFF8B0000) : colour);
        g.drawText(FontAwesome::glyph(FontAwesomeIcons::CARET_DOWN), w - layout.dropDownWidth, 0, layout.dropDownWidth,
                   h, juce::Justification::centredLeft, false);
    }
}

void IconButton::mouseDown(juce::MouseEvent const& e)
{
    if (isEnabled() && dropDownListener != nullptr && isInDropDownZone(e.x))
    {
        dropDownListener->dropDownClicked(*this);
        // Skipping the base class keeps the button from going down. A disabled button or one
        // without a listener takes the normal path instead.
        return;
    }
    juce::TextButton::mouseDown(e);
}

void IconButton::mouseUp(juce::MouseEvent const& e)
{
    // Tests where the press began, not where it ended: dragging out of the zone still gives no
    // click, while a press begun elsewhere and released over the zone goes to the base class.
    auto const downX = e.mouseDownPosition.x;
    if (std::isfinite(downX) && isInDropDownZone(Pixels::round(downX)))
    {
        // The press never clicks the button; a press that drew the button down (no listener
        // set) is released without a click so the button does not stay drawn pressed.
        setState(isMouseOver(true) ? buttonOver : buttonNormal);
        return;
    }
    juce::TextButton::mouseUp(e);
}
