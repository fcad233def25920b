// DarkTheme: menus, window title bars, groups, table headers and toolbars.
#include "ui/DarkTheme.h"

#include "ui/FontAwesome.h"
#include "ui/IconButton.h"
#include "ui/Pixels.h"

#include <algorithm>
#include <cmath>

// The popup fill ignores the size it is given, as fillAll covers the whole clip region.
// drawMenuBarBackground uses the same colour, so an open menu and the bar above it look like one
// surface.
void DarkTheme::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
}

juce::Font DarkTheme::getPopupMenuFont()
{
    return juce::Font("Lucida Grande", 15.0f * fontScaling, juce::Font::plain);
}

void DarkTheme::drawMenuBarBackground(juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
}

juce::Font DarkTheme::getMenuBarFont(juce::MenuBarComponent&, int, juce::String const&)
{
    // The bar shares the popup menu's font, so changing getPopupMenuFont changes the text of both.
    return getPopupMenuFont();
}

int DarkTheme::getDefaultMenuBarHeight()
{
    // This height does not follow fontScaling while the font does: at a scaling of 1.6 the 15-unit
    // menu font is 24 high too.
    return 24;
}

void DarkTheme::drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, juce::String const& itemText,
                                bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& menuBar)
{
    // The disabled test comes first, so a disabled bar stays dimmed and unhighlighted even with
    // the mouse over an item.
    if (!menuBar.isEnabled())
    {
        g.setColour(menuBar.findColour(juce::PopupMenu::textColourId).withMultipliedAlpha(0.5f));
    }
    else if (isMouseOverItem || isMenuOpen)
    {
        g.fillAll(menuBar.findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour(menuBar.findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour(menuBar.findColour(juce::PopupMenu::textColourId));
    }
    g.setFont(getMenuBarFont(menuBar, itemIndex, itemText));
    g.drawText(itemText, 0, 0, width, height, juce::Justification::centred, true);
}

// Lays icon and name out as one block. The block is centred on the whole window and then moved
// only as far as needed to stay inside the title space, which keeps it clear of the window
// buttons. From line to line textW first means the name's width, then the whole block's, and at
// the end the name's share again.
void DarkTheme::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                           int titleSpaceX, int titleSpaceW, juce::Image const* icon,
                                           bool drawTitleTextOnLeft)
{
    bool const active = window.isActiveWindow();
    g.fillAll(window.getBackgroundColour());

    auto const font = juce::Font(juce::Font::getDefaultSansSerifFontName(), 0.6f * static_cast<float>(h) * fontScaling,
                                 juce::Font::plain);
    g.setFont(font);
    int textW = Pixels::ceil(font.getStringWidthFloat(window.getName()));

    // The height test protects the division by the icon's height in the scaling below.
    bool const withIcon = icon != nullptr && icon->isValid() && icon->getHeight() > 0;
    int iconW = 0, iconH = 0;
    if (withIcon)
    {
        iconH = Pixels::truncate(font.getHeight());
        // The icon is scaled to the font's height and keeps its proportions, with 4 pixels of
        // padding: a 32 x 16 icon beside a font 12 high becomes 24 + 4 = 28 wide.
        iconW = Pixels::truncate(static_cast<double>(icon->getWidth()) * iconH / icon->getHeight()) + 4;
    }

    // Capping the block at titleSpaceW matters for the shift below, which could otherwise push
    // textX left of titleSpaceX. With w 400, a title space of 10 to 210 and a block 100 wide,
    // centring gives 150; the block would end at 250, so it moves back to 110.
    textW = std::min(titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : std::max(titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (withIcon)
    {
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW + 4;
        // In a narrow title space the icon alone can be wider than the capped block, which makes
        // this negative; the drawText call below therefore limits the width to 0.
        textW -= iconW;
    }

    auto colour = window.findColour(juce::DocumentWindow::textColourId);
    // 0x99 is 60 % alpha, the same fading the icon gets in an inactive window. The cast picks the
    // byte overload of withAlpha, as a plain int would be ambiguous between it and the float one.
    if (!active)
        colour = colour.withAlpha(static_cast<juce::uint8>(0x99));
    g.setColour(colour);
    g.drawText(window.getName(), textX, 0, std::max(0, textW), h, juce::Justification::centredLeft, true);
}

// Makes one title bar button for a single DocumentWindow button flag. The caller takes ownership
// of the returned object, and any other value gives a null pointer.
juce::Button* DarkTheme::createDocumentWindowButton(int buttonType)
{
    char const* name = nullptr;
    char const* glyph = nullptr;
    switch (buttonType)
    {
        case juce::DocumentWindow::minimiseButton:
            name = "minimize";
            glyph = FontAwesomeIcons::MINUS;
            break;
        case juce::DocumentWindow::maximiseButton:
            name = "maximize";
            glyph = FontAwesomeIcons::SQUARE_O;
            break;
        case juce::DocumentWindow::closeButton:
            name = "close";
            glyph = FontAwesomeIcons::REMOVE;
            break;
        default:
            return nullptr;
    }
    auto* button = new IconButton(name, {});
    button->setIconText(FontAwesome::glyph(glyph));
    // The colours are copied into the button here, so a button made before a change of the theme's
    // colours keeps the old ones.
    button->setColour(juce::TextButton::textColourOffId, findColour(controlColourId));
    button->setColour(juce::TextButton::textColourOnId, findColour(accentColourId));
    button->setFlags(IconButton::noBackground);
    return button;
}

// Fills the group as a tab holding the title plus a body below it, rather than stroking a frame.
// The requested justification is ignored, since the tab is always at the left and sized to its
// text.
void DarkTheme::drawGroupComponentOutline(juce::Graphics& g, int width, int height, juce::String const& text,
                                          juce::Justification const&, juce::GroupComponent& group)
{
    auto const font =
        juce::Font(juce::Font::getDefaultSansSerifFontName(), baseFontHeight * fontScaling, juce::Font::bold);
    g.setFont(font);
    float const fh = g.getCurrentFont().getHeight();
    float const tw = font.getStringWidthFloat(text);

    // The tab and the body are traced the same way round so that non-zero winding merges
    // them: the part where they overlap is filled once.
    juce::Path shape;
    // The tab leaves 12 pixels on either side of the text and rounds only its top corners. With a
    // font height of 14 and a group 100 high, the tab spans 0 to 26 and the body 20 to 94, so they
    // overlap by 6 pixels.
    shape.addRoundedRectangle(0.0f, 0.0f, tw + 24, fh + 12, 5.0f, 5.0f, true, true, false, false);
    shape.addRoundedRectangle(0.0f, fh + 6, static_cast<float>(width),
                              std::max(0.0f, static_cast<float>(height) - (fh + 12)), 0.0f, 0.0f, false, false, false,
                              false);
    shape.setUsingNonZeroWinding(true);
    g.setColour(group.findColour(juce::GroupComponent::outlineColourId));
    g.fillPath(shape);

    g.setColour(group.findColour(juce::GroupComponent::textColourId));
    g.drawText(text, 0, 0, Pixels::truncate(tw + 24), Pixels::truncate(fh + 12), juce::Justification::centred, false);
}

void DarkTheme::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header)
{
    int const w = header.getWidth();
    int const h = header.getHeight();
    if (h <= 0)
        return;

    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x80)));
    g.fillRect(0, h - 1, w, 1);
    g.setColour(findColour(panelColourId));
    g.fillRect(0, 0, w, h - 1);

    g.setColour(findColour(panelColourId).darker(0.2f));
    // Passing true counts visible columns only, which matches the visible index getColumnPosition
    // expects. Each separator takes the last pixel column inside its table column.
    for (int i = header.getNumColumns(true); --i >= 0;)
    {
        auto const column = header.getColumnPosition(i);
        g.fillRect(column.getRight() - 1, 0, 1, h);
    }
}

