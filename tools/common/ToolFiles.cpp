/*
 * Gives the command-line tools their file checks, their output file and their speed report. A
 * SoundFileOutput goes from its constructor through write calls to commit, and a non-empty
 * temporaryPath marks an output not yet committed. The destructor acts on that mark, so an
 * exception between these steps removes the temporary file. The path comparison and the WAV check
 * keep no state and report a file they cannot examine as different or as undamaged.
 */
#include "tools/common/ToolFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quellum::tools
{

void reportRealTimeFactor(double processingSeconds, double audioSeconds)
{
    // No audio gives 0 instead of a division by zero. 2 s of work for 10 s of audio gives 0.2;
    // below 1 is faster than real time.
    double const factor = audioSeconds > 0.0 ? processingSeconds / audioSeconds : 0.0;
    std::printf("real-time factor %.4f (%.3f s of processing for %.2f s of audio)\n", factor, processingSeconds,
                audioSeconds);
    std::fflush(stdout);
    std::fprintf(stderr, "rtf=%.6f\n", factor);
}

bool sameFile(std::string const& a, std::string const& b)
{
    // The error_code overloads keep these calls from throwing on a path that cannot be examined.
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error))
        return fs::equivalent(a, b, error);
    auto const canonicalA = fs::weakly_canonical(a, error);
    if (error)
        return false;
    auto const canonicalB = fs::weakly_canonical(b, error);
    return !error && canonicalA == canonicalB;
}

std::optional<std::string> wavDamage(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    auto readU32 = [&file](std::uint32_t& value) {
        unsigned char bytes[4];
        if (!file.read(reinterpret_cast<char*>(bytes), 4))
            return false;
        // The bytes are little-endian. The top one is widened first, because 128 or more shifted
        // by 24 does not fit an int.
        value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        return true;
    };
    char id[4];
    std::uint32_t size = 0;
    if (!file.read(id, 4) || std::memcmp(id, "RIFF", 4) != 0 || !readU32(size) || !file.read(id, 4) ||
        std::memcmp(id, "WAVE", 4) != 0)
        return std::nullopt;
    std::error_code error;
    auto const fileSize = static_cast<std::uint64_t>(fs::file_size(path, error));
    if (error)
        return std::nullopt;
    std::uint32_t blockAlign = 0;
    while (file.read(id, 4) && readU32(size))
    {
        auto const start = static_cast<std::uint64_t>(file.tellg());
        if (std::memcmp(id, "fmt ", 4) == 0 && size >= 14)
        {
            unsigned char format[14];
            file.read(reinterpret_cast<char*>(format), 14);
            blockAlign = format[12] | (format[13] << 8);
        }
        else if (std::memcmp(id, "data", 4) == 0)
        {
            // With 4000 bytes declared, 1000 held and frames of 6 bytes, 1000 % 6 leaves 4, so the
            // cut lies inside a frame.
            std::uint64_t const held = fileSize - start;
            if (size <= held)
                return std::nullopt;
            std::string damage = "its data chunk declares " + std::to_string(size) + " bytes but the file holds " +
                                 std::to_string(held) + " (the file was cut short";
            if (blockAlign > 0 && held % blockAlign != 0)
                damage += ", inside a sample frame";
            return damage + "); only the samples present are rendered";
        }
        // Chunks are padded to an even length: a size of 5 skips 6 bytes. Counting from start also
        // covers the 14 bytes already read from "fmt ".
        file.seekg(static_cast<std::streamoff>(start + size + (size & 1u)));
    }
    return std::nullopt;
}

SoundFileOutput::SoundFileOutput(std::string const& path, int rate, int channels, int format) : finalPath(path)
{
    std::string pattern = path + ".XXXXXX";
    int const descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        throw std::runtime_error("cannot write \"" + path + "\": " + std::strerror(errno));
    // mkstemp has replaced the X's in pattern, so this is the real name. It lies in the folder of
    // the final name, as rename cannot cross file systems.
    temporaryPath = pattern;
    // mkstemp creates the file for its owner only; OUT gets the usual permissions.
    mode_t const mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives OUT
    // 0644.
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    handle = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (handle == nullptr)
    {
        close(descriptor);
        unlink(temporaryPath.c_str());
        throw std::runtime_error("cannot write \"" + path + "\": " + sf_strerror(nullptr));
    }
    if (format != SF_FORMAT_FLOAT)
        sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileOutput::~SoundFileOutput()
{
    if (!temporaryPath.empty())
    {
        // commit() nulls handle even when its close fails, so the file is not closed twice.
        if (handle != nullptr)
            sf_close(std::exchange(handle, nullptr));
        unlink(temporaryPath.c_str());
    }
}

void SoundFileOutput::write(float const* interleaved, sf_count_t frames)
{
    if (sf_writef_float(handle, interleaved, frames) != frames)
        throw std::runtime_error("writing \"" + finalPath + "\" failed: " + sf_strerror(handle));
}

void SoundFileOutput::commit()
{
    // sf_close flushes what libsndfile still holds: its result is the last write's.
    if (int const closed = sf_close(std::exchange(handle, nullptr)); closed != 0)
        throw std::runtime_error("writing \"" + finalPath + "\" failed: " + sf_error_number(closed));
    if (std::rename(temporaryPath.c_str(), finalPath.c_str()) != 0)
        throw std::runtime_error("cannot rename the finished output to \"" + finalPath + "\": " + std::strerror(errno));
    // Cleared only after the rename, which tells the destructor that nothing is left to remove.
    temporaryPath.clear();
}

} // namespace quellum::tools
