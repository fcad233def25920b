/*
 * Keeps a byte stream in a vector whose size may exceed the valid length. Reads and writes share
 * one position; write and setPosition get storage from ensureSize, and seeking alone does not
 * change length. Bytes beyond length are held at zero, so a gap left by seeking ahead reads as
 * zeros once a write passes it.
 */
#include "core/files/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace morvane::files
{

MemoryStream::MemoryStream(int growByBytes) : growBy(std::max(0, growByBytes)) {}

MemoryStream::MemoryStream(void const* data, std::size_t numBytes, int growByBytes)
    : growBy(std::max(0, growByBytes)),
      bytes(static_cast<std::uint8_t const*>(data), static_cast<std::uint8_t const*>(data) + numBytes),
      length(static_cast<long long>(numBytes))
{}

bool MemoryStream::ensureSize(long long size)
{
    try
    {
        // Tested by subtraction because size + growBy could overflow; growBy is never negative, so
        // the subtraction cannot.
        if (size > std::numeric_limits<long long>::max() - growBy)
            return false;
        bytes.resize(static_cast<std::size_t>(size + growBy), 0);
        return true;
    }
    catch (std::bad_alloc const&)
    {
        return false;
    }
    catch (std::length_error const&)
    {
        return false;
    }
}

int MemoryStream::write(void const* source, int numBytes)
{
    if (numBytes <= 0)
        return 0;
    const auto end = position + numBytes;
    // With growBy 1024, writing 10 bytes to a new empty stream resizes the vector to 1034, and the
    // next 1024 bytes fit without another resize.
    if (static_cast<long long>(bytes.size()) < end && !ensureSize(end))
        return 0;
    std::memcpy(bytes.data() + position, source, static_cast<std::size_t>(numBytes));
    position = end;
    length = std::max(length, position);
    return numBytes;
}

bool MemoryStream::setPosition(long long newPosition)
{
    if (newPosition < 0)
        return false;
    // The target lies beyond length, so the resize cuts off no valid bytes.
    if (newPosition > length && !ensureSize(newPosition))
        return false;
    position = newPosition;
    return true;
}

void MemoryStream::clear() noexcept
{
    // Bytes past the length stay zero, as a later write past the end relies on.
    std::fill(bytes.begin(),
              bytes.begin() +
                  static_cast<std::ptrdiff_t>(std::min<long long>(length, static_cast<long long>(bytes.size()))),
              0);
    position = 0;
    length = 0;
}

int MemoryStream::read(void* destination, int numBytes)
{
    if (numBytes <= 0 || position >= length)
        return 0;
    // With length 10 and position 7, a request for 8 bytes delivers 3.
    const auto count = static_cast<int>(std::min<long long>(numBytes, length - position));
    std::memcpy(destination, bytes.data() + position, static_cast<std::size_t>(count));
    position += count;
    return count;
}

} // namespace morvane::files
