/*
 * Checks where the plug-in looks for shared data, user files and settings, and how it recognises
 * its own bundle. The fixture redirects the lookups to a temporary tree through setRootsForTesting
 * and must withdraw that override before the tree is deleted. The plain tests need no tree: one
 * passes module paths directly, the other clears the override and reads the real environment.
 */
#include "plugin/PlatformFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace morvane::platform;

namespace
{

class PlatformFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the directory comes into being with the next
        // call.
        root = juce::File::createTempFile("folders");
        ASSERT_TRUE(root.createDirectory());
        roots.bundle = root.getChildFile("lib/Quellum 3.vst3");
        roots.systemData = root.getChildFile("usr/share");
        roots.userData = root.getChildFile("home/.local/share");
        roots.userConfig = root.getChildFile("home/.config");
        setRootsForTesting(&roots);
    }

    void TearDown() override
    {
        // The override is a global setting that would outlast the fixture, so it goes before the
        // folders and the roots member do.
        setRootsForTesting(nullptr);
        root.deleteRecursively();
    }

    // The content is irrelevant, as the lookups only ask whether the file exists. A failed ASSERT
    // leaves this helper, not the calling test.
    static void touch(juce::File const& file)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText("x"));
    }

    juce::File root;
    FolderRoots roots;
};

} // namespace

TEST_F(PlatformFoldersTest, SharedDataIsFoundInBundleThenSystemThenUserFolder)
{
    juce::String const rel = "AIModels/QuellumDialogue.rna";
    auto const inBundle = roots.bundle.getChildFile("Contents/Resources").getChildFile(rel);
    auto const inSystem = roots.systemData.getChildFile("Morvane").getChildFile(rel);
    auto const inUser = roots.userData.getChildFile("Morvane").getChildFile(rel);

    EXPECT_EQ(findSharedData(rel), juce::File());
    // Files appear from the lowest priority to the highest, so each new one has to displace the
    // previous answer. In the opposite order the bundle would win from the start and the rest
    // would prove nothing.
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
    roots.bundle = juce::File();
    setRootsForTesting(&roots);
    auto const candidates = sharedDataCandidates("Help");
    // Nothing was created under the roots, yet two entries come back: candidates are possible
    // places, not found files. An empty bundle root drops its entry instead of leaving a blank
    // one.
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], roots.systemData.getChildFile("Morvane/Help"));
}

TEST_F(PlatformFoldersTest, UserAndSettingsFoldersSitUnderTheMakersFolder)
{
    EXPECT_EQ(userProductFolder(), roots.userData.getChildFile("Morvane/Quellum 3"));
    // Settings sit directly in the maker's folder below the configuration root, without the
    // product folder that user data get.
    EXPECT_EQ(settingsFile("Quellum3.prop"), roots.userConfig.getChildFile("Morvane/Quellum3.prop"));
}

TEST(PlatformFolders, BundleIsResolvedOnlyFromABundleLayout)
{
    struct Case
    {
        char const* module;
        char const* bundle;
    };
    // The bundle lies three levels above the module, past the architecture folder and Contents,
    // and its name must end in .vst3 in either case. A Contents folder without such a parent gives
    // an empty File.
    Case const cases[] = {
        {"/x/Quellum 3.vst3/Contents/x86_64-linux/Quellum 3.so", "/x/Quellum 3.vst3"},
        {"/x/y.VST3/Contents/x86_64-linux/y.so", "/x/y.VST3"},
        {"/x/build/tests/plugin_tests", ""},
        {"/x/Contents/x86_64-linux/y.so", ""},
        {"", ""},
    };
    for (auto const& c : cases)
    {
        // An empty path becomes a default File explicitly, which is also the result expected when
        // there is no bundle.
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
    // An absolute XDG path is taken as it is. The relative XDG_DATA_HOME is ignored and the
    // default below HOME applies, giving /tmp/home/.local/share.
    auto const roots = systemRoots();
    EXPECT_EQ(roots.userConfig, juce::File("/tmp/cfg"));
    EXPECT_EQ(roots.userData, juce::File("/tmp/home/.local/share"));
    EXPECT_EQ(roots.systemData, juce::File("/usr/share"));
    EXPECT_EQ(roots.bundle, juce::File()); // a test executable is no bundle
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
}
