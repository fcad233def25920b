// The shipped translation files against the texts the plug-in translates: the literals of
// every translation call in the plug-in's sources, the texts the engine hands to the
// core's translator at run time, the parameter names and units, the factory presets'
// names as the preset tree shows them, the framework's text-field menu, and a committed
// list of texts the editor builds at run time.

#include "core/audio/SpeakerDescription.h"
#include "core/editing/Localization.h"
#include "dereverb/Dereverberation.h"
#include "plugin/Localization.h"
#include "plugin/ProcessorWrapper.h"
#include "plugin/QuellumProcessor.h"

#include "TemporaryRoots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <set>
#include <string>
#include <vector>

namespace
{

using TextSet = std::set<std::string>;

// Each code is the end of a file name, as in Quellum3_de.loc, the key for the exceptions in
// mayReadTheSame and the argument of the shell's lookup.
char const* const languageCodes[] = {"de", "fr", "es", "it", "zh-hans", "zh-hant", "jp"};

juce::File sourceDir()
{
    // The path is fixed when the tests are built, so they find the sources from any working
    // directory.
    return juce::File(QUELLUM_SOURCE_DIR);
}

juce::File translationFile(juce::String const& code)
{
    return sourceDir().getChildFile("resources/Localization/Quellum3_" + code + ".loc");
}

/** Texts that rightly read the same in a language: names, letters, units, placeholders and
    words the language uses as they are. Any other text equal to its source is untranslated. */
bool mayReadTheSame(std::string const& text, std::string const& code)
{
    static TextSet const everywhere = {"Quellum 3", "Morvane", "#NAME", "#VERSION", "A",      "B",
                                       "%",         "dB",      "Hz",    "%.1f dB",  "%.1f Hz"};
    // Maps a text to the languages that may keep it. "Version" may stay as it is in de and fr, but
    // the same entry in the es file is reported as untranslated.
    static std::map<std::string, TextSet> const inSome = {
        {"s", {"de", "fr", "es", "it"}},
        {"Mono", {"de", "fr", "es", "it"}},
        {"Surround", {"de", "fr", "es", "it"}},
        {"dB/oct.", {"fr", "es"}},
        {"%.2f oct.", {"fr", "es"}},
        {"%.1f dB / oct.", {"fr", "es"}},
        {"Version", {"de", "fr"}},
        {"Dialogue", {"fr"}},
        {"Amplitude (dB)", {"de", "fr"}},
        {"OK", {"de", "fr", "it", "jp"}},
        {"No", {"es", "it"}},
    };
    if (everywhere.contains(text))
        return true;
    auto const found = inSome.find(text);
    return found != inSome.end() && found->second.contains(code);
}

// ---- Texts named in the sources -------------------------------------------------------

/** A C++ string literal's body as UTF-8 (the escapes the sources use). */
std::string unescapeCpp(std::string const& body)
{
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (body[i] != '\\' || i + 1 == body.size())
        {
            out += body[i];
            continue;
        }
        char const c = body[++i];
        switch (c)
        {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'x':
            {
                // As in C++, the escape takes every hex digit that follows, and the low byte is
                // kept. In "\xc2\xa9 2026" the second backslash ends the first escape and the
                // blank ends the second, giving the bytes c2 and a9.
                unsigned value = 0;
                // The cast matters: a UTF-8 byte can be a negative char, for which the character
                // functions are undefined.
                while (i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])))
                    value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, body[++i]), nullptr, 16));
                out += static_cast<char>(value & 0xff);
                break;
            }
            default:
                // Covers the escaped quote and the escaped backslash, which stand for themselves.
                out += c;
                break;
        }
    }
    return out;
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

/** Skips blanks and then the given token; false (pos unchanged) when the token is not next. */
bool skipToken(std::string const& text, std::size_t& pos, std::string_view token)
{
    // Works on a copy, so a caller can try an optional token and carry on from the same place if
    // it is missing. The copy stops at text.size() at the latest, a position compare accepts.
    auto at = pos;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (text.compare(at, token.size(), token) != 0)
        return false;
    pos = at + token.size();
    return true;
}

