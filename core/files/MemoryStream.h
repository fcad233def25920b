#pragma once

#include "core/files/InputStream.h"
#include "core/files/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::files
{

/** A growable in-memory byte stream that can be written and read back.

    The byte vector grows only in write and in setPosition beyond the end, each time to the
    size needed plus growBy, so many small writes reallocate once per growBy bytes. Positions
    past the end are allowed: a later write fills the gap with zero bytes. Used by one thread
    at a time. */
class MemoryStream : public OutputStream, public InputStream
{
public:
    /** An empty stream: position 0, length 0, no bytes. Allocates nothing. */
    explicit MemoryStream(int growBy = 1024);

    /** A stream holding a copy of numBytes bytes, positioned at 0. Allocates: the copy. */
    MemoryStream(void const* data, std::size_t numBytes, int growBy = 1024);

    /** Copies numBytes bytes at the position, growing the vector when needed, and returns
        numBytes (0 for numBytes <= 0, or when memory for the growth cannot be had). */
    int write(void const* source, int numBytes) override;

    /** Nothing to do. */
    void flush() override {}

    /** Moves the position; beyond the length the vector grows to position + growBy while the
        length stays. False for a negative position or when the growth fails. */
    bool setPosition(long long position) override;

    /** The next byte to read or write. */
    long long getPosition() const override { return position; }

    /** True. */
    bool canSeek() const override { return true; }

    /** Nothing to do: the bytes stay readable. */
    void close() override {}

    /** Copies up to numBytes bytes from the position; at or past the end delivers 0 bytes and
        leaves destination untouched. Allocates nothing. */
    int read(void* destination, int numBytes) override;

    /** The number of valid bytes. */
    long long getLength() const override { return length; }

    /** Empties the stream (position 0, length 0) and keeps its storage for reuse, so a snapshot
        written again from the start leaves no bytes of a longer earlier one. Allocates nothing. */
    void clear() noexcept;

    /** The first getLength() bytes of the stream. Valid until the next write or setPosition. */
    std::uint8_t const* getData() const noexcept { return bytes.data(); }

    /** The storage; its size is at least getLength() (it includes the growth reserve). */
    std::vector<std::uint8_t> const& getBytes() const noexcept { return bytes; }

private:
    bool ensureSize(long long size);

    int growBy;
    std::vector<std::uint8_t> bytes;
    long long position = 0;
    long long length = 0;
};

} // namespace morvane::files
