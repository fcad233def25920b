#pragma once

#include "core/audio/ProcessorDataElement.h"
#include "core/audio/Signal.h"

#include <optional>

namespace morvane
{

/** The custom data elements the plug-in keeps in its settings, checked before they are
    applied. The one element is "EarlyReflectionMagnitudes", the learned early-reflection
    magnitude curves, little-endian: int32 channel count C, int32 bins per channel N, then
    C × N float32 values, channel 0 first.

    Settings come from presets, the clipboard and hosts, so an element is used only when its
    counts are in range, its length is exactly 8 + 4·C·N bytes and every value is finite. A
    count of 0 is the element of a curve not learned yet (8 bytes).
    Message thread; allocates. */
class PresetCustomData
{
public:
    /** The element name, compared case-sensitively. */
    static constexpr char const* earlyReflectionMagnitudesName = "EarlyReflectionMagnitudes";

    /** The most channels of a curve: the plug-in's widest bus. */
    static constexpr int maxChannels = 14;

    /** The most bins of a curve: half the early-reflection frame plus one at the highest
        sample rate (768 kHz gives a frame of 131072 samples). */
    static constexpr int maxBins = 65537;

    /** The element's byte length for c channels of n bins. */
    static constexpr long long earlyReflectionBytes(int channels, int bins) { return 8 + 4LL * channels * bins; }

    /** True when the element may be applied: an "EarlyReflectionMagnitudes" element must
        decode with readEarlyReflectionMagnitudes; an element of any other name is accepted
        unread (the processor ignores it). */
    static bool isAcceptable(audio::ProcessorDataElement const& element);

    /** The curves of an "EarlyReflectionMagnitudes" element (C channels × N samples), read from
        the start of its stream without moving the stream's position. Nothing for an element
        of another name, without data, of a length other than 8 + 4·C·N, with C outside
        0..maxChannels, N outside 0..maxBins or a value that is not finite; the empty signal
        when C or N is 0 (nothing learned). */
    static std::optional<audio::Signal32> readEarlyReflectionMagnitudes(audio::ProcessorDataElement const& element);

    /** The "EarlyReflectionMagnitudes" element of curves (channels × bins), its stream at 0. */
    static audio::ProcessorDataElement writeEarlyReflectionMagnitudes(audio::Signal32 const& curves);
};

} // namespace morvane
