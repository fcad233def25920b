#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace morvane::platform
{

/** The largest digest file read; its one line takes 64 digits and the file name. */
inline constexpr std::int64_t maximumDigestBytes = 4096;

/** The file that vouches for a model: "<model file name>.sha256" beside it, one line of the
    SHA-256 of the model's bytes as 64 hexadecimal digits, optionally followed by blanks and
    the model's file name (the form the build writes, and sha256sum). */
juce::File digestFileOf(juce::File const& model);

/** The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, or why it cannot be
    computed: `reason` is set (in files::RegularFile's words) and nothing returned when the
    file is not a regular file of at most maxBytes that can be read whole. Read through the
    file gate, so a FIFO in the file's place is refused, not waited on. Allocates: the bytes. */
std::optional<juce::String> sha256OfFile(juce::File const& file, std::int64_t maxBytes, std::string& reason);

/**
 * Checks a model file against the digest file beside it (digestFileOf). Returns why the model
 * is refused, in one line: its bytes differ from the digest, the model is not a regular file
 * of a model's size (NeuralModel::maxFileBytes), the digest file is not a regular file of at
 * most maximumDigestBytes or holds no digest, or (when digestRequired) there is no digest
 * file. Nothing when the digest matches, or when there is no digest file and none is
 * required: a model the user placed without one is taken as it is. Reads both files whole;
 * message thread or construction. Allocates.
 */
std::optional<std::string> modelDigestProblem(juce::File const& model, bool digestRequired);

} // namespace morvane::platform