void DarkTheme::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&, juce::String const& columnName,
                                      int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // fillAll is confined to this one column by the clip region the header sets before the call. A
    // pressed column takes precedence over a hovered one.
    if (isMouseDown)
        g.fillAll(findColour(accentColourId));
    else if (isMouseOver)
        g.fillAll(findColour(panelColourId));

    juce::Rectangle<int> area(4, 0, std::max(0, width - 8), height);

    bool const forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    bool const backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        juce::Path triangle;
        // Only the triangle's proportions count, because it is scaled to fit later. Since y grows
        // downwards, the tip at -0.8 points up for a forward sort.
        triangle.addTriangle(0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        // Cutting the arrow's space out of area also keeps the name from running beneath it. For a
        // column 100 wide and 24 high, area is 4 to 96; the arrow gets 84 to 96, reduced to 8 x
        // 20, and the name keeps 4 to 84.
        auto const arrowArea = area.removeFromRight(height / 2).reduced(2).toFloat();
        g.setColour(juce::Colour(0x99000000));
        if (!arrowArea.isEmpty())
            g.fillPath(triangle, triangle.getTransformToScaleToFit(arrowArea, true));
    }

    // Black text goes with the accent fill of a pressed column, white with the other states.
    g.setColour(isMouseDown ? juce::Colours::black : juce::Colours::white);
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 0.5f * static_cast<float>(height) * fontScaling,
                         juce::Font::plain));
    g.drawFittedText(columnName, area, juce::Justification::centredLeft, 1);
}

void DarkTheme::paintToolbarBackground(juce::Graphics& g, int width, int height, juce::Toolbar& toolbar)
{
    // The gradient runs across the bar's thickness, so it looks alike in both orientations: a
    // vertical toolbar 40 wide shades from x 0 to x 39, a horizontal one from top to bottom.
    auto const b = toolbar.findColour(juce::Toolbar::backgroundColourId);
    bool const vertical = toolbar.isVertical();
    g.setGradientFill(juce::ColourGradient(
        b.withMultipliedBrightness(1.1f), 0.0f, 0.0f, b.withMultipliedBrightness(0.9f),
        vertical ? static_cast<float>(width - 1) : 0.0f, vertical ? 0.0f : static_cast<float>(height - 1), false));
    g.fillAll();
}
