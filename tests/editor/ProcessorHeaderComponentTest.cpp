/*
 * Drives the header bar on a headless editor, by its buttons and by the functions behind its
 * menus, and checks the outcome in parameter values, undo and redo counts, preset files, notices
 * and opened addresses. The fixture puts a header whose dialogs are replaced by records into a
 * recording editor and attaches it to that editor, so every test starts from a laid-out bar 1000
 * pixels wide. Most tests use the reverb time as the probe: it starts at 1.0, and a distinct value
 * per step shows which state is in force. Tests that set a theme detach it again before it goes
 * out of scope, and the one global setting touched, the language, is put back by the fixture.
 */
#include "EditorTestSupport.h"

#include "core/editing/EditingCore.h"
#include "editor/ProcessorHeaderComponent.h"
#include "plugin/PresetText.h"
#include "plugin/ProcessorWrapper.h"
#include "tests/support/ListenerWalks.h"
#include "ui/DarkTheme.h"
#include "ui/FontAwesome.h"
#include "ui/FontAwesomeIcons.h"
#include "ui/properties/PropertyEditor.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;

namespace
{

/** A header whose notices, file choosers and about box are recorded instead of shown. */
class TestHeader : public ProcessorHeaderComponent
{
public:
    juce::StringArray notices;
    // Counts requests to load and to save alike, as the override ignores which one was asked for.
    int chooserRequests = 0;
    int aboutWindows = 0;

protected:
    void choosePresetFile(bool) override { ++chooserRequests; }
    // Answers before it returns, so a test sees the outcome of a save as soon as
    // saveChosenPresetFile() comes back. The name is recorded whether or not the answer is yes.
    void confirmOverwrite(juce::File const& file, std::function<void(bool)> done) override
    {
        confirmations.add(file.getFileName());
        done(replaceConfirmed);
    }

public:
    juce::StringArray confirmations;
    // Refuses by default: a test that wants a file replaced has to say so.
    bool replaceConfirmed = false;

protected:
    void showNotice(juce::String const& message) override { notices.add(message); }
    void showAboutWindow() override { ++aboutWindows; }
};

class NamedProcessor : public SettingsTestProcessor
{
public:
    std::string getName() override { return name; }
    // Public so that a test can lengthen the title; the test that does so attaches the header
    // again afterwards.
    std::string name = "Quellum 3";
};

class MenuListener : public ProcessorHeaderComponent::Listener
{
public:
    void menuCommand(int id) override { commands.push_back(id); }
    // Writes the flag either way, so a listener with handles == false actively sets it to false
    // instead of leaving it alone.
    void showCustomAboutWindow(bool& handled) override { handled = handles; }
    std::vector<int> commands;
    bool handles = false;
};

class ProcessorHeaderComponentTest : public ::testing::Test
{
protected:
    // The display name is set before the editor is built on the processor, and the header joins
    // the editor before it is attached to it.
    ProcessorHeaderComponentTest()
    {
        processor.setProperty(ProcessorWrapper::displayNamePropertyId, std::string("Quellum 3"), false);
        ui = std::make_unique<RecordingUI>(&processor);
        ui->setSize(1000, 600);
        ui->addAndMakeVisible(header);
        header.attach(ui.get());
        header.setBounds(0, 0, 1000, ProcessorHeaderComponent::headerHeight);
    }
    ~ProcessorHeaderComponentTest() override
    {
        // The header is a member of the fixture, not owned by the editor, so it is taken out of
        // the editor's children while both still exist. The language lives in a global container
        // and would otherwise carry over from the help test into later ones.
        ui->removeChildComponent(&header);
        editing::properties::_gPropertiesContainer.setProperty(editing::properties::languagePropertyId,
                                                               editing::UILanguage::English, false);
    }

    // The preset is made from the processor's current state, so the reverb time is changed just
    // for the writing and then put back. A test can thus tell a loaded preset from a leftover
    // value.
    void writePreset(juce::File const& file, float reverbTime)
    {
        auto const before = processor.getParameterValue(Engine::reverbTimeIndex);
        processor.setParameterValue(Engine::reverbTimeIndex, reverbTime, nullptr, false);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(PresetText::format(*processor.createPresetXml({}))));
        processor.setParameterValue(Engine::reverbTimeIndex, before, nullptr, false);
    }

    float reverbTime() { return processor.getParameterValue(Engine::reverbTimeIndex); }

