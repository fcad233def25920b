/*
 * Looks up shared data, settings and help pages in a temporary folder tree that takes the place of
 * the bundle, system and user folders. Most lookups are asked again after a file has been added,
 * so that the answer has to move from a fallback to a place of higher rank. The root folders are
 * state shared with the code under test, and a test that edits them must apply them before the
 * next lookup. The last two tests do without the tree: one works on path strings alone, the other
 * on environment variables.
 */
#include "plugin/PlatformFolders.h"

#include "TemporaryRoots.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace morvane::platform;

namespace
{

class PlatformFoldersTest : public ::testing::Test
{
protected:
    // Creates the parent folders too. A failed ASSERT leaves this function and not the calling
    // test, which then runs on with the failure recorded.
    static void touch(juce::File const& file)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText("x"));
    }

    morvane::testing::TemporaryRoots tree;
    // A shorthand for the tree's own roots. After an edit, tree.apply() has to run before the
    // lookups are expected to follow it.
    FolderRoots& roots = tree.roots;
};

} // namespace

TEST_F(PlatformFoldersTest, SharedDataIsFoundInBundleThenSystemThenUserFolder)
{
    juce::String const rel = "AIModels/QuellumDialogue.rna";
    auto const inBundle = roots.bundle.getChildFile("Contents/Resources").getChildFile(rel);
    auto const inSystem = roots.systemData.getChildFile("Morvane").getChildFile(rel);
    auto const inUser = roots.userData.getChildFile("Morvane").getChildFile(rel);

    // The files appear from the lowest rank to the highest, so each new one has to take over from
    // the last. In the opposite order the first would win throughout and the rest would prove
    // nothing.
    EXPECT_EQ(findSharedData(rel), juce::File());
    touch(inUser);
    EXPECT_EQ(findSharedData(rel), inUser);
    touch(inSystem);
    EXPECT_EQ(findSharedData(rel), inSystem);
    touch(inBundle);
    EXPECT_EQ(findSharedData(rel), inBundle);

    auto const candidates = sharedDataCandidates(rel);
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates[0], inBundle);
    EXPECT_EQ(candidates[2], inUser);
}

TEST_F(PlatformFoldersTest, WithoutBundleTheLookupStartsAtTheSystemFolder)
{
    // An empty File means that there is no bundle. The list then becomes shorter instead of
    // holding an empty first entry.
    roots.bundle = juce::File();
    tree.apply();
    auto const candidates = sharedDataCandidates("Help");
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], roots.systemData.getChildFile("Morvane/Help"));
}

TEST_F(PlatformFoldersTest, UserAndSettingsFoldersSitUnderTheMakersFolder)
{
    // The product folder belongs to the data root, the settings file to the configuration root,
    // directly in the maker's folder.
    EXPECT_EQ(userProductFolder(), roots.userData.getChildFile("Morvane/Quellum 3"));
    EXPECT_EQ(settingsFile("Quellum3.prop"), roots.userConfig.getChildFile("Morvane/Quellum3.prop"));
}

TEST_F(PlatformFoldersTest, HelpIndexTriesEachNameThenTheSharedHelpAndFallsBackToTheMachineWidePlace)
{
    // The second name holds a colon followed by a blank. With the colon turned into a blank, its
    // folder name has two blanks in a row, as in the paths below.
    juce::StringArray const names{"Quellum 3", "Quellum: Live"};
    auto const index = [](juce::File const& data, char const* name, char const* language) {
        return data.getChildFile("Morvane").getChildFile(name).getChildFile("Help").getChildFile(language).getChildFile(
            "index.html");
    };
    // Nothing installed: the shared help's machine-wide place, unchecked.
    EXPECT_EQ(findHelpIndex(names, "de"), index(roots.systemData, "Sorvellin", "de"));

    touch(index(roots.userData, "Sorvellin", "de"));
    EXPECT_EQ(findHelpIndex(names, "de"), index(roots.userData, "Sorvellin", "de"));
    // The second name, with ':' as a blank, comes before the shared help ...
    touch(index(roots.systemData, "Quellum  Live", "de"));
    EXPECT_EQ(findHelpIndex(names, "de"), index(roots.systemData, "Quellum  Live", "de"));
    // ... and the first before the second; the bundle before the machine-wide folder.
    touch(index(roots.systemData, "Quellum 3", "de"));
    EXPECT_EQ(findHelpIndex(names, "de"), index(roots.systemData, "Quellum 3", "de"));
    // Inside the bundle the maker's folder level is absent: the product's name follows the
    // resources folder directly.
    auto const inBundle = roots.bundle.getChildFile("Contents/Resources/Quellum 3/Help/de/index.html");
    touch(inBundle);
    EXPECT_EQ(findHelpIndex(names, "de"), inBundle);
    // A folder in the index's place is no index.
    ASSERT_TRUE(inBundle.deleteFile());
    ASSERT_TRUE(inBundle.createDirectory());
    // The path in the bundle still exists, but as a folder, so the search goes on to the next
    // place that holds a real file.
    EXPECT_EQ(findHelpIndex(names, "de"), index(roots.systemData, "Quellum 3", "de"));
}

