#pragma once

#include "ui/BaseValueMapping.h"

namespace morvane
{

/** The decade scale of frequency axes: forward is log10, so 0 maps to -infinity and negative
    values to NaN; callers check the mapped ends of a range before dividing by them. */
class LogarithmicValueMapping final : public BaseValueMapping
{
public:
    /** log10(v). */
    double forward(double v) const override;
    /** 10 to the power u. */
    double inverse(double u) const override;
};

} // namespace morvane