    // Flattens a menu to one line, each item as its id in hexadecimal, a colon and its text: id
    // 0x2002 with "Help..." gives "2002:Help...", and a separator gives "--".
    static juce::String describeMenu(juce::PopupMenu const& menu)
    {
        juce::StringArray parts;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            auto const& item = it.getItem();
            parts.add(item.isSeparator ? juce::String("--") : juce::String::toHexString(item.itemID) + ":" + item.text);
        }
        return parts.joinIntoString(" ");
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // header goes before the editor, the editor before the processor it points to, and the GUI
    // initialiser last.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    NamedProcessor processor;
    std::unique_ptr<RecordingUI> ui;
    TestHeader header;
};

TEST_F(ProcessorHeaderComponentTest, PresetBrowserFollowsWidthAndTitle)
{
    // The previous button starts 152 pixels after a left edge x0, the current button follows its
    // 24 pixels, and its width is the bar's less x0 and 416. At 736, x0 is 120 and 736 - 120 - 416
    // = 200; at 1000, x0 is 240 and 344 remain. At 400 the result would be -136, so the width
    // stops at 0.
    struct Case
    {
        int width;
        juce::Rectangle<int> previous;
        juce::Rectangle<int> current;
    };
    // Without a theme the title counts as 120 pixels wide.
    for (auto const& c :
         {Case{736, {272, 8, 24, 24}, {296, 8, 200, 24}}, Case{1000, {392, 8, 24, 24}, {416, 8, 344, 24}},
          Case{400, {272, 8, 24, 24}, {296, 8, 0, 24}}})
    {
        header.setSize(c.width, ProcessorHeaderComponent::headerHeight);
        EXPECT_EQ(header.previousPresetButton->getBounds(), c.previous) << c.width;
        EXPECT_EQ(header.currentPresetButton->getBounds(), c.current) << c.width;
        // Anchored to the right edge: 32 wide at 40 from the right, which leaves a margin of 8.
        EXPECT_EQ(header.menuButton->getBounds(), juce::Rectangle<int>(c.width - 40, 8, 32, 24));
    }

    DarkTheme theme;
    processor.name = "Quellum 3 with a title far wider than the room the bar leaves for it";
    header.setLookAndFeel(&theme);
    header.attach(ui.get());
    // The last case left the bar 400 wide, so this is a real change of size and lays the bar out
    // with the new title.
    header.setSize(1000, ProcessorHeaderComponent::headerHeight);
    int const x0 = static_cast<int>(theme.getTitleWidth(header.getTitle()));
    // Above 240 the title itself sets the left edge, not the 240 that the short title gave at this
    // width. Without this the two checks below would not test the long title.
    ASSERT_GT(x0, 240);
    EXPECT_EQ(header.previousPresetButton->getX(), x0 + 152);
    EXPECT_EQ(header.currentPresetButton->getWidth(), std::max(0, 1000 - x0 - 416));
    juce::Image image(juce::Image::ARGB, 1000, 48, true);
    juce::Graphics g(image);
    // Painting only has to complete with a title this wide; the image is not examined.
    header.paintEntireComponent(g, false);
    // The theme is local to the test while the header outlives it, so the header must let go of it
    // here.
    header.setLookAndFeel(nullptr);
}

