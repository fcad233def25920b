/*
 * Builds a JUCE look-and-feel from one colour table, embedded font faces and painting routines for
 * backgrounds, the header bar and alert boxes. The constructor fills the table, then makes the
 * header tab shape and the title font; the painters later look their panel, accent and warning
 * colours up by id. Font requests go through a name test and a bold test to one of two faces,
 * which are built on first use, kept for reuse and share a single CJK fallback file. The static
 * face helpers keep no state and work from their arguments, apart from the focus test, which asks
 * JUCE for the focused component.
 */
#include "ui/DarkTheme.h"

#include "UiCjkFont.h"
#include "UiFonts.h"

#include <algorithm>

namespace
{

// The shared pointer to const lets several typefaces hold the same font file; the CJK file is
// handed to both the regular and the bold face this way.
std::shared_ptr<FallbackTypeface::FontFile const> embeddedFont(char const* data, int size)
{
    return std::make_shared<FallbackTypeface::FontFile const>(data, static_cast<std::size_t>(size));
}

} // namespace

DarkTheme::DarkTheme()
{
    using juce::Colour;
    namespace Colours = juce::Colours;

    // The theme's own ids must be in the table before anything below is derived from them. In
    // JUCE, findColour on an id that was never set asserts in debug builds and returns black.
    setColour(controlColourId, Colour(controlArgb));
    setColour(controlTextColourId, Colours::black);
    setColour(accentColourId, Colour(accentArgb));
    setColour(panelColourId, Colour(panelArgb));
    setColour(darkPanelColourId, Colour(darkPanelArgb));
    setColour(paletteRedColourId, Colours::indianred);
    setColour(paletteYellowColourId, Colour(0xFFFFDE6F));
    setColour(paletteGreenColourId, Colour(0xFF40D040));

    // Rows below read the colours above back from the table, so the order matters.
    auto const control = [this] { return findColour(controlColourId); };
    // Each call looks the colour up again instead of holding a copy, so a changed value above
    // reaches every row that derives from it.
    auto const accent = [this] { return findColour(accentColourId); };
    auto const panel = [this] { return findColour(panelColourId); };

    setColour(juce::Label::textColourId, Colours::white);
    setColour(juce::Label::backgroundWhenEditingColourId, control());
    setColour(juce::Label::textWhenEditingColourId, Colours::black);
    setColour(juce::Slider::thumbColourId, control());
    setColour(juce::Slider::rotarySliderFillColourId, accent());
    setColour(juce::Slider::textBoxHighlightColourId, accent());
    setColour(juce::Slider::textBoxBackgroundColourId, control());
    // Multiplying keeps the colour and scales only its alpha: the opaque control colour ends up
    // one fifth opaque.
    setColour(juce::Slider::textBoxOutlineColourId, control().withMultipliedAlpha(0.2f));
    setColour(juce::TextButton::buttonColourId, control());
    setColour(juce::TextButton::buttonOnColourId, accent());
    setColour(juce::DrawableButton::backgroundColourId, Colours::transparentBlack);
    // The integer overload takes alpha from 0 to 255, so 0x1A (26) is about 10 percent white. The
    // cast selects that overload rather than the float one, which expects 0 to 1.
    setColour(juce::DrawableButton::backgroundOnColourId, Colours::white.withAlpha(static_cast<juce::uint8>(0x1A)));
    setColour(juce::DrawableButton::textColourId, Colours::white);
    setColour(juce::DrawableButton::textColourOnId, Colours::white);
    setColour(juce::TextEditor::backgroundColourId, control());
    setColour(juce::TextEditor::highlightColourId, accent());
    setColour(juce::TextEditor::focusedOutlineColourId, accent());
    setColour(juce::ComboBox::buttonColourId, accent());
    setColour(juce::ComboBox::backgroundColourId, control());
    setColour(juce::ListBox::backgroundColourId, Colour(0xFF16161C));
    setColour(juce::ListBox::textColourId, Colours::white);
    setColour(juce::ToggleButton::textColourId, Colours::white);
    setColour(juce::GroupComponent::outlineColourId, Colour(0x10FFFFFF));
    setColour(juce::GroupComponent::textColourId, Colours::white);
    setColour(juce::PopupMenu::highlightedTextColourId, Colours::white);
    setColour(juce::PopupMenu::headerTextColourId, Colours::white);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accent());
    // JUCE's darker divides each channel by 1 + amount, so here the red channel 0x45 (69) becomes
    // 69 / 1.4, about 49, while alpha stays as it is.
    setColour(juce::PopupMenu::backgroundColourId, panel().darker(0.4f));
    setColour(juce::PopupMenu::textColourId, Colours::white);
    setColour(juce::Toolbar::backgroundColourId, control());
    setColour(juce::Toolbar::buttonMouseOverBackgroundColourId, accent().withAlpha(static_cast<juce::uint8>(0x99)));
    setColour(juce::Toolbar::buttonMouseDownBackgroundColourId, accent());
    setColour(juce::AlertWindow::backgroundColourId, panel());
    setColour(juce::AlertWindow::textColourId, Colours::white);
    setColour(juce::DocumentWindow::textColourId, Colours::white);
    setColour(juce::ProgressBar::backgroundColourId, panel());
    setColour(juce::ProgressBar::foregroundColourId, accent());
    setColour(juce::TreeView::backgroundColourId, findColour(darkPanelColourId));
    setColour(juce::TreeView::linesColourId, control());
    setColour(juce::TreeView::dragAndDropIndicatorColourId, accent());
    setColour(juce::TreeView::selectedItemBackgroundColourId, accent());
    setColour(juce::TabbedButtonBar::tabOutlineColourId, panel().withMultipliedBrightness(0.8f));
    setColour(juce::TabbedButtonBar::tabTextColourId, Colours::white);
    setColour(juce::TabbedButtonBar::frontOutlineColourId, accent());
    setColour(juce::TabbedButtonBar::frontTextColourId, accent());
    setColour(juce::PropertyComponent::backgroundColourId, panel());
    setColour(juce::PropertyComponent::labelTextColourId, Colours::white);
    setColour(axisTextColourId, control());
    setColour(axisLineColourId, control());
    setColour(curveEditorBackgroundColourId, Colour(0xFF232429));
    // withBrightness replaces the brightness, so this is an opaque dark grey and not a translucent
    // white.
    setColour(curveEditorGridColourId, Colours::white.withBrightness(0.3f));
    setColour(curveEditorOutlineColourId, Colours::white.withBrightness(0.3f));
    setColour(curveEditorHandleTextColourId, Colours::white);
    setColour(sumCurveColourId, Colours::white);
    setColour(sumCurveFillColourId, accent().withAlpha(static_cast<juce::uint8>(0x26)));
    setColour(juce::ScrollBar::backgroundColourId, Colours::white.withAlpha(static_cast<juce::uint8>(0x26)));
    setColour(juce::ScrollBar::thumbColourId, Colour(0xFFC3C6CC));
    setColour(juce::ResizableWindow::backgroundColourId, panel().darker(0.1f));
    // The file dialogs: names in white on the list's near-black, the selected one dark on the
    // accent, the path and file-name boxes dark on the control colour like every text box.
    setColour(juce::DirectoryContentsDisplayComponent::textColourId, Colours::white);
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, accent());
    setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, findColour(controlTextColourId));
    setColour(juce::FileBrowserComponent::currentPathBoxBackgroundColourId, control());
    setColour(juce::FileBrowserComponent::currentPathBoxTextColourId, findColour(controlTextColourId));
    setColour(juce::FileBrowserComponent::currentPathBoxArrowColourId, findColour(controlTextColourId));
    setColour(juce::FileBrowserComponent::filenameBoxBackgroundColourId, control());
    setColour(juce::FileBrowserComponent::filenameBoxTextColourId, findColour(controlTextColourId));
    setColour(juce::FileChooserDialogBox::titleTextColourId, Colours::white);

    // Coordinates are in header pixels, with a fixed height of 40. The slanted edges start at x =
    // 96, where paintHeaderBackground starts the bar, and meet in a tip at x = 112; header text
    // begins at 120, to the right of it.
    headerTabPath.startNewSubPath(0.0f, 40.0f);
    headerTabPath.lineTo(96.0f, 40.0f);
    headerTabPath.lineTo(112.0f, 20.0f);
    headerTabPath.lineTo(96.0f, 0.0f);
    headerTabPath.lineTo(0.0f, 0.0f);
    headerTabPath.closeSubPath();
    headerTabPath.setUsingNonZeroWinding(true);

    // fontScaling already has its in-class value of 1.0 here, because member initialisers run
    // before the constructor body, so the height comes out as 24.
    titleFont = juce::Font(juce::Font::getDefaultSansSerifFontName(), 24.0f * fontScaling, juce::Font::bold);
}

