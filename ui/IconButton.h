#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A text button that shows an icon: a bitmap, a drawable or a glyph of the icon font (the
    first of those that is set), optionally the button text beside it, optionally without the
    button background, and optionally a drop-down zone at its right end whose presses go to a
    DropDownListener instead of clicking the button.

    Colours are read from the button: TextButton::buttonColourId and buttonOnColourId for the
    background (and the pressed glyph of a noBackground button), textColourOffId and
    textColourOnId for the icon, textColourOnId for the text. Message thread only. */
class IconButton : public juce::TextButton
{
public:
    /** Bits of the flags field. */
    enum Flags
    {
        /** The default; no drawing depends on it. */
        showIcon = 1,
        /** Draws the button text right of the icon when there is room. */
        showText = 2,
        /** Draws no background; the glyph colour follows hover and press. */
        noBackground = 4,
        /** Reserves the right end (half the button height wide) for a down caret. */
        dropDownZone = 8,
    };

    /** Told about presses in the drop-down zone. Must outlive the button or be cleared. */
    class DropDownListener
    {
    public:
        virtual ~DropDownListener() = default;
        /** A press started in the drop-down zone of button. */
        virtual void dropDownClicked(IconButton& button) = 0;
    };

    IconButton(juce::String const& name, juce::String const& tooltip);
    ~IconButton() override;

    /** Font of the glyph; painting sets its height to the icon height. */
    juce::Font iconFont;
    /** Font of the button text. */
    juce::Font textFont;
    /** Top and bottom margin of the icon as a fraction of the button height. */
    float margin = 0.25f;
    /** The drop-down observer, not owned; null for none. */
    DropDownListener* dropDownListener = nullptr;

    /** A glyph icon, one of the FontAwesomeIcons constants as a string. Repaints. */
    void setIconText(juce::String const& glyphText);
    /** A vector icon, owned by the button. Repaints. */
    void setIconDrawable(std::unique_ptr<juce::Drawable> drawable);
    /** A bitmap icon. Repaints. */
    void setIconImage(juce::Image const& image);
    /** A bit set of Flags. Repaints. */
    void setFlags(int newFlags);

    [[nodiscard]] juce::String const& getIconText() const noexcept { return iconText; }
    [[nodiscard]] juce::Drawable const* getIconDrawable() const noexcept { return iconDrawable.get(); }
    [[nodiscard]] juce::Image const& getIconImage() const noexcept { return iconImage; }
    [[nodiscard]] int getFlags() const noexcept { return flags; }

    /** Where painting puts the parts of the button, all in button coordinates. */
    struct Layout
    {
        /** Icon margin in pixels and icon height. */
        int marginPixels = 0;
        int iconHeight = 0;
        /** Icon width; 0 with no icon. */
        int iconWidth = 0;
        /** False when painting stops after the background: no icon to show (with showText, one
            narrower than a pixel). Nothing but the background is drawn then. */
        bool drawIcon = false;
        /** The icon box. */
        juce::Rectangle<int> iconBox;
        /** True when the text is drawn, in textBox. */
        bool drawText = false;
        juce::Rectangle<float> textBox;
        /** Width of the drop-down zone at the right end; 0 without one. */
        int dropDownWidth = 0;
    };

    /** The layout painting uses for the current size, flags, icon and text. Text height is
        the given height of the font current in the graphics context. */
    [[nodiscard]] Layout computeLayout(float contextFontHeight);

    /** The colour the icon is drawn in for the given mouse state. */
    [[nodiscard]] juce::Colour iconColour(bool isHighlighted, bool isDown) const;

    /** True when x (button coordinates) lies in the drop-down zone. */
    [[nodiscard]] bool isInDropDownZone(int x) const noexcept;

    void paintButton(juce::Graphics& g, bool isHighlighted, bool isDown) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

private:
    [[nodiscard]] int iconNaturalWidth(int iconHeight);

    juce::Image iconImage;
    std::unique_ptr<juce::Drawable> iconDrawable;
    juce::String iconText;
    int flags = showIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IconButton)
};
