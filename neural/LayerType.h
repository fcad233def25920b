#pragma once

#include <cstdint>

namespace morvane::neural
{

/** Layer type codes as stored in model files. */
enum class LayerType : std::int16_t
{
    input = 0,
    output = 1,
    conv = 2,
    transposedConv = 3,
    relu = 4,
    elu = 5,
    sigmoid = 6,
    norm = 7,
    fixation = 8,
    concat = 9,
    control = 10,
    fillMask = 11,
    leakyRelu = 12,
    log = 13,
    dense = 14,
};

} // namespace morvane::neural
