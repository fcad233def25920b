#pragma once

namespace morvane::files
{

/** A readable byte source. Used by one thread at a time. */
class BinaryInputStream
{
public:
    virtual ~BinaryInputStream() = default;

    /** Reads up to numBytes bytes into destination and returns how many were delivered
        (0 at or past the end, or for numBytes <= 0). Bytes not delivered are left untouched. */
    virtual int read(void* destination, int numBytes) = 0;

    /** Moves the read position to an absolute byte offset; false when that is impossible. */
    virtual bool setPosition(long long position) = 0;

    /** The offset of the next byte to read. */
    virtual long long getPosition() const = 0;

    /** The total number of readable bytes in the stream (0 when unknown). */
    virtual long long getLength() const = 0;

    /** True: every stream of the system can seek. */
    virtual bool canSeek() const { return true; }

    /** Releases the underlying resource; later reads deliver nothing. */
    virtual void close() = 0;
};

} // namespace morvane::files
