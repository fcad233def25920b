#pragma once

namespace morvane::files
{

/** A writable byte sink. Used by one thread at a time. */
class BinaryOutputStream
{
public:
    virtual ~BinaryOutputStream() = default;

    /** Writes numBytes bytes from source at the current position and returns how many were
        written (0 for numBytes <= 0 or on failure). */
    virtual int write(void const* source, int numBytes) = 0;

    /** Pushes buffered bytes to the underlying resource. */
    virtual void flush() = 0;

    /** Moves the write position to an absolute byte offset; false when that is impossible. */
    virtual bool setPosition(long long position) = 0;

    /** The offset at which the next byte is written. */
    virtual long long getPosition() const = 0;

    /** True: every stream of the system can seek. */
    virtual bool canSeek() const { return true; }

    /** Releases the underlying resource; later writes write nothing. */
    virtual void close() = 0;
};

} // namespace morvane::files
