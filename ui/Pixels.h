#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/** Float-to-pixel conversions that never see a non-finite or out-of-range value: the drawing
    code computes in floating point, and sizes, fonts or positions from outside (a zero-size
    component, a NaN position, an absurd font scaling) must not make the conversion undefined. */
namespace Pixels
{

/** The largest pixel magnitude passed on; far beyond any screen, far inside int. */
inline constexpr double limit = 1.0e7;

/** value truncated towards zero after clamping to +-limit; a non-finite value gives fallback. */
[[nodiscard]] inline int truncate(double value, int fallback = 0) noexcept
{
    if (!std::isfinite(value))
        return fallback;
    return static_cast<int>(std::clamp(value, -limit, limit));
}

/** value rounded to the nearest integer (halves away from zero) after the same checks. */
[[nodiscard]] inline int round(double value, int fallback = 0) noexcept
{
    return std::isfinite(value) ? truncate(std::round(value)) : fallback;
}

/** value rounded up after the same checks. */
[[nodiscard]] inline int ceil(double value, int fallback = 0) noexcept
{
    return std::isfinite(value) ? truncate(std::ceil(value)) : fallback;
}

} // namespace Pixels
