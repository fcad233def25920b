#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace morvane::files
{
class InputStream;
}

/** Checked primitive reads for model files. Each throws EndOfModelFile when the stream
    cannot deliver every byte of the value, so a truncated file always ends the load. */
namespace morvane::neural::model_stream
{

/** The file ends before a value it must hold: it is truncated. */
class EndOfModelFile : public std::length_error
{
public:
    using std::length_error::length_error;
};

/** Longest layer name a model file may hold, in bytes. */
inline constexpr std::int32_t maxNameLength = 1024;

/** Reads a sign-extended int8. */
std::int32_t readInt8(files::InputStream& stream);
/** Reads a little-endian int16, widened. */
std::int32_t readInt16(files::InputStream& stream);
/** Reads a little-endian int32. */
std::int32_t readInt32(files::InputStream& stream);
/** Reads a little-endian int64. */
std::int64_t readInt64(files::InputStream& stream);
/** Reads a little-endian float32. */
float readFloat(files::InputStream& stream);
/** Reads an int32 length and that many bytes. Negative lengths, lengths above
    maxNameLength and lengths beyond the remaining bytes throw std::length_error before
    anything is allocated. Allocates: the string. */
std::string readName(files::InputStream& stream);

/** Checks the shared stream pointer and returns it as a reference; throws
    std::invalid_argument for null. */
files::InputStream& deref(std::shared_ptr<files::InputStream> const& stream);

} // namespace morvane::neural::model_stream
