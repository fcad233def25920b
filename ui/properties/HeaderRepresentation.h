#pragma once

#include "ui/properties/BasePropertyRepresentation.h"

namespace morvane
{

/** A section title on a settings page: a bold label and no control. */
class HeaderRepresentation final : public BasePropertyRepresentation
{
public:
    using BasePropertyRepresentation::BasePropertyRepresentation;
    int getType() const override { return headerType; }
};

} // namespace morvane
