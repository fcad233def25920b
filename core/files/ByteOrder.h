#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace morvane::files::byte_order
{

/** Copies a trivially copyable value into little-endian bytes. Allocates nothing. */
template <typename T>
inline void storeLittleEndian(T value, unsigned char* bytes) noexcept
{
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
}

/** Builds a trivially copyable value from little-endian bytes. Allocates nothing. */
template <typename T>
inline T loadLittleEndian(unsigned char const* bytes) noexcept
{
    unsigned char copy[sizeof(T)];
    std::memcpy(copy, bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(copy, copy + sizeof(T));
    T value;
    std::memcpy(&value, copy, sizeof(T));
    return value;
}

} // namespace morvane::files::byte_order