/** The literal first arguments of the translation calls in one source text: translate,
    TRANS, g_translator, the editor's translated helper and the helpers that translate a
    value text's format (withNumber, withOneDecimal), also around juce::CharPointer_UTF8. */
TextSet translatedLiterals(std::string const& source)
{
    TextSet texts;
    // "translate" is also found at the start of "translated". There a "d" follows instead of the
    // bracket, so the hit is dropped and the longer name's own turn picks the call up.
    for (std::string_view name : {"translate", "translated", "TRANS", "g_translator", "withNumber", "withOneDecimal"})
    {
        for (auto at = source.find(name); at != std::string::npos; at = source.find(name, at + 1))
        {
            // Skips a hit that is the tail of a longer identifier. A dot or a colon before the
            // name is fine, as in juce::translate.
            if ((at > 0 && isIdentifierChar(source[at - 1])))
                continue;
            auto pos = at + name.size();
            if (!skipToken(source, pos, "("))
                continue;
            // The result is ignored because the qualifier is optional. When CharPointer_UTF8
            // follows, its own opening bracket must come before the literal.
            skipToken(source, pos, "juce::");
            if (skipToken(source, pos, "CharPointer_UTF8") && !skipToken(source, pos, "("))
                continue;
            // Calls with a variable, and declarations such as withOneDecimal(char const* format,
            // float value), have no quote here and are left out.
            if (!skipToken(source, pos, "\""))
                continue;
            std::string body;
            while (pos < source.size() && source[pos] != '"')
            {
                // The backslash and the character after it are copied together, so an escaped
                // quote does not end the literal. Decoding waits until the whole body is known.
                if (source[pos] == '\\' && pos + 1 < source.size())
                    body += source[pos++];
                body += source[pos++];
            }
            // A literal that runs to the end of the source has no closing quote and is not
            // recorded.
            if (pos < source.size())
                texts.insert(unescapeCpp(body));
        }
    }
    return texts;
}

TextSet textsInSources()
{
    TextSet texts;
    // Folders are searched with their subfolders. A translating source file elsewhere would not be
    // seen, and its texts would be reported as surplus in the translation files.
    for (char const* dir : {"core", "neural", "dereverb", "plugin", "ui", "editor"})
    {
        auto const folder = sourceDir().getChildFile(dir);
        for (auto const& file : folder.findChildFiles(juce::File::findFiles, true, "*.cpp;*.h"))
            texts.merge(translatedLiterals(file.loadFileAsString().toStdString()));
    }
    return texts;
}

// ---- Texts produced at run time -------------------------------------------------------

/** Everything the engine passes to the core's translator while it builds its parameters
    and speaker descriptions, plus the parameter names and units. */
TextSet textsOfTheEngine()
{
    std::mutex mutex;
    TextSet texts;
    // The recorder returns each text unchanged, so the engine builds its descriptions from the
    // source texts. It has to be installed before the engine is constructed, or the texts
    // translated during construction would be missed.
    morvane::localization::g_translator.set([&](std::string const& text) {
        std::scoped_lock lock(mutex);
        texts.insert(text);
        return text;
    });
    {
        morvane::audio::Dereverberation engine;
        for (int i = 0; i < engine.getNumOfParameters(); ++i)
        {
            auto const description = engine.getParameterDescription(i);
            texts.insert(description.name);
            // An empty unit must stay out of the set, since every text in it needs an entry that
            // isn't blank.
            if (!description.unit.empty())
                texts.insert(description.unit);
        }
        // The descriptions are built and dropped at once. What counts is that their construction
        // passes the speaker names to the recorder.
        for (std::int32_t id = 0; id < 256; ++id)
            morvane::audio::SpeakerDescription{static_cast<morvane::audio::SpeakerId>(id)};
    }
    // The recorder refers to locals of this function and must not stay installed after they are
    // gone. The engine has already been destroyed at the end of the block above.
    morvane::localization::g_translator.clear();
    return texts;
}

