/*
 * Turns row descriptions into controls, stacks them in one column and carries edits between those
 * controls and a property container. User edits wait in the rows until Return or a button applies
 * them; changes to the container come back through propertyChanged and refresh the matching rows.
 * Adding or clearing rows, resizing and switching autoSize all lead to updateLayout, which may
 * itself resize the component. The display mode, fixed at construction, decides about the
 * background, visible buttons, keyboard handling and what closing does.
 */
#include "ui/properties/PropertyEditor.h"

#include "ui/BaseTheme.h"
#include "ui/properties/ButtonUiElement.h"
#include "ui/properties/HeaderUiElement.h"
#include "ui/properties/MultipleChoiceUiElement.h"
#include "ui/properties/TextEditorUiElement.h"

#include <algorithm>

namespace
{
constexpr int firstRowY = 16;
constexpr int labelX = 16;
constexpr int labelWidth = 224;
// Equals labelX + labelWidth (16 + 224), so a control begins exactly where its label ends; change
// the three together.
constexpr int controlX = 240;
constexpr int minimumRowHeight = 24;
constexpr int rowGap = 8;
constexpr int headerHeight = 32;
// headerHeight plus rowGap: 32 + 8.
constexpr int headerAdvance = 40;
constexpr int sideButtonWidth = 32;

// The English text doubles as the translation key, so rewording a literal at a call also loses its
// translation. The listener is not owned.
std::unique_ptr<juce::TextButton> makeButton(char const* text, char const* tooltip, juce::Button::Listener* listener)
{
    auto button = std::make_unique<juce::TextButton>(juce::translate(text), juce::translate(tooltip));
    button->addListener(listener);
    return button;
}
} // namespace

PropertyEditor::PropertyEditor(juce::String const& name, morvane::PropertyContainer* edited, int mode)
    : PropertyPageComponent(name), container(edited), displayMode(mode), autoSize(mode != panelMode)
{
    if (container != nullptr)
        container->addListener(this);
    // Runs resized() while the buttons are still null, which is why resized() tests each one.
    setSize(editorWidth, 100);

    okButton = makeButton("OK", "Applies changes and closes window", this);
    cancelButton = makeButton("Cancel", "Closes window without applying any changes", this);
    applyButton = makeButton("Apply", "Applies changes", this);
    const bool hasButtonStrip = displayMode != embeddedMode;
    // Added without being shown: in embedded mode the buttons exist but stay hidden, so the
    // getters that dereference them remain valid.
    addChildComponent(*okButton);
    addChildComponent(*cancelButton);
    addChildComponent(*applyButton);
    okButton->setVisible(hasButtonStrip);
    cancelButton->setVisible(hasButtonStrip);
    // The earlier pass had no buttons to place, and a further setSize with an unchanged size would
    // not trigger another.
    resized();

    setOpaque(displayMode != embeddedMode);
    setWantsKeyboardFocus(true);
    if (displayMode != embeddedMode)
        addKeyListener(this);
}

PropertyEditor::~PropertyEditor()
{
    if (displayMode != embeddedMode)
        removeKeyListener(this);
    if (container != nullptr)
        container->removeListener(this);
    okButton.reset();
    cancelButton.reset();
    applyButton.reset();
    rows.clear();
}

void PropertyEditor::addProperty(std::shared_ptr<morvane::BasePropertyRepresentation> representation)
{
    if (representation == nullptr)
        return;
    std::shared_ptr<BasePropertyUiElement> row;
    switch (representation->getType())
    {
        case morvane::BasePropertyRepresentation::textType:
        case morvane::BasePropertyRepresentation::readOnlyTextType:
            row = std::make_shared<TextEditorUiElement>(this, container, representation);
            break;
        case morvane::BasePropertyRepresentation::multipleChoiceType:
            row = std::make_shared<MultipleChoiceUiElement>(this, container, representation);
            break;
        case morvane::BasePropertyRepresentation::buttonType:
            row = std::make_shared<ButtonUiElement>(this, container, representation);
            break;
        case morvane::BasePropertyRepresentation::headerType:
            row = std::make_shared<HeaderUiElement>(this, container, representation);
            break;
        // An unknown type leaves both the rows and the layout as they were.
        default:
            return;
    }
    if (auto* control = row->getControlComponent())
        addAndMakeVisible(control);
    if (auto* label = row->getLabelComponent())
        addAndMakeVisible(label);
    rows.push_back(std::move(row));
    updateLayout();
}

void PropertyEditor::clearProperties()
{
    rows.clear();
    updateLayout();
}

void PropertyEditor::apply()
{
    // The listeners are called after this loop, so they find every row already written. Rows must
    // not be added or removed while it runs.
    for (auto const& row : rows)
        row->apply();
    listeners.call([this](Listener& listener) { listener.propertiesApplied(this, container); });
}

