/*
 * Implements the text and binary forms of a Variant in two steps. Variant forwards to its shared
 * implementation, if it has one, and VariantImpl<T> forwards to the textOf, assignText, binaryOf
 * or assignBinary overload for its type. A new value type therefore needs all four overloads and
 * an explicit instantiation here, besides its entry in the header's concept. The text readers
 * parse and check completely before they assign, so a throw for bad number text leaves the old
 * value in place.
 */
#include "core/editing/Variant.h"

#include "core/editing/NumberText.h"
#include "core/files/ByteOrder.h"

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using morvane::editing::UILanguage;
namespace number_text = morvane::editing::number_text;
namespace byte_order = morvane::files::byte_order;

template <typename T>
std::vector<unsigned char> littleEndianBytes(T value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    byte_order::storeLittleEndian(value, bytes.data());
    return bytes;
}

template <typename T>
void assignFromLittleEndian(T& value, std::vector<unsigned char> const& bytes)
{
    // The size test also keeps the load from reading past the end of a short vector.
    if (bytes.size() == sizeof(T))
        value = byte_order::loadLittleEndian<T>(bytes.data());
}

template <typename T>
std::string decimalText(T value)
{
    // Ample for the 32-bit integers passed here, whose longest text is "-2147483648" with 11
    // characters; that is why result.ec is not examined.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

int parseInt(std::string const& text)
{
    const auto parsed = number_text::parseInteger(text);
    // parseInteger accepts the whole long long range, so "3000000000" gets this far and is refused
    // here rather than wrapped by the cast.
    if (parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max())
        throw std::out_of_range("integer out of range");
    return static_cast<int>(parsed);
}

// The forms of each supported type, chosen by overload from the member templates below.
std::string textOf(bool value)
{
    return value ? "1" : "0";
}
std::string textOf(int value)
{
    return decimalText(value);
}
std::string textOf(unsigned int value)
{
    return decimalText(value);
}
std::string textOf(float value)
{
    // The text keeps six decimals: 0.1f becomes "0.100000", and 0.0000001f becomes "0.000000",
    // which reads back as 0. The binary form keeps the full value.
    return number_text::formatFixed(static_cast<double>(value), 6);
}
std::string textOf(double value)
{
    return number_text::formatFixed(value, 6);
}
std::string textOf(std::string const& value)
{
    return value;
}
std::string textOf(UILanguage value)
{
    // Stored as the enumerator's number, so German is "1" and the text does not depend on the
    // enumerator names.
    return decimalText(static_cast<std::int32_t>(value));
}
// The juce::String overloads let VariantImpl<juce::String> be instantiated like the other types;
// the two readers leave the held string unchanged.
std::string textOf(juce::String const&)
{
    return {};
}

void assignText(bool& value, std::string const& text)
{
    // Any non-zero integer counts as true, so "2" does too. A word such as "true" is not a number
    // and throws.
    value = parseInt(text) != 0;
}
void assignText(int& value, std::string const& text)
{
    value = parseInt(text);
}
void assignText(unsigned int& value, std::string const& text)
{
    // The full unsigned range is accepted; negative text (older files) keeps its bit pattern.
    const auto parsed = number_text::parseInteger(text);
    // "-1" and "4294967295" both give 4294967295, while "4294967296" throws. The lower bound is
    // that of int because negative text stands for a signed 32-bit pattern.
    if (parsed < std::numeric_limits<int>::min() ||
        parsed > static_cast<long long>(std::numeric_limits<unsigned int>::max()))
        throw std::out_of_range("integer out of range");
    value = static_cast<unsigned int>(parsed);
}
void assignText(float& value, std::string const& text)
{
    const auto parsed = number_text::parseDouble(text);
    // Narrowing a finite double beyond the float range is undefined: refuse it instead.
    if (std::isfinite(parsed) && std::abs(parsed) > static_cast<double>(std::numeric_limits<float>::max()))
        throw std::out_of_range("number out of float range");
    value = static_cast<float>(parsed);
}
void assignText(double& value, std::string const& text)
{
    value = number_text::parseDouble(text);
}
void assignText(std::string& value, std::string const& text)
{
    value = text;
}
void assignText(UILanguage& value, std::string const& text)
{
    // Numbers without an enumerator are kept as they are: the enum has a fixed 32-bit underlying
    // type, so the cast is defined, and writing the value out again gives the same number.
    value = static_cast<UILanguage>(parseInt(text));
}
void assignText(juce::String&, std::string const&) {}

std::vector<unsigned char> binaryOf(bool value)
{
    return {static_cast<unsigned char>(value ? 1 : 0)};
}
std::vector<unsigned char> binaryOf(int value)
{
    // Naming the fixed-width type makes the stored form four bytes long.
    return littleEndianBytes<std::int32_t>(value);
}
std::vector<unsigned char> binaryOf(unsigned int value)
{
    return littleEndianBytes<std::uint32_t>(value);
}
std::vector<unsigned char> binaryOf(float value)
{
    return littleEndianBytes(value);
}
std::vector<unsigned char> binaryOf(double value)
{
    return littleEndianBytes(value);
}
std::vector<unsigned char> binaryOf(std::string const& value)
{
    // The characters alone, without a length or terminator, so zero bytes inside the string
    // survive and the reader takes the vector's size as the length.
    return {value.begin(), value.end()};
}
std::vector<unsigned char> binaryOf(UILanguage value)
{
    return littleEndianBytes(static_cast<std::int32_t>(value));
}
std::vector<unsigned char> binaryOf(juce::String const&)
{
    return {};
}

void assignBinary(bool& value, std::vector<unsigned char> const& bytes)
{
    // A byte other than 0 or 1 must not become a bool object representation.
    if (bytes.size() == 1)
        value = bytes[0] != 0;
}
void assignBinary(int& value, std::vector<unsigned char> const& bytes)
{
    assignFromLittleEndian(value, bytes);
}
void assignBinary(unsigned int& value, std::vector<unsigned char> const& bytes)
{
    assignFromLittleEndian(value, bytes);
}
void assignBinary(float& value, std::vector<unsigned char> const& bytes)
{
    assignFromLittleEndian(value, bytes);
}
void assignBinary(double& value, std::vector<unsigned char> const& bytes)
{
    assignFromLittleEndian(value, bytes);
}
void assignBinary(std::string& value, std::vector<unsigned char> const& bytes)
{
    // Every length is valid here, so an empty vector clears the string, whereas it leaves a number
    // unchanged.
    value.assign(bytes.begin(), bytes.end());
}
void assignBinary(UILanguage& value, std::vector<unsigned char> const& bytes)
{
    // Loads the underlying integer and casts it, mirroring binaryOf; a number outside the
    // enumerators is accepted as in the text form.
    if (bytes.size() == sizeof(std::int32_t))
        value = static_cast<UILanguage>(byte_order::loadLittleEndian<std::int32_t>(bytes.data()));
}
void assignBinary(juce::String&, std::vector<unsigned char> const&) {}
} // namespace