juce::File builtBundle()
{
    return juce::File(QUELLUM_BINARY_DIR "/vst3/VST3/Quellum 3.vst3");
}

/** The factory presets' folder and preset names, which the preset tree translates, read by
    the shell's own scan of the built bundle with no translation installed. */
TextSet textsOfTheFactoryPresets()
{
    juce::ScopedJuceInitialiser_GUI framework;
    // With a translation still installed from elsewhere, the names could come back translated and
    // would no longer match the source texts.
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    morvane::testing::TemporaryRoots const roots(builtBundle());

    TextSet texts;
    {
        // The processor is needed for its preset tree alone, and nothing here creates the model
        // file it is given. The block destroys it before the temporary roots go.
        morvane::audio::QuellumProcessor const processor(roots.root.getChildFile("no-model.rna"));
        auto const factoryFolder = processor.getPresetTree().getChild(0);
        for (auto const& node : factoryFolder)
        {
            if (node.hasType("Preset") && static_cast<int>(node["Index"]) == 0)
                continue; // the reset entry, a text of the sources
            texts.insert(node["Name"].toString().toStdString());
            // A node directly below the factory folder gives its own name, then those of its
            // direct children, so one level of subfolders is covered.
            for (auto const& preset : node)
                texts.insert(preset["Name"].toString().toStdString());
        }
    }
    return texts;
}

/** The framework's own texts in the editor: the menu of every text field (the search
    field, the knobs' value boxes and the preferences' text rows). */
TextSet textsOfTheFrameworksTextFieldMenu()
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    juce::TextEditor field;
    juce::PopupMenu menu;
    field.addPopupMenuItems(menu, nullptr);
    TextSet texts;
    // Separators have no text and are passed over.
    for (juce::PopupMenu::MenuItemIterator item(menu); item.next();)
        if (item.getItem().text.isNotEmpty())
            texts.insert(item.getItem().text.toStdString());
    return texts;
}

TextSet committedRuntimeTexts()
{
    TextSet texts;
    juce::StringArray lines;
    sourceDir().getChildFile("tests/data/localization/runtime-texts.txt").readLines(lines);
    for (auto line : lines)
    {
        if (line.isEmpty() || line.startsWith("//"))
            continue;
        // A final "\s" in the list stands for a trailing blank, which would be easy to lose or
        // overlook in a text file. The line "Name:\s" becomes "Name: ".
        if (line.endsWith("\\s"))
            line = line.dropLastCharacters(2) + " ";
        // A written "\n" becomes a real line break, the form the scanned literals have after
        // unescapeCpp.
        texts.insert(line.replace("\\n", "\n").toStdString());
    }
    return texts;
}

// The sources overlap, and a text found by several of them counts once. Collecting needs the built
// bundle for the presets, and it clears both the core's translator and the framework's mappings on
// the way.
TextSet allTranslatedTexts()
{
    auto texts = textsInSources();
    texts.merge(textsOfTheEngine());
    texts.merge(textsOfTheFactoryPresets());
    texts.merge(textsOfTheFrameworksTextFieldMenu());
    texts.merge(committedRuntimeTexts());
    return texts;
}

// ---- The file format ------------------------------------------------------------------

struct ParsedFile
{
    // In file order. A source given twice is listed twice, besides its entry in the errors.
    std::vector<std::pair<std::string, std::string>> pairs;
    juce::String language;
    juce::String countries;
    std::vector<std::string> errors;
};

/** Reads one quoted text with the framework's escapes starting at text[pos] == '"'. */
std::optional<std::string> readQuoted(juce::String const& line, int& pos)
{
    // On success pos ends just behind the closing quote, so the caller can go on from there. After
    // a failure pos has no defined place and the result has to be tested first.
    if (pos >= line.length() || line[pos] != '"')
        return std::nullopt;
    juce::String value;
    for (++pos; pos < line.length(); ++pos)
    {
        auto const c = line[pos];
        if (c == '"')
        {
            ++pos;
            return value.toStdString();
        }
        // A backslash as the last character of the line is taken as plain text, and the line then
        // fails for want of a closing quote.
        if (c == '\\' && pos + 1 < line.length())
        {
            auto const next = line[++pos];
            if (next == 'n')
                value << "\n";
            else if (next == 't')
                value << "\t";
            else if (next == 'r')
                value << "\r";
            else if (next == '"' || next == '\'')
                value << juce::String::charToString(next);
            else
                return std::nullopt; // the framework would keep the backslash
            continue;
        }
        value << juce::String::charToString(c);
    }
    return std::nullopt;
}

