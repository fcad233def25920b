#pragma once

#include "ui/IconButton.h"
#include "ui/properties/BasePropertyUiElement.h"

#include <functional>

/** A button row: an icon button whose glyph is the row's name; a click runs the
    representation's action. It has no label and, placed after another row, sits at the right
    end of that row's control. */
class ButtonUiElement final : public BasePropertyUiElement, public juce::Button::Listener
{
public:
    ButtonUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                    std::shared_ptr<morvane::BasePropertyRepresentation> description);
    ~ButtonUiElement() override;

    juce::Component* getControlComponent() override;
    juce::Component* getLabelComponent() override;
    void buttonClicked(juce::Button* button) override;

    IconButton& getButton() noexcept { return *button; }

private:
    std::function<void()> action;
    std::unique_ptr<IconButton> button;
};
