/*
 * Edits one property as text in either a text field or an editable combo box; exactly one of the
 * two exists after construction. The container decides the type: update turns the stored value
 * into text with displayText, and apply reads the text back with fromPropertyText, which looks at
 * the stored value to choose how to parse. The number helpers turn failed parsing into 0, so bad
 * text gives a value rather than an exception.
 */
#include "ui/properties/TextEditorUiElement.h"

#include "core/editing/NumberText.h"
#include "ui/properties/PropertyEditor.h"
#include "ui/properties/TextEditorRepresentation.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
template <typename T>
bool holdsType(Variant const& value)
{
    // Tests the type actually held, without conversion: a stored int is not a double.
    return dynamic_cast<Variant::VariantImpl<T> const*>(value.getImpl().get()) != nullptr;
}

// Framework strings have no binary form, so they compare by text.
bool sameValue(Variant const& a, Variant const& b)
{
    // An empty Variant equals nothing, not even another empty one, so an absent property never
    // selects a suggestion.
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (holdsType<juce::String>(a) || holdsType<juce::String>(b))
        return holdsType<juce::String>(a) && holdsType<juce::String>(b) &&
               a.get<juce::String>() == b.get<juce::String>();
    return a.toBinary() == b.toBinary();
}

double leadingDouble(juce::String const& text)
{
    try
    {
        const double value = morvane::editing::number_text::parseDouble(text.toStdString());
        return std::isfinite(value) ? value : 0.0; // "nan", "inf" and overflow are no number here
    }
    catch (std::exception const&)
    {
        return 0.0;
    }
}

int leadingInt(juce::String const& text)
{
    try
    {
        const long long value = morvane::editing::number_text::parseInteger(text.toStdString());
        // The wider type keeps a value that int cannot hold visible to this check: 3000000000
        // gives 0 instead of a wrapped number.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return 0;
        return static_cast<int>(value);
    }
    catch (std::exception const&)
    {
        return 0;
    }
}
} // namespace

TextEditorUiElement::TextEditorUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                                         std::shared_ptr<morvane::BasePropertyRepresentation> description)
    : BasePropertyUiElement(owner, edited, std::move(description))
{
    auto const* textRepresentation = dynamic_cast<morvane::TextEditorRepresentation*>(representation.get());
    juce::Component* control = nullptr;
    if (textRepresentation != nullptr && !textRepresentation->suggestions.empty())
    {
        comboBox = std::make_unique<juce::ComboBox>(name);
        comboBox->setEditableText(true);
        // Ids start at 1 because JUCE keeps 0 for no selection.
        int itemId = 1;
        for (auto const& suggestion : textRepresentation->suggestions)
            comboBox->addItem(juce::String::fromUTF8(suggestion.c_str()), itemId++);
        control = comboBox.get();
    }
    else
    {
        textEditor = std::make_unique<juce::TextEditor>(name);
        textEditor->setReadOnly(textRepresentation != nullptr && textRepresentation->readOnly);
        control = textEditor.get();
    }
    // Key listeners are asked before the component's own key handling, so a text field cannot
    // consume Return or Escape first. The destructor undoes this.
    if (editor != nullptr)
        control->addKeyListener(editor);
    update();
}

TextEditorUiElement::~TextEditorUiElement()
{
    if (editor == nullptr)
        return;
    if (textEditor != nullptr)
        textEditor->removeKeyListener(editor);
    if (comboBox != nullptr)
        comboBox->removeKeyListener(editor);
}

juce::Component* TextEditorUiElement::getControlComponent()
{
    return textEditor != nullptr ? static_cast<juce::Component*>(textEditor.get()) : comboBox.get();
}

juce::String TextEditorUiElement::displayText(Variant const& value)
{
    if (holdsType<bool>(value))
        return juce::translate(value.get<bool>() ? "On" : "Off");
    if (holdsType<double>(value))
        return juce::String(value.get<double>());
    if (holdsType<float>(value))
        return juce::String(value.get<float>());
    if (holdsType<int>(value))
        return juce::String(value.get<int>());
    if (holdsType<juce::String>(value))
        return value.get<juce::String>();
    if (holdsType<std::string>(value))
        return juce::String::fromUTF8(value.get<std::string>().c_str());
    return {};
}

Variant TextEditorUiElement::fromPropertyText(morvane::PropertyContainer const* container, int id,
                                              juce::String const& text)
{
    if (container == nullptr)
        return {};
    const Variant stored = container->getPropertyValue(id);
    // Must use the same translation key as displayText, or the shown text would not read back.
    // Text other than the translated "On" is false, even "Onn".
    if (holdsType<bool>(stored))
        return Variant(text.equalsIgnoreCase(juce::translate("On")));
    if (holdsType<double>(stored))
        return Variant(leadingDouble(text));
    if (holdsType<float>(stored))
    {
        const double value = leadingDouble(text);
        // Finite as a double is not enough: 1e39 exceeds the float range of about 3.4e38 and
        // becomes 0, as casting it would be undefined.
        return Variant(std::abs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value) : 0.0f);
    }
    if (holdsType<int>(stored))
        return Variant(leadingInt(text));
    if (holdsType<juce::String>(stored))
        return Variant(text);
    // toStdString yields UTF-8, the encoding displayText expects.
    if (holdsType<std::string>(stored))
        return Variant(text.toStdString());
    return {};
}

void TextEditorUiElement::apply()
{
    if (container == nullptr)
        return;
    const juce::String text = textEditor != nullptr ? textEditor->getText() : comboBox->getText();
    // A read-only field is written back as well. The type comes from the value still stored, so
    // the text is converted before the write replaces that value.
    container->setProperty(propertyId, fromPropertyText(container, propertyId, text), true);
}

void TextEditorUiElement::update()
{
    const Variant stored = container != nullptr ? container->getPropertyValue(propertyId) : Variant();
    const juce::String text = displayText(stored);
    if (textEditor != nullptr)
    {
        textEditor->setText(text, true);
        return;
    }
    if (comboBox->getNumItems() == 0)
    {
        comboBox->setText(text, juce::sendNotificationAsync);
        return;
    }
    for (int i = 0; i < comboBox->getNumItems(); ++i)
    {
        // Items are compared by value, not by spelling: a stored double 1 matches the item "1.00".
        // The first match wins.
        const Variant itemValue = fromPropertyText(container, propertyId, comboBox->getItemText(i));
        if (sameValue(itemValue, stored))
        {
            comboBox->setSelectedItemIndex(i, juce::sendNotificationAsync);
            return;
        }
    }
    // A value outside the suggestions appears as free text.
    comboBox->setText(text, juce::sendNotificationAsync);
}