TEST_F(ProcessorHeaderComponentTest, ArtworkKeepsItsProportionsAndShowsOnTheBar)
{
    // The drawings are embedded whole: each keeps the view box it was drawn in, so that the
    // buttons size it in proportion. The logo is 400 x 176, the undo, redo and menu drawings
    // 128 x 96.
    auto const expectBounds = [](juce::Drawable const* drawing, float width, float height, juce::String const& what) {
        // Leaves only the lambda on failure, so the other drawings are still checked; it guards
        // the dereference below.
        ASSERT_NE(drawing, nullptr) << what;
        auto const bounds = drawing->getDrawableBounds();
        EXPECT_EQ(bounds.getPosition(), juce::Point<float>()) << what;
        EXPECT_NEAR(bounds.getWidth(), width, 1e-3) << what;
        EXPECT_NEAR(bounds.getHeight(), height, 1e-3) << what;
    };
    expectBounds(header.logoButton->getNormalImage(), 400.0f, 176.0f, "logo");
    for (auto* button : {header.undoButton.get(), header.redoButton.get(), header.menuButton.get()})
        expectBounds(button->getIconDrawable(), 128.0f, 96.0f, button->getName());
    EXPECT_EQ(header.undoButton->getButtonText(), "<-");
    EXPECT_EQ(header.redoButton->getButtonText(), "->");
    struct Glyph
    {
        IconButton* button;
        char const* glyph;
    };
    for (auto const& g : {Glyph{header.copyButton.get(), FontAwesomeIcons::ARROW_RIGHT},
                          Glyph{header.nextPresetButton.get(), FontAwesomeIcons::CHEVRON_RIGHT},
                          Glyph{header.previousPresetButton.get(), FontAwesomeIcons::CHEVRON_LEFT},
                          Glyph{header.searchPresetButton.get(), FontAwesomeIcons::SEARCH}})
    {
        EXPECT_EQ(g.button->getIconText(), FontAwesome::glyph(g.glyph)) << g.button->getName();
        // These four take their picture from the icon font, so they must have no drawing, unlike
        // undo, redo and menu above.
        EXPECT_EQ(g.button->getIconDrawable(), nullptr) << g.button->getName();
    }

    DarkTheme theme;
    header.setLookAndFeel(&theme);
    juce::Image image(juce::Image::ARGB, 1000, ProcessorHeaderComponent::headerHeight, true);
    {
        // The Graphics is gone before the pixels are read, so all drawing into the image is
        // finished by then.
        juce::Graphics g(image);
        header.paintEntireComponent(g, false);
    }
    // Both colours are taken while the theme is still set, because they are compared with pixels
    // painted under it.
    auto const iconColour = [](IconButton& button) { return button.iconColour(false, false); };
    auto const undoColour = iconColour(*header.undoButton);
    auto const menuColour = iconColour(*header.menuButton);
    header.setLookAndFeel(nullptr);
    // Counts the pixels of an area that satisfy isInk. A button's bounds can serve as image
    // coordinates because the header was painted with its own corner at the image's origin.
    auto const inkIn = [&image](juce::Rectangle<int> area, auto isInk) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += isInk(image.getPixelAt(x, y)) ? 1 : 0;
        return count;
    };
    // The logo sits on the theme's light tab and must show dark on it.
    EXPECT_GT(inkIn(header.logoButton->getBounds(), [](juce::Colour c) { return c.getBrightness() < 0.3f; }), 150);

    // Each drawing shows in its button's icon colour; redo is undo mirrored, not a copy.
    auto const iconPixels = [&](IconButton& button, juce::Colour colour) {
        // Adds up the differences of red, green and blue and ignores alpha: differences of 8, 8
        // and 7 give 23 and pass, 8, 8 and 8 give 24 and do not. The tolerance admits pixels
        // slightly blended with the background.
        auto const near = [colour](juce::Colour c) {
            return std::abs(c.getRed() - colour.getRed()) + std::abs(c.getGreen() - colour.getGreen()) +
                       std::abs(c.getBlue() - colour.getBlue()) <
                   24;
        };
        // Filled row by row, so the pixel at a row and column has the index row * width + column;
        // the mirror test below depends on this.
        std::vector<bool> mask;
        auto const area = button.getBounds();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                mask.push_back(near(image.getPixelAt(x, y)));
        return mask;
    };
    auto const count = [](std::vector<bool> const& mask) { return std::count(mask.begin(), mask.end(), true); };
    auto const undo = iconPixels(*header.undoButton, undoColour);
    // Looks for undo's colour, not redo's own, so that both masks mark the same ink.
    auto const redo = iconPixels(*header.redoButton, undoColour);
    EXPECT_GT(count(undo), 15);
    EXPECT_GT(count(iconPixels(*header.menuButton, menuColour)), 15);
    // The loop indexes redo with positions taken from undo, so both need the same number of
    // pixels.
    ASSERT_EQ(undo.size(), redo.size());
    // For each ink pixel of undo, looks at the same place in redo and at the place mirrored within
    // the row. With a side of 32, index 35 is row 1, column 3, and its mirror is 1 * 32 + 31 - 3 =
    // 60.
    int const side = header.undoButton->getWidth();
    int same = 0, mirrored = 0;
    for (std::size_t i = 0; i < undo.size(); ++i)
    {
        auto const row = static_cast<int>(i) / side;
        auto const column = static_cast<int>(i) % side;
        same += undo[i] && redo[i] ? 1 : 0;
        mirrored += undo[i] && redo[static_cast<std::size_t>(row * side + side - 1 - column)] ? 1 : 0;
    }
    // Were redo a plain copy, every ink pixel of undo would count in "same" and "mirrored" could
    // not exceed it.
    EXPECT_GT(mirrored, same);
}

