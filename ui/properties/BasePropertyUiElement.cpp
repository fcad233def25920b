/*
 * Gives a settings row its name, id and label from a description, with empty defaults for what row
 * kinds override.
 */
#include "ui/properties/BasePropertyUiElement.h"

// A null description gives an empty name, no label and id 0. The initialisers read representation
// because description is already moved from, so it must stay declared before them.
BasePropertyUiElement::BasePropertyUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                                             std::shared_ptr<morvane::BasePropertyRepresentation> description)
    : editor(owner), container(edited), representation(std::move(description)),
      name(representation != nullptr ? juce::String::fromUTF8(representation->name.c_str()) : juce::String()),
      propertyId(representation != nullptr ? representation->propertyId : 0)
{
    if (name.isNotEmpty())
        label = std::make_unique<juce::Label>(name, name + ":");
}

BasePropertyUiElement::~BasePropertyUiElement() = default;

juce::Component* BasePropertyUiElement::getControlComponent()
{
    return nullptr;
}

juce::Component* BasePropertyUiElement::getLabelComponent()
{
    return label.get();
}

void BasePropertyUiElement::apply() {}

void BasePropertyUiElement::update() {}