/** A strict reading of a translation file: every line is empty, a "//" comment, the
    language or countries line, or exactly `"source" = "translation"`. The framework
    silently skips anything else, which would hide a broken line. */
ParsedFile parseStrictly(juce::File const& file)
{
    ParsedFile parsed;
    juce::StringArray lines;
    lines.addLines(file.loadFileAsString());
    TextSet seen;
    // Lines are counted from 0 here and from 1 in the messages, to match what an editor shows.
    for (int n = 0; n < lines.size(); ++n)
    {
        auto const line = lines[n].trim();
        auto const where = "line " + std::to_string(n + 1) + ": ";
        if (line.isEmpty() || line.startsWith("//"))
            continue;
        if (line.startsWithIgnoreCase("language:"))
        {
            // "language:" is 9 characters long and "countries:" below is 10.
            parsed.language = line.substring(9).trim();
            continue;
        }
        if (line.startsWithIgnoreCase("countries:"))
        {
            parsed.countries = line.substring(10).trim();
            continue;
        }
        int pos = 0;
        auto const source = readQuoted(line, pos);
        while (pos < line.length() && juce::CharacterFunctions::isWhitespace(line[pos]))
            ++pos;
        bool const equals = pos < line.length() && line[pos] == '=';
        // Steps on even when there was no equals sign. That may pass the end of the line, which is
        // harmless because the following reads check pos first, and without the sign no
        // translation is read.
        ++pos;
        while (pos < line.length() && juce::CharacterFunctions::isWhitespace(line[pos]))
            ++pos;
        auto const translation = source && equals ? readQuoted(line, pos) : std::nullopt;
        // A pair has to fill the whole trimmed line, so text after the second closing quote is an
        // error too.
        if (!translation || pos != line.length())
        {
            parsed.errors.push_back(where + "not a quoted pair: " + line.toStdString());
            continue;
        }
        // The repeated pair is still added below, so the error is reported without hiding the
        // second translation.
        if (!seen.insert(*source).second)
            parsed.errors.push_back(where + "source text given twice: " + *source);
        parsed.pairs.emplace_back(*source, *translation);
    }
    return parsed;
}

/** The printf conversions of a text ("%.2f", "%d"), sorted. */
std::vector<std::string> placeholders(std::string const& text)
{
    // For "%.1f dB / oct." the scan passes the point and the 1, reaches the f and records "%.1f".
    // A lone "%" with no conversion letter after it gives nothing.
    std::vector<std::string> found;
    for (auto at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1))
    {
        auto end = at + 1;
        // A blank is a printf flag, so "% d" counts as one conversion.
        while (end < text.size() && std::string_view("-+ #0").find(text[end]) != std::string_view::npos)
            ++end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end < text.size() && text[end] == '.')
            for (++end; end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));)
                ++end;
        if (end < text.size() && std::string_view("diouxXeEfgGsc").find(text[end]) != std::string_view::npos)
            found.push_back(text.substr(at, end - at + 1));
    }
    // A translation may need another word order, so the comparison is of which conversions occur
    // and how often, not where.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(TranslationTexts, ScannerReadsTheCallFormsAndEscapesTheSourcesUse)
{
    // The raw string keeps the backslashes, so the scanner sees the escapes just as they stand in
    // a source file.
    auto const texts = translatedLiterals(R"(
        juce::translate("Reverb time"); TRANS ("Help...");
        localization::g_translator("Off"); translate("Voice"); translated("Show tooltips");
        juce::translate(juce::CharPointer_UTF8("Copyright \xc2\xa9 2026 Morvane.\nAll rights \"reserved\"."));
        juce::translate(name); g.fillPath(p, juce::AffineTransform::translation(1, 2)); box.translated(1, 2);
        setCursorText(withOneDecimal("%.1f Hz", f)); juce::String withOneDecimal(char const* format, float value);
    )");
    // The call with a variable, AffineTransform::translation, box.translated(1, 2) and the
    // declaration of withOneDecimal must add nothing to this set.
    TextSet const expected = {"Reverb time",   "Help...",
                              "Off",           "Voice",
                              "Show tooltips", "Copyright \xc2\xa9 2026 Morvane.\nAll rights \"reserved\".",
                              "%.1f Hz"};
    EXPECT_EQ(texts, expected);
}

