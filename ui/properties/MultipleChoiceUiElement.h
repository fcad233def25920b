#pragma once

#include "ui/properties/BasePropertyUiElement.h"
#include "ui/properties/MultipleChoiceBase.h"

#include <vector>

/** A choice row: a combo box with one item per choice. A choice id of 0 is listed under the
    item id zeroChoiceItemId (the framework reserves 0 for "nothing selected"). Picking a
    choice that differs from the stored value tells the editor's displayValueChanged at once;
    the container changes only on apply. */
class MultipleChoiceUiElement final : public BasePropertyUiElement, public juce::ComboBox::Listener
{
public:
    static constexpr int zeroChoiceItemId = 0x7FFFFFFF;

    MultipleChoiceUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                            std::shared_ptr<morvane::BasePropertyRepresentation> description);
    ~MultipleChoiceUiElement() override;

    juce::Component* getControlComponent() override;
    /** Stores the selected choice's value; with nothing selected, stores nothing. */
    void apply() override;
    /** Selects the stored value's choice (asynchronous change notification). */
    void update() override;
    void comboBoxChanged(juce::ComboBox* box) override;

    juce::ComboBox& getComboBox() noexcept { return *comboBox; }

private:
    /** The selected choice id, false when nothing is selected. */
    bool selectedChoice(int& choiceId) const;

    morvane::MultipleChoiceBase* choiceRepresentation;
    std::unique_ptr<juce::ComboBox> comboBox;
    std::vector<morvane::MultipleChoiceBase::Choice> choices;
};
