#include "core/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace morvane::files
{
namespace
{

constexpr char const* missingReason = "no such file";

std::string systemError(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return missingReason;
    return std::strerror(error);
}

/** Why a file of this status is not acceptable; nothing when it is. */
std::optional<std::string> statusProblem(struct stat const& status, long long maxBytes)
{
    auto const type = status.st_mode & S_IFMT;
    if (type == S_IFDIR)
        return std::string("a folder, not a file");
    if (type != S_IFREG)
    {
        char const* kind = type == S_IFIFO                        ? "a pipe"
                           : (type == S_IFCHR || type == S_IFBLK) ? "a device"
                           : type == S_IFSOCK                     ? "a socket"
                                                                  : "of an unknown kind";
        return std::string("not a regular file (") + kind + ")";
    }
    if (status.st_size < 0 || static_cast<long long>(status.st_size) > maxBytes)
        return "larger than " + std::to_string(maxBytes) + " bytes";
    return std::nullopt;
}

/** A descriptor of path opened for reading once path has passed the checks, or -1 with
    reason set. The status is looked at before opening (a pipe is never opened) and again on
    the descriptor (what was opened is what was checked). */
int openChecked(std::string const& path, long long maxBytes, std::string& reason)
{
    if (auto const found = RegularFile::problem(path, maxBytes))
    {
        reason = *found;
        return -1;
    }
    // Without blocking: should a pipe have taken the file's place meanwhile, the open still
    // returns and the check below refuses it.
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
    {
        reason = systemError(errno);
        return -1;
    }
    struct stat status
    {};
    std::optional<std::string> found;
    if (::fstat(descriptor, &status) != 0)
        found = systemError(errno);
    else
        found = statusProblem(status, maxBytes);
    int const flags = found ? -1 : ::fcntl(descriptor, F_GETFL);
    if (!found && (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0))
        found = systemError(errno);
    if (found)
    {
        ::close(descriptor);
        reason = *found;
        return -1;
    }
    return descriptor;
}

} // namespace

std::optional<std::string> RegularFile::problem(std::string const& path, long long maxBytes)
{
    if (path.empty())
        return std::string(missingReason);
    struct stat status
    {};
    if (::stat(path.c_str(), &status) != 0)
        return systemError(errno);
    return statusProblem(status, maxBytes);
}

std::shared_ptr<FileStream> RegularFile::open(std::string const& path, long long maxBytes, std::string& reason)
{
    int const descriptor = openChecked(path, maxBytes, reason);
    if (descriptor < 0)
        return nullptr;
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr)
    {
        reason = systemError(errno);
        ::close(descriptor);
        return nullptr;
    }
    return std::make_shared<FileStream>(file);
}

bool RegularFile::read(std::string const& path, long long maxBytes, std::string& bytes, std::string& reason)
{
    int const descriptor = openChecked(path, maxBytes, reason);
    if (descriptor < 0)
        return false;
    std::string contents;
    bool ok = true;
    char buffer[65536];
    // One byte beyond the limit shows a file that grew after its size was checked.
    while (ok && static_cast<long long>(contents.size()) <= maxBytes)
    {
        auto const wanted =
            static_cast<std::size_t>(std::min<long long>(sizeof(buffer), maxBytes + 1 - static_cast<long long>(contents.size())));
        auto const got = ::read(descriptor, buffer, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            reason = systemError(errno);
            ok = false;
        }
        else if (got == 0)
            break;
        else
            contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    if (ok && static_cast<long long>(contents.size()) > maxBytes)
    {
        reason = "larger than " + std::to_string(maxBytes) + " bytes";
        ok = false;
    }
    if (ok)
        bytes = std::move(contents);
    return ok;
}

bool RegularFile::isMissing(std::string const& reason)
{
    return reason == missingReason;
}

void RegularFile::reportSkipped(std::string const& kind, std::string const& path, std::string const& reason)
{
    std::fprintf(stderr, "Skipped the %s %s: %s\n", kind.c_str(), path.c_str(), reason.c_str());
}

} // namespace morvane::files
