#pragma once

#include "core/audio/ProcessorParameter.h"

#include <atomic>
#include <string>
#include <type_traits>
#include <vector>

namespace morvane::audio
{

/** A parameter holding a value of type T: float (continuous, clamped), bool, or a 32-bit
    enum / int (stepped: a float becomes the nearest integer, ties to even, then clamped).
    Floats from outside are never undefined behaviour: NaN is ignored, infinities and huge
    values clamp to the range. */
template <typename T>
class TypedProcessorParameter : public ProcessorParameter
{
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, bool> ||
                      ((std::is_enum_v<T> || std::is_integral_v<T>)&&sizeof(T) == 4),
                  "A parameter holds a float, a bool, or a 32-bit enum or integer.");

public:
    TypedProcessorParameter() = default;

    /** The current value as a float (1 or 0 for bool). Any thread; lock-free. */
    float getAsFloatValue() const override;

    /** The default as a float. */
    float getDefaultValueAsFloat() const override;

    /** float: stores v clamped to [min, max]. Enum/int: the nearest integer (ties to even)
        clamped to [min, max]. bool: maxValue when the nearest integer is not 0, else minValue.
        NaN stores nothing and leaves `changed` alone. The value is stored with an atomic
        exchange, then `changed` is set with an atomic exchange. Any thread; lock-free;
        allocates nothing. */
    void setFromFloatValue(float v) override;

    /** (min, max) as floats. */
    void getFloatParameterRange(float& minimum, float& maximum) const override;

    /** For option parameters (enums): sets name and unit, minValue 0, maxValue the number of
        labels - 1, defaultValue and value the default, and valueToText the label function
        over a copy of the labels. Leaves decimals, scaleKind, discrete, meta and automatable
        to the owner. Message thread, while the owner is built; allocates. */
    void initialize(std::string const& parameterName, std::string const& parameterUnit,
                    std::vector<std::string> const& labels,
                    T defaultOption) requires(!std::is_same_v<T, float> && !std::is_same_v<T, bool>);

    std::atomic<T> value{};
    T defaultValue{};
    T minValue{};
    T maxValue{};
};

} // namespace morvane::audio

#include "core/audio/TypedProcessorParameterImpl.h"
