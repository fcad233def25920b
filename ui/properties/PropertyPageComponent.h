#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The component type of a settings page shown over an editor. */
class PropertyPageComponent : public juce::Component
{
public:
    using juce::Component::Component;
};
