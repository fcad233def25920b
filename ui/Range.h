#pragma once

namespace morvane::types
{

/** A closed interval [min, max] of values of one unit (Hz, dB). Plain value; nothing checks
    that min is below max: users of a range guard against an empty or reversed one. */
template <typename T>
struct Range
{
    T min{};
    T max{};

    /** max - min. */
    [[nodiscard]] constexpr T getLength() const noexcept { return max - min; }

    [[nodiscard]] constexpr bool operator==(Range const&) const noexcept = default;
};

} // namespace morvane::types
