/*
 * Turns locale names into language codes and codes into UILanguage values, and feeds a translation
 * file to the framework. systemLanguage picks the raw locale from the environment and
 * defaultCodeForSystemLanguage reduces it to a code, which may be one the table lacks, so
 * isKnownLanguageCode exists to test it. One table serves both lookups and that test, which keeps
 * them in agreement. installTranslations replaces the framework's set first and then the
 * translator that reads from it.
 */
#include "plugin/Localization.h"

#include "core/editing/Localization.h"
#include "core/files/RegularFile.h"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

namespace morvane::localization
{
namespace
{

using editing::UILanguage;

// Each code and each language occurs once, so a known code survives the trip to UILanguage and
// back unchanged.
constexpr std::array<std::pair<char const*, UILanguage>, 8> codes{{
    {"en", UILanguage::English},
    {"de", UILanguage::German},
    {"fr", UILanguage::French},
    {"es", UILanguage::Spanish},
    {"it", UILanguage::Italian},
    {"zh-hans", UILanguage::SimplifiedChinese},
    {"zh-hant", UILanguage::TraditionalChinese},
    {"jp", UILanguage::Japanese},
}};

} // namespace

UILanguage languageForCode(juce::String const& code)
{
    for (auto const& [text, language] : codes)
        if (code == text)
            return language;
    // A code outside the table, such as "nl" from "nl_NL", ends here.
    return UILanguage::English;
}

juce::String codeForLanguage(UILanguage language)
{
    for (auto const& [text, value] : codes)
        if (value == language)
            return text;
    return "en";
}

bool isKnownLanguageCode(juce::String const& code)
{
    for (auto const& entry : codes)
        if (code == entry.first)
            return true;
    return false;
}

juce::String defaultCodeForSystemLanguage(juce::String const& tagOrLocale)
{
    // A POSIX locale name: language[_territory][.codeset][@modifier].
    auto tag = tagOrLocale.upToFirstOccurrenceOf(".", false, false)
                   .upToFirstOccurrenceOf("@", false, false)
                   .replaceCharacter('_', '-')
                   .trim();
    if (tag.isEmpty() || tag == "C" || tag == "POSIX")
        return "en";

    // "de_AT.UTF-8" has become "de-AT" by now, giving "de" and "AT"; without a "-" the rest is
    // empty.
    auto const primary = tag.upToFirstOccurrenceOf("-", false, false);
    auto const rest = tag.fromFirstOccurrenceOf("-", false, false);
    if (!primary.equalsIgnoreCase("zh"))
        return primary;
    // "zh_TW.UTF-8" leaves "TW" and gives "zh-hant"; plain "zh" leaves nothing and gives
    // "zh-hans".
    bool const traditional = rest.equalsIgnoreCase("hk") || rest.equalsIgnoreCase("tw") || rest.equalsIgnoreCase("mo");
    return primary + (traditional ? "-hant" : "-hans");
}

juce::String systemLanguage(EnvironmentLookup const& lookup)
{
    // The order is POSIX precedence; a variable set to an empty text counts as unset, so the next
    // one is asked.
    for (char const* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (char const* value = lookup(variable); value != nullptr && *value != '\0')
            return juce::String::fromUTF8(value);
    return {};
}

juce::String systemLanguage()
{
    return systemLanguage([](char const* variable) -> char const* { return std::getenv(variable); });
}

void installTranslations(juce::File const& file)
{
    juce::LocalisedStrings* translations = nullptr;
    if (file != juce::File())
    {
        auto const path = file.getFullPathName().toStdString();
        std::string bytes;
        std::string reason;
        // The size limit of 1 MiB also keeps the cast to int below from overflowing. On failure
        // translations stays null, so the previous set is still removed; a missing file is passed
        // over silently.
        if (files::RegularFile::read(path, maxTranslationFileBytes, bytes, reason))
            translations = new juce::LocalisedStrings(
                juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size())), false);
        else if (!files::RegularFile::isMissing(reason))
            files::RegularFile::reportSkipped("translation file", path, reason);
    }
    // The framework takes ownership and deletes the previous set under its own lock.
    juce::LocalisedStrings::setCurrentMappings(translations);

    // The lookup runs on each call and captures nothing, so a set installed later takes effect at
    // once; a text without a translation comes back as it is.
    g_translator.set([](std::string const& text) {
        auto const source = juce::String::fromUTF8(text.c_str());
        return juce::translate(source, source).toStdString();
    });
}

} // namespace morvane::localization