TEST_F(ProcessorHeaderComponentTest, ABSwitchesOnlyFromTheOtherSlot)
{
    processor.setParameterValue(Engine::reverbTimeIndex, 2.0f, nullptr, false);
    // A is already the active slot, so the click must neither exchange the settings nor lose the
    // 2.0 just set.
    header.buttonClicked(header.aSettingsButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 2.0f);
    EXPECT_TRUE(header.aSettingsButton->getToggleState());

    header.buttonClicked(header.bSettingsButton.get()); // B holds the defaults of the start
    EXPECT_FLOAT_EQ(reverbTime(), 1.0f);
    EXPECT_TRUE(header.bSettingsButton->getToggleState());
    EXPECT_FALSE(header.aSettingsButton->getToggleState());
    // A second click on B must be without effect; a plain swap on every click would bring back 2.0
    // here.
    header.buttonClicked(header.bSettingsButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 1.0f);
    // A's 2.0 was never stored by hand: leaving A must have kept it.
    header.buttonClicked(header.aSettingsButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 2.0f);
    // Switching between the slots is not an edit and leaves nothing to undo.
    EXPECT_EQ(processor.getUndoHistorySize(), 0u);
}

TEST_F(ProcessorHeaderComponentTest, UndoRedoAndPresetNavigationWrap)
{
    // Stored before the change, so undo leads back to the initial 1.0 and redo to 3.0.
    processor.storeUndoState();
    processor.setParameterValue(Engine::reverbTimeIndex, 3.0f, nullptr, false);
    header.buttonClicked(header.undoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 1.0f);
    header.buttonClicked(header.redoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 3.0f);

    writePreset(roots.userFolder().getChildFile("One.xml"), 4.0f);
    writePreset(roots.userFolder().getChildFile("Two.xml"), 5.0f);
    processor.updatePresetTree();
    // The built-in "Reset" at index 0 and the two files just written, which follow as "One" and
    // "Two".
    ASSERT_EQ(processor.getNumPresets(), 3);
    header.buttonClicked(header.previousPresetButton.get()); // 0 wraps to the last
    EXPECT_EQ(processor.getCurrentPresetIndex(), 2);
    // Writing the files left the reverb time at 3.0, so 5.0 can only come from loading "Two".
    EXPECT_FLOAT_EQ(reverbTime(), 5.0f);
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "Two");
    header.buttonClicked(header.nextPresetButton.get()); // the last wraps to 0
    EXPECT_EQ(processor.getCurrentPresetIndex(), 0);
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "Reset");
}

TEST_F(ProcessorHeaderComponentTest, SearchListsMatchesAndEnds)
{
    header.buttonClicked(header.searchPresetButton.get());
    ASSERT_TRUE(header.isSearching());
    EXPECT_EQ(header.getSearchList()->getParentComponent(), ui.get());
    // The list hangs directly under the current preset button and is as wide: at 1000 pixels that
    // button spans 416 to 760 and ends at 8 + 24 = 32. It is a child of the editor, whose origin
    // the header shares, so the numbers agree.
    EXPECT_EQ(header.getSearchList()->getBounds(), juce::Rectangle<int>(416, 32, 344, 240));
    EXPECT_FALSE(header.currentPresetButton->isVisible());
    // The lower-case "res" has to find "Reset", so the search does not depend on case.
    header.getSearchField().setText("res", true);
    ASSERT_EQ(header.getSearchResults().size(), 1u);
    EXPECT_EQ(std::get<0>(header.getSearchResults()[0]), "Reset");
    EXPECT_EQ(header.getNumRows(), 1);
    // The same button opens and closes the search; closing it brings the current preset button
    // back.
    header.buttonClicked(header.searchPresetButton.get());
    EXPECT_FALSE(header.isSearching());
    EXPECT_TRUE(header.currentPresetButton->isVisible());
}

