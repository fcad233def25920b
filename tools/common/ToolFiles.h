#pragma once

#include <sndfile.h>

#include <optional>
#include <string>

/**
 * File handling shared by the command-line tools (quellum-render, quellum-host): the same-file
 * check on IN and OUT, the damaged-WAV check, and OUT written through a temporary file.
 */
namespace quellum::tools
{

/** Prints the real-time factor (processing time over audio duration) on stdout with both
    times, and as "rtf=X" on stderr for scripts. */
void reportRealTimeFactor(double processingSeconds, double audioSeconds);

/** True when both names lead to one file: the same inode when both exist, else the same
    absolute path with "." and ".." resolved and links followed as far as they exist. */
bool sameFile(std::string const& a, std::string const& b);

/** What is wrong with a WAV file's layout, if anything: a data chunk that declares more bytes
    than the file holds, or data that ends inside a sample frame. Other formats (and RIFF
    variants this does not know) are not checked. */
std::optional<std::string> wavDamage(std::string const& path);

/**
 * A sound file written as a temporary file beside its final name (mkstemp, so two runs never
 * share one), removed unless commit() closes it without error and renames it over the final
 * name: a failure never leaves a half-written output and never touches an existing one.
 * Errors throw std::runtime_error with a message naming the final file.
 */
class SoundFileOutput
{
public:
    /** Creates the temporary file; `format` is a libsndfile subtype (SF_FORMAT_FLOAT, ...)
        of a WAV file. Integer formats clip instead of wrapping. */
    SoundFileOutput(std::string const& path, int rate, int channels, int format);
    ~SoundFileOutput();

    SoundFileOutput(SoundFileOutput const&) = delete;
    SoundFileOutput& operator=(SoundFileOutput const&) = delete;

    /** Appends interleaved frames; throws when not all of them were written. */
    void write(float const* interleaved, sf_count_t frames);

    /** Closes the file, checking the close, and renames it to the final name. */
    void commit();

private:
    std::string finalPath;
    std::string temporaryPath;
    SNDFILE* handle = nullptr;
};

} // namespace quellum::tools
