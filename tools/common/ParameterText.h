#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/**
 * Parameters set from the command line, read alike by every tool: `NAME=VALUE`, where NAME is
 * the name a host shows or the label the editor shows, and VALUE a number in the parameter's
 * range (in its own unit) or one of its option labels. Anything else is refused with the
 * range or the labels.
 */
namespace quellum::tools
{

/** What a tool knows of one parameter. */
struct ParameterInfo
{
    std::string name;      ///< as a host shows it ("Reverb time")
    std::string unit;      ///< "s", "dB", ... ; empty for options
    double minValue = 0.0; ///< in the parameter's unit; for options the first option's value
    double maxValue = 1.0;
    std::string defaultText;         ///< the default as the plug-in writes it
    std::vector<std::string> labels; ///< option labels, value minValue + k; empty for a number
};

/** A parameter and the value to give it, in the parameter's unit (an option's value for labels). */
struct Assignment
{
    int index = -1;
    double value = 0.0;
};

/** Parses `NAME=VALUE` against the tool's parameters; the index is the position in `parameters`.
    On refusal, `error` says why (no such name, ambiguous, out of range, not a label). */
std::optional<Assignment> parseAssignment(std::vector<ParameterInfo> const& parameters, std::string_view text,
                                          std::string& error);

/** "0.1 .. 12 s" or "0 \"Voice\", 1 \"Other\"". */
std::string describeRange(ParameterInfo const& parameter);

/** One line a parameter: index, name, range, default, and the editor's label when it differs. */
std::string listParameters(std::vector<ParameterInfo> const& parameters);

/** A number with nothing else around it (no unit), finite; nothing otherwise. */
std::optional<double> parseNumber(std::string_view text);

/** The processing mode's value for a --mode argument ("voice", "Other", any letter case). */
std::optional<int> parseMode(std::string_view text);

/** The label the editor shows for a parameter (its text with line breaks as spaces), when it
    differs from the host name; empty otherwise. */
std::string editorName(std::string_view hostName);

} // namespace quellum::tools
