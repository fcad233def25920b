// The files the built plug-in reads while a host scans and loads it, replaced by what must not
// hang, crash or exhaust it: a pipe, a link to /dev/zero, an oversized or malformed file. Each
// case runs in a fresh process of this program (a death test, so a hang or crash of one case
// cannot take the others with it) under an alarm.

#include "PluginHost.h"

#include "TemporaryRoots.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

using namespace quellum::testing;

namespace
{

/** A private copy of the bundle and private data and settings folders, with the process's
    environment pointing at them. */
class HostileFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(juce::File(pluginBundlePath()).copyDirectoryTo(bundle));
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    }

    void TearDown() override { ::unsetenv("LC_ALL"); }

    morvane::testing::TemporaryRoots roots{morvane::testing::TemporaryRoots::ThroughEnvironment{}};
    juce::File const bundle = roots.roots.bundle;
};

/** Replaces file by what make leaves there. */
using Maker = std::function<bool(juce::File const&)>;

Maker pipe()
{
    return [](juce::File const& f) {
        return f.deleteFile() && f.getParentDirectory().createDirectory() &&
               ::mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0;
    };
}

Maker linkToDevice()
{
    return [](juce::File const& f) {
        return f.deleteFile() && f.getParentDirectory().createDirectory() &&
               juce::File("/dev/zero").createSymbolicLink(f, true);
    };
}

/** A sparse file of bytes bytes (no disk is used for the hole). */
Maker oversized(long long bytes)
{
    return [bytes](juce::File const& f) {
        if (!f.deleteFile() || !f.getParentDirectory().createDirectory())
            return false;
        juce::FileOutputStream out(f);
        return out.openedOk() && out.setPosition(bytes - 1) && out.writeByte(' ');
    };
}

Maker text(juce::String const& contents)
{
    return [contents](juce::File const& f) {
        return f.getParentDirectory().createDirectory() && f.replaceWithText(contents);
    };
}

/** In the death test's child: loads the bundle, runs a block, saves the state and closes, then
    removes the child's own copy of the folders (its test set-up made them, and it ends without
    the tear-down) and exits with 0 when all of it worked. */
[[noreturn]] void scanLoadRunAndClose(juce::String const& bundlePath, juce::File const& childRoot)
{
    int code = 0;
    if (auto plugin = loadPlugin(bundlePath))
    {
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        juce::MidiBuffer midi;
        plugin->processBlock(block, midi);
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        plugin->releaseResources();
        plugin.reset();
        code = state.getSize() > 0 ? 0 : 3;
    }
    else
    {
        code = 2;
    }
    childRoot.deleteRecursively();
    std::_Exit(code);
}

} // namespace

TEST_F(HostileFilesTest, APipeALinkToADeviceOrAnOversizedOrMalformedFileIsSkippedWithItsReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const resources = bundle.getChildFile("Contents/Resources");
    auto const translation = resources.getChildFile("Quellum 3/Localization/Quellum3_de.loc");
    auto const model = resources.getChildFile("AIModels/QuellumDialogue.rna");
    auto const settings = roots.settingsFile();
    juce::String deep;
    deep.preallocateBytes(4 * 40000);
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";

    struct Case
    {
        char const* name;
        juce::File file;
        Maker make;
        char const* reason; // what standard error must say
    };
    Case const cases[] = {
        {"translation: pipe", translation, pipe(), "Skipped the translation file .*: not a regular file \\(a pipe\\)"},
        {"translation: link to /dev/zero", translation, linkToDevice(),
         "Skipped the translation file .*: not a regular file \\(a device\\)"},
        {"translation: oversized", translation, oversized((1 << 20) + 1),
         "Skipped the translation file .*: larger than 1048576 bytes"},
        {"model: pipe", model, pipe(), "Skipped the model file .*: not a regular file \\(a pipe\\)"},
        {"model: link to /dev/zero", model, linkToDevice(), "Skipped the model file .*: not a regular file \\(a device\\)"},
        {"model: oversized", model, oversized((16 << 20) + 1), "Skipped the model file .*: larger than 16777216 bytes"},
        {"settings: pipe", settings, pipe(), "Skipped the settings file .*: not a regular file \\(a pipe\\)"},
        {"settings: link to /dev/zero", settings, linkToDevice(),
         "Skipped the settings file .*: not a regular file \\(a device\\)"},
        {"settings: oversized", settings, oversized((512 << 10) + 1),
         "Skipped the settings file .*: larger than 524288 bytes"},
        {"settings: 40000 nested elements", settings, text("<PROPERTIES>" + deep),
         "Skipped the settings file .*: not a well-formed settings file"},
        {"settings: processing instruction before text", settings,
         text("<PROPERTIES><?pi x?>text<VALUE name=\"UI-Language\" val=\"de\"/></PROPERTIES>"),
         "Skipped the settings file .*: not a well-formed settings file"},
        {"settings: document type", settings,
         text("<!DOCTYPE PROPERTIES [<!ENTITY e SYSTEM \"/dev/zero\">]><PROPERTIES>&e;</PROPERTIES>"),
         "Skipped the settings file .*: not a well-formed settings file"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto const saved = roots.root.getChildFile("saved");
        // Each case alone: the file it replaces is put back afterwards.
        bool const existed = c.file.existsAsFile();
        if (existed)
        {
            ASSERT_TRUE(c.file.copyFileTo(saved));
        }
        ASSERT_TRUE(c.make(c.file));
        EXPECT_EXIT(
            {
                // A hang ends in SIGALRM, which fails the expectation of a clean exit.
                ::alarm(120);
                scanLoadRunAndClose(bundle.getFullPathName(), roots.root);
            },
            ::testing::ExitedWithCode(0), c.reason);
        ASSERT_TRUE(c.file.deleteRecursively() && roots.roots.userConfig.deleteRecursively());
        if (existed)
        {
            ASSERT_TRUE(saved.moveFileTo(c.file));
        }
    }
}