DarkTheme::~DarkTheme() = default;

// Typefaces --------------------------------------------------------------------------------

bool DarkTheme::isServedByRoboto(juce::String const& typefaceName)
{
    // "Lucida Grande" (menus) and "Segoe UI" (about box) do not exist on Linux; the embedded
    // face keeps the text the same on every machine.
    return typefaceName == juce::Font::getDefaultSansSerifFontName() || typefaceName == "Lucida Grande" ||
           typefaceName == "Segoe UI";
}

// Searches for each "bold" in the lower-cased style and accepts it only when no letter or digit
// touches it. "Bold Italic" passes; "SemiBold" fails, because the match at 4 follows an 'i';
// "SemiBold Bold" fails at 4 but passes at 9.
bool DarkTheme::styleIsBold(juce::String const& style)
{
    auto const isWordChar = [](juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit(c); };
    auto const text = style.toLowerCase();
    // The search resumes one character after a rejected match, and indexOf returns -1 when nothing
    // is left, which ends the loop.
    for (int start = text.indexOf("bold"); start >= 0; start = text.indexOf(start + 1, "bold"))
    {
        auto const end = start + 4;
        // The limit tests come first in both conditions, so the neighbour is read only when it
        // exists. The start and end of the string count as word boundaries.
        bool const wordStart = start == 0 || !isWordChar(text[start - 1]);
        bool const wordEnd = end >= text.length() || !isWordChar(text[end]);
        if (wordStart && wordEnd)
            return true;
    }
    return false;
}

