#pragma once

#include "core/files/MemoryStream.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace morvane::neural::testing
{

/** Writes model-file bytes field by field, little-endian: the one model-file writer of the
    tests, benchmarks and fuzz targets. */
class ModelFileBuilder
{
public:
    ModelFileBuilder& int8(int v) { return raw<std::int8_t>(static_cast<std::int8_t>(v)); }
    ModelFileBuilder& int16(int v) { return raw<std::int16_t>(static_cast<std::int16_t>(v)); }
    ModelFileBuilder& int32(std::int32_t v) { return raw(v); }
    ModelFileBuilder& int64(std::int64_t v) { return raw(v); }
    ModelFileBuilder& float32(float v) { return raw(v); }

    ModelFileBuilder& string(std::string const& s)
    {
        int32(static_cast<std::int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }

    /** A tensor record; values beyond those given are filled with `fill`. */
    ModelFileBuilder& tensor(std::vector<int> const& shape, std::vector<float> const& values = {}, float fill = 0.0f)
    {
        int8(static_cast<int>(shape.size()));
        std::int64_t count = shape.empty() ? 0 : 1;
        for (auto d : shape)
        {
            int32(d);
            count *= d;
        }
        for (std::int64_t i = 0; i < count; ++i)
            float32(i < static_cast<std::int64_t>(values.size()) ? values[static_cast<std::size_t>(i)] : fill);
        return *this;
    }

    /** Magic, version and header with the given F and look-ahead; every other field set to a
        distinct value so that offsets show. Ends before the layer count. */
    ModelFileBuilder& header(int version, int frequencySize, int lookAhead)
    {
        string("DODi.model").int32(version).int64(0x0102030405060708LL).int8(-1).int8(2);
        if (version >= 4097)
            int8(3);
        return int8(4).int8(5).int16(-6).int16(7).int16(frequencySize).int16(lookAhead).int8(1).int32(8).int32(9);
    }

    /** A single-source layer record head: name, code, source. */
    ModelFileBuilder& layer(std::string const& name, int code, std::string const& source)
    {
        return string(name).int16(code).string(source);
    }

    /** Geometry bytes of a (transposed) convolution record. */
    ModelFileBuilder& geometry(int strideT, int strideF, int dilationT, int dilationF, int offsetT)
    {
        return int8(strideT).int8(strideF).int8(dilationT).int8(dilationF).int8(offsetT);
    }

    std::shared_ptr<files::MemoryStream> stream() const
    {
        return std::make_shared<files::MemoryStream>(bytes.data(), bytes.size());
    }

    /** Writes the bytes to a file at path and returns path. */
    std::string writeFile(std::string const& path) const
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::vector<std::uint8_t> bytes;

private:
    template <typename T>
    ModelFileBuilder& raw(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes.insert(bytes.end(), b, b + sizeof(T));
        return *this;
    }
};

} // namespace morvane::neural::testing
