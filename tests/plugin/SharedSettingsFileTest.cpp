/*
 * Writes settings files of many kinds to disk and checks what SharedSettingsFile makes of them. A
 * test prepares a file in the fixture's temporary folder, opens it, reads or changes its
 * properties, saves with an explicit saveNow() and drops the handle. It then reads the result back
 * from disk through stored(), so the checks concern the bytes written and not the values still in
 * memory. The fixture removes the folder afterwards, along with a filesystem that a test may have
 * mounted on it.
 */
#include "plugin/SharedSettingsFile.h"

#include "core/editing/PropertyContainer.h"
#include "plugin/ProcessorWrapper.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

using morvane::SharedSettingsFile;
namespace fs = std::filesystem;

namespace
{

class SharedSettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile picks an unused name without creating anything, so the directory has to
        // be made here.
        folder = juce::File::createTempFile("settings-file");
        ASSERT_TRUE(folder.createDirectory());
        file = folder.getChildFile("Quellum3.prop");
    }

    void TearDown() override
    {
        // The unmount has to come first: a mount point can't be removed while in use, and the
        // mount would outlive the test process.
        if (mounted)
            ::umount(folder.getFullPathName().toRawUTF8());
        folder.deleteRecursively();
    }

    static std::shared_ptr<SharedSettingsFile> open(juce::File const& path)
    {
        // Options left alone keep the framework's defaults. XML is the layout that document()
        // writes.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return SharedSettingsFile::open(path, options);
    }

    /** The values the file holds now, read the way the plug-in reads it. */
    std::map<juce::String, juce::String> stored() const
    {
        std::map<juce::String, juce::String> values;
        std::string reason;
        // A fatal assertion needs a function returning void, so a failed read is recorded here and
        // the caller still gets a map to compare.
        EXPECT_EQ(SharedSettingsFile::readValues(file, values, reason), SharedSettingsFile::ReadResult::read)
            << reason;
        return values;
    }

    static juce::String document(juce::String const& values)
    {
        // The closing tag and its line break are 14 characters. The truncated case drops 8 of
        // them, so that its text ends in "</PROP".
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
    }

    // Declared first, so the framework is up before the other fields are built and goes down after
    // them.
    juce::ScopedJuceInitialiser_GUI framework;
    juce::File folder;
    juce::File file;
    // Set once a mount has succeeded, so TearDown leaves the folder alone in the tests that mount
    // nothing.
    bool mounted = false;
};

} // namespace

TEST_F(SharedSettingsFileTest, AFileThatIsNoSettingsFileIsNotReadAndIsKeptAsideBeforeAFreshOneIsWritten)
{
    auto const language = juce::String("<VALUE name=\"UI-Language\" val=\"de\"/>\n");
    // The tags are left open. At 3 bytes each they come to 120000 bytes, less than the file the
    // last test loads whole, so it is the depth that gets this case refused and not the size.
    std::string deepText;
    for (int i = 0; i < 40000; ++i)
        deepText += "<a>";
    std::string manyText;
    for (int i = 0; i < 20000; ++i)
        manyText += "<VALUE name=\"Key-" + std::to_string(i) + "\" val=\"x\"/>\n";
    // These entries come to 668890 bytes. If the limit were raised above that, the size case would
    // no longer exceed it, and this line says so first.
    ASSERT_GT(manyText.size(), static_cast<std::size_t>(SharedSettingsFile::maxFileBytes));
    juce::String const deep(deepText);
    juce::String const many(manyText);
    struct Case
    {
        char const* name;
        juce::String text; // written as the file; empty for a special file
        // Creates the special file in place of text. A fatal assertion inside it leaves just the
        // lambda, not the test.
        std::function<void(juce::File const&)> make;
    };
    Case const cases[] = {
        // The framework's reader recurses once per level: a stack overflow.
        {"40000 nested elements", document(language + deep), nullptr},
        // The framework's reader loops for ever on a processing instruction before text.
        {"processing instruction", "<PROPERTIES><?pi x?>text" + language + "</PROPERTIES>", nullptr},
        {"document type", "<!DOCTYPE PROPERTIES [<!ENTITY e \"de\">]>\n<PROPERTIES>" + language + "</PROPERTIES>",
         nullptr},
        {"foreign root", "<Preset>" + language + "</Preset>", nullptr},
        {"truncated", document(language).dropLastCharacters(8), nullptr},
        {"beyond the size limit", document(language + many), nullptr},
        // An open blocks until a writer comes.
        {"pipe", {}, [](juce::File const& f) { ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); }},
        // Read without end; what the link leads to is never touched.
        {"link to /dev/zero", {}, [](juce::File const& f) { ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(f, true)); }},
    };
    auto const aside = folder.getChildFile("Quellum3.prop.bad");
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts with neither file present, or the copy set aside by the case before
        // could pass for this one's. Deleting what doesn't exist counts as success, as in the
        // first round.
        ASSERT_TRUE(file.deleteRecursively() && aside.deleteRecursively());
        if (c.make)
            c.make(file);
        else
            ASSERT_TRUE(file.replaceWithText(c.text));
        // The special files must not be read here either: the pipe would block and the device has
        // no end.
        auto const before = c.make ? juce::String() : file.loadFileAsString();

        auto settings = open(file);
        // The text cases all contain UI-Language, so an empty value shows that nothing was taken
        // over from a refused file, not even the part before the damage.
        EXPECT_EQ(settings->getProperties().getValue("UI-Language"), "");
        settings->getProperties().setValue("Mine", "1");
        EXPECT_TRUE(settings->saveNow());
        settings.reset();

        // is_regular_file follows links, so a link to a regular file would pass it. The next check
        // rules that out.
        EXPECT_TRUE(fs::is_regular_file(file.getFullPathName().toStdString()));
        EXPECT_FALSE(file.isSymbolicLink());
        EXPECT_EQ(stored(), (std::map<juce::String, juce::String>{{"Mine", "1"}}));
        // Whatever was there is kept, byte for byte.
        if (c.make)
            EXPECT_TRUE(aside.isSymbolicLink() || fs::is_fifo(aside.getFullPathName().toStdString()));
        else
            EXPECT_TRUE(aside.loadFileAsString() == before); // not printed: it may be large
    }
    // Run as root, a save that followed the link could have replaced the device itself.
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
}

