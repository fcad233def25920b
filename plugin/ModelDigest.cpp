/*
 * Decides whether a model file may be used by comparing its SHA-256 with the one recorded beside
 * it. modelDigestProblem runs the checks from cheap to costly: the digest file's presence, its
 * readability, its form, then the hash of the whole model. Its result is inverted, since an empty
 * optional means acceptance and a text is the reason for refusal.
 */
#include "plugin/ModelDigest.h"

#include "core/files/RegularFile.h"
#include "neural/NeuralModel.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>

namespace morvane::platform
{
namespace
{

/** The 64 digits a digest file opens with, lower-cased; nothing when it opens otherwise. */
std::optional<juce::String> digestIn(std::string const& content)
{
    // The caller reads at most maximumDigestBytes, so the size fits an int.
    auto const text = juce::String::fromUTF8(content.data(), static_cast<int>(content.size()));
    if (text.length() < 64)
        return std::nullopt;
    auto const digits = text.substring(0, 64);
    if (!digits.containsOnly("0123456789abcdefABCDEF"))
        return std::nullopt;
    // The digits must end the text or be followed by a blank; a 65th hexadecimal digit means a
    // longer value, which is refused rather than cut.
    if (text.length() > 64 && !juce::CharacterFunctions::isWhitespace(text[64]))
        return std::nullopt;
    // Upper-case digits are accepted, and folding them here lets the later comparison with
    // toHexString's lower-case text be exact.
    return digits.toLowerCase();
}

bool anythingAt(juce::File const& file)
{
    // lstat looks at the link itself, where stat would fail on one whose target is gone.
    struct stat status{};
    return ::lstat(file.getFullPathName().toRawUTF8(), &status) == 0;
}

} // namespace

juce::File digestFileOf(juce::File const& model)
{
    // The suffix is added after the existing extension: "a.bin" gives "a.bin.sha256".
    return model.getSiblingFile(model.getFileName() + ".sha256");
}

std::optional<juce::String> sha256OfFile(juce::File const& file, std::int64_t maxBytes, std::string& reason)
{
    std::string bytes;
    if (!files::RegularFile::read(file.getFullPathName().toStdString(), maxBytes, bytes, reason))
        return std::nullopt;
    return juce::SHA256(bytes.data(), bytes.size()).toHexString();
}

std::optional<std::string> modelDigestProblem(juce::File const& model, bool digestRequired)
{
    auto const digestFile = digestFileOf(model);
    auto const digestName = digestFile.getFileName().toStdString();
    // A link counts as a digest file even when it leads nowhere: it is refused, not skipped.
    if (!anythingAt(digestFile))
    {
        if (digestRequired)
            return "it has no digest file (" + digestName + ") beside it";
        return std::nullopt;
    }
    std::string reason;
    std::string content;
    if (!files::RegularFile::read(digestFile.getFullPathName().toStdString(), maximumDigestBytes, content, reason))
        return "its digest file " + digestName + " cannot be used: " + reason;
    auto const expected = digestIn(content);
    if (!expected)
        return "its digest file " + digestName + " holds no SHA-256 digest";
    // A failure here overwrites reason with the model's own problem, which is returned without
    // mention of the digest file.
    auto const actual = sha256OfFile(model, neural::NeuralModel::maxFileBytes, reason);
    if (!actual)
        return reason;
    if (*actual != *expected)
        return "its content does not match its digest (" + digestName + ")";
    return std::nullopt;
}

} // namespace morvane::platform
