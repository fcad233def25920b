/*
 * Turns the label inherited from the base row into the title; setting its text without
 * notification keeps label listeners quiet while it is built.
 */
#include "ui/properties/HeaderUiElement.h"

HeaderUiElement::HeaderUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                                 std::shared_ptr<morvane::BasePropertyRepresentation> description)
    : BasePropertyUiElement(owner, edited, std::move(description))
{
    if (label != nullptr)
    {
        label->setText(name, juce::dontSendNotification);
        label->setFont(juce::Font(16.0f, juce::Font::bold));
    }
}
