#pragma once

#include "ui/BaseTheme.h"

#include <memory>

/** The light theme of the about box: a brushed-steel background, white panels, chocolate-brown
    slider thumbs and raised, glass-like controls drawn with the shared routines below.

    Typefaces, fonts and every drawing not replaced here are the framework's. The texture and
    the header drawing are decoded from the embedded artwork; a missing or undecodable picture
    leaves its place empty (the background then falls back to a flat steel grey). Message
    thread only. */
class SteelTheme : public BaseTheme
{
public:
    /** Sets the colour table, decodes the texture (through the framework's image cache, so
        later themes reuse it) and the header drawing, and makes the title font. */
    SteelTheme();
    ~SteelTheme() override;

    /** A raised face that darkens towards its lower and right edges, or an engraved one while
        pressed; thinner outlines when disabled, thicker under the mouse. */
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, juce::Colour const& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    /** A tick box at the left (also for buttons without text), then the text. */
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                          bool isButtonDown) override;
    /** An engraved box (round for radio buttons) with a glass square or sphere when ticked.
        Whether the component is enabled is asked of the component itself. */
    void drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    /** An engraved groove; no value bar. */
    void drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider) override;
    /** A glass square, or glass sphere and pointers for the two- and three-value styles. */
    void drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider) override;
    /** A value arc and the rest of the track as pie segments, a shaded knob and a glass dot. */
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    /** A translucent tab holding the caption over a translucent panel. */
    void drawGroupComponentOutline(juce::Graphics& g, int width, int height, juce::String const& text,
                                   juce::Justification const& position, juce::GroupComponent& group) override;

    /** The steel texture tiled from (0, 0). */
    void paintBackground(juce::Graphics& g, int width, int height) override;
    /** White, the header drawing behind the title, the title in black; textRight, subtitle and
        colour are not used. */
    void paintHeaderBackground(juce::Graphics& g, int width, int height, int textRight, juce::String const& title,
                               juce::String const& subtitle, juce::Colour const& markerColour) override;
    /** Width of title in the bold 24 title font. */
    float getTitleWidth(juce::String const& title) override;
    /** 1.0. */
    float getDefaultCurveThickness() override;
    /** line = the band colour, fill = transparent black. */
    void getActiveBandCurveColours(juce::Colour bandColour, juce::Colour& line, juce::Colour& fill) override;

    /** A raised glass face: nothing when thickness >= min(w, h). */
    void drawGlassRect(juce::Graphics& g, float x, float y, float w, float h, float cornerSize, juce::Colour colour,
                       float thickness);
    /** A recessed rounded rectangle shaded from its upper left; nothing when it is thinner
        than one pixel. */
    void drawEngravedRect(juce::Graphics& g, float x, float y, float w, float h, float cornerSize, juce::Colour colour,
                          float thickness);
    /** A recessed ellipse shaded from the top; nothing when it is flatter than one pixel. */
    void drawEngravedEllipse(juce::Graphics& g, float x, float y, float w, float h, juce::Colour colour,
                             float thickness);

    /** Draws drawable with its whole content area (an SVG's view box, not just the painted part)
        stretched onto area. */
    static void drawStretched(juce::Graphics& g, juce::Drawable const& drawable, juce::Rectangle<float> area,
                              float opacity);

    juce::Image const& getSteelTexture() const noexcept { return steelTexture; }
    juce::Drawable const* getHeaderDrawable() const noexcept { return headerDrawable.get(); }
    juce::Font const& getTitleFont() const noexcept { return titleFont; }

private:
    juce::Font titleFont;
    juce::Image steelTexture;
    std::unique_ptr<juce::Drawable> headerDrawable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SteelTheme)
};