void PropertyEditor::buttonClicked(juce::Button* button)
{
    if (button == applyButton.get())
    {
        apply();
    }
    else if (button == okButton.get())
    {
        // Must come before closing, so that the container is up to date when the result code is
        // delivered.
        apply();
        closeWithCode(1);
    }
    else if (button == cancelButton.get())
    {
        closeWithCode(2);
    }
}

bool PropertyEditor::keyPressed(juce::KeyPress const& key, juce::Component*)
{
    // With a modifier held the key is left unhandled, free for other components to use.
    const auto modifiers = key.getModifiers();
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        closeWithCode(2);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        apply();
        closeWithCode(1);
        return true;
    }
    return false;
}

void PropertyEditor::propertyChanged(int propertyId, Variant const&)
{
    // Ignores the value passed in, as update() reads the container itself. The loop does not stop
    // at the first match, because several rows may edit the same property.
    for (auto const& row : rows)
        if (row->getPropertyId() == propertyId)
            row->update();
}

void PropertyEditor::displayValueChanged(int propertyId, Variant const& value)
{
    listeners.call([&](Listener& listener) { listener.displayValueChanged(this, propertyId, value); });
}

void PropertyEditor::userTriedToCloseWindow()
{
    if (displayMode == modalMode)
        exitModalState(2);
    else
        setVisible(false);
}

// The code reaches a caller only in modal mode; a panel just hides, and an embedded editor stays
// as it is.
void PropertyEditor::closeWithCode(int code)
{
    if (displayMode == modalMode)
        exitModalState(code);
    else if (displayMode == panelMode)
        setVisible(false);
}

void PropertyEditor::paint(juce::Graphics& g)
{
    // An embedded editor is not opaque, so its parent shows through.
    if (displayMode == embeddedMode)
        return;
    if (auto* theme = dynamic_cast<BaseTheme*>(&getLookAndFeel()))
        theme->paintBackground(g, getWidth(), getHeight());
    else
        g.fillAll(findColour(juce::ResizableWindow::backgroundColourId)); // opaque: never leave it unpainted
}

void PropertyEditor::resized()
{
    // Comes first because autoSize may change the height that the button position is computed
    // from.
    updateLayout();
    const int y = getHeight() - 44;
    int x = 16;
    for (auto* button : {okButton.get(), cancelButton.get(), applyButton.get()})
        if (button != nullptr)
        {
            button->setBounds(x, y, 96, 28);
            x += 104;
        }
}

// May re-enter through setSize and resized(); this ends because the second pass computes the same
// size, and an unchanged size triggers no resize.
void PropertyEditor::updateLayout()
{
    const int width = getWidth();
    int y = firstRowY;
    juce::Component* previousControl = nullptr;
    for (auto const& row : rows)
    {
        auto* label = row->getLabelComponent();
        auto* control = row->getControlComponent();
        if (label != nullptr && control != nullptr)
        {
            // The control's current height is taken as the wanted one, so repeated passes keep it.
            // A 24-high first row puts the next at 16 + 24 + 8 = 48.
            const int h = std::max(control->getHeight(), minimumRowHeight);
            control->setBounds(controlX, y, std::max(0, width - controlX - 16), h);
            label->setBounds(labelX, y, labelWidth, h);
            y += h + rowGap;
            previousControl = control;
        }
        else if (label != nullptr)
        {
            label->setBounds(labelX, y, width, headerHeight);
            y += headerAdvance;
            // Keeps a button that follows a header from attaching to the row above that header.
            previousControl = nullptr;
        }
        else if (control != nullptr && previousControl != nullptr)
        {
            // A label-less control (a button) shares the previous row, at the right end of its control.
            const auto previous = previousControl->getBounds();
            // At width 600 a control spans 240 to 584: the button takes 552 to 584 and the control
            // shrinks to 344 - 32 - 8 = 304. A second button then lands at 512, left of the first.
            // The shrinking does not build up over passes, since each one first restores the
            // control's full width.
            const int e = std::min(previous.getWidth(), sideButtonWidth);
            control->setBounds(previous.getRight() - e, previous.getY(), e, previous.getHeight());
            const int shrunk = previous.getWidth() - e;
            previousControl->setBounds(previous.withWidth(shrunk < rowGap ? 0 : shrunk - rowGap));
        }
        else if (control != nullptr)
        {
            control->setBounds(width - 48, y, sideButtonWidth, std::max(control->getHeight(), minimumRowHeight));
        }
    }
    // One 24-high row gives a height of 48 embedded, or 96 with the button strip.
    if (autoSize)
        setSize(editorWidth, displayMode == embeddedMode ? y : y + buttonStripHeight);
}

// Switching on resizes at once; switching off keeps the current size.
void PropertyEditor::setAutoSize(bool shouldAutoSize)
{
    autoSize = shouldAutoSize;
    updateLayout();
}

void PropertyEditor::addListener(Listener* listener)
{
    listeners.add(listener);
}

void PropertyEditor::removeListener(Listener* listener)
{
    listeners.remove(listener);
}
