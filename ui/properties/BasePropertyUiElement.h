#pragma once

#include "core/editing/PropertyContainer.h"
#include "ui/properties/BasePropertyRepresentation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PropertyEditor;

/** One row of a property editor: a label and a control that edit one property of a
    container. Edits stay in the control until apply() writes them into the container; update()
    shows the container's current value. The editor owns the rows and adds their components as
    its children. Message thread only. */
class BasePropertyUiElement
{
public:
    /** Makes the label ("name:"; none for an empty name). editor and container are not owned
        and must outlive the row. */
    BasePropertyUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                          std::shared_ptr<morvane::BasePropertyRepresentation> description);
    virtual ~BasePropertyUiElement();

    /** The control, or null for a row without one. */
    virtual juce::Component* getControlComponent();
    /** The label, or null for a row without one. */
    virtual juce::Component* getLabelComponent();
    /** Writes the control's value into the container with notification. Nothing here. */
    virtual void apply();
    /** Shows the container's value in the control. Nothing here. */
    virtual void update();

    int getPropertyId() const noexcept { return propertyId; }
    juce::String const& getName() const noexcept { return name; }

protected:
    PropertyEditor* editor;
    morvane::PropertyContainer* container;
    std::shared_ptr<morvane::BasePropertyRepresentation> representation;
    juce::String name;
    std::unique_ptr<juce::Label> label;
    int propertyId;

private:
    JUCE_DECLARE_NON_COPYABLE(BasePropertyUiElement)
};
