/*
 * Lays out preset files in temporary factory and user folders, then checks how a processor lists,
 * selects, searches and translates them. Two views are compared: a flat table whose positions are
 * the preset indexes, and a tree for display that refers back to those positions. The folders are
 * read when a processor is built, so tests write their files first and create the processor
 * afterwards; a later change on disk shows up after updatePresetTree. The reset entry has index 0
 * and exists without a file.
 */
#include "SettingsTestProcessor.h"
#include "plugin/PresetText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;

namespace
{

class PresetFoldersTest : public ::testing::Test
{
protected:
    /** Writes a preset whose "Reverb time" is value. */
    static void writePreset(juce::File const& file, float value)
    {
        // A separate processor leaves the one under test untouched; apart from the reverb time,
        // the file holds default values.
        SettingsTestProcessor source;
        source.setParameterValue(Engine::reverbTimeIndex, value, nullptr, false);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        // Unlike a plain return value, ASSERT stops this helper at a failed write, which would
        // otherwise surface later as a puzzling gap in the list.
        ASSERT_TRUE(file.replaceWithText(PresetText::format(*source.createPresetXml({}))));
    }

    /** The factory and user folders of the scan-order fixture. */
    void writeFixture()
    {
        // The names are chosen to expose the sorting: "b" is written before "A", and "Sub2" would
        // come before "sub1" if upper case sorted first. The ending in "c.XML" must count like a
        // lower-case one, while "notes.txt" and the preset two folder levels down must stay out of
        // the list.
        auto const factory = roots.factoryFolder();
        writePreset(factory.getChildFile("b.xml"), 2.0f);
        writePreset(factory.getChildFile("A.xml"), 1.5f);
        writePreset(factory.getChildFile("c.XML"), 3.0f);
        ASSERT_TRUE(factory.getChildFile("notes.txt").replaceWithText("not a preset"));
        writePreset(factory.getChildFile("Sub2/z.xml"), 5.0f);
        writePreset(factory.getChildFile("sub1/y.xml"), 4.0f);
        writePreset(factory.getChildFile("sub1/deeper/x.xml"), 9.0f);
        auto const user = roots.userFolder();
        writePreset(user.getChildFile("u.xml"), 6.0f);
        writePreset(user.getChildFile("Folder/v.xml"), 7.0f);
    }

    /** The tree as text: folders in brackets, presets as name=index. */
    static juce::String describe(juce::ValueTree const& node)
    {
        // Calls itself for folders, so a folder "sub1" with one preset of index 4 becomes
        // "sub1[y=4]", and an empty folder keeps its brackets, as in "User presets[]". One string
        // comparison thus covers names, order, nesting and indexes.
        juce::StringArray parts;
        for (auto const& child : node)
        {
            if (child.hasType("PresetFolder"))
                parts.add(child["Name"].toString() + "[" + describe(child) + "]");
            else
                parts.add(child["Name"].toString() + "=" + child["Index"].toString());
        }
        return parts.joinIntoString(" ");
    }

    float reverbTime(SettingsTestProcessor& p) { return p.getParameterValue(Engine::reverbTimeIndex); }

    // Built before the test body runs, so a processor created there finds these folders and not
    // the user's own.
    TemporaryRoots roots;
};

} // namespace