// Creates at most one regular and one bold face and returns the same object on later calls. The
// null checks take no lock, so they depend on the message-thread rule.
juce::Typeface::Ptr DarkTheme::getTypefaceForFont(juce::Font const& font)
{
    if (!isServedByRoboto(font.getTypefaceName()))
        return juce::LookAndFeel::getTypefaceForFont(font);

    // Roboto has no Chinese or Japanese glyphs: those characters come from the CJK face.
    if (cjkFont == nullptr)
        cjkFont = embeddedFont(UiCjkFont::DroidSansFallbackFull_ttf, UiCjkFont::DroidSansFallbackFull_ttfSize);
    // The CJK file has to be loaded by this point, since whichever face is built below receives it
    // in its constructor.
    if (styleIsBold(font.getTypefaceStyle()))
    {
        // The reference-counted Ptr member takes ownership of the new face, and callers share it.
        if (robotoBold == nullptr)
            robotoBold =
                new FallbackTypeface(embeddedFont(UiFonts::RobotoBold_ttf, UiFonts::RobotoBold_ttfSize), cjkFont);
        return robotoBold;
    }
    if (robotoRegular == nullptr)
        robotoRegular =
            new FallbackTypeface(embeddedFont(UiFonts::RobotoRegular_ttf, UiFonts::RobotoRegular_ttfSize), cjkFont);
    return robotoRegular;
}

// Face rules -------------------------------------------------------------------------------

juce::Colour DarkTheme::faceColour(juce::Colour base, bool focused, bool mouseOver, bool mouseDown)
{
    // Focus is applied first, so the mouse contrast acts on the already adjusted face. Pressed is
    // tested before hover, since a pressed control usually has the mouse over it as well and must
    // get the stronger step.
    auto const face = base.withMultipliedSaturation(focused ? 1.3f : 0.9f);
    if (mouseDown)
        return face.contrasting(0.2f);
    // contrasting moves towards black on a light colour and towards white on a dark one, so the
    // change shows on either kind of face.
    if (mouseOver)
        return face.contrasting(0.1f);
    return face;
}

juce::ColourGradient DarkTheme::faceGradient(juce::Colour face, float top, float bottom)
{
    // The contrast grows with the face's bottom and stops growing at 32 pixels.
    float const k = std::min(1.2f, 1.0f + bottom / 160.0f);
    // With bottom = 16, k is 1.1: brightness runs from x 1.1 at the top to about x 0.91 at the
    // bottom. For a bottom of zero or more k is at least 1, so the division holds and the top is
    // never the darker end.
    return juce::ColourGradient(face.withMultipliedBrightness(k), 0.0f, top, face.withMultipliedBrightness(1.0f / k),
                                0.0f, bottom, false);
}

