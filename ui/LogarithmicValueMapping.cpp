/*
 * Converts values to base-10 logarithms and back: 1000 maps to 3.
 */
#include "ui/LogarithmicValueMapping.h"

#include <cmath>

namespace morvane
{

double LogarithmicValueMapping::forward(double v) const
{
    return std::log10(v);
}

double LogarithmicValueMapping::inverse(double u) const
{
    return std::pow(10.0, u);
}

} // namespace morvane
