/*
 * Fills in the fields of an on/off parameter in one call, from its name and unit through range and
 * starting value to the translated option labels.
 */
#include "core/audio/BoolProcessorParameter.h"

#include "core/editing/Localization.h"

namespace morvane::audio
{

void BoolProcessorParameter::initialize(std::string const& parameterName, std::string const& parameterUnit,
                                        bool defaultOn)
{
    name = parameterName;
    unit = parameterUnit;
    minValue = false;
    maxValue = true;
    defaultValue = defaultOn;
    value.store(defaultOn);
    valueToText = makeLabelFunction({localization::g_translator("Off"), localization::g_translator("On")});
}

} // namespace morvane::audio
