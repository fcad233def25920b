#pragma once

#include "core/files/BinaryOutputStream.h"

#include <cstdint>
#include <string>

namespace morvane::files
{

/** The output stream type passed around by shared pointer, with little-endian typed writers.
    Each typed writer returns true only when every byte of the value was written. */
class OutputStream : public BinaryOutputStream
{
public:
    /** Writes all numBytes bytes; false when fewer were written. */
    bool writeExact(void const* source, int numBytes);

    /** Typed little-endian writes; true when all bytes were written. */
    bool writeUInt8(std::uint8_t value);
    bool writeInt32(std::int32_t value);
    bool writeUInt32(std::uint32_t value);
    bool writeInt64(std::int64_t value);
    bool writeUInt64(std::uint64_t value);
    bool writeFloat(float value);
    bool writeDouble(double value);

    /** Writes an int32 byte count followed by the bytes, the form InputStream::readString
        reads back. Throws std::length_error for more than INT32_MAX bytes (nothing written). */
    bool writeString(std::string const& text);

    /** The same framing for a raw byte block. Throws std::length_error as writeString. */
    bool writeByteBlock(void const* data, std::size_t numBytes);
};

} // namespace morvane::files
