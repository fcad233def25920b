#pragma once

#include <string>

/** Number text that never depends on the process locale: hosts call setlocale, and a stored
    "0.5" must read back as 0.5 whatever the decimal separator of the current locale. */
namespace morvane::editing::number_text
{

/** value in fixed notation with exactly `decimals` digits after a '.' (negative counts as 0,
    more than 60 as 60). Allocates: the result. */
std::string formatFixed(double value, int decimals);

/** Parses a base-10 integer: leading white space and one sign allowed, trailing text ignored.
    Throws std::invalid_argument when no digits start the text and std::out_of_range when the
    number does not fit a long long. */
long long parseInteger(std::string const& text);

/** Parses a decimal floating-point number (also "inf" and "nan"): leading white space and one
    sign allowed, the longest valid prefix taken. Throws std::invalid_argument when there is no
    number and std::out_of_range when it does not fit a double. */
double parseDouble(std::string const& text);

} // namespace morvane::editing::number_text
