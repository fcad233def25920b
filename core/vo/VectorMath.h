#pragma once

#include <cmath>

/** Scalar kernels of the vector layer's transcendental members, written as
    branch-free inline functions so that loops over them vectorise. Internal
    to core/vo. */
namespace morvane::vo::math
{

inline float ln(float x)
{
    return std::log(x);
}

inline float exp(float x)
{
    return std::exp(x);
}

inline float atan2(float y, float x)
{
    return std::atan2(y, x);
}

inline void sincos(float x, float& s, float& c)
{
    s = std::sin(x);
    c = std::cos(x);
}

} // namespace morvane::vo::math
