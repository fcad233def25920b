#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvane::component_state
{

/** Where the plug-in's own host state blob lies inside a component state. */
struct BlobRange
{
    /** Byte offset of the blob from the start of the component state. */
    std::size_t offset = 0;
    /** Its length in bytes (0 when the state holds none). */
    std::size_t size = 0;
};

/** Finds the plug-in's host state blob in a component state (the bytes a host hands to
    IComponent::setState) the way the framework's VST3 loader reads it: a "VstW" header, a
    "CcnK"/"FBCh" bank, a "VST3" preset file holding such a header, or a plain blob; then the
    framework's private section (its "JUCEPrivateData" trailer, a size and a value tree) is
    cut off the end. Every length, offset and count the loader would use is checked against
    the bytes really present, the magic numbers, the bank's version (1 or 2) and plug-in id
    (vst2Id) and the alignment the loader assumes; the private section's value tree is
    walked as the framework reads it. nullopt for anything that does not add up, which the
    loader must then never see; the range otherwise, exactly the bytes the loader would give
    the plug-in. Reads only the bytes given; allocates nothing; any thread. */
std::optional<BlobRange> findProcessorBlob(std::uint8_t const* data, std::size_t size, std::uint32_t vst2Id) noexcept;

/** Most bytes a component state may hold (the framework's loader reads no more from a
    stream that tells its size). */
inline constexpr std::size_t maxComponentStateBytes = 100 * 1024 * 1024 - 1;

} // namespace morvane::component_state
