#pragma once

#include <array>
#include <cstdint>

namespace morvane
{

/** A processor's 16-byte identifier. */
using UUID = std::array<std::uint8_t, 16>;

namespace stock_uuids
{
/** All zero bytes: the identifier of a processor that has none. */
inline constexpr UUID emptyUUID{};
} // namespace stock_uuids

} // namespace morvane