bool DarkTheme::hasFocusWithin(juce::Component const& c)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // isParentOf matches descendants at any depth but not the component itself, hence the separate
    // comparison. With no focused component the result is false.
    return focused != nullptr && (focused == &c || c.isParentOf(focused));
}

// BaseTheme operations ---------------------------------------------------------------------

void DarkTheme::paintBackground(juce::Graphics& g, int width, int height)
{
    auto const panel = findColour(panelColourId);
    // The gradient starts at half height, and JUCE extends the first colour above that point. At
    // height 400 the rows down to 200 are flat at x 0.75, then fade to x 0.5 at 400.
    g.setGradientFill(juce::ColourGradient(panel.withMultipliedBrightness(0.75f), 0.0f, static_cast<float>(height) / 2,
                                           panel.withMultipliedBrightness(0.5f), 0.0f, static_cast<float>(height),
                                           false));
    g.fillRect(0, 0, width, height);
}

// Paints in layers: bar, white tab, text and marker, then the bottom line. The tab must follow the
// bar because its tip overlaps it. textRight limits the text only when there is a subtitle; a
// title alone may run to the full width.
void DarkTheme::paintHeaderBackground(juce::Graphics& g, int width, int height, int textRight,
                                      juce::String const& title, juce::String const& subtitle,
                                      juce::Colour const& markerColour)
{
    auto const panel = findColour(panelColourId);
    auto const h = static_cast<float>(height);

    // Both gradient points share the same x, which makes the fade purely vertical; the value 288
    // itself has no effect on the result.
    g.setGradientFill(
        juce::ColourGradient(panel, 288.0f, 0.0f, panel.withMultipliedBrightness(0.6f), 288.0f, h, false));
    // The bar leaves out the last pixel row, which the line at the end of this method fills.
    g.fillRect(96, 0, width - 96, height - 1);

    g.setGradientFill(juce::ColourGradient(juce::Colours::white, 64.0f, 0.0f, juce::Colours::white.withBrightness(0.8f),
                                           64.0f, h, false));
    g.fillPath(headerTabPath);

    g.setColour(juce::Colours::white);
    g.setFont(titleFont);

    if (subtitle.isEmpty())
    {
        // The clamps keep the text box from getting a negative size when the header is narrower
        // than 120 or lower than 2 pixels.
        g.drawText(title, 120, 0, std::max(0, width - 120), std::max(0, height - 2), juce::Justification::centredLeft,
                   true);
    }
    else
    {
        // Replaces titleFont with a smaller one, so that title and subtitle fit above each other
        // in the same box, one aligned to the top and the other to the bottom.
        g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 20.0f * fontScaling, juce::Font::bold));
        int const v = textRight - 120;
        g.drawText(title, 120, 2, std::max(0, v), std::max(0, height - 6), juce::Justification::topLeft, true);

        float const apexY = h - 12.0f;
        juce::Path marker;
        // A right-pointing equilateral triangle: 9 wide, with a left side of 2 x 5.196, about
        // 10.39. At height 40 the tip is at (132, 28).
        marker.addTriangle(132.0f, apexY, 123.0f, apexY + 5.196f, 123.0f, apexY - 5.196f);

        g.setColour(juce::Colour(0xFFFFDE6F));
        g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 17.0f * fontScaling, juce::Font::plain));
        // Reserves 16 pixels for the marker, so the subtitle starts at 136, clear of the tip at
        // 132. If v is only 10, c is 10 too and the subtitle width becomes 0.
        int const c = std::min(v, 16);
        g.drawText(subtitle, 120 + c, 2, std::max(0, v - c), std::max(0, height - 6), juce::Justification::bottomLeft,
                   true);

        // A fully transparent marker colour means "none given": the marker then keeps the
        // subtitle's yellow. The subtitle is already drawn, so its colour does not change.
        if (markerColour.getAlpha() != 0)
            g.setColour(markerColour);
        g.fillPath(marker);
    }

    g.setColour(panel.withMultipliedBrightness(0.9f));
    g.fillRect(0, height - 1, width, 1);
}

juce::Colour DarkTheme::getShadowColour()
{
    return juce::Colour(0x32000000);
}

// Measures at the size used for a title without a subtitle; above a subtitle the title is drawn
// smaller.
float DarkTheme::getTitleWidth(juce::String const& title)
{
    return titleFont.getStringWidthFloat(title);
}

float DarkTheme::getFontScaling()
{
    return fontScaling;
}

