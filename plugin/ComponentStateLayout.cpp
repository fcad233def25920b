// The component state's outer layers as the framework's VST3 loader reads them. The loader
// trusts every length it finds; this walk mirrors it step by step and stops wherever the
// loader would read outside the bytes, misread its own structures or loop on a count.

#include "plugin/ComponentStateLayout.h"

#include <cstring>

namespace morvane::component_state
{
namespace
{

constexpr std::size_t bankHeaderBytes = 160; // the bank's fields up to its chunk
constexpr std::size_t bankChunkSizeAt = 156;
constexpr char privateMagic[] = "JUCEPrivateData";
constexpr std::size_t privateMagicBytes = sizeof(privateMagic) - 1;
constexpr int maxTreeDepth = 8;

std::uint32_t bigEndian32(std::uint8_t const* p) noexcept
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint32_t littleEndian32(std::uint8_t const* p) noexcept
{
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | std::uint32_t(p[0]);
}

std::uint64_t littleEndian64(std::uint8_t const* p) noexcept
{
    return (std::uint64_t(littleEndian32(p + 4)) << 32) | littleEndian32(p);
}

bool startsWith(std::uint8_t const* p, std::size_t size, char const (&magic)[5]) noexcept
{
    return size >= 4 && std::memcmp(p, magic, 4) == 0;
}

/** A bounded reader of the framework's value-tree stream format. */
class TreeWalk
{
public:
    TreeWalk(std::uint8_t const* data, std::size_t size) noexcept : bytes(data), end(size) {}

    /** A tree as the framework's reader takes it, refusing what it would misread: an empty
        type or property name, counts beyond the bytes, an array value (never written here,
        and read by a count it does not check) or a value whose size does not match its
        kind. */
    bool tree(int depth) noexcept
    {
        std::int32_t properties = 0;
        if (depth > maxTreeDepth || !nonEmptyString() || !count(properties))
            return false;
        for (std::int32_t i = 0; i < properties; ++i)
            if (!nonEmptyString() || !value())
                return false;
        std::int32_t children = 0;
        if (!count(children))
            return false;
        for (std::int32_t i = 0; i < children; ++i)
            if (!tree(depth + 1))
                return false;
        return true;
    }

private:
    std::size_t remaining() const noexcept { return end - at; }

    bool nonEmptyString() noexcept
    {
        auto const* found = static_cast<std::uint8_t const*>(std::memchr(bytes + at, 0, remaining()));
        if (found == nullptr || found == bytes + at)
            return false;
        at = static_cast<std::size_t>(found - bytes) + 1;
        return true;
    }

    /** The framework's compressed int: a size byte (bit 7 the sign, at most 4 bytes). */
    bool compressedInt(std::int32_t& result) noexcept
    {
        if (remaining() < 1)
            return false;
        auto const sizeByte = bytes[at++];
        std::size_t const length = sizeByte & 0x7f;
        if (length > 4 || remaining() < length)
            return false;
        std::uint8_t value[4] = {};
        std::memcpy(value, bytes + at, length);
        at += length;
        auto const magnitude = littleEndian32(value);
        if (magnitude > 0x7fffffffu)
            return false;
        result = (sizeByte & 0x80) != 0 ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
        return true;
    }

    /** A count of items, each at least a byte long. */
    bool count(std::int32_t& result) noexcept
    {
        return compressedInt(result) && result >= 0 && static_cast<std::size_t>(result) <= remaining();
    }

    bool value() noexcept
    {
        std::int32_t length = 0;
        if (!compressedInt(length) || length < 0)
            return false;
        if (length == 0)
            return true;
        if (remaining() < 1)
            return false;
        auto const marker = bytes[at++];
        auto const payload = static_cast<std::size_t>(length) - 1;
        if (payload > remaining())
            return false;
        switch (marker)
        {
        case 1: // int
            if (payload != 4)
                return false;
            break;
        case 2: // true
        case 3: // false
            if (payload != 0)
                return false;
            break;
        case 4: // double
        case 6: // int64
            if (payload != 8)
                return false;
            break;
        case 7: // array
            return false;
        default: // string, binary, undefined and unknown kinds: skipped by their size
            break;
        }
        at += payload;
        return true;
    }

