/*
 * Shows a list of choices in a combo box. Selection flows in through update, which asks the
 * representation for a choice id, and out through apply, which asks it for a Variant;
 * comboBoxChanged only announces a pick to the editor. With a representation of another kind the
 * box stays empty and all three do nothing.
 */
#include "ui/properties/MultipleChoiceUiElement.h"

#include "ui/properties/PropertyEditor.h"

MultipleChoiceUiElement::MultipleChoiceUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                                                 std::shared_ptr<morvane::BasePropertyRepresentation> description)
    : BasePropertyUiElement(owner, edited, std::move(description)),
      choiceRepresentation(dynamic_cast<morvane::MultipleChoiceBase*>(representation.get())),
      comboBox(std::make_unique<juce::ComboBox>(name))
{
    if (choiceRepresentation != nullptr)
        choices = choiceRepresentation->choices;
    for (auto const& [id, text] : choices)
        comboBox->addItem(juce::String::fromUTF8(text.c_str()), id == 0 ? zeroChoiceItemId : id);
    // The change message from update is asynchronous, so it still reaches the listener added next;
    // comboBoxChanged then compares with the stored value.
    update();
    comboBox->addListener(this);
}

MultipleChoiceUiElement::~MultipleChoiceUiElement()
{
    comboBox->removeListener(this);
}

juce::Component* MultipleChoiceUiElement::getControlComponent()
{
    return comboBox.get();
}

bool MultipleChoiceUiElement::selectedChoice(int& choiceId) const
{
    const int itemId = comboBox->getSelectedId();
    if (itemId == 0)
        return false;
    choiceId = itemId == zeroChoiceItemId ? 0 : itemId;
    return true;
}

void MultipleChoiceUiElement::apply()
{
    int choiceId = 0;
    if (choiceRepresentation == nullptr || container == nullptr || !selectedChoice(choiceId))
        return;
    container->setProperty(propertyId, choiceRepresentation->convertToVariant(choiceId), true);
}

void MultipleChoiceUiElement::update()
{
    if (choiceRepresentation == nullptr || container == nullptr)
        return;
    const int choiceId = choiceRepresentation->getChoiceId(container);
    // A choice id that has no item leaves nothing selected, so a later apply keeps the stored
    // value.
    comboBox->setSelectedId(choiceId == 0 ? zeroChoiceItemId : choiceId, juce::sendNotificationAsync);
}

void MultipleChoiceUiElement::comboBoxChanged(juce::ComboBox*)
{
    int choiceId = 0;
    if (choiceRepresentation == nullptr || container == nullptr || editor == nullptr || !selectedChoice(choiceId))
        return;
    const Variant value = choiceRepresentation->convertToVariant(choiceId);
    // Comparing binary forms keeps a refresh from being announced as a pick; a property not yet
    // stored counts as different.
    if (!container->hasProperty(propertyId) || container->getPropertyValue(propertyId).toBinary() != value.toBinary())
        editor->displayValueChanged(propertyId, value);
}
