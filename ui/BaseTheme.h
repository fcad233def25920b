#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The common base of the plug-in's look-and-feels.

    Adds the operations the plug-in's own widgets call (panel and header backgrounds, the
    shadow colour, title measuring, font scaling, curve thickness, the active equaliser band's
    colours) and a block of colour ids of its own that those widgets read with findColour.
    A widget reaches the operations by a dynamic_cast of getLookAndFeel() to BaseTheme and
    keeps a fallback for when the cast yields null.

    Message thread only. Abstract: every theme derives from it and sets all colour ids on
    itself in its constructor. */
class BaseTheme : public juce::LookAndFeel_V3
{
public:
    /** The plug-in's own colour ids, in the framework's colour-id space (ARGB values). */
    enum ColourIds
    {
        /** Scrollbar buttons, the off-state power glyph, window buttons; base of framework colours. */
        controlColourId = 0x2001000,
        /** Scrollbar arrow glyphs. */
        controlTextColourId = 0x2001001,
        /** On-state power glyph, window buttons when on, pressed table-header column, selected rows. */
        accentColourId = 0x2001002,
        /** Editor background, header bar, table header, unselected rows and list backgrounds. */
        panelColourId = 0x2001003,
        /** Tree-view background. */
        darkPanelColourId = 0x2001004,
        paletteYellowColourId = 0x2001005,
        paletteRedColourId = 0x2001006,
        paletteGreenColourId = 0x2001007,
        /** Axis tick lines. */
        axisLineColourId = 0x2001100,
        /** Axis labels and title. */
        axisTextColourId = 0x2001101,
        /** Background of the curve and equaliser editors. */
        curveEditorBackgroundColourId = 0x2001300,
        /** The curve editor's one-pixel outline. */
        curveEditorOutlineColourId = 0x2001301,
        /** The curve editor's grid lines. */
        curveEditorGridColourId = 0x2001302,
        /** Labels inside curve-editor handles. */
        curveEditorHandleTextColourId = 0x2001303,
        /** Line of the summed response curve of the mid source. */
        sumCurveColourId = 0x2001400,
        /** Fill under the summed response curves. */
        sumCurveFillColourId = 0x2001401,
    };

    BaseTheme() = default;
    ~BaseTheme() override = default;

    /** Base text height; the themes size tick-box labels and group captions from it. */
    float baseFontHeight = 14.0f;

    /** Paints an editor or panel background over (0, 0, width, height). */
    virtual void paintBackground(juce::Graphics& g, int width, int height) = 0;

    /** Paints the header bar: title (and subtitle when not empty) left of textRight, with the
        marker colour (when not fully transparent) on the subtitle's triangle. */
    virtual void paintHeaderBackground(juce::Graphics& g, int width, int height, int textRight,
                                       juce::String const& title, juce::String const& subtitle,
                                       juce::Colour const& markerColour) = 0;

    /** Colour of the curve editor's drop shadow; transparent black means no shadow. */
    virtual juce::Colour getShadowColour();

    /** Width in pixels of a header title in the theme's title font. */
    virtual float getTitleWidth(juce::String const& title) = 0;

    /** Factor applied to every font height the theme makes. */
    virtual float getFontScaling();

    /** Stroke width of the summed equaliser curves. */
    virtual float getDefaultCurveThickness() = 0;

    /** Colours of the active equaliser band's curve. The caller sets line to the band colour and
        fill to transparent black before the call; the theme replaces both. */
    virtual void getActiveBandCurveColours(juce::Colour bandColour, juce::Colour& line, juce::Colour& fill) = 0;

    /** The theme of a component, or null when its look-and-feel is not a BaseTheme. */
    static BaseTheme* of(juce::Component const& component);

private:
    JUCE_DECLARE_NON_COPYABLE(BaseTheme)
};
