#pragma once

#include <cstddef>
#include <string>

namespace morvane::files
{

/**
 * The one way the plug-in replaces a file: what is on disk is never worse than what was
 * there. The bytes go to a new temporary file in the target's own folder, every write, the
 * flush to the device and the close are checked, and only then is the temporary renamed over
 * the target. On any failure the old file stays as it was, the temporary is removed, and the
 * caller gets false with the reason. A symbolic link at the path is written through: its
 * final target is replaced and the link stays. A replaced file keeps its permission bits.
 *
 * Safe from any thread for different targets; allocates; never throws.
 */
class SafeFileWriter
{
public:
    /** Replaces (or creates) the file at path with size bytes from data. The folder must
        exist. False, with reason set in a few words ("No space left on device", "Read-only
        file system", ...), when the file could not be written whole, and when the path leads
        to something other than a regular file (a device, pipe or folder is never replaced);
        the old file is then untouched. */
    static bool write(std::string const& path, void const* data, std::size_t size, std::string& reason);

    /** The file a write to path replaces: path with every symbolic link along the final
        component followed (also a dangling one, whose target is then created), relative link
        targets taken from the link's folder; path itself when it is no link. At most 40 links
        are followed; beyond that path itself. */
    static std::string resolveTarget(std::string const& path);
};

} // namespace morvane::files