TEST(TranslationTexts, EngineTextsIncludeOptionLabelsSpeakersNamesAndUnits)
{
    auto const texts = textsOfTheEngine();
    for (char const* text : {"Voice", "Disabled", "On", "Left surround", "Top rear right", "Reverb time", "dB/oct."})
        EXPECT_TRUE(texts.contains(text)) << text;
    // The ids tried by the engine scan run from 0 to 255, so undefined speakers are built as well
    // and must not reach the translator.
    EXPECT_FALSE(texts.contains("Undefined")) << "an undefined speaker's name is not translated";
}

TEST(TranslationTexts, FrameworkTextFieldMenuTextsIncludeEditingAndUndo)
{
    auto const texts = textsOfTheFrameworksTextFieldMenu();
    for (char const* text : {"Cut", "Paste", "Select All", "Undo", "Redo"})
        EXPECT_TRUE(texts.contains(text)) << text;
}

TEST(TranslationTexts, FactoryPresetTextsAreTheFolderAndPresetNamesOfTheBundle)
{
    ASSERT_TRUE(builtBundle().isDirectory()) << "build the plug-in first";
    auto const texts = textsOfTheFactoryPresets();
    for (char const* text : {"Dialogue", "Listening", "Dialogue in a large room", "Reverb only"})
        EXPECT_TRUE(texts.contains(text)) << text;
    // The scan skips the entry with index 0 and takes names from below the folder, not the
    // folder's own.
    EXPECT_FALSE(texts.contains("Reset"));
    EXPECT_FALSE(texts.contains("Factory presets"));
}

TEST(TranslationFiles, EachFileParsesAndCoversEveryTranslatedText)
{
    // Collected once, before any translation file is loaded, because the source texts are the same
    // for all languages.
    auto const expected = allTranslatedTexts();
    for (char const* code : languageCodes)
    {
        SCOPED_TRACE(code);
        auto const file = translationFile(code);
        // A missing file ends the whole test, so the languages after it in the list are not
        // checked in that run.
        ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();

        auto const parsed = parseStrictly(file);
        for (auto const& error : parsed.errors)
            ADD_FAILURE() << error;
        EXPECT_TRUE(parsed.language.isNotEmpty());
        EXPECT_TRUE(parsed.countries.isNotEmpty());

        // The framework reads the same pairs (case-sensitive, as the shell loads it).
        juce::LocalisedStrings const framework(file, false);
        // The framework drops lines it can't read without a word, so a smaller count here means
        // that the two readings disagree.
        EXPECT_EQ(framework.getMappings().size(), static_cast<int>(parsed.pairs.size()));
        EXPECT_EQ(framework.getLanguageName(), parsed.language);
        std::map<std::string, std::string> translations;
        for (auto const& [source, translation] : parsed.pairs)
        {
            // For a repeated source the last translation counts. The repetition itself has already
            // been reported through the errors.
            translations[source] = translation;
            EXPECT_EQ(framework.translate(juce::String::fromUTF8(source.c_str())).toStdString(), translation) << source;
        }

        for (auto const& text : expected)
        {
            auto const found = translations.find(text);
            if (found == translations.end())
            {
                ADD_FAILURE() << "missing: \"" << text << "\"";
                // The checks below need a translation to look at.
                continue;
            }
            auto const& translation = found->second;
            EXPECT_FALSE(juce::String::fromUTF8(translation.c_str()).trim().isEmpty()) << text;
            if (translation == text && !mayReadTheSame(text, code))
                ADD_FAILURE() << "untranslated: \"" << text << "\"";
            // The translation takes the place of the format string, so a lost or altered
            // conversion would no longer fit the value passed to it.
            EXPECT_EQ(placeholders(translation), placeholders(text)) << text;
            EXPECT_EQ(std::count(translation.begin(), translation.end(), '\n'),
                      std::count(text.begin(), text.end(), '\n'))
                << "line breaks of \"" << text << "\"";
            // A text ending in a blank may be joined to what follows, and without the blank the
            // words would run together.
            EXPECT_EQ(translation.ends_with(' '), text.ends_with(' ')) << "trailing blank of \"" << text << "\"";
        }
        // The reverse check: an entry whose text has gone from the plug-in must leave the files as
        // well. A text put together at run time has to be added to runtime-texts.txt to count as
        // known.
        for (auto const& [source, translation] : translations)
            EXPECT_TRUE(expected.contains(source)) << "not a text of the plug-in: \"" << source << "\"";
    }
}

