#pragma once

#include "ui/properties/BasePropertyUiElement.h"

/** A text row: a text field, or an editable combo box when the representation offers
    suggestions. The text shown and the text read back follow the type of the value currently
    stored (bool as the translated "On"/"Off", numbers, strings); the editor hears Return and
    Escape typed into the control. */
class TextEditorUiElement final : public BasePropertyUiElement
{
public:
    TextEditorUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                        std::shared_ptr<morvane::BasePropertyRepresentation> description);
    ~TextEditorUiElement() override;

    juce::Component* getControlComponent() override;
    /** Stores the control's text, read as the stored value's type, with notification. */
    void apply() override;
    /** Shows the stored value as text (empty when absent or of a type without a text). */
    void update() override;

    /** The text of a stored value: the translated "On"/"Off" for bool, the shortest decimal
        form for numbers, the text of strings; empty for anything else. */
    static juce::String displayText(Variant const& value);

    /** text read as the type of the value stored under id in container: bool is true exactly
        for the translated "On" in any case; numbers take the leading number of the text (0
        when none or out of range); strings take the text. Empty when the property is absent or
        of another type. Never throws. */
    static Variant fromPropertyText(morvane::PropertyContainer const* container, int id, juce::String const& text);

    juce::TextEditor* getTextEditor() noexcept { return textEditor.get(); }
    juce::ComboBox* getComboBox() noexcept { return comboBox.get(); }

private:
    std::unique_ptr<juce::ComboBox> comboBox;
    std::unique_ptr<juce::TextEditor> textEditor;
};
