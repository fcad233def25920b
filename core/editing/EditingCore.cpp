/*
 * Works out the per-user cache folder, creates it and stores its path in the process-wide property
 * container. The first call of globalPropertiesContainer does all of this once through
 * function-local statics, and the reference at the end triggers that call during static
 * initialisation.
 */
#include "core/editing/EditingCore.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvane::editing
{
namespace
{
std::string homeFromPasswordDatabase()
{
    // sysconf returns -1 when the system states no limit; the buffer then starts at 16384 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // ERANGE means the buffer was too small. Doubling ends at 1 MiB, after which the lookup counts
    // as failed.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (result == nullptr || result->pw_dir == nullptr)
        return {};
    // pw_dir points into buffer, so it must be copied into the returned string before buffer is
    // destroyed.
    return result->pw_dir;
}

std::string withoutTrailingSlashes(std::string path)
{
    // Stops at one character so that the root stays "/"; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void makeFolder(std::string const& path, mode_t mode)
{
    struct stat status
    {};
    if (stat(path.c_str(), &status) != 0)
        mkdir(path.c_str(), mode);
}
} // namespace

std::string resolveCacheFolder(char const* xdgCacheHome, char const* home)
{
    // Relative values are invalid for XDG base folders and are ignored.
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/')
        return withoutTrailingSlashes(xdgCacheHome) + "/Morvane/";

    std::string homeFolder = home != nullptr ? home : "";
    if (homeFolder.empty())
        homeFolder = homeFromPasswordDatabase();
    if (homeFolder.empty())
        return {};
    homeFolder = withoutTrailingSlashes(homeFolder);
    // Dropping a root home avoids a double slash: "/" gives "/.cache/Morvane/".
    return (homeFolder == "/" ? std::string() : homeFolder) + "/.cache/Morvane/";
}

void createCacheFolder(std::string const& folder)
{
    const auto path = withoutTrailingSlashes(folder);
    if (path.empty() || path == "/")
        return;
    // One parent level is created, no more: for "/home/u/.cache/Morvane/" that is
    // "/home/u/.cache", and "/home/u" must exist already.
    const auto parentEnd = path.find_last_of('/');
    if (parentEnd != std::string::npos && parentEnd > 0)
        makeFolder(path.substr(0, parentEnd), 0700);
    makeFolder(path, 0755);
}

namespace properties
{
PropertyContainer& globalPropertiesContainer()
{
    static PropertyContainer container;
    // Declared after container because its initialiser stores into it. Without a folder the
    // property stays absent, and later calls do not try again.
    static const bool cacheFolderStored = [] {
        const auto folder = resolveCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
        if (folder.empty())
            return false;
        createCacheFolder(folder);
        container.setProperty(cacheFolderPropertyId, Variant(folder), true);
        return true;
    }();
    (void)cacheFolderStored;
    return container;
}

// Static initialisers in other source files may run before this binding; they need the function
// instead.
PropertyContainer& _gPropertiesContainer = globalPropertiesContainer();
} // namespace properties

} // namespace morvane::editing