TEST(TranslationFiles, StrictReadingRejectsLinesTheFrameworkWouldSkip)
{
    auto const file = juce::File::createTempFile("loc");
    file.replaceWithText("language: Test\ncountries: xx\n// comment\n\"Good\" = \"Gut\"\n\"Open\" = \"Offen\n"
                         "Loose text\n\"Twice\" = \"Zweimal\"\n\"Twice\" = \"Noch einmal\"\n\"Slash\\\\\" = \"x\"\n");
    auto const parsed = parseStrictly(file);
    file.deleteFile();
    // Fatal, because the lines below index the list.
    ASSERT_EQ(parsed.errors.size(), 4u);
    EXPECT_NE(parsed.errors[0].find("line 5"), std::string::npos);
    EXPECT_NE(parsed.errors[1].find("line 6"), std::string::npos);
    EXPECT_NE(parsed.errors[2].find("given twice"), std::string::npos);
    EXPECT_NE(parsed.errors[3].find("line 9"), std::string::npos);
}

// ---- The files in the built bundle, found by the shell's lookup -----------------------

TEST(TranslationFiles, ShellFindsAndLoadsTheFilesShippedInTheBundle)
{
    auto const bundle = builtBundle();
    ASSERT_TRUE(bundle.isDirectory()) << "build the plug-in first: " << bundle.getFullPathName();
    // Has to stay alive for the whole loop, since the shell's lookup runs inside it.
    morvane::testing::TemporaryRoots const roots(bundle);

    for (char const* code : languageCodes)
    {
        SCOPED_TRACE(code);
        auto const file = morvane::ProcessorWrapper::getLocalizationFile("Quellum 3", code);
        // A file of the same name found in some other place would otherwise pass for the shipped
        // one.
        EXPECT_TRUE(file.isAChildOf(bundle)) << file.getFullPathName();
        ASSERT_TRUE(file.existsAsFile());
        EXPECT_EQ(file.loadFileAsString(), translationFile(code).loadFileAsString()) << "stale copy in the bundle";

        // One call has to serve both translators: the core's g_translator and the framework's
        // juce::translate, which are checked in turn below.
        morvane::localization::installTranslations(file);
        juce::LocalisedStrings const expected(translationFile(code), false);
        EXPECT_EQ(juce::String::fromUTF8(morvane::localization::g_translator("Reverb time").c_str()),
                  expected.translate("Reverb time"));
        EXPECT_EQ(juce::translate("Early Reflections"), expected.translate("Early Reflections"));
        // If neither side had a translation, both would return the source text and the comparison
        // above would still hold. This check rules that out.
        EXPECT_NE(juce::translate("Early Reflections"), "Early Reflections");
    }

    // Both translators are shared by the whole process, and the last language of the loop must not
    // reach the tests that run afterwards.
    morvane::localization::installTranslations(juce::File());
    morvane::localization::g_translator.clear();
}

} // namespace