TEST_F(ProcessorHeaderComponentTest, RefusedPresetsCostNoUndoStepAndAppliedOnesExactlyOne)
{
    // The copied text thus carries 2.5, which the last variant below replaces and the final paste
    // must bring back.
    processor.setParameterValue(Engine::reverbTimeIndex, 2.5f, nullptr, false);
    header.handlePresetMenuResult(audio::ProcessorUI::copyToClipboardCommandId);
    auto const copied = desktop.clipboard;
    ASSERT_TRUE(copied.startsWith("<?xml"));

    // One redo step stands: a refused preset must not clear it either.
    processor.storeUndoState();
    // The stored step holds 2.5. Undo returns to it and turns 6.0 into the redo step; setting 6.0
    // again without storing leaves no undo step and one redo step, the counts each refusal must
    // preserve.
    processor.setParameterValue(Engine::reverbTimeIndex, 6.0f, nullptr, false);
    ASSERT_TRUE(processor.undo());
    processor.setParameterValue(Engine::reverbTimeIndex, 6.0f, nullptr, false);
    ASSERT_EQ(processor.getRedoHistorySize(), 1u);

    // The id as it stands in the preset's text, so that replace() can find it there.
    auto const thisId = PresetText::formatProcessorId(processor.getUniqueIdentifier());
    // Text that is no preset, a well-formed preset of another plug-in, and hostile presets.
    for (juce::String const& text :
         {juce::String("no xml at all"), juce::String("<Preset><unclosed></Preset>"),
          juce::String("<!DOCTYPE x [<!ENTITY e 'a'>]><Preset/>"),
          copied.replace(thisId, "ffffffff-ffff-ffff-ffff-ffffffffffff"), copied.replace(thisId, "not-an-id"),
          copied.replace("value=\"2.5\"", "value=\"nan\"")})
    {
        // replace() returns its input when it finds nothing, and such a case would be a valid
        // preset that is rightly accepted.
        ASSERT_NE(text, copied);
        desktop.clipboard = text;
        header.notices.clear();
        EXPECT_FALSE(header.pastePresetFromClipboard()) << text;
        // Counted before the file is tried, so the one notice is that of the paste.
        EXPECT_EQ(header.notices.size(), 1) << text;

        // The same text also goes in by file, since both ways in must refuse it and leave no
        // trace.
        auto const file = roots.root.getChildFile("refused.xml");
        ASSERT_TRUE(file.replaceWithText(text));
        EXPECT_FALSE(header.loadPresetFile(file)) << text;

        EXPECT_FLOAT_EQ(reverbTime(), 6.0f) << text;
        // An undo step stored before the text was checked would show here as 1, and would have
        // cleared the redo step counted next.
        EXPECT_EQ(processor.getUndoHistorySize(), 0u) << text;
        EXPECT_EQ(processor.getRedoHistorySize(), 1u) << text;
    }

    // The loop left its last refused text on the clipboard.
    desktop.clipboard = copied;
    header.notices.clear();
    header.handlePresetMenuResult(audio::ProcessorUI::pasteFromClipboardCommandId);
    EXPECT_FLOAT_EQ(reverbTime(), 2.5f);
    EXPECT_TRUE(header.notices.isEmpty());
    // An accepted preset counts as one edit: one step to undo, and the redo step that stood is
    // gone.
    EXPECT_EQ(processor.getUndoHistorySize(), 1u);
    EXPECT_EQ(processor.getRedoHistorySize(), 0u);
    header.buttonClicked(header.undoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 6.0f);
}

TEST_F(ProcessorHeaderComponentTest, SaveNamesThePresetAndLoadStoresAnUndoStep)
{
    processor.setParameterValue(Engine::reverbTimeIndex, 2.5f, nullptr, false);
    auto const file = roots.userFolder().getChildFile("Saved.xml");
    ASSERT_TRUE(header.savePresetFile(file));
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "Saved");
    // The file is written with CR LF line ends.
    EXPECT_TRUE(file.loadFileAsString().contains("\r\n"));
    // Saving does not create missing folders; it fails instead.
    EXPECT_FALSE(header.savePresetFile(roots.root.getChildFile("missing/folder/x.xml")));

    // Moves away from the saved 2.5, so that the load shows, and gives the undo below a value of
    // its own to return to.
    processor.setParameterValue(Engine::reverbTimeIndex, 7.0f, nullptr, false);
    ASSERT_TRUE(header.loadPresetFile(file));
    EXPECT_FLOAT_EQ(reverbTime(), 2.5f);
    header.buttonClicked(header.undoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 7.0f);

    header.handlePresetMenuResult(audio::ProcessorUI::savePresetFileCommandId);
    header.handlePresetMenuResult(audio::ProcessorUI::loadPresetFileCommandId);
    EXPECT_EQ(header.chooserRequests, 2);
    // 0 is what a popup menu returns when it is dismissed; it must open no chooser.
    header.handlePresetMenuResult(0);
    EXPECT_EQ(header.chooserRequests, 2);
}

