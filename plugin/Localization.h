#pragma once

#include "core/editing/UILanguage.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace morvane::localization
{

/** The user-interface language a language code selects: "de", "fr", "es", "it", "zh-hans",
    "zh-hant" and "jp" (compared exactly); English for every other text. */
editing::UILanguage languageForCode(juce::String const& code);

/** The code stored for a language: "en", "de", "fr", "es", "it", "zh-hans", "zh-hant" or
    "jp"; "en" for a value outside the enumeration. */
juce::String codeForLanguage(editing::UILanguage language);

/** True for the eight codes of codeForLanguage. Only these ever become part of a file
    name: a code read from a settings file or the environment is otherwise ignored. */
bool isKnownLanguageCode(juce::String const& code);

/** The language code that a system language defaults to. Takes a language tag ("de-DE",
    "zh-Hant-TW") or a POSIX locale name ("de_AT.UTF-8", "sr_RS@latin", "C"); a locale name
    loses its codeset and modifier and has "_" read as "-". The code is the part before the
    first "-", unchanged, except for "zh": "zh-hant" when the rest is "hk", "tw" or "mo"
    (ignoring case), else "zh-hans". "C", "POSIX" and an empty text give "en". */
juce::String defaultCodeForSystemLanguage(juce::String const& tagOrLocale);

/** Reads an environment variable; null when unset. */
using EnvironmentLookup = std::function<char const*(char const*)>;

/** The system's display language as a locale name: the first of LC_ALL, LC_MESSAGES and
    LANG that is set and not empty; empty when none is. Reads only the environment (the
    host process's C locale is never queried or changed). */
juce::String systemLanguage(EnvironmentLookup const& lookup);

/** systemLanguage with std::getenv. */
juce::String systemLanguage();

/** The largest translation file read, in bytes; the shipped ones are about 10 kB. */
inline constexpr long long maxTranslationFileBytes = 1LL << 20;

/** Makes the translations of file the framework's current translation set (case-sensitive
    source texts), or removes the current set when file is missing or is no regular file of
    at most maxTranslationFileBytes (never opened then; the reason on standard error). Then installs the process-wide translator of the core's
    texts, which looks texts up in the framework's current set. Message thread. */
void installTranslations(juce::File const& file);

} // namespace morvane::localization
