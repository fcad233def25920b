/*
 * Turns a parameter's fields and values into descriptions and display text. A custom text function
 * takes precedence over fixed-point formatting, and label functions choose their entry through the
 * same tie-to-even rounding offered here.
 */
#include "core/audio/ProcessorParameter.h"

#include "core/editing/Localization.h"
#include "core/editing/NumberText.h"

#include <cmath>

namespace morvane::audio
{

ParameterDescription ProcessorParameter::getDescription() const
{
    ParameterDescription description;
    description.name = name;
    description.unit = unit;
    getFloatParameterRange(description.minValue, description.maxValue);
    description.defaultValue = getDefaultValueAsFloat();
    description.decimals = decimals;
    description.scaleKind = scaleKind;
    description.discrete = discrete;
    description.valid = true;
    description.meta = meta;
    description.automatable = automatable;
    return description;
}

std::string ProcessorParameter::formatFloatValue(float value) const
{
    if (valueToText)
        return valueToText(value);
    return editing::number_text::formatFixed(static_cast<double>(value), decimals) + " " + unit;
}

double ProcessorParameter::roundHalfToEven(double value) noexcept
{
    if (!std::isfinite(value))
        return value;
    // floor rounds towards minus infinity, so fraction is never negative, even for negative
    // values: -1.5 gives -2 and 0.5.
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1.0;
    // An exact tie goes to the even neighbour: 2.5 stays at 2, 3.5 becomes 4.
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

std::function<std::string(float)> ProcessorParameter::makeLabelFunction(std::vector<std::string> labels)
{
    return [labels = std::move(labels)](float value) -> std::string {
        // Rounding precedes the range check: with three labels, -0.4 still selects the first,
        // while 2.6 becomes 3 and is invalid.
        const double index = roundHalfToEven(static_cast<double>(value));
        // The comparison is false for NaN, so NaN falls through to "Invalid".
        if (index >= 0.0 && index < static_cast<double>(labels.size()))
            return labels[static_cast<std::size_t>(index)];
        return localization::g_translator("Invalid");
    };
}

} // namespace morvane::audio