TEST_F(ProcessorHeaderComponentTest, ASaveThatFailsKeepsTheOldPresetAndTellsTheUser)
{
    auto const folder = roots.root.getChildFile("small disk");
    ASSERT_TRUE(folder.createDirectory());
    // Mounting needs privileges the test may lack. The skip comes before the guard below exists,
    // so nothing is unmounted that was never mounted.
    if (::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a 64 KiB tmpfs is not permitted here (" << std::strerror(errno)
                     << "); run as root to test a full filesystem and a read-only folder";
    // Unmounts however the test body ends, a failed ASSERT included, and does so before the
    // fixture's members are destroyed.
    struct Unmount
    {
        juce::File folder;
        ~Unmount() { ::umount(folder.getFullPathName().toRawUTF8()); }
    } const unmount{folder};

    auto const file = folder.getChildFile("Room.xml");
    processor.setParameterValue(Engine::reverbTimeIndex, 2.5f, nullptr, false);
    ASSERT_TRUE(header.savePresetFile(file));
    // The text to compare with after both failures: a save that cannot finish must leave the
    // former file complete.
    auto const old = file.loadFileAsString();
    processor.setParameterValue(Engine::reverbTimeIndex, 4.0f, nullptr, false);
    // A name other than the file's, so that a failed save that still renamed the current preset
    // would show as "Room".
    processor.setCurrentPresetName("Other");

    // The disk full: the framework's writer left an empty file and reported success.
    {
        juce::FileOutputStream filler(folder.getChildFile("filler"));
        // 16 blocks of 4096 bytes are 64 KiB, the whole size of the mount, and Room.xml already
        // takes part of it, so the disk is full before the last block.
        juce::MemoryBlock block(4096, true);
        for (int i = 0; i < 16; ++i)
            filler.write(block.getData(), block.getSize());
    }
    EXPECT_FALSE(header.savePresetFile(file));
    EXPECT_EQ(file.loadFileAsString(), old);
    ASSERT_EQ(header.notices.size(), 1);
    // Compared by its beginning only, so the notice may go on after this sentence.
    EXPECT_TRUE(header.notices[0].startsWith(juce::translate("The preset could not be saved.")));
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "Other");

    // A read-only folder, read-only for root too.
    ASSERT_TRUE(folder.getChildFile("filler").deleteFile());
    // Comes after the filler is deleted, since nothing can be deleted once the folder is
    // read-only.
    ASSERT_EQ(::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    EXPECT_FALSE(header.savePresetFile(file));
    EXPECT_EQ(file.loadFileAsString(), old);
    // One notice for each failed save, counted since the start of the test.
    EXPECT_EQ(header.notices.size(), 2);
    // Only Room.xml may remain: neither failure may leave a temporary or partial file beside it.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1);
}

TEST_F(ProcessorHeaderComponentTest, SavedNamesGetThePresetExtensionAndReplaceOnlyWhenConfirmed)
{
    auto const folder = roots.userFolder();
    // The extension is recognised in any case and kept as typed. "My.room" has another one, so
    // ".xml" is added to it and does not take its place.
    struct Case
    {
        char const* typed;
        char const* written;
    };
    for (auto const& [typed, written] : {Case{"My small room", "My small room.xml"}, Case{"Hall.XML", "Hall.XML"},
                                         Case{"Hall.Xml", "Hall.Xml"}, Case{"My.room", "My.room.xml"}})
    {
        SCOPED_TRACE(typed);
        header.saveChosenPresetFile(folder.getChildFile(typed));
        EXPECT_TRUE(folder.getChildFile(written).existsAsFile());
        // Where the name was completed, nothing may exist under the name as typed; where both are
        // the same the check does not apply.
        EXPECT_FALSE(juce::String(typed) != juce::String(written) && folder.getChildFile(typed).exists());
    }
    // Hall.XML and Hall.Xml count as two files on a case-sensitive file system, so the second does
    // not replace the first.
    EXPECT_TRUE(header.confirmations.isEmpty()) << "nothing was there to replace";

    // "Room" completes to the existing "Room.xml", which the chooser never asked about.
    auto const existing = folder.getChildFile("Room.xml");
    // Deliberately no XML: the "<" looked for below can only come from a preset written over it.
    ASSERT_TRUE(existing.replaceWithText("the user's own"));
    header.saveChosenPresetFile(folder.getChildFile("Room"));
    EXPECT_EQ(header.confirmations, juce::StringArray("Room.xml"));
    // The answer was no, so the user's file must be untouched.
    EXPECT_EQ(existing.loadFileAsString(), "the user's own");
    header.replaceConfirmed = true;
    header.saveChosenPresetFile(folder.getChildFile("Room"));
    EXPECT_TRUE(existing.loadFileAsString().contains("<"));
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "Room");
    // A name typed in full was confirmed by the chooser itself.
    header.saveChosenPresetFile(existing);
    // Still the two questions asked for "Room": the full name "Room.xml" raised no third one.
    EXPECT_EQ(header.confirmations.size(), 2);
}

TEST_F(ProcessorHeaderComponentTest, MakerMenuItemsAndResults)
{
    // Local to the test while the header outlives them, hence the removal at the end.
    MenuListener first, second;
    header.addListener(&first);
    header.addListener(&second);
    // Added twice on purpose: the single command each listener has received below shows that the
    // repeat does not register it again.
    header.addListener(&second);
    header.buildMakerMenu();
    EXPECT_EQ(describeMenu(header.getMakerMenu()), "2002:Help... 2004:Show Preferences... -- 2001:About Quellum 3...");

    // The listeners also hear of a menu closed without a choice, as command 0.
    header.handleMakerMenuResult(0);
    EXPECT_EQ(first.commands, std::vector<int>{0});
    EXPECT_EQ(second.commands, std::vector<int>{0});

    // One listener that handles the request is enough to suppress the header's own window,
    // although "first" answers false.
    second.handles = true;
    header.handleMakerMenuResult(ProcessorHeaderComponent::aboutCommandId);
    EXPECT_EQ(header.aboutWindows, 0);
    second.handles = false;
    header.handleMakerMenuResult(ProcessorHeaderComponent::aboutCommandId);
    EXPECT_EQ(header.aboutWindows, 1);

    header.handleMakerMenuResult(ProcessorHeaderComponent::showPreferencesCommandId);
    auto* panel = ui->getPreferencesPanel();
    ASSERT_NE(panel, nullptr);
    // The panel fills the editor from y = 40 down: 600 - 40 = 560.
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 40, 1000, 560));
    EXPECT_TRUE(panel->isVisible());
    header.removeListener(&first);
    header.removeListener(&second);
}