TEST_F(SharedSettingsFileTest, KeysRoundTripAndAStoredValueThatWouldHangTheFrameworksParserStaysText)
{
    // A value of XML is stored as an element; one with a processing instruction before text
    // (escaped in its attribute) would loop the framework's parser for ever if parsed.
    juce::String const hostile = "<S><?pi x?>text</S>";
    // The hostile text is escaped into an attribute, so the file as a whole is well-formed and has
    // to be accepted. The danger arises when the value is parsed a second time on its own.
    ASSERT_TRUE(file.replaceWithText(document(
        "<VALUE name=\"Editor\"><EDITOR-SETTINGS><Zoom val=\"2\"/></EDITOR-SETTINGS></VALUE>\n"
        "<VALUE name=\"Quellum-3-Processor-Settings\" val=\"" +
        hostile.replace("<", "&lt;").replace(">", "&gt;") +
        "\"/>\n<VALUE name=\"UI-Language\" val=\"fr\"/>\n<VALUE name=\"UI-Language\" val=\"de\"/>\n")));

    auto settings = open(file);
    auto& properties = settings->getProperties();
    EXPECT_EQ(properties.getValue("UI-Language"), "de"); // the last of repeated keys
    EXPECT_EQ(properties.getValue("Editor"), "<EDITOR-SETTINGS><Zoom val=\"2\"/></EDITOR-SETTINGS>");
    EXPECT_EQ(properties.getValue("Quellum-3-Processor-Settings"), hostile);

    // The plug-in's own reader of a stored element refuses it and applies nothing.
    morvane::PropertyContainer container;
    // The property starts with a known value and is mapped to the name S, which the stored text
    // also uses, so a change by the reader would show.
    container.setProperty(7, std::string("kept"), false);
    morvane::ProcessorWrapper::restorePersistentProperties(properties, "Quellum-3-Processor-Settings", container,
                                                           {{7, "S"}});
    EXPECT_EQ(container.getProperty(7, std::string()), "kept");

    properties.setValue("New", "2");
    ASSERT_TRUE(settings->saveNow());
    settings.reset();
    // Saving carries over the keys that were not touched, and the repeated UI-Language keeps its
    // last value.
    EXPECT_EQ(stored(), (std::map<juce::String, juce::String>{
                            {"Editor", "<EDITOR-SETTINGS><Zoom val=\"2\"/></EDITOR-SETTINGS>"},
                            {"New", "2"},
                            {"Quellum-3-Processor-Settings", hostile},
                            {"UI-Language", "de"},
                        }));
    // Still the framework's layout: its own reader sees the same keys.
    juce::PropertiesFile::Options options;
    // The constructor loads the file at once, using the framework's own parser.
    juce::PropertiesFile theirs(file, options);
    EXPECT_EQ(theirs.getValue("Editor"), "<EDITOR-SETTINGS><Zoom val=\"2\"/></EDITOR-SETTINGS>");
    EXPECT_EQ(theirs.getValue("New"), "2");
}

