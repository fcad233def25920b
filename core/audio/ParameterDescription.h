#pragma once

#include <cstdint>
#include <string>

namespace morvane::audio
{

/** A plain copy of what a parameter says about itself, for hosts and editors.
    A default-constructed description is the record given for an index without a parameter:
    empty texts, range and default 0, 2 decimals, not valid. */
struct ParameterDescription
{
    std::string name;
    std::string unit;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f;
    std::int32_t decimals = 2;
    /** 0 linear, 1 logarithmic (frequencies). */
    std::int32_t scaleKind = 0;
    bool discrete = false;
    bool valid = false;
    bool meta = false;
    bool automatable = true;
};

} // namespace morvane::audio
