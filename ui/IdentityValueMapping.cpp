/*
 * Passes values through unchanged in both directions, NaN and infinities included.
 */
#include "ui/IdentityValueMapping.h"

namespace morvane
{

double IdentityValueMapping::forward(double v) const
{
    return v;
}

double IdentityValueMapping::inverse(double u) const
{
    return u;
}

} // namespace morvane
