/*
 * Puts the byte stream interfaces on top of a C library file handle. The handle is the only state,
 * and null stands for closed: operations test it first, so a failed open and a closed stream act
 * alike. Reads and writes share one file position.
 */
#include "core/files/FileStream.h"

#include <sys/stat.h>

namespace morvane::files
{

FileStream::FileStream(std::string const& path, char const* mode) : file(std::fopen(path.c_str(), mode)) {}

FileStream::~FileStream()
{
    close();
}

int FileStream::read(void* destination, int numBytes)
{
    if (file == nullptr || numBytes <= 0)
        return 0;
    return static_cast<int>(std::fread(destination, 1, static_cast<std::size_t>(numBytes), file));
}

bool FileStream::setPosition(long long position)
{
    if (file == nullptr || position < 0)
        return false;
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

long long FileStream::getPosition() const
{
    if (file == nullptr)
        return 0;
    const auto position = ftello(file);
    return position < 0 ? 0 : static_cast<long long>(position);
}

long long FileStream::getLength() const
{
    if (file == nullptr)
        return 0;
    struct stat status
    {};
    // Asking the descriptor for the size leaves the file position alone, which seeking to the end
    // would not.
    if (fstat(fileno(file), &status) != 0)
        return 0;
    return static_cast<long long>(status.st_size);
}

void FileStream::close()
{
    if (file != nullptr)
    {
        std::fclose(file);
        // Cleared so that the destructor, running after an explicit close, does not call fclose
        // again.
        file = nullptr;
    }
}

int FileStream::write(void const* source, int numBytes)
{
    if (file == nullptr || numBytes <= 0)
        return 0;
    return static_cast<int>(std::fwrite(source, 1, static_cast<std::size_t>(numBytes), file));
}

void FileStream::flush()
{
    if (file != nullptr)
        std::fflush(file);
}

} // namespace morvane::files
