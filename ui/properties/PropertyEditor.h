#pragma once

#include "core/editing/PropertyContainer.h"
#include "ui/properties/BasePropertyRepresentation.h"
#include "ui/properties/BasePropertyUiElement.h"
#include "ui/properties/PropertyPageComponent.h"

#include <list>
#include <memory>
#include <vector>

/** A settings page: a column of rows, each editing one property of a container, with OK and
    Cancel (and an Apply button that stays hidden) at the bottom.

    The owner passes row descriptions; the editor makes the matching rows. Edits stay in the
    controls until applied; applying writes every row into the container with notification,
    and the editor, a listener of the container, refreshes any row whose property changes.
    Return applies and closes, Escape closes. Message thread only. */
class PropertyEditor : public PropertyPageComponent,
                       public juce::Button::Listener,
                       public juce::KeyListener,
                       public morvane::PropertyContainer::Listener
{
public:
    /** Told of applies and of values picked but not yet applied. Not owned by the editor. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void propertiesApplied(PropertyEditor* editor, morvane::PropertyContainer* container) = 0;
        virtual void displayValueChanged(PropertyEditor* editor, int propertyId, Variant const& value) = 0;
    };

    /** Display modes. A panel is placed over an editor by its owner and hides when closed; a
        modal editor ends its modal state with 1 (OK) or 2 (Cancel); an embedded one has no
        background and no buttons, and closing does nothing. */
    static constexpr int panelMode = 0;
    static constexpr int modalMode = 1;
    static constexpr int embeddedMode = 2;

    /** Layout constants. */
    static constexpr int editorWidth = 600;
    static constexpr int buttonStripHeight = 48;

    /** Registers with container (not owned; it must outlive the editor). The editor is 600 x
        100 at first. autoSize starts off in panel mode, where the owner's bounds rule, and on
        in the other modes, where the editor's content sets its size. */
    PropertyEditor(juce::String const& name, morvane::PropertyContainer* container, int displayMode = panelMode);
    ~PropertyEditor() override;

    /** Makes the row the representation describes (none for an unknown type), adds its
        control, then its label, as visible children, and lays out. */
    void addProperty(std::shared_ptr<morvane::BasePropertyRepresentation> representation);

    /** Deletes every row, then lays out. */
    void clearProperties();

    /** Writes every row into the container in order, then tells the listeners. */
    virtual void apply();

    void buttonClicked(juce::Button* button) override;

    using juce::Component::keyPressed;
    /** Escape closes with 2 and Return applies and closes with 1, both only without Shift,
        Ctrl, Alt or Command; returns whether the key was handled. */
    bool keyPressed(juce::KeyPress const& key, juce::Component* originatingComponent) override;

    /** Container callback: refreshes the rows of propertyId. */
    void propertyChanged(int propertyId, Variant const& value) override;

    /** A row shows a value that differs from the stored one; tells the listeners. */
    virtual void displayValueChanged(int propertyId, Variant const& value);

    void userTriedToCloseWindow() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Places the rows top-down; with autoSize also sets the editor's size to 600 wide and
        its content high (plus the button strip unless embedded). */
    void updateLayout();

    void setAutoSize(bool shouldAutoSize);
    bool getAutoSize() const noexcept { return autoSize; }
    int getDisplayMode() const noexcept { return displayMode; }

    /** Appends listener; listeners are called in registration order, under
        OrderedListenerList's rule for changes made during a call. Message thread. */
    void addListener(Listener* listener);
    /** Removes every entry of listener; allowed during a call. */
    void removeListener(Listener* listener);

    std::list<std::shared_ptr<BasePropertyUiElement>> const& getRows() const noexcept { return rows; }
    juce::TextButton& getOkButton() noexcept { return *okButton; }
    juce::TextButton& getCancelButton() noexcept { return *cancelButton; }
    juce::TextButton& getApplyButton() noexcept { return *applyButton; }

private:
    void closeWithCode(int code);

    morvane::PropertyContainer* container;
    std::list<std::shared_ptr<BasePropertyUiElement>> rows;
    morvane::audio::OrderedListenerList<Listener> listeners;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> applyButton;
    int displayMode;
    bool autoSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PropertyEditor)
};