TEST_F(SharedSettingsFileTest, ALinkedSettingsFileIsWrittenThroughToItsTarget)
{
    // The target lies in a subfolder, so a file set aside beside the target can be told from one
    // set aside beside the link.
    auto const dotfiles = folder.getChildFile("dotfiles/Quellum3.prop");
    ASSERT_TRUE(dotfiles.getParentDirectory().createDirectory());
    ASSERT_TRUE(dotfiles.replaceWithText(document("<VALUE name=\"Theirs\" val=\"kept\"/>\n")));
    // The object is the target and the argument is the link to create.
    ASSERT_TRUE(dotfiles.createSymbolicLink(file, true));

    auto settings = open(file);
    settings->getProperties().setValue("Mine", "1");
    ASSERT_TRUE(settings->saveNow());
    settings.reset();
    // A save that renamed a new file over this path would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(file.isSymbolicLink());
    EXPECT_EQ(stored(), (std::map<juce::String, juce::String>{{"Mine", "1"}, {"Theirs", "kept"}}));

    // A malformed target is kept aside beside the target, and the link still leads to it.
    ASSERT_TRUE(dotfiles.replaceWithText("<PROPERTIES><VALUE"));
    // The handle was dropped above, so this open reads the damaged target afresh.
    settings = open(file);
    settings->getProperties().setValue("Mine", "2");
    ASSERT_TRUE(settings->saveNow());
    settings.reset();
    EXPECT_TRUE(file.isSymbolicLink());
    EXPECT_EQ(dotfiles.getSiblingFile("Quellum3.prop.bad").loadFileAsString(), "<PROPERTIES><VALUE");
    EXPECT_EQ(stored(), (std::map<juce::String, juce::String>{{"Mine", "2"}}));
}

TEST_F(SharedSettingsFileTest, AFailedWriteKeepsTheOldFileAndTheChangesPending)
{
    if (::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a 64 KiB tmpfs is not permitted here (" << std::strerror(errno)
                     << "); run as root to test a full filesystem";
    // Set at once, so TearDown unmounts even when an assertion below ends the test.
    mounted = true;
    // Written after mounting, because the mount hides whatever the folder held before.
    ASSERT_TRUE(file.replaceWithText(document("<VALUE name=\"Theirs\" val=\"kept\"/>\n")));
    auto const old = file.loadFileAsString();
    auto settings = open(file);
    auto const filler = folder.getChildFile("filler");
    {
        // The filler offers 64 × 4096 bytes, or 256 KiB, to a 64 KiB filesystem, so the later
        // writes fail by design and their results are ignored. The block closes the stream, which
        // flushes it before the save is tried.
        juce::FileOutputStream out(filler);
        juce::MemoryBlock block(4096, true);
        for (int i = 0; i < 64; ++i)
            out.write(block.getData(), block.getSize());
    }
    settings->getProperties().setValue("Mine", juce::String::repeatedString("v", 8192));
    EXPECT_FALSE(settings->saveNow());
    EXPECT_EQ(file.loadFileAsString(), old);

    ASSERT_TRUE(filler.deleteFile());
    // No value is set between the two saves, so this one can write Mine only if the failed save
    // left the change pending.
    EXPECT_TRUE(settings->saveNow());
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(SharedSettingsFileTest, AFileOfManyKeysWithinTheSizeLimitLoadsWhole)
{
    // More elements than a preset may hold, still within the settings file's size.
    std::string values;
    // The file comes to over 320000 bytes. With the 668890 bytes refused above, the two tests
    // bracket the size limit.
    for (int i = 0; i < 10000; ++i)
        values += "<VALUE name=\"k" + std::to_string(i) + "\" val=\"" + std::to_string(i) + "\"/>\n";
    ASSERT_TRUE(file.replaceWithText(document(juce::String(values))));
    ASSERT_LT(file.getSize(), SharedSettingsFile::maxFileBytes);
    auto settings = open(file);
    auto& properties = settings->getProperties();
    EXPECT_EQ(properties.getAllProperties().size(), 10000);
    EXPECT_EQ(properties.getValue("k9999"), "9999");
}
