#pragma once

#include "core/audio/TypedProcessorParameter.h"

#include <string>

namespace morvane::audio
{

/** An on/off parameter with the option labels "Off" and "On" (translated when initialized). */
class BoolProcessorParameter : public TypedProcessorParameter<bool>
{
public:
    BoolProcessorParameter() = default;

    /** Sets name and unit, minValue false, maxValue true, defaultValue and value the default,
        and valueToText the labels [translation of "Off", translation of "On"], in the language
        current now. Leaves decimals, scaleKind, discrete, meta and automatable to the owner.
        Message thread, while the owner is built; allocates. */
    void initialize(std::string const& parameterName, std::string const& parameterUnit, bool defaultOn);
};

} // namespace morvane::audio
