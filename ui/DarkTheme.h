#pragma once

#include "ui/BaseTheme.h"
#include "ui/FallbackTypeface.h"

#include <memory>

/** The look of the plug-in editor: dark blue-grey panels, light-grey controls, an orange
    accent, white text and the embedded Roboto typeface for all default text.

    One object serves every plug-in instance in the process (see ui/SharedTheme.h). Its
    typeface choice only takes effect while it is the framework's default look-and-feel,
    because the framework resolves every font through the default one.

    Message thread only. Nothing changes after construction. */
class DarkTheme : public BaseTheme
{
public:
    /** The colour values the table is built from. */
    static constexpr juce::uint32 controlArgb = 0xFFC3C6CC;
    static constexpr juce::uint32 accentArgb = 0xFFEEAC18;
    static constexpr juce::uint32 panelArgb = 0xFF454954;
    static constexpr juce::uint32 darkPanelArgb = 0xFF16161C;

    /** Sets the colour table, builds the header tab and the title font. */
    DarkTheme();
    ~DarkTheme() override;

    /** Every font height the theme makes is multiplied by it. */
    float fontScaling = 1.0f;

    /** Font of the header title: default sans-serif, bold, 24 x fontScaling. */
    juce::Font titleFont;

    /** The white tab at the left of the header bar, (0,40) (96,40) (112,20) (96,0) (0,0). */
    juce::Path headerTabPath;

    // Typefaces ----------------------------------------------------------------------------

    /** The default sans-serif face, and the named faces Linux lacks ("Lucida Grande",
        "Segoe UI"), come from the embedded Roboto: Bold when the style holds the whole word
        "Bold" (any case), else Regular. Characters Roboto has no glyph for (Chinese,
        Japanese) come from the embedded Droid Sans Fallback (see FallbackTypeface). Other
        names go to the framework. */
    juce::Typeface::Ptr getTypefaceForFont(juce::Font const& font) override;

    /** True when a font of this typeface name is served from the embedded Roboto. */
    static bool isServedByRoboto(juce::String const& typefaceName);

    /** True when the style string holds the whole word "Bold", case ignored. */
    static bool styleIsBold(juce::String const& style);

    // Face rules shared by the drawing routines ---------------------------------------------

    /** Face colour: saturation x 1.3 with keyboard focus, else x 0.9; then contrasting(0.2)
        while the mouse is down, contrasting(0.1) while it is over. */
    static juce::Colour faceColour(juce::Colour base, bool focused, bool mouseOver, bool mouseDown);

    /** Linear face gradient from base x k brightness at (0, top) to base / k at (0, bottom),
        k = min(1.2, 1 + bottom / 160). */
    static juce::ColourGradient faceGradient(juce::Colour face, float top, float bottom);

    /** True when the focused component is c or lies inside it. */
    static bool hasFocusWithin(juce::Component const& c);

    // Scrollbars, buttons, tick boxes, combo boxes, progress bars, labels ---------------------

    /** True: scrollbars show caret buttons. */
    bool areScrollbarButtonsVisible() override;
    void drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& scrollbar, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOver, bool isDown) override;
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    /** 20. */
    int getDefaultScrollbarWidth() override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, juce::Colour const& backgroundColour,
                              bool isMouseOver, bool isDown) override;
    /** Plain default sans-serif of height min(0.6 x buttonHeight, 15), scaled. */
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    /** A tick box left of the text, or a power glyph when the text is empty. */
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver, bool isDown) override;
    /** Round for radio-group toggle buttons, else square; the isEnabled argument is not used. */
    void drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool isMouseOver, bool isDown) override;
    /** A bar below 1, moving stripes for 1, for values outside 0 .. 1 and for NaN. A bar
        without height draws only its background. */
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         juce::String const& textToShow) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    /** The label's own font, its height scaled. */
    juce::Font getLabelFont(juce::Label& label) override;

    // Sliders ---------------------------------------------------------------------------------

    /** min(12, W / 2, H / 2) + 2 with whole-pixel halves: at most 14. */
    int getSliderThumbRadius(juce::Slider& slider) override;
    void drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider) override;
    void drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider) override;
    /** Value arc, remaining arc, knob, and the pointer only while enabled. */
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Menus, windows, groups, tables, toolbars ------------------------------------------------

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    /** "Lucida Grande" (served by Roboto on Linux), 15 x fontScaling, plain. */
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;
    /** The popup-menu font. */
    juce::Font getMenuBarFont(juce::MenuBarComponent& menuBar, int itemIndex, juce::String const& itemText) override;
    /** 24. */
    int getDefaultMenuBarHeight() override;
    void drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, juce::String const& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                         juce::MenuBarComponent& menuBar) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                    int titleSpaceW, juce::Image const* icon, bool drawTitleTextOnLeft) override;
    /** A new, caller-owned glyph-only IconButton for minimise (1), maximise (2) and close (4);
        null for any other type. */
    juce::Button* createDocumentWindowButton(int buttonType) override;
    void drawGroupComponentOutline(juce::Graphics& g, int width, int height, juce::String const& text,
                                   juce::Justification const& position, juce::GroupComponent& group) override;
    void drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header, juce::String const& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;
    void paintToolbarBackground(juce::Graphics& g, int width, int height, juce::Toolbar& toolbar) override;

    // BaseTheme -------------------------------------------------------------------------------

    /** Panel x 0.75 brightness in the upper half, a gradient down to panel x 0.5 at the bottom. */
    /** The notice box: background, its icon inside the box in the column the window keeps
        free for it (left of the text), the text, the outline. Nothing is drawn outside the
        box. */
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, juce::Rectangle<int> const& textArea,
                      juce::TextLayout& textLayout) override;
    /** What drawAlertBox paints for a box of that size at the origin, with the window's text
        area and colours; drawn only inside the box. */
    void paintAlertBox(juce::Graphics& g, juce::Rectangle<int> box, juce::Rectangle<int> textArea,
                       juce::MessageBoxIconType type, juce::TextLayout const& textLayout, juce::Colour background,
                       juce::Colour text, juce::Colour outline);
    void paintBackground(juce::Graphics& g, int width, int height) override;
    void paintHeaderBackground(juce::Graphics& g, int width, int height, int textRight, juce::String const& title,
                               juce::String const& subtitle, juce::Colour const& markerColour) override;
    /** 0x32000000. */
    juce::Colour getShadowColour() override;
    /** Width of the title in titleFont. */
    float getTitleWidth(juce::String const& title) override;
    /** fontScaling. */
    float getFontScaling() override;
    /** 1.5. */
    float getDefaultCurveThickness() override;
    /** line = band with alpha x 0.5, fill = band with alpha x 0.2. */
    void getActiveBandCurveColours(juce::Colour bandColour, juce::Colour& line, juce::Colour& fill) override;

private:
    juce::Typeface::Ptr robotoRegular;
    juce::Typeface::Ptr robotoBold;
    std::shared_ptr<FallbackTypeface::FontFile const> cjkFont;

    JUCE_DECLARE_NON_COPYABLE(DarkTheme)
};
