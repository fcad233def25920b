#pragma once

#include "ui/BaseValueMapping.h"

namespace morvane
{

/** The linear scale: values are their own mapped form. */
class IdentityValueMapping final : public BaseValueMapping
{
public:
    /** Returns v. */
    double forward(double v) const override;
    /** Returns u. */
    double inverse(double u) const override;
};

} // namespace morvane