TEST_F(ProcessorHeaderComponentTest, HelpOpensOnlyAPageInsideTheHelpFolder)
{
    auto const help = roots.roots.systemData.getChildFile("Morvane/Quellum 3/Help");
    ASSERT_TRUE(help.getChildFile("en").createDirectory());
    ASSERT_TRUE(help.getChildFile("en/index.html").replaceWithText("index"));
    // The folder and its index exist, but the plug-in's own page is missing, and the index does
    // not stand in for it.
    EXPECT_FALSE(header.openHelp()) << "no page yet";
    ASSERT_TRUE(help.getChildFile("en/quellum3.html").replaceWithText("page"));

    editing::properties::_gPropertiesContainer.setProperty(editing::properties::languagePropertyId,
                                                           editing::UILanguage::German, false);
    ASSERT_TRUE(header.openHelp()); // no German pages: English
    ASSERT_EQ(desktop.openedUrls.size(), 1u);
    // The address is a file URL, so the space in the folder name "Quellum 3" must appear as %20.
    EXPECT_EQ(desktop.openedUrls[0],
              "file://" + help.getChildFile("en/quellum3.html").getFullPathName().replace(" ", "%20"));

    ASSERT_TRUE(help.getChildFile("de").createDirectory());
    ASSERT_TRUE(help.getChildFile("de/index.html").replaceWithText("index"));
    auto const outside = roots.root.getChildFile("elsewhere.html");
    ASSERT_TRUE(outside.replaceWithText("not help"));
    // With a German page in place the English one no longer steps in. The link's name lies inside
    // the help folder but its target does not, and the target decides.
    ASSERT_TRUE(outside.createSymbolicLink(help.getChildFile("de/quellum3.html"), true));
    EXPECT_FALSE(header.openHelp()) << "a link out of the help folder";
    // Still the one address from before: neither the linked page nor the English one was opened.
    EXPECT_EQ(desktop.openedUrls.size(), 1u);

    // A pipe in the page's place would hang the browser that opens it.
    ASSERT_TRUE(help.getChildFile("de/quellum3.html").deleteFile());
    // A FIFO exists under the right name and inside the right folder, so only a check for a
    // regular file turns it down.
    ASSERT_EQ(::mkfifo(help.getChildFile("de/quellum3.html").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE(header.openHelp()) << "a pipe";
    EXPECT_EQ(desktop.openedUrls.size(), 1u);

    header.buttonClicked(header.logoButton.get());
    EXPECT_EQ(desktop.openedUrls.back(), ProcessorHeaderComponent::makerWebSite);
}

TEST_F(ProcessorHeaderComponentTest, StandingNoticeSitsBetweenTitleAndPresetsAndShowsItsDetailsWhenClicked)
{
    DarkTheme theme;
    header.setLookAndFeel(&theme);
    // The button exists only while a notice stands; it is created by the call below and removed
    // again at the end.
    EXPECT_EQ(header.noticeButton, nullptr);
    // The first text is the label on the bar, the second the details, which become the tooltip and
    // the message shown on a click.
    header.setStandingNotice("No model", "The details.");
    ASSERT_NE(header.noticeButton, nullptr);
    EXPECT_TRUE(header.noticeButton->isVisible());
    EXPECT_EQ(header.noticeButton->getTooltip(), "The details.");
    EXPECT_EQ(header.getStandingNotice(), "The details.");
    EXPECT_EQ(header.noticeButton->findColour(juce::TextButton::textColourOffId), juce::Colour(DarkTheme::accentArgb));

    // The sign always shows, its label only where the bar has room for it.
    int const titleRight = 120 + static_cast<int>(theme.getTitleWidth(header.getTitle()));
    // At 736 and 400 only the sign fits, at 1000 the label as well. 400 is the width at which the
    // current preset button shrinks to nothing, and even there the sign keeps its 24 pixels.
    for (auto const& [width, labelShown] : {std::pair{736, false}, std::pair{1000, true}, std::pair{400, false}})
    {
        SCOPED_TRACE(width);
        header.setSize(width, ProcessorHeaderComponent::headerHeight);
        auto const bounds = header.noticeButton->getBounds();
        EXPECT_GT(bounds.getX(), titleRight);
        EXPECT_LE(bounds.getRight(), header.previousPresetButton->getX());
        EXPECT_GE(bounds.getWidth(), 24);
        EXPECT_EQ(header.noticeButton->computeLayout(15.0f).drawText, labelShown);
    }

    header.noticeButton->triggerClick();
    // The click is only posted until the message queue is run.
    dispatchPendingMessages();
    EXPECT_EQ(header.notices, juce::StringArray("The details."));

    // An empty label takes the notice away, whatever details come with it.
    header.setStandingNotice({}, "ignored");
    EXPECT_EQ(header.noticeButton, nullptr);
    EXPECT_TRUE(header.getStandingNotice().isEmpty());
    header.setLookAndFeel(nullptr);
}

TEST_F(ProcessorHeaderComponentTest, HeaderLeavesTheManagerWhenDestroyed)
{
    {
        // A second header on the same editor, so two headers follow the preset name until this one
        // is destroyed at the end of the block.
        TestHeader other;
        other.attach(ui.get());
        processor.setCurrentPresetName("Named");
        EXPECT_EQ(other.currentPresetButton->getButtonText(), "Named");
    }
    processor.setCurrentPresetName("After"); // must not reach the deleted header
    // The fixture's own header still follows, so destroying the other removed that one alone.
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "After");
}

// Reports its number to the shared log on each call, so the log shows which listeners were reached
// and in what order. The log is held by reference and must outlive the probe.
struct MenuProbe : ProcessorHeaderComponent::Listener
{
    MenuProbe(listener_walks::WalkLog& l, int n) : log(l), number(n) {}
    void menuCommand(int) override { log.hit(number); }
    listener_walks::WalkLog& log;
    int number;
};

struct PresetNameProbe : ProcessorSettingsManager::Listener
{
    PresetNameProbe(listener_walks::WalkLog& l, int n) : log(l), number(n) {}
    void presetNameChanged(juce::String const&) override { log.hit(number); }
    listener_walks::WalkLog& log;
    int number;
};

// The header's menu listeners (from the last added to the first) and the settings manager's
// preset-name listeners (in registration order) keep the one rule for changes during a walk.
TEST_F(ProcessorHeaderComponentTest, MenuAndPresetNameListenersKeepTheRuleForChangesDuringAWalk)
{
    {
        SCOPED_TRACE("ProcessorHeaderComponent");
        using Subject = listener_walks::ProbeSubject<MenuProbe, ProcessorHeaderComponent>;
        // The first argument builds a fresh header with its ways to add, remove and notify. The
        // last one gives the order of the walk: false for the header, which goes from the last
        // added to the first, true for the settings manager below.
        listener_walks::expectWalkRule(
            [] {
                return std::make_unique<Subject>(
                    std::make_unique<ProcessorHeaderComponent>(),
                    [](ProcessorHeaderComponent& h, MenuProbe* p) { h.addListener(p); },
                    [](ProcessorHeaderComponent& h, MenuProbe* p) { h.removeListener(p); },
                    [](ProcessorHeaderComponent& h) { h.customMenuCommand(7); });
            },
            false);
    }
    {
        SCOPED_TRACE("ProcessorSettingsManager");
        using Subject = listener_walks::ProbeSubject<PresetNameProbe, ProcessorSettingsManager>;
        listener_walks::expectWalkRule(
            [] {
                // The call that starts the walk is an ordinary change of the preset name; the
                // probe ignores the name it is given.
                return std::make_unique<Subject>(
                    std::make_unique<ProcessorSettingsManager>(),
                    [](ProcessorSettingsManager& m, PresetNameProbe* p) { m.addListener(p); },
                    [](ProcessorSettingsManager& m, PresetNameProbe* p) { m.removeListener(p); },
                    [](ProcessorSettingsManager& m) { m.setCurrentPresetName("Room"); });
            },
            true);
    }
}

} // namespace
