/*
 * Encodes fixed-width values and length-prefixed blocks onto the raw write of a derived stream.
 * The typed writers share one template that lays the value out in little-endian order and hands it
 * to writeExact, which counts a partial write as failure. Strings are written as byte blocks.
 */
#include "core/files/OutputStream.h"

#include "core/files/ByteOrder.h"

#include <limits>
#include <stdexcept>

namespace morvane::files
{
namespace
{
template <typename T>
bool writeLittleEndian(OutputStream& stream, T value)
{
    unsigned char bytes[sizeof(T)];
    byte_order::storeLittleEndian(value, bytes);
    return stream.writeExact(bytes, static_cast<int>(sizeof(T)));
}
} // namespace

bool OutputStream::writeExact(void const* source, int numBytes)
{
    if (numBytes <= 0)
        return numBytes == 0;
    return write(source, numBytes) == numBytes;
}

bool OutputStream::writeUInt8(std::uint8_t value)
{
    return writeLittleEndian(*this, value);
}
bool OutputStream::writeInt32(std::int32_t value)
{
    return writeLittleEndian(*this, value);
}
bool OutputStream::writeUInt32(std::uint32_t value)
{
    return writeLittleEndian(*this, value);
}
bool OutputStream::writeInt64(std::int64_t value)
{
    return writeLittleEndian(*this, value);
}
bool OutputStream::writeUInt64(std::uint64_t value)
{
    return writeLittleEndian(*this, value);
}
bool OutputStream::writeFloat(float value)
{
    return writeLittleEndian(*this, value);
}
bool OutputStream::writeDouble(double value)
{
    return writeLittleEndian(*this, value);
}

bool OutputStream::writeString(std::string const& text)
{
    return writeByteBlock(text.data(), text.size());
}

// The text abc becomes seven bytes, 3 0 0 0 and then the letters; an empty block is just four zero
// bytes.
bool OutputStream::writeByteBlock(void const* data, std::size_t numBytes)
{
    // Checked before the cast, since a larger size would not fit the signed count.
    if (numBytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("block too long for an int32 length");
    const auto length = static_cast<std::int32_t>(numBytes);
    const bool lengthWritten = writeInt32(length);
    // The data is attempted even when the count was not written; the result is then still false.
    return writeExact(data, length) && lengthWritten;
}

} // namespace morvane::files
