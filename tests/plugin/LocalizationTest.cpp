/*
 * Follows the interface language from the system's locale to the translated text. Locale variables
 * give a system language, which gives a language code and a UILanguage; the code picks a
 * translation file from the bundle, system or user folder, and the file becomes JUCE's current
 * mappings. The first two tests call the conversion functions directly. The others set LC_ALL,
 * place files under temporary roots and build a wrapper, which is the step that chooses the
 * language and installs its translations. Because the mappings and the environment belong to the
 * whole process, the fixture resets them after each test.
 */
#include "plugin/Localization.h"

#include "FakeProcessor.h"
#include "TemporaryRoots.h"
#include "core/editing/EditingCore.h"
#include "core/editing/Localization.h"
#include "plugin/PlatformFolders.h"
#include "plugin/ProcessorWrapper.h"
#include "plugin/QuellumWrapper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

using morvane::ProcessorWrapper;
using morvane::editing::UILanguage;
namespace localization = morvane::localization;
namespace properties = morvane::editing::properties;

TEST(Localization, SystemLanguagesGiveTheirCodes)
{
    // Code and language are checked separately because they can disagree: "ja-JP" gives the code
    // "ja", yet the code known for Japanese is "jp", so the language falls back to English.
    struct Case
    {
        char const* system;
        char const* code;
        UILanguage language;
    };
    Case const cases[] = {
        {"de-DE", "de", UILanguage::German},
        {"de_AT.UTF-8", "de", UILanguage::German},
        {"fr_CA.UTF-8@euro", "fr", UILanguage::French},
        {"zh-TW", "zh-hant", UILanguage::TraditionalChinese},
        {"zh_HK.UTF-8", "zh-hant", UILanguage::TraditionalChinese},
        {"zh-CN", "zh-hans", UILanguage::SimplifiedChinese},
        {"zh-Hant-TW", "zh-hans", UILanguage::SimplifiedChinese},
        {"ja-JP", "ja", UILanguage::English},
        {"en_US.UTF-8", "en", UILanguage::English},
        {"C", "en", UILanguage::English},
        {"C.UTF-8", "en", UILanguage::English},
        {"POSIX", "en", UILanguage::English},
        {"", "en", UILanguage::English},
    };
    for (auto const& c : cases)
    {
        auto const code = localization::defaultCodeForSystemLanguage(c.system);
        EXPECT_EQ(code, c.code) << c.system;
        EXPECT_EQ(localization::languageForCode(code), c.language) << c.system;
    }
    EXPECT_EQ(localization::languageForCode("jp"), UILanguage::Japanese);
    // Codes are matched in exact case, and an unknown one means English.
    EXPECT_EQ(localization::languageForCode("DE"), UILanguage::English);
    EXPECT_EQ(localization::codeForLanguage(UILanguage::TraditionalChinese), "zh-hant");
    // A value that names no language still gives a usable code.
    EXPECT_EQ(localization::codeForLanguage(static_cast<UILanguage>(42)), "en");
}

TEST(Localization, TheFirstSetLocaleVariableWins)
{
    std::map<std::string, char const*> environment;
    // Passing the lookup in keeps the real environment out of this test; a null pointer stands for
    // a variable that is not set.
    auto const lookup = [&](char const* name) -> char const* {
        auto const found = environment.find(name);
        return found == environment.end() ? nullptr : found->second;
    };
    // Variables are added from the weakest to the strongest, LANG, LC_MESSAGES, then LC_ALL, so
    // each step shows the new one taking over.
    EXPECT_EQ(localization::systemLanguage(lookup), "");
    environment["LANG"] = "fr_FR.UTF-8";
    EXPECT_EQ(localization::systemLanguage(lookup), "fr_FR.UTF-8");
    environment["LC_MESSAGES"] = "de_DE.UTF-8";
    EXPECT_EQ(localization::systemLanguage(lookup), "de_DE.UTF-8");
    // An empty variable counts as unset, so LC_MESSAGES still wins here.
    environment["LC_ALL"] = "";
    EXPECT_EQ(localization::systemLanguage(lookup), "de_DE.UTF-8");
    environment["LC_ALL"] = "it_IT";
    EXPECT_EQ(localization::systemLanguage(lookup), "it_IT");
}

