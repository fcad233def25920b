#pragma once

#include "tools/common/ParameterText.h"
#include "tools/common/ToolFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quellum::tools
{

/** A command line the tool cannot take; `message` says why, in one line. */
struct UsageError
{
    std::string message;
};

/** IN and OUT from the positional arguments: exactly two, naming different files. */
inline std::pair<std::string, std::string> inputAndOutput(std::vector<std::string> const& positional)
{
    if (positional.size() != 2)
        throw UsageError{"expected IN.wav and OUT.wav, got " + std::to_string(positional.size()) + " file name(s)"};
    if (sameFile(positional[0], positional[1]))
        throw UsageError{"IN.wav and OUT.wav must be different files"};
    return {positional[0], positional[1]};
}

/** A --block value: a whole number from 1 to `maximum`. */
inline int parseBlockSize(std::string const& text, int maximum)
{
    auto const number = parseNumber(text);
    if (!number || *number != std::floor(*number) || *number < 1 || *number > maximum)
        throw UsageError{"--block must be a whole number from 1 to " + std::to_string(maximum) + ", not \"" + text +
                         "\""};
    return static_cast<int>(*number);
}

/** Runs `parse` and returns its result; on a UsageError prints "TOOL: message" and where the
    usage is shown, and exits 2, as every tool does for bad arguments. */
template <typename Parse>
auto parseCommandLine(char const* tool, Parse&& parse)
{
    try
    {
        return parse();
    }
    catch (UsageError const& error)
    {
        std::fprintf(stderr, "%s: %s\n(%s --help shows the usage)\n", tool, error.message.c_str(), tool);
        std::exit(2);
    }
}

} // namespace quellum::tools
