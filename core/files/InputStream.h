#pragma once

#include "core/files/BinaryInputStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::files
{

/** The input stream type passed around by shared pointer, with little-endian typed readers.

    Typed readers return true only when every byte of the value was delivered. On a short read
    the output argument is left unchanged; the position has still moved past the bytes that
    were delivered, so a caller that sees false should treat the whole stream as truncated.
    None of them allocates except readString and readByteBlock (the result itself). */
class InputStream : public BinaryInputStream
{
public:
    /** Bytes between the position and the end; 0 when the position is at or past the end. */
    long long getRemaining() const;

    /** Reads exactly numBytes bytes; false when fewer were delivered (destination then holds
        the delivered prefix). */
    bool readExact(void* destination, int numBytes);

    /** Typed little-endian reads; true when all bytes of the value were delivered. */
    bool readUInt8(std::uint8_t& value);
    bool readInt32(std::int32_t& value);
    bool readUInt32(std::uint32_t& value);
    bool readInt64(std::int64_t& value);
    bool readUInt64(std::uint64_t& value);
    bool readFloat(float& value);
    bool readDouble(double& value);

    /** Reads an int32 byte count followed by that many bytes, and returns exactly those bytes
        (embedded zero bytes kept).
        Throws std::length_error when the count is negative, when the count itself is cut off
        by the end of the stream, or when it exceeds getRemaining(); all of these are refused
        before anything is allocated. Allocates: the returned string. */
    std::string readString();

    /** The same framing as readString, returning the bytes as a vector. Same errors. */
    std::vector<std::uint8_t> readByteBlock();

private:
    std::int32_t readBlockLength();
};

} // namespace morvane::files