    std::uint8_t const* bytes;
    std::size_t end;
    std::size_t at = 0;
};

/** The framework's cut of its private section off a chunk: the plug-in's part of it. */
std::optional<BlobRange> withoutPrivateSection(std::uint8_t const* data, std::size_t offset, std::size_t size) noexcept
{
    auto const* chunk = data + offset;
    if (size < privateMagicBytes + 8 || std::memcmp(chunk + size - privateMagicBytes, privateMagic, privateMagicBytes) != 0)
        return BlobRange{offset, size};
    auto const privateSize = littleEndian64(chunk + size - privateMagicBytes - 8);
    // The loader steps back over the size, the tree and the 8 zero bytes before it.
    auto const overhead = privateMagicBytes + 16;
    if (size < overhead || privateSize > size - overhead)
        return std::nullopt;
    auto const pluginSize = size - overhead - static_cast<std::size_t>(privateSize);
    if (privateSize > 0 && !TreeWalk(chunk + pluginSize + 8, static_cast<std::size_t>(privateSize)).tree(0))
        return std::nullopt;
    return BlobRange{offset, pluginSize};
}

std::optional<BlobRange> bank(std::uint8_t const* data, std::size_t offset, std::size_t size, std::uint32_t vst2Id) noexcept
{
    auto const* p = data + offset;
    if (size < bankHeaderBytes || !startsWith(p, size, "CcnK") || std::memcmp(p + 8, "FBCh", 4) != 0)
        return std::nullopt;
    auto const version = bigEndian32(p + 12);
    if ((version != 1 && version != 2) || bigEndian32(p + 16) != vst2Id)
        return std::nullopt;
    auto const chunkSize = static_cast<std::int32_t>(bigEndian32(p + bankChunkSizeAt));
    if (chunkSize < 0 || static_cast<std::size_t>(chunkSize) > size - bankHeaderBytes)
        return std::nullopt;
    return withoutPrivateSection(data, offset + bankHeaderBytes, static_cast<std::size_t>(chunkSize));
}

std::optional<BlobRange> vstWBlock(std::uint8_t const* data, std::size_t offset, std::size_t size, std::uint32_t vst2Id) noexcept
{
    auto const* p = data + offset;
    if (size < 12 || !startsWith(p, size, "VstW"))
        return std::nullopt;
    // The header's own length after the length field: at least the version, a multiple of 4
    // so that the bank the loader maps onto the bytes stays aligned.
    auto const length = bigEndian32(p + 4);
    if (length < 4 || length % 4 != 0 || length > size - 8)
        return std::nullopt;
    auto const headerBytes = std::size_t{length} + 8;
    return bank(data, offset + headerBytes, size - headerBytes, vst2Id);
}

/** A whole preset file: its chunk list must hold exactly one component entry, a "VstW"
    block inside the file. */
std::optional<BlobRange> presetFile(std::uint8_t const* data, std::size_t size, std::uint32_t vst2Id) noexcept
{
    auto const listOffset = static_cast<std::int32_t>(littleEndian32(data + 40));
    if (listOffset < 0 || static_cast<std::size_t>(listOffset) > size - 8 ||
        std::memcmp(data + listOffset, "List", 4) != 0)
        return std::nullopt;
    auto const entries = static_cast<std::int32_t>(littleEndian32(data + listOffset + 4));
    auto const entriesAt = static_cast<std::size_t>(listOffset) + 8;
    if (entries <= 0 || static_cast<std::size_t>(entries) > (size - entriesAt) / 20)
        return std::nullopt;
    std::optional<BlobRange> found;
    for (std::int32_t i = 0; i < entries; ++i)
    {
        auto const* entry = data + entriesAt + 20 * static_cast<std::size_t>(i);
        if (std::memcmp(entry, "Comp", 4) != 0)
            continue;
        auto const chunkOffset = static_cast<std::int64_t>(littleEndian64(entry + 4));
        auto const chunkSize = static_cast<std::int64_t>(littleEndian64(entry + 12));
        if (found || chunkOffset < 0 || chunkSize < 0 || chunkOffset % 4 != 0 ||
            static_cast<std::uint64_t>(chunkOffset) > size ||
            static_cast<std::uint64_t>(chunkSize) > size - static_cast<std::uint64_t>(chunkOffset))
            return std::nullopt;
        found = vstWBlock(data, static_cast<std::size_t>(chunkOffset), static_cast<std::size_t>(chunkSize), vst2Id);
        if (!found)
            return std::nullopt;
    }
    return found;
}

} // namespace

std::optional<BlobRange> findProcessorBlob(std::uint8_t const* data, std::size_t size, std::uint32_t vst2Id) noexcept
{
    if (data == nullptr || size == 0 || size > maxComponentStateBytes)
        return std::nullopt;
    if (startsWith(data, size, "VstW"))
        return vstWBlock(data, 0, size, vst2Id);
    if (startsWith(data, size, "CcnK"))
        return bank(data, 0, size, vst2Id);
    // The loader reads a short "VST3" state as a plain one.
    if (startsWith(data, size, "VST3") && size >= 48)
        return presetFile(data, size, vst2Id);
    return withoutPrivateSection(data, 0, size);
}

} // namespace morvane::component_state