float DarkTheme::getDefaultCurveThickness()
{
    return 1.5f;
}

void DarkTheme::getActiveBandCurveColours(juce::Colour bandColour, juce::Colour& line, juce::Colour& fill)
{
    // Alpha is scaled, not replaced, so a band at alpha 0.5 gives a line at 0.25 and a fill at
    // 0.1. bandColour is passed by value, so the caller may reuse its variable as an output.
    line = bandColour.withMultipliedAlpha(0.5f);
    fill = bandColour.withMultipliedAlpha(0.2f);
}

// Colours are looked up through the window, so a colour set on that one alert takes precedence
// over the theme's table.
void DarkTheme::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, juce::Rectangle<int> const& textArea,
                             juce::TextLayout& textLayout)
{
    paintAlertBox(g, alert.getLocalBounds(), textArea, alert.getAlertType(), textLayout,
                  alert.findColour(juce::AlertWindow::backgroundColourId),
                  alert.findColour(juce::AlertWindow::textColourId),
                  alert.findColour(juce::AlertWindow::outlineColourId));
}

void DarkTheme::paintAlertBox(juce::Graphics& g, juce::Rectangle<int> box, juce::Rectangle<int> textArea,
                              juce::MessageBoxIconType type, juce::TextLayout const& textLayout,
                              juce::Colour background, juce::Colour text, juce::Colour outline)
{
    // The window lays its text out beside a column of this width when there is an icon.
    constexpr int iconColumn = 80;
    // Restores the caller's clip region and colour on return; without it the reduced clip would
    // stay in force for later drawing.
    juce::Graphics::ScopedSaveState const saved(g);
    g.reduceClipRegion(box);
    // fillAll covers the whole clip region, so the clip must be reduced to the box first.
    g.fillAll(background);

    int textIndent = 0;
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // The intersection keeps the icon at least 4 pixels inside the box, even when the text
        // area reaches past its edge.
        auto const column = juce::Rectangle<int>(textArea.getX(), textArea.getY(), iconColumn, textArea.getHeight())
                                .getIntersection(box.reduced(4));
        // A full column gives 80 - 16 = 64, so the cap of 56 decides unless the area is lower: a
        // height of 40 gives a 40 pixel icon. An empty intersection gives -16, and the icon is
        // skipped.
        int const side = std::min({column.getWidth() - 16, column.getHeight(), 56});
        if (side > 0)
        {
            auto const iconArea = juce::Rectangle<int>(column.getX(), column.getY(), side, side).toFloat();
            juce::Path icon;
            juce::Colour colour;
            char character = 'i';
            if (type == juce::MessageBoxIconType::WarningIcon)
            {
                character = '!';
                icon.addTriangle(iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(),
                                 iconArea.getX(), iconArea.getBottom());
                // Rounding happens before the glyph is added, so the '!' keeps its own outline.
                icon = icon.createPathWithRoundedCorners(4.0f);
                colour = findColour(paletteRedColourId).withAlpha(0.6f);
            }
            else
            {
                // Any type other than warning and info that reaches this point gets the question
                // mark.
                character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
                icon.addEllipse(iconArea);
                colour = findColour(accentColourId).withAlpha(0.6f);
            }
            juce::GlyphArrangement glyph;
            glyph.addFittedText(juce::Font(iconArea.getHeight() * 0.8f, juce::Font::bold),
                                juce::String::charToString(static_cast<juce::juce_wchar>(character)), iconArea.getX(),
                                iconArea.getY(), iconArea.getWidth(), iconArea.getHeight(), juce::Justification::centred,
                                1);
            // The glyph outline is appended to the same path as the shape. With even-odd filling
            // the overlap becomes a hole, so the character shows the background through the icon.
            glyph.createPath(icon);
            icon.setUsingNonZeroWinding(false);
            g.setColour(colour);
            g.fillPath(icon);
        }
        // Set even when the icon was too small to draw, because the text was laid out for the
        // width beside the column.
        textIndent = iconColumn;
    }

    g.setColour(text);
    // The trim is limited to the area's width. A 300 pixel area leaves 220 for the text; one of 50
    // leaves 0, not a negative width.
    textLayout.draw(g, textArea.withTrimmedLeft(std::min(textIndent, textArea.getWidth())).toFloat());
    // Drawn last so that neither the icon nor the text covers the border.
    g.setColour(outline);
    g.drawRect(box);
}