namespace
{

// Gives each test a German system language, its own set of folders and a running JUCE framework.
class LocalizationFiles : public ::testing::Test
{
protected:
    // LC_ALL outranks the other locale variables, so the language of the machine running the tests
    // has no effect.
    void SetUp() override { ::setenv("LC_ALL", "de_DE.UTF-8", 1); }

    void TearDown() override
    {
        ::unsetenv("LC_ALL");
        // The mappings are global to JUCE and would otherwise still translate texts in the next
        // test.
        juce::LocalisedStrings::setCurrentMappings(nullptr);
    }

    // Writes a file with a single entry, so any other text must come back untranslated. A failed
    // assertion leaves this helper but not the test that called it.
    static void write(juce::File const& file, juce::String const& translation)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText("language: test\n\"Reverb time\" = \"" + translation + "\"\n"));
    }

    static std::unique_ptr<morvane::QuellumWrapper> makeWrapper()
    {
        return morvane::QuellumWrapper::create(std::make_shared<quellum::testing::FakeProcessor>());
    }

    static std::string translated(char const* text) { return localization::g_translator(text); }

    // Declared first, so it is destroyed last, after the members that use JUCE types.
    juce::ScopedJuceInitialiser_GUI framework;
    morvane::testing::TemporaryRoots tree;
    // Refers into tree, which must therefore be declared before it.
    morvane::platform::FolderRoots const& roots = tree.roots;
    juce::String const relative = "Quellum 3/Localization/Quellum3_de.loc";
};

} // namespace

TEST_F(LocalizationFiles, AreLookedUpInTheBundleThenTheSystemThenTheUserFolder)
{
    // The part below the product's folder is the same everywhere; the bundle puts it under
    // Contents/Resources, the other two under the maker's folder.
    auto const inBundle = roots.bundle.getChildFile("Contents/Resources").getChildFile(relative);
    auto const inSystem = roots.systemData.getChildFile("Morvane").getChildFile(relative);
    auto const inUser = roots.userData.getChildFile("Morvane").getChildFile(relative);

    // Files appear from the lowest priority to the highest, so each lookup shows the newest one
    // overriding those before it. With no file at all, the system path is still returned.
    EXPECT_EQ(ProcessorWrapper::getLocalizationFile("Quellum 3", "de"), inSystem); // none exists yet
    write(inUser, "u");
    EXPECT_EQ(ProcessorWrapper::getLocalizationFile("Quellum 3", "de"), inUser);
    write(inSystem, "s");
    EXPECT_EQ(ProcessorWrapper::getLocalizationFile("Quellum 3", "de"), inSystem);
    write(inBundle, "b");
    EXPECT_EQ(ProcessorWrapper::getLocalizationFile("Quellum 3", "de"), inBundle);

    // In the folder name the colon becomes a space, which leaves two spaces in "Tool  X"; the file
    // name drops both colon and space and becomes "ToolX".
    EXPECT_EQ(ProcessorWrapper::getLocalizationFile("Tool: X", "fr"),
              roots.systemData.getChildFile("Morvane/Tool  X/Localization/ToolX_fr.loc"));
    // Only the eight known codes ever become part of a path.
    for (auto const* code : {"ja", "../../etc/passwd", "de/..", ""})
        EXPECT_EQ(ProcessorWrapper::getLocalizationFile("Quellum 3", code), juce::File()) << code;
}

TEST_F(LocalizationFiles, TheSystemLanguageSelectsTheLanguageAndTheTranslations)
{
    write(roots.systemData.getChildFile("Morvane").getChildFile(relative), "Nachhallzeit");
    auto const wrapper = makeWrapper();
    // The fallback passed here is English, so a property that was never set could not pass for
    // German.
    EXPECT_EQ(properties::globalPropertiesContainer().getProperty<UILanguage>(properties::languagePropertyId,
                                                                              UILanguage::English),
              UILanguage::German);
    EXPECT_EQ(translated("Reverb time"), "Nachhallzeit");
    EXPECT_EQ(translated("reverb time"), "reverb time"); // source texts are case-sensitive
    // A text without an entry in the file comes back as it is.
    EXPECT_EQ(translated("Dry level"), "Dry level");
}

