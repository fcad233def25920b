/*
 * Shows a settings row as a lone icon button whose click runs the action copied from its
 * description.
 */
#include "ui/properties/ButtonUiElement.h"

#include "ui/properties/ButtonRepresentation.h"

ButtonUiElement::ButtonUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                                 std::shared_ptr<morvane::BasePropertyRepresentation> description)
    : BasePropertyUiElement(owner, edited, std::move(description)),
      button(std::make_unique<IconButton>(juce::String(), juce::String()))
{
    // The name holds the glyph, so the label the base class made from it is dropped.
    label.reset();
    // With another kind of description action stays empty and a click does nothing.
    if (auto const* buttonRepresentation = dynamic_cast<morvane::ButtonRepresentation*>(representation.get()))
        action = buttonRepresentation->action;
    button->setIconText(name);
    button->addListener(this);
}

ButtonUiElement::~ButtonUiElement()
{
    button->removeListener(this);
}

juce::Component* ButtonUiElement::getControlComponent()
{
    return button.get();
}

juce::Component* ButtonUiElement::getLabelComponent()
{
    return nullptr;
}

void ButtonUiElement::buttonClicked(juce::Button*)
{
    if (action)
        action();
}
