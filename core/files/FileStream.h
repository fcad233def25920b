#pragma once

#include "core/files/InputStream.h"
#include "core/files/OutputStream.h"

#include <cstdio>
#include <string>

namespace morvane::files
{

/** A stream over a C library file. Failures are reported through results only (a count, false
    or 0); nothing is thrown. Used by one thread at a time. */
class FileStream : public InputStream, public OutputStream
{
public:
    /** Opens path with the given fopen mode ("rb" to read a file). Check isOpen(): a file that
        could not be opened leaves the stream closed and every operation then fails. */
    FileStream(std::string const& path, char const* mode);

    /** Takes over an open file (null leaves the stream closed); the stream closes it. */
    explicit FileStream(std::FILE* adopted) noexcept : file(adopted) {}

    /** Closes the file when it is open. */
    ~FileStream() override;

    FileStream(FileStream const&) = delete;
    FileStream& operator=(FileStream const&) = delete;

    /** True while a file is open. */
    bool isOpen() const noexcept { return file != nullptr; }

    /** fread of up to numBytes bytes; returns the count delivered. */
    int read(void* destination, int numBytes) override;

    /** Seeks from the start of the file; true on success. */
    bool setPosition(long long position) override;

    /** The file position; 0 when closed or unknown. */
    long long getPosition() const override;

    /** The file's size from the descriptor's status; 0 when it cannot be obtained. */
    long long getLength() const override;

    /** True. */
    bool canSeek() const override { return true; }

    /** Closes the file when open and clears the handle. */
    void close() override;

    /** fwrite of numBytes bytes; returns the count written. */
    int write(void const* source, int numBytes) override;

    /** fflush. */
    void flush() override;

private:
    std::FILE* file = nullptr;
};

} // namespace morvane::files
