/*
 * Decodes fixed-width values and length-prefixed blocks from the raw read of a derived stream. The
 * typed readers go through one template that fetches the bytes with readExact and converts them
 * from little-endian order. Strings and byte blocks take a checked count from readBlockLength
 * before the result is sized.
 */
#include "core/files/InputStream.h"

#include "core/files/ByteOrder.h"

#include <stdexcept>

namespace morvane::files
{
namespace
{
template <typename T>
bool readLittleEndian(InputStream& stream, T& value)
{
    // The bytes land in a local buffer first, so a short read leaves the caller's value as it was.
    unsigned char bytes[sizeof(T)];
    if (!stream.readExact(bytes, static_cast<int>(sizeof(T))))
        return false;
    value = byte_order::loadLittleEndian<T>(bytes);
    return true;
}
} // namespace

long long InputStream::getRemaining() const
{
    const auto remaining = getLength() - getPosition();
    return remaining > 0 ? remaining : 0;
}

bool InputStream::readExact(void* destination, int numBytes)
{
    // Zero bytes succeed and a negative count fails, both without calling read.
    if (numBytes <= 0)
        return numBytes == 0;
    return read(destination, numBytes) == numBytes;
}

bool InputStream::readUInt8(std::uint8_t& value)
{
    return readLittleEndian(*this, value);
}
bool InputStream::readInt32(std::int32_t& value)
{
    return readLittleEndian(*this, value);
}
bool InputStream::readUInt32(std::uint32_t& value)
{
    return readLittleEndian(*this, value);
}
bool InputStream::readInt64(std::int64_t& value)
{
    return readLittleEndian(*this, value);
}
bool InputStream::readUInt64(std::uint64_t& value)
{
    return readLittleEndian(*this, value);
}
bool InputStream::readFloat(float& value)
{
    return readLittleEndian(*this, value);
}
bool InputStream::readDouble(double& value)
{
    return readLittleEndian(*this, value);
}

std::int32_t InputStream::readBlockLength()
{
    std::int32_t length = 0;
    // The four count bytes are consumed here, so getRemaining below covers only what follows: at
    // the start of a 10-byte stream, a count of 6 passes and 7 throws.
    if (!readInt32(length))
        throw std::length_error("stream ends inside a length field");
    // A negative count would pass the comparison below and turn into a huge size_t in the callers.
    if (length < 0)
        throw std::length_error("negative length in stream");
    // The length comes from outside: never allocate more than the stream can deliver.
    if (length > getRemaining())
        throw std::length_error("length exceeds the bytes remaining in stream");
    return length;
}

std::string InputStream::readString()
{
    const auto length = readBlockLength();
    std::string text(static_cast<std::size_t>(length), '\0');
    read(text.data(), length);
    return text;
}

std::vector<std::uint8_t> InputStream::readByteBlock()
{
    const auto length = readBlockLength();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
    read(bytes.data(), length);
    return bytes;
}

} // namespace morvane::files
