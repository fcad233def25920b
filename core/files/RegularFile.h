#pragma once

#include "core/files/FileStream.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace morvane::files
{

/**
 * The one gate for every file read from outside (settings, translations, model, presets,
 * help): only a regular file of at most a given size, after following links, is ever opened
 * for reading. A pipe, device, socket or folder in its place is refused without being opened
 * (so a FIFO cannot block and a link to /dev/zero cannot be read without end), and the size
 * is checked on the opened descriptor, so the file that is read is the file that was checked.
 *
 * Every function is safe from any thread, allocates (the reason, the stream or the bytes) and
 * never throws.
 */
class RegularFile
{
public:
    /** Why path cannot be opened as a regular file of at most maxBytes bytes, in a few words
        ("no such file", "not a regular file (a pipe)", "larger than 65536 bytes", or the
        system's error text); nothing when it can. Looks at the file's status only, never
        opens it. */
    static std::optional<std::string> problem(std::string const& path, long long maxBytes);

    /** Opens path for reading when it is a regular file of at most maxBytes bytes: a stream
        positioned at the start, or null with reason set as problem() words it. The file is
        opened without blocking and checked on the opened descriptor before it is read. */
    static std::shared_ptr<FileStream> open(std::string const& path, long long maxBytes, std::string& reason);

    /** Reads all of path into bytes when it is a regular file of at most maxBytes bytes; true
        then. Reads at most maxBytes + 1 bytes whatever the file's size says (a file that grows
        while being read is refused). False, bytes untouched and reason set, otherwise. */
    static bool read(std::string const& path, long long maxBytes, std::string& bytes, std::string& reason);

    /** True when reason (from open or read) means nothing is at path. */
    static bool isMissing(std::string const& reason);

    /** Says on standard error that the file of this kind ("translation file") at path is not
        used, and why: "Skipped the <kind> <path>: <reason>". */
    static void reportSkipped(std::string const& kind, std::string const& path, std::string const& reason);
};

} // namespace morvane::files
