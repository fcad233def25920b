#pragma once

#include "ui/properties/BasePropertyRepresentation.h"

#include <functional>

namespace morvane
{

/** A button on a settings page, drawn as an icon glyph: the name is the glyph's text (one of
    the icon font's constants). A click runs the action; an empty action does nothing. */
class ButtonRepresentation final : public BasePropertyRepresentation
{
public:
    ButtonRepresentation(int id, std::string glyph, std::function<void()> onClick)
        : BasePropertyRepresentation(id, std::move(glyph)), action(std::move(onClick))
    {}
    int getType() const override { return buttonType; }

    std::function<void()> action;
};

} // namespace morvane
