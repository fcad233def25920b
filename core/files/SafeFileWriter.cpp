#include "core/files/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace morvane::files
{
namespace
{

std::string folderOf(std::string const& path)
{
    auto const slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(std::string const& path)
{
    auto const slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/** Creates a new, empty temporary file beside target (a hidden name no listing of presets or
    settings picks up); the descriptor, or -1 with errno set. Created with mode 0666 so that
    the process's umask applies, as to any new file. */
int createTemporary(std::string const& target, std::string& temporaryPath)
{
    static std::atomic<unsigned> counter{0};
    auto const folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporaryPath = folder + "/." + nameOf(target) + ".tmp-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1));
        int const descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int descriptor, char const* data, std::size_t size)
{
    while (size > 0)
    {
        auto const written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::string SafeFileWriter::resolveTarget(std::string const& path)
{
    std::string current = path;
    for (int links = 0; links < 40; ++links)
    {
        struct stat status
        {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        auto const length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        std::string const next(target.data(), static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
    return path;
}

bool SafeFileWriter::write(std::string const& path, void const* data, std::size_t size, std::string& reason)
{
    if (path.empty())
    {
        reason = "no file name";
        return false;
    }
    auto const target = resolveTarget(path);
    // Only a regular file is ever replaced: a rename over a device, pipe or folder the path
    // leads to would take it away from everything else that uses it.
    struct stat existing
    {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    {
        reason = S_ISDIR(existing.st_mode) ? "a folder is in its place" : "it is no regular file";
        return false;
    }
    std::string temporary;
    int descriptor = createTemporary(target, temporary);
    if (descriptor < 0)
    {
        reason = std::strerror(errno);
        return false;
    }

    // A settings or preset file the user restricted stays restricted.
    struct stat old
    {};
    bool ok = true;
    if (::stat(target.c_str(), &old) == 0)
        ok = ::fchmod(descriptor, old.st_mode & 07777) == 0;
    ok = ok && writeAll(descriptor, static_cast<char const*>(data), size) && ::fsync(descriptor) == 0;
    int error = ok ? 0 : errno;
    if (::close(descriptor) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (!ok)
    {
        ::unlink(temporary.c_str());
        reason = std::strerror(error);
        return false;
    }
    // The rename itself reaches the disk with the folder; a failure here loses nothing.
    if (int const folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace morvane::files