TEST_F(PresetFoldersTest, PresetsAreListedInScanOrder)
{
    writeFixture();
    SettingsTestProcessor processor;
    EXPECT_EQ(processor.getFactoryPresetDirectory(), roots.factoryFolder());
    EXPECT_EQ(processor.getUserPresetDirectory(), roots.userFolder());

    // In the table the reset entry comes first, then the files directly in the factory folder,
    // then those in its subfolders, and after them the user presets in the same manner.
    char const* const names[] = {"Reset", "A", "b", "c", "y", "z", "u", "v"};
    ASSERT_EQ(processor.getNumPresets(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(processor.getPreset(i).name, names[i]) << i;
    EXPECT_EQ(processor.getPreset(0).path, "#RESET#");
    EXPECT_EQ(processor.getPreset(3).path, roots.factoryFolder().getChildFile("c.XML").getFullPathName());
    // An index past the end gives an entry with an empty path, not an access outside the table.
    EXPECT_EQ(processor.getPreset(99).path, "");

    // The tree is ordered differently from the table: folders come before files, and the reset
    // entry closes the factory part. The numbers are still table positions, so a selection in the
    // tree can be passed on as it is.
    EXPECT_EQ(describe(processor.getPresetTree()),
              "Factory presets[sub1[y=4] Sub2[z=5] A=1 b=2 c=3 Reset=0] User presets[Folder[v=7] u=6]");
    EXPECT_EQ(processor.getCurrentPresetIndex(), 0);
    EXPECT_EQ(processor.presetName(), "Reset");

    // A rebuild follows the folders.
    roots.userFolder().getChildFile("u.xml").deleteFile();
    processor.updatePresetTree();
    EXPECT_EQ(processor.getNumPresets(), 7);
    // With "u" gone the entry behind it moves up from 7 to 6, so an index kept from before a
    // rebuild can mean another preset.
    EXPECT_EQ(processor.getPreset(6).name, "v");
}

TEST_F(PresetFoldersTest, EmptyOrMissingFoldersLeaveTheResetEntry)
{
    struct Case
    {
        char const* what;
        std::function<void(TemporaryRoots&)> arrange;
        char const* factory; // below the root, "" for none
        bool userFolderCreated;
    };
    // The order of the rows matters: the second creates the bundle's Presets folder, and the two
    // rows after it expect to find it there.
    Case const cases[] = {
        {"no bundle, fresh home", [](auto& r) { r.roots.bundle = juce::File(); }, "", true},
        {"bundle without the product's folder: its Presets folder",
         [](auto& r) { r.roots.bundle.getChildFile("Contents/Resources/Presets").createDirectory(); },
         "lib/Quellum 3.vst3/Contents/Resources/Presets", true},
        {"home that cannot hold folders",
         [](auto& r) {
             // A regular file blocks the creation of folders below it even for a superuser, whom
             // missing permissions would not stop.
             r.root.getChildFile("blocked").replaceWithText("a file where the home should be");
             r.roots.userData = r.root.getChildFile("blocked/.local/share");
         },
         "lib/Quellum 3.vst3/Contents/Resources/Presets", false},
        {"no home at all", [](auto& r) { r.roots.userData = juce::File(); },
         "lib/Quellum 3.vst3/Contents/Resources/Presets", false},
    };
    auto const original = roots.roots;
    for (auto const& c : cases)
    {
        // Puts the root paths back, as each row changes them. Files and folders already made on
        // disk remain.
        roots.roots = original;
        c.arrange(roots);
        // Must come before the processor is built, because the folders are looked up at that
        // point.
        roots.apply();
        SettingsTestProcessor processor;
        auto const factory = juce::String(c.factory).isEmpty() ? juce::File() : roots.root.getChildFile(c.factory);
        EXPECT_EQ(processor.getFactoryPresetDirectory(), factory) << c.what;
        EXPECT_EQ(processor.getUserPresetDirectory().isDirectory(), c.userFolderCreated) << c.what;
        ASSERT_EQ(processor.getNumPresets(), 1) << c.what;
        EXPECT_EQ(describe(processor.getPresetTree()), "Factory presets[Reset=0] User presets[]") << c.what;
        // The reset entry needs no file, so selecting it works with no preset folders at all and
        // still stores an undo step.
        processor.setCurrentPresetIndex(0);
        EXPECT_EQ(processor.undoSize(), 1u) << c.what;
    }
}

TEST_F(PresetFoldersTest, SelectingAPresetLoadsItWithOneUndoStep)
{
    writeFixture();
    SettingsTestProcessor processor;
    processor.learnCurve(1, 3, 0.5f);
    auto const curve = processor.curve();

    processor.setCurrentPresetIndex(5);
    // Index 5 is "z" in the scan order, and the fixture gave that file a reverb time of 5.
    EXPECT_FLOAT_EQ(reverbTime(processor), 5.0f);
    EXPECT_EQ(processor.presetName(), "z");
    EXPECT_EQ(processor.getCurrentPresetIndex(), 5);
    EXPECT_EQ(processor.undoSize(), 1u);

    // The reset entry: defaults, the learned curve kept, the name "Reset".
    NameRecorder names;
    SettingsRecorder settings;
    processor.addListener(&names);
    processor.addListener(&settings);
    processor.setCurrentPresetIndex(0);
    EXPECT_FLOAT_EQ(reverbTime(processor), 1.0f);
    EXPECT_EQ(processor.curve(), curve);
    EXPECT_EQ(names.names, juce::StringArray({"Reset"}));
    EXPECT_EQ(settings.settings, 1);
    EXPECT_EQ(processor.undoSize(), 2u);
    // One undo leads back to 5, the value from before the reset, so the reset with its many
    // parameter changes counts as one step.
    ASSERT_TRUE(processor.undo());
    EXPECT_FLOAT_EQ(reverbTime(processor), 5.0f);

    // Indexes outside the table and a file that no longer loads change nothing.
    processor.setCurrentPresetIndex(6);
    roots.userFolder().getChildFile("u.xml").replaceWithText(
        "<Preset><ParameterSettings processor-id=\"x\"/></Preset>");
    auto const values = processor.values();
    auto const undo = processor.undoSize();
    // The table holds indexes 0 to 7, so -1 and 8 are the nearest ones outside it.
    for (int index : {-1, 8, 1000, 6})
    {
        processor.setCurrentPresetIndex(index);
        EXPECT_EQ(processor.getCurrentPresetIndex(), 6) << index;
        // The undo state must not be kept when the load fails, or an undo would then appear to do
        // nothing.
        EXPECT_EQ(processor.undoSize(), undo) << index;
        EXPECT_EQ(processor.values(), values) << index;
        EXPECT_EQ(processor.presetName(), "u") << index;
    }
    processor.removeListener(&settings);
    processor.removeListener(&names);
}

TEST_F(PresetFoldersTest, SearchMatchesNamesIgnoringCase)
{
    writeFixture();
    SettingsTestProcessor processor;
    // The leftover entry shows that a search replaces the contents of the list instead of adding
    // to it.
    std::vector<std::tuple<juce::String, juce::String>> results{{"stale", "stale"}};

    processor.searchForPresets("RESET", results);
    ASSERT_EQ(results.size(), 1u);
    // The second part of a result is the path, which for the reset entry is its marker and not a
    // file.
    EXPECT_EQ(std::get<1>(results[0]), "#RESET#");

    processor.searchForPresets("B", results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<0>(results[0]), "b");

    processor.searchForPresets({}, results);
    // An empty search text matches the whole table, including the reset entry.
    EXPECT_EQ(results.size(), 8u);
    processor.searchForPresets("no such preset", results);
    EXPECT_TRUE(results.empty());
}

TEST_F(PresetFoldersTest, NamesTakeTheLanguageInstalledAfterTheProcessorWasMade)
{
    writeFixture();
    SettingsTestProcessor processor; // lists its presets before the host's language is known
    processor.setCurrentPresetIndex(1);
    ASSERT_EQ(processor.getCurrentPresetName(), "A");

    // JUCE takes ownership of the object and keeps it as a setting for the whole process. The
    // table translates "u" on purpose, because "u" is a user preset whose name must stay. The
    // literal is split before "cksetzen" since 'c' would be read as part of the hex escape.
    juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(
        juce::String::fromUTF8("language: Test\n\"Reset\" = \"Zur\xc3\xbc"
                               "cksetzen\"\n\"A\" = \"Eins\"\n\"sub1\" = \"Teil\"\n"
                               "\"Factory presets\" = \"Werkspresets\"\n\"u\" = \"not for user presets\"\n"),
        false));
    processor.retranslatePresetNames();
    // Both texts are fetched while the test language is in force. It is removed before they are
    // checked, so a failed check cannot leave the language set for other tests.
    auto const tree = describe(processor.getPresetTree());
    auto const current = processor.getCurrentPresetName();
    juce::LocalisedStrings::setCurrentMappings(nullptr);

    // Slot B still holds the reset entry, made before the language was known: its new name.
    SettingsTestProcessor fresh;
    // This processor was built with no language set, so its stored names are the untranslated ones
    // until the next call.
    juce::LocalisedStrings::setCurrentMappings(
        new juce::LocalisedStrings(juce::String::fromUTF8("language: Test\n\"Reset\" = \"Zur\xc3\xbc"
                                                          "cksetzen\"\n"),
                                   false));
    fresh.retranslatePresetNames();
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    ASSERT_TRUE(fresh.switchToAlternateSettings());
    EXPECT_EQ(fresh.getCurrentPresetName(), juce::String::fromUTF8("Zur\xc3\xbc"
                                                                   "cksetzen"));

    // Factory names translate, user names never do; the current preset keeps its entry.
    EXPECT_EQ(tree, juce::String::fromUTF8("Werkspresets[Teil[y=4] Sub2[z=5] Eins=1 b=2 c=3 Zur\xc3\xbc"
                                           "cksetzen=0] User presets[Folder[v=7] u=6]"));
    // Retranslating changes the names but not the positions, so the selection stays on index 1
    // under its new name.
    EXPECT_EQ(processor.getCurrentPresetIndex(), 1);
    EXPECT_EQ(current, "Eins");
}

TEST_F(PresetFoldersTest, LinksBackIntoTheTreeAndFilesThatAreNoPresetsAreNotListed)
{
    writeFixture();
    auto const user = roots.userFolder();
    // Lies beside the user folder and not in it, so its preset can be reached through the link
    // alone.
    auto const outside = roots.root.getChildFile("shared presets");
    writePreset(outside.getChildFile("w.xml"), 8.0f);
    struct Link
    {
        char const* name;
        juce::File target;
    };
    // A loop to the folder itself, to the folder above it, to a folder inside the tree, and
    // one to a folder elsewhere, which is followed.
    for (auto const& [name, target] : {Link{"loop", user}, Link{"up", user.getParentDirectory()},
                                       Link{"again", user.getChildFile("Folder")}, Link{"outside", outside}})
        ASSERT_TRUE(target.createSymbolicLink(user.getChildFile(name), true)) << name;
    // Named like presets, but a pipe (an open would block), a device and a file beyond the
    // preset size: passed over like missing files.
    ASSERT_EQ(::mkfifo(user.getChildFile("pipe.xml").getFullPathName().toRawUTF8(), 0600), 0);
    // Reading from this device never comes to an end, so a check by name alone would not do.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(user.getChildFile("zero.xml"), true));
    {
        // The inner block closes the stream, so the file has its full size on disk before the
        // processor looks at it.
        juce::FileOutputStream big(user.getChildFile("big.xml"));
        ASSERT_TRUE(big.openedOk());
        // Skips to the limit and writes one byte, which makes the file exactly one byte too large
        // without writing its whole contents.
        ASSERT_TRUE(big.setPosition(static_cast<juce::int64>(PresetText::maxTextBytes)));
        ASSERT_TRUE(big.writeByte('x'));
    }

    SettingsTestProcessor processor;
    auto const tree = describe(processor.getPresetTree());
    // Compares the user part alone, which is where the links and odd files were put. The three
    // links back into the tree are absent, while "outside" appears like an ordinary folder.
    EXPECT_TRUE(tree.endsWith("User presets[Folder[v=7] outside[w=8] u=6]")) << tree;
}