template <typename T>
std::string Variant::VariantImpl<T>::toString() const
{
    // The overloads must be declared above these templates: for built-in types such as int, no
    // later declaration would be found when the template is instantiated.
    return textOf(value);
}

template <typename T>
void Variant::VariantImpl<T>::fromString(std::string const& text)
{
    assignText(value, text);
}

template <typename T>
std::vector<unsigned char> Variant::VariantImpl<T>::toBinary() const
{
    return binaryOf(value);
}

template <typename T>
void Variant::VariantImpl<T>::fromBinary(std::vector<unsigned char> const& bytes)
{
    assignBinary(value, bytes);
}

// The member definitions are visible only in this source file, so each supported type must be
// instantiated here, below those definitions, or its users fail to link.
template class Variant::VariantImpl<bool>;
template class Variant::VariantImpl<int>;
template class Variant::VariantImpl<unsigned int>;
template class Variant::VariantImpl<float>;
template class Variant::VariantImpl<double>;
template class Variant::VariantImpl<std::string>;
template class Variant::VariantImpl<UILanguage>;
template class Variant::VariantImpl<juce::String>;

// A null pointer gives a Variant holding an empty string, not an empty Variant: isEmpty is false
// and get<std::string> succeeds.
Variant::Variant(char const* text)
    : impl(std::make_shared<VariantImpl<std::string>>(std::string(text != nullptr ? text : "")))
{}

// Defined here because the header only forward-declares juce::String, and VariantImpl stores its
// value as a complete member.
Variant::Variant(juce::String const& value) : impl(std::make_shared<VariantImpl<juce::String>>(value)) {}

template <typename T>
requires std::same_as<T, juce::String> T Variant::get()
const
{
    // dynamic_cast of a null pointer gives null, so an empty Variant takes the same path to the
    // exception as one of another type.
    if (auto const* typed = dynamic_cast<VariantImpl<juce::String> const*>(impl.get()))
        return typed->value;
    throwInvalidType();
}

// Callers see just the declaration of this form of get, so they link against this instantiation.
template juce::String Variant::get<juce::String>() const;

// Being noreturn, it lets get end without a return statement after the call.
void Variant::throwInvalidType()
{
    throw std::runtime_error("Variant::get: Invalid type exception.");
}

std::string Variant::toString() const
{
    return impl != nullptr ? impl->toString() : std::string();
}

void Variant::fromString(std::string const& text)
{
    // Writes into the shared value, so a copy stored in a PropertyContainer changes as well,
    // without its listeners being told. To change one holder alone, assign it a new Variant.
    if (impl != nullptr)
        impl->fromString(text);
}

std::vector<unsigned char> Variant::toBinary() const
{
    return impl != nullptr ? impl->toBinary() : std::vector<unsigned char>();
}

void Variant::fromBinary(std::vector<unsigned char> const& bytes)
{
    // Shares the in-place effect of fromString, but a number given a wrong size is skipped
    // silently instead of throwing.
    if (impl != nullptr)
        impl->fromBinary(bytes);
}
