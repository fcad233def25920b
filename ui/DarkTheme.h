#pragma once

#include "ui/BaseTheme.h"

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
        "Bold" (any case), else Regular. Other names go to the framework. */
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

    // BaseTheme -------------------------------------------------------------------------------

    /** Panel x 0.75 brightness in the upper half, a gradient down to panel x 0.5 at the bottom. */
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

    JUCE_DECLARE_NON_COPYABLE(DarkTheme)
};