TEST_F(LocalizationFiles, TheSettingsFileLanguageWinsAndTheMakersSharedFolderIsTheLastResort)
{
    auto const settings = roots.userConfig.getChildFile("Morvane/Quellum3.prop");
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    // LC_ALL still says German, so French can come from this file alone. It must exist before the
    // wrapper is built.
    ASSERT_TRUE(settings.replaceWithText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"UI-Language\" val=\"fr\"/>\n"
        "</PROPERTIES>\n"));
    // There is no French file in any of the product's own folders, so the lookup has to go on to
    // this shared one.
    write(roots.systemData.getChildFile("Morvane/Sorvellin/Localization/Sorvellin_fr.loc"), "Temps de reverb");
    auto const wrapper = makeWrapper();
    EXPECT_EQ(properties::globalPropertiesContainer().getProperty<UILanguage>(properties::languagePropertyId,
                                                                              UILanguage::English),
              UILanguage::French);
    EXPECT_EQ(translated("Reverb time"), "Temps de reverb");
}

TEST_F(LocalizationFiles, AnUnknownOrMissingLanguageLeavesEveryTextUntranslated)
{
    // A usable German file is in place, so the untranslated result shows that the lookup does not
    // settle for whatever language it finds.
    write(roots.systemData.getChildFile("Morvane").getChildFile(relative), "Nachhallzeit");
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    auto const wrapper = makeWrapper();
    // The fallback is German this time, so English must have been stored explicitly.
    EXPECT_EQ(properties::globalPropertiesContainer().getProperty<UILanguage>(properties::languagePropertyId,
                                                                              UILanguage::German),
              UILanguage::English);
    EXPECT_EQ(juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ(translated("Reverb time"), "Reverb time");
}

TEST_F(LocalizationFiles, APipeADeviceOrAnOversizedFileIsPassedOverAsAMissingOneWouldBe)
{
    auto const inBundle = roots.bundle.getChildFile("Contents/Resources").getChildFile(relative);
    auto const inSystem = roots.systemData.getChildFile("Morvane").getChildFile(relative);
    // This valid file has the lower priority; each case puts something unusable at the bundle path
    // that would otherwise win.
    write(inSystem, "Nachhallzeit");
    ASSERT_TRUE(inBundle.getParentDirectory().createDirectory());
    struct Case
    {
        char const* name;
        std::function<bool(juce::File const&)> make;
    };
    Case const cases[] = {
        // An open of a pipe blocks until a writer comes; /dev/zero never ends.
        {"pipe", [](juce::File const& f) { return ::mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0; }},
        {"link to /dev/zero", [](juce::File const& f) { return juce::File("/dev/zero").createSymbolicLink(f, true); }},
        {"folder", [](juce::File const& f) { return f.createDirectory().wasOk(); }},
        {"oversized",
         [](juce::File const& f) {
             // The file starts with a valid entry, so "zu gross" would show up if it were read.
             // Writing one byte at the offset of the limit makes it exactly one byte too large,
             // without writing everything in between.
             juce::FileOutputStream out(f);
             return out.openedOk() && out.writeText("\"Reverb time\" = \"zu gross\"\n", false, false, nullptr) &&
                    out.setPosition(localization::maxTranslationFileBytes) && out.writeByte(' ');
         }},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, be it a pipe, a link or a folder, since the next one
        // is created at the same path.
        ASSERT_TRUE(inBundle.deleteRecursively());
        ASSERT_TRUE(c.make(inBundle));
        EXPECT_EQ(ProcessorWrapper::getLocalizationFile("Quellum 3", "de"), inSystem);
        auto const wrapper = makeWrapper();
        EXPECT_EQ(translated("Reverb time"), "Nachhallzeit");
        // Installed directly, it gives no translations rather than a hang or a huge read.
        localization::installTranslations(inBundle);
        // The wrapper has just installed the German mappings, so null here also shows that an
        // unusable file removes earlier translations instead of leaving them active.
        EXPECT_EQ(juce::LocalisedStrings::getCurrentMappings(), nullptr);
    }
}
