/*
 * Gives themes defaults of no shadow and unscaled fonts, and finds a component's theme.
 */
#include "ui/BaseTheme.h"

juce::Colour BaseTheme::getShadowColour()
{
    return juce::Colours::transparentBlack;
}

float BaseTheme::getFontScaling()
{
    return 1.0f;
}

BaseTheme* BaseTheme::of(juce::Component const& component)
{
    return dynamic_cast<BaseTheme*>(&component.getLookAndFeel());
}
