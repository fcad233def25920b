/*
 * Converts between a parameter's stored type and the floats used by its generic interface,
 * choosing the conversion at compile time. Incoming floats are rounded where the type is stepped,
 * limited to the parameter's range and published atomically. Option parameters get their range
 * from their list of labels through initialize.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace morvane::audio
{
namespace typed_parameter_detail
{
// Integers beyond 16,777,216 can lose precision in a float: 16,777,217 becomes 16,777,216.
template <typename T>
constexpr float toFloat(T value) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return value;
    else if constexpr (std::is_same_v<T, bool>)
        return value ? 1.0f : 0.0f;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<float>(static_cast<std::underlying_type_t<T>>(value));
    else
        return static_cast<float>(value);
}

// A double holds every 32-bit integer exactly, so range limits compared in this form are not
// rounded.
template <typename T>
constexpr double toDouble(T value) noexcept
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<double>(static_cast<std::underlying_type_t<T>>(value));
    else
        return static_cast<double>(value);
}

// The caller must pass a whole number that fits the target type; a fraction would be cut off, and
// converting a value out of range is undefined.
template <typename T>
constexpr T fromInteger(double integralValue) noexcept
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(integralValue));
    else
        return static_cast<T>(integralValue);
}
} // namespace typed_parameter_detail

template <typename T>
float TypedProcessorParameter<T>::getAsFloatValue() const
{
    return typed_parameter_detail::toFloat(value.load());
}

template <typename T>
float TypedProcessorParameter<T>::getDefaultValueAsFloat() const
{
    return typed_parameter_detail::toFloat(defaultValue);
}

template <typename T>
void TypedProcessorParameter<T>::setFromFloatValue(float v)
{
    if (std::isnan(v))
        return;
    T stored{};
    if constexpr (std::is_same_v<T, float>)
    {
        // The upper limit is applied first and the lower one last, so minValue would win if the
        // two were ever reversed.
        stored = std::max(minValue, std::min(maxValue, v));
    }
    else if constexpr (std::is_same_v<T, bool>)
    {
        // Ties go to even, so 0.5 rounds to 0 and selects minValue, while 0.6 rounds to 1 and
        // selects maxValue.
        stored = roundHalfToEven(static_cast<double>(v)) != 0.0 ? maxValue : minValue;
    }
    else
    {
        // Clamped in double before the conversion, so infinities and 1e10 stay defined.
        const double rounded = roundHalfToEven(static_cast<double>(v));
        const double low = typed_parameter_detail::toDouble(minValue);
        const double high = typed_parameter_detail::toDouble(maxValue);
        // In a range of 0 to 3, an input of 2.5 is stored as 2 and 1e10 as 3.
        stored = typed_parameter_detail::fromInteger<T>(std::max(low, std::min(high, rounded)));
    }
    // Stored before the flag is raised, so a thread that sees changed set and then loads value
    // gets this value or a newer one.
    value.exchange(stored);
    changed.exchange(true);
}

template <typename T>
void TypedProcessorParameter<T>::getFloatParameterRange(float& minimum, float& maximum) const
{
    minimum = typed_parameter_detail::toFloat(minValue);
    maximum = typed_parameter_detail::toFloat(maxValue);
}

template <typename T>
void TypedProcessorParameter<T>::initialize(std::string const& parameterName, std::string const& parameterUnit,
                                            std::vector<std::string> const& labels,
                                            T defaultOption) requires(!std::is_same_v<T, float> &&
                                                                      !std::is_same_v<T, bool>)
{
    name = parameterName;
    unit = parameterUnit;
    minValue = typed_parameter_detail::fromInteger<T>(0.0);
    // Four labels give a maxValue of 3, so the options must be numbered from 0 without gaps to
    // match their labels.
    maxValue = typed_parameter_detail::fromInteger<T>(static_cast<double>(labels.size()) - 1.0);
    defaultValue = defaultOption;
    // The default is stored without clamping and without raising changed, so it must already lie
    // within the range.
    value.store(defaultOption);
    valueToText = makeLabelFunction(labels);
}

} // namespace morvane::audio
