#pragma once

#include "ui/properties/BasePropertyUiElement.h"

/** A section title: the name in a bold label of height 16, no control. */
class HeaderUiElement final : public BasePropertyUiElement
{
public:
    HeaderUiElement(PropertyEditor* owner, morvane::PropertyContainer* edited,
                    std::shared_ptr<morvane::BasePropertyRepresentation> description);
};
