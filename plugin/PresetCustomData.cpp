/*
 * Converts the early-reflection curves between a signal and the flat byte layout of a custom data
 * element, and decides whether an incoming element may be applied. Writing and reading share one
 * layout, two counts followed by the values channel by channel, so a change to one needs the same
 * change in the other. isAcceptable decodes the whole element and keeps only the verdict.
 */
#include "plugin/PresetCustomData.h"

#include "core/files/ByteOrder.h"

#include <cmath>
#include <cstdint>

namespace morvane
{

using files::byte_order::loadLittleEndian;

bool PresetCustomData::isAcceptable(audio::ProcessorDataElement const& element)
{
    if (element.name != earlyReflectionMagnitudesName)
        return true;
    return readEarlyReflectionMagnitudes(element).has_value();
}

std::optional<audio::Signal32> PresetCustomData::readEarlyReflectionMagnitudes(
    audio::ProcessorDataElement const& element)
{
    if (element.name != earlyReflectionMagnitudesName || element.data == nullptr)
        return std::nullopt;
    auto const length = element.data->getLength();
    auto const* bytes = element.data->getData();
    // The two counts take 8 bytes, so a shorter element must be refused before they are read.
    if (length < 8)
        return std::nullopt;
    auto const channels = loadLittleEndian<std::int32_t>(bytes);
    auto const bins = loadLittleEndian<std::int32_t>(bytes + 4);
    // The counts are bounded before the signal is allocated, and the exact length keeps the loop
    // inside the data: 2 channels of 3 bins need 8 + 4 * 6 = 32 bytes.
    if (channels < 0 || channels > maxChannels || bins < 0 || bins > maxBins ||
        length != earlyReflectionBytes(channels, bins))
        return std::nullopt;
    if (channels == 0 || bins == 0)
        return audio::Signal32();

    audio::Signal32 curves(channels, bins);
    auto const* value = bytes + 8;
    for (int c = 0; c < channels; ++c)
    {
        float* row = curves.getChannel(c);
        for (int n = 0; n < bins; ++n, value += 4)
        {
            row[n] = loadLittleEndian<float>(value);
            // One NaN or infinity refuses the whole element, so a caller never gets partly filled
            // curves.
            if (!std::isfinite(row[n]))
                return std::nullopt;
        }
    }
    return curves;
}

audio::ProcessorDataElement PresetCustomData::writeEarlyReflectionMagnitudes(audio::Signal32 const& curves)
{
    audio::ProcessorDataElement element(earlyReflectionMagnitudesName, nullptr, 0);
    auto& stream = *element.data;
    int const channels = curves.getNumChannels();
    int const bins = curves.getNumSamples();
    stream.writeInt32(channels);
    stream.writeInt32(bins);
    for (int c = 0; c < channels; ++c)
    {
        float const* row = curves.getChannel(c);
        for (int n = 0; n < bins; ++n)
            stream.writeFloat(row[n]);
    }
    // Writing leaves the position at the end; rewinding lets a sequential reader start at the
    // channel count.
    stream.setPosition(0);
    return element;
}

} // namespace morvane
