/*
 * Turns command-line text into parameter positions and values, and parameter tables into text for
 * listings and refusals. parseAssignment splits at the first '=', resolves the left side to a
 * position in the table and reads the right side as an option label or as a number within the
 * limits. A refusal fills the caller's error string, for which describeRange supplies the accepted
 * values, as it does for listParameters. One label table serves both the name lookup and
 * editorName. Nothing here changes between calls.
 */
#include "tools/common/ParameterText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace quellum::tools
{
namespace
{

/** The editor's labels of the parameters it shows under another name. "Reverb level (dB)"
    labels both input and output reverb level, so it names neither. */
struct EditorLabel
{
    std::string_view label;
    std::string_view hostName;
};
constexpr EditorLabel editorLabels[] = {
    {"Sensitivity (%)", "Voice detection sensitivity"},
    {"Reverb time (sec)", "Reverb time"},
    {"A", "Estimate reverb time"},
    {"Dry level (dB)", "Output dry level"},
    {"Spectral smoothing (%)", "Spectral smoothing"},
    {"Emphasis", "Enable emphasis filter"},
    {"Difference", "Residual mode"},
};
constexpr std::string_view ambiguousLabel = "Reverb level (dB)";

// Folds A to Z alone by adding 32, so 'V' (86) becomes 'v' (118) in any locale. Bytes of accented
// letters stay as they are and still compare by case.
std::string lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return result;
}

// The result is a view into the caller's text and lives no longer than it. Text of nothing but
// spaces and tabs gives an empty view.
std::string_view trim(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string number(double value)
{
    // %g keeps six significant digits: 0.1 prints as 0.1, 1234567 as 1.23457e+06.
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Tries the whole table for an exact host name before any editor label, so a host name wins over
// an equal label. Letter case counts. Returns -1 with error filled when both fail.
int findParameter(std::vector<ParameterInfo> const& parameters, std::string_view name, std::string& error)
{
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name)
            return static_cast<int>(i);
    // A label counts only if its host name is in this table; otherwise the search runs on into the
    // errors below.
    for (auto const& label : editorLabels)
        if (label.label == name)
            for (std::size_t i = 0; i < parameters.size(); ++i)
                if (parameters[i].name == label.hostName)
                    return static_cast<int>(i);
    if (name == ambiguousLabel)
        error = "the editor shows \"" + std::string(name) +
                "\" for two parameters: name \"Input reverb level\" or \"Output reverb level\"";
    else
        error = "no parameter named \"" + std::string(name) + "\" (see --list-parameters)";
    return -1;
}

} // namespace

std::optional<double> parseNumber(std::string_view text)
{
    double value = 0.0;
    char const* const end = text.data() + text.size();
    // from_chars takes a dot as the decimal mark in any locale and stops at the first character
    // that does not fit, so "1.5 s" leaves last short of end and is refused. It does accept "inf"
    // and "nan", which isfinite turns away.
    auto const [last, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc() || last != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> parseMode(std::string_view text)
{
    auto const mode = lower(text);
    if (mode == "voice")
        return 0;
    if (mode == "other")
        return 1;
    return std::nullopt;
}

std::string editorName(std::string_view hostName)
{
    for (auto const& label : editorLabels)
        if (label.hostName == hostName)
            return std::string(label.label);
    return {};
}

std::string describeRange(ParameterInfo const& parameter)
{
    if (!parameter.labels.empty())
    {
        std::string range;
        for (std::size_t k = 0; k < parameter.labels.size(); ++k)
        {
            if (k > 0)
                range += ", ";
            // Option k has the value minValue + k. parseAssignment uses the same sum, so a printed
            // number can be typed back.
            range += number(parameter.minValue + static_cast<double>(k));
            range += " \"";
            range += parameter.labels[k];
            range += '"';
        }
        return range;
    }
    std::string range = number(parameter.minValue);
    range += " .. ";
    range += number(parameter.maxValue);
    if (!parameter.unit.empty())
    {
        range += ' ';
        range += parameter.unit;
    }
    return range;
}

std::string listParameters(std::vector<ParameterInfo> const& parameters)
{
    std::string list;
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        auto const& p = parameters[i];
        char line[512];
        // Quoted first, so that the 30 column padding counts the quotes as part of the name.
        std::string const quoted = '"' + p.name + '"';
        std::snprintf(line, sizeof line, "%2zu  %-30s  %s  (default %s)", i, quoted.c_str(), describeRange(p).c_str(),
                      p.defaultText.c_str());
        list += line;
        if (auto const shown = editorName(p.name); !shown.empty())
        {
            list += "  editor: \"";
            list += shown;
            list += '"';
        }
        list += '\n';
    }
    return list;
}

std::optional<Assignment> parseAssignment(std::vector<ParameterInfo> const& parameters, std::string_view text,
                                          std::string& error)
{
    auto const equals = text.find('=');
    // Without '=' equals is npos and the whole text lands in name; the test below refuses it. A
    // second '=' stays in the value.
    auto const name = trim(text.substr(0, equals));
    auto const valueText = equals == std::string_view::npos ? std::string_view() : trim(text.substr(equals + 1));
    if (equals == std::string_view::npos || name.empty() || valueText.empty())
    {
        error = "--param needs NAME=VALUE, not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    // A failed lookup has already written error. If the text then proves to be a position, the
    // call succeeds with that message still there, so callers must go by the returned optional.
    int index = findParameter(parameters, name, error);
    // An index stands for the parameter at that position.
    if (index < 0)
        if (auto const position = parseNumber(name); position && *position == std::floor(*position) && *position >= 0 &&
                                                     *position < static_cast<double>(parameters.size()))
            index = static_cast<int>(*position);
    if (index < 0)
        return std::nullopt;

    auto const& parameter = parameters[static_cast<std::size_t>(index)];
    auto const refuse = [&] {
        error = '"';
        error += valueText;
        error += "\" is no value of \"";
        error += parameter.name;
        error += "\"; expected ";
        error += describeRange(parameter);
        return std::nullopt;
    };
    if (!parameter.labels.empty())
    {
        // Labels are tried before numbers, so a label made of digits is taken as a label.
        auto const wanted = lower(valueText);
        for (std::size_t k = 0; k < parameter.labels.size(); ++k)
            if (lower(parameter.labels[k]) == wanted)
                return Assignment{index, parameter.minValue + static_cast<double>(k)};
    }
    // An option can also be given by its number. With the unit "s", "1.5 s" fails as a whole,
    // loses its last character, is trimmed to "1.5" and gives 1.5.
    auto value = parseNumber(valueText);
    // A number may carry the parameter's unit ("1.5 s").
    if (!value && !parameter.unit.empty() && valueText.size() > parameter.unit.size() &&
        lower(valueText.substr(valueText.size() - parameter.unit.size())) == lower(parameter.unit))
        value = parseNumber(trim(valueText.substr(0, valueText.size() - parameter.unit.size())));
    // Compared in the parameters' own float type, so the limits as printed are accepted.
    if (!value || !(static_cast<float>(*value) >= static_cast<float>(parameter.minValue) &&
                    static_cast<float>(*value) <= static_cast<float>(parameter.maxValue)))
        return refuse();
    // 0.5 passes a range of 0 to 1 but stands for no option.
    if (!parameter.labels.empty() && *value != std::floor(*value))
        return refuse();
    return Assignment{index, *value};
}

} // namespace quellum::tools
