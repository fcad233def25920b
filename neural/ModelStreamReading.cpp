/*
 * Decodes the numbers and strings of a model file from a stream. The numeric readers share one
 * template that fetches exactly the bytes of the type and converts them from little-endian, so
 * each call advances the stream by the stored size, not the widened one.
 */
#include "neural/ModelStreamReading.h"

#include "core/files/ByteOrder.h"
#include "core/files/InputStream.h"

#include <stdexcept>

namespace morvane::neural::model_stream
{
namespace
{
template <typename T>
T readValue(files::InputStream& stream)
{
    unsigned char bytes[sizeof(T)];
    if (!stream.readExact(bytes, static_cast<int>(sizeof(T))))
        throw EndOfModelFile("the file ends early");
    return files::byte_order::loadLittleEndian<T>(bytes);
}
} // namespace

std::int32_t readInt8(files::InputStream& stream)
{
    return readValue<std::int8_t>(stream);
}
std::int32_t readInt16(files::InputStream& stream)
{
    return readValue<std::int16_t>(stream);
}
std::int32_t readInt32(files::InputStream& stream)
{
    return readValue<std::int32_t>(stream);
}
std::int64_t readInt64(files::InputStream& stream)
{
    return readValue<std::int64_t>(stream);
}
float readFloat(files::InputStream& stream)
{
    return readValue<float>(stream);
}

std::string readName(files::InputStream& stream)
{
    const auto length = readInt32(stream);
    // A plain length_error rather than EndOfModelFile, so that loadModel does not report a bad
    // length as truncation.
    if (length < 0)
        throw std::length_error("negative string length in model file");
    if (length > maxNameLength || length > stream.getRemaining())
        throw std::length_error("string length in model file out of range");
    std::string name(static_cast<std::size_t>(length), '\0');
    // The read can still fall short although the remaining size was checked, so its result is
    // tested too.
    if (!stream.readExact(name.data(), length))
        throw EndOfModelFile("the file ends inside a string");
    return name;
}

files::InputStream& deref(std::shared_ptr<files::InputStream> const& stream)
{
    if (stream == nullptr)
        throw std::invalid_argument("no stream");
    return *stream;
}

} // namespace morvane::neural::model_stream
