#pragma once

#include <cstdint>

namespace morvane::audio
{

/** Speaker positions, one per channel of an AudioFormat. Values 1 to 21 are defined; 0 and
    every other value is undefined (shown as "N/A"). The values are stored by hosts' layouts
    and presets' formats, so they never change. */
enum class SpeakerId : std::int32_t
{
    Undefined = 0,
    Mono = 1,
    Left = 2,
    Right = 3,
    Center = 4,
    LowFrequencyEffects = 5,
    LeftSurround = 6,
    RightSurround = 7,
    LeftOfCenter = 8,
    RightOfCenter = 9,
    Surround = 10,
    SideLeft = 11,
    SideRight = 12,
    TopMiddle = 13,
    TopFrontLeft = 14,
    TopFrontCenter = 15,
    TopFrontRight = 16,
    TopRearLeft = 17,
    TopRearCenter = 18,
    TopRearRight = 19,
    TopSideLeft = 20,
    TopSideRight = 21
};

} // namespace morvane::audio
