/*
 * Converts numbers with std::to_chars and std::from_chars, which ignore the locale. Both parsers
 * let skipToNumber consume white space and the sign, convert the unsigned remainder, then apply
 * the sign themselves. Failures are thrown as standard exceptions, while formatting reports one as
 * an empty string.
 */
#include "core/editing/NumberText.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace morvane::editing::number_text
{
namespace
{
bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Returns the first character of the number; from_chars takes '-' but not '+', so a '+' is
// skipped here and a second sign after it rejected.
char const* skipToNumber(std::string const& text, bool& negative)
{
    // For "  -12" this returns the position of '1' with negative set; "+-5" throws. The result may
    // be the end of the text, so callers must check before reading it.
    char const* first = text.data();
    char const* const last = first + text.size();
    while (first != last && isSpace(*first))
        ++first;
    negative = false;
    if (first != last && (*first == '+' || *first == '-'))
    {
        negative = *first == '-';
        ++first;
        if (first != last && (*first == '+' || *first == '-'))
            throw std::invalid_argument("no number in text");
    }
    return first;
}
} // namespace

std::string formatFixed(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 60);
    // The longest result fits: a sign, 309 integer digits, the point and 60 decimals make 371
    // characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

long long parseInteger(std::string const& text)
{
    bool negative = false;
    char const* first = skipToNumber(text, negative);
    char const* const last = text.data() + text.size();
    // Once a digit is known to come first, from_chars can fail only by overflow.
    if (first == last || !isDigit(*first))
        throw std::invalid_argument("no integer in text");

    // Parsed unsigned because the magnitude of the smallest long long, 9223372036854775808, does
    // not fit a long long.
    unsigned long long magnitude = 0;
    const auto result = std::from_chars(first, last, magnitude, 10);
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("integer out of range");
    constexpr auto limit = static_cast<unsigned long long>(9223372036854775807LL);
    if (!negative && magnitude > limit)
        throw std::out_of_range("integer out of range");
    // The negative range reaches one further than the positive one.
    if (negative && magnitude > limit + 1)
        throw std::out_of_range("integer out of range");
    if (!negative)
        return static_cast<long long>(magnitude);
    // The smallest value is built as -max - 1, since its magnitude cannot be cast to long long and
    // then negated.
    return magnitude == limit + 1 ? (-9223372036854775807LL - 1) : -static_cast<long long>(magnitude);
}

double parseDouble(std::string const& text)
{
    bool negative = false;
    char const* first = skipToNumber(text, negative);
    char const* const last = text.data() + text.size();
    double value = 0.0;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument || result.ptr == first)
        throw std::invalid_argument("no number in text");
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("number out of range");
    // Negating the value keeps the sign of zero: "-0" gives -0.0.
    return negative ? -value : value;
}

} // namespace morvane::editing::number_text