TEST_F(PlatformFoldersTest, HelpPageIsARegularFileInsideItsHelpFolderInTheLanguageElseEnglish)
{
    juce::StringArray const names{"Quellum 3"};
    auto const help = roots.systemData.getChildFile("Morvane/Quellum 3/Help");
    touch(help.getChildFile("en/index.html"));
    EXPECT_EQ(findHelpPage(names, "de", "quellum3.html"), juce::File()) << "no page yet";
    touch(help.getChildFile("en/quellum3.html"));
    EXPECT_EQ(findHelpPage(names, "de", "quellum3.html"), help.getChildFile("en/quellum3.html")) << "English";

    touch(help.getChildFile("de/index.html"));
    // The index decides the language. Once a German index exists, a missing German page ends the
    // search, even though the English page is still there.
    EXPECT_EQ(findHelpPage(names, "de", "quellum3.html"), juce::File()) << "a German index without the page";
    touch(help.getChildFile("de/seite.html"));
    // JUCE calls this on the target and passes the link to create. The result checked below is the
    // file the link leads to, not the link's own path.
    ASSERT_TRUE(help.getChildFile("de/seite.html").createSymbolicLink(help.getChildFile("de/quellum3.html"), true));
    EXPECT_EQ(findHelpPage(names, "de", "quellum3.html"), help.getChildFile("de/seite.html")) << "the link's target";

    auto const outside = tree.root.getChildFile("elsewhere.html");
    touch(outside);
    ASSERT_TRUE(outside.createSymbolicLink(help.getChildFile("de/quellum3.html"), true));
    EXPECT_EQ(findHelpPage(names, "de", "quellum3.html"), juce::File()) << "a link out of the help folder";
    // The English page named by this path exists, so the empty answer comes from the path itself
    // and not from a missing file.
    EXPECT_EQ(findHelpPage(names, "de", "../en/quellum3.html"), juce::File()) << "a path out of the help folder";

    // The link has to go first, since mkfifo fails on a name that is taken.
    ASSERT_TRUE(help.getChildFile("de/quellum3.html").deleteFile());
    ASSERT_EQ(::mkfifo(help.getChildFile("de/quellum3.html").getFullPathName().toRawUTF8(), 0600), 0);
    // The name exists, but opening a pipe for reading would block until something writes to it.
    EXPECT_EQ(findHelpPage(names, "de", "quellum3.html"), juce::File()) << "a pipe";
}

TEST(PlatformFolders, BundleIsResolvedOnlyFromABundleLayout)
{
    struct Case
    {
        char const* module;
        char const* bundle;
    };
    // The bundle is the folder three levels above the module, and it counts only with the .vst3
    // ending, in upper or lower case. For "/x/Contents/x86_64-linux/y.so" that folder is "/x",
    // which has no such ending, so there is no bundle.
    Case const cases[] = {
        {"/x/Quellum 3.vst3/Contents/x86_64-linux/Quellum 3.so", "/x/Quellum 3.vst3"},
        {"/x/y.VST3/Contents/x86_64-linux/y.so", "/x/y.VST3"},
        {"/x/build/tests/plugin_tests", ""},
        {"/x/Contents/x86_64-linux/y.so", ""},
        {"", ""},
    };
    for (auto const& c : cases)
    {
        juce::File const module = juce::String(c.module).isEmpty() ? juce::File() : juce::File(c.module);
        juce::File const expected = juce::String(c.bundle).isEmpty() ? juce::File() : juce::File(c.bundle);
        EXPECT_EQ(bundleOfModule(module), expected) << c.module;
    }
}

TEST(PlatformFolders, XdgFoldersFollowTheEnvironment)
{
    setRootsForTesting(nullptr);
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    ::setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    ::setenv("HOME", "/tmp/home", 1);
    // The configuration variable holds an absolute path and is used as it is. The data variable
    // holds a relative one, which is ignored, so the data folder falls back to .local/share below
    // HOME.
    auto const roots = systemRoots();
    EXPECT_EQ(roots.userConfig, juce::File("/tmp/cfg"));
    EXPECT_EQ(roots.userData, juce::File("/tmp/home/.local/share"));
    EXPECT_EQ(roots.systemData, juce::File("/usr/share"));
    EXPECT_EQ(roots.bundle, juce::File()); // a test executable is no bundle
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
}
