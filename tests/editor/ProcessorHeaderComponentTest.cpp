#include "EditorTestSupport.h"

#include "core/editing/EditingCore.h"
#include "editor/ProcessorHeaderComponent.h"
#include "plugin/PresetText.h"
#include "plugin/ProcessorWrapper.h"
#include "ui/DarkTheme.h"
#include "ui/properties/PropertyEditor.h"

#include <gtest/gtest.h>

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
    int chooserRequests = 0;
    int aboutWindows = 0;

protected:
    void choosePresetFile(bool) override { ++chooserRequests; }
    void showNotice(juce::String const& message) override { notices.add(message); }
    void showAboutWindow() override { ++aboutWindows; }
};

class NamedProcessor : public SettingsTestProcessor
{
public:
    std::string getName() override { return name; }
    std::string name = "Quellum 3";
};

class MenuListener : public ProcessorHeaderComponent::Listener
{
public:
    void menuCommand(int id) override { commands.push_back(id); }
    void showCustomAboutWindow(bool& handled) override { handled = handles; }
    std::vector<int> commands;
    bool handles = false;
};

class ProcessorHeaderComponentTest : public ::testing::Test
{
protected:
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
        ui->removeChildComponent(&header);
        editing::properties::_gPropertiesContainer.setProperty(editing::properties::languagePropertyId,
                                                               editing::UILanguage::English, false);
    }

    void writePreset(juce::File const& file, float reverbTime)
    {
        auto const before = processor.getParameterValue(Engine::reverbTimeIndex);
        processor.setParameterValue(Engine::reverbTimeIndex, reverbTime, nullptr, false);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(PresetText::format(*processor.createPresetXml({}))));
        processor.setParameterValue(Engine::reverbTimeIndex, before, nullptr, false);
    }

    float reverbTime() { return processor.getParameterValue(Engine::reverbTimeIndex); }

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

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    NamedProcessor processor;
    std::unique_ptr<RecordingUI> ui;
    TestHeader header;
};

TEST_F(ProcessorHeaderComponentTest, PresetBrowserFollowsWidthAndTitle)
{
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
        EXPECT_EQ(header.menuButton->getBounds(), juce::Rectangle<int>(c.width - 40, 8, 32, 24));
    }

    DarkTheme theme;
    processor.name = "Quellum 3 with a title far wider than the room the bar leaves for it";
    header.setLookAndFeel(&theme);
    header.attach(ui.get());
    header.setSize(1000, ProcessorHeaderComponent::headerHeight);
    int const x0 = static_cast<int>(theme.getTitleWidth(header.getTitle()));
    ASSERT_GT(x0, 240);
    EXPECT_EQ(header.previousPresetButton->getX(), x0 + 152);
    EXPECT_EQ(header.currentPresetButton->getWidth(), std::max(0, 1000 - x0 - 416));
    juce::Image image(juce::Image::ARGB, 1000, 48, true);
    juce::Graphics g(image);
    header.paintEntireComponent(g, false);
    header.setLookAndFeel(nullptr);
}

TEST_F(ProcessorHeaderComponentTest, ABSwitchesOnlyFromTheOtherSlot)
{
    processor.setParameterValue(Engine::reverbTimeIndex, 2.0f, nullptr, false);
    header.buttonClicked(header.aSettingsButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 2.0f);
    EXPECT_TRUE(header.aSettingsButton->getToggleState());

    header.buttonClicked(header.bSettingsButton.get()); // B holds the defaults of the start
    EXPECT_FLOAT_EQ(reverbTime(), 1.0f);
    EXPECT_TRUE(header.bSettingsButton->getToggleState());
    EXPECT_FALSE(header.aSettingsButton->getToggleState());
    header.buttonClicked(header.bSettingsButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 1.0f);
    header.buttonClicked(header.aSettingsButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 2.0f);
    EXPECT_EQ(processor.getUndoHistorySize(), 0u);
}

TEST_F(ProcessorHeaderComponentTest, UndoRedoAndPresetNavigationWrap)
{
    processor.storeUndoState();
    processor.setParameterValue(Engine::reverbTimeIndex, 3.0f, nullptr, false);
    header.buttonClicked(header.undoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 1.0f);
    header.buttonClicked(header.redoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 3.0f);

    writePreset(roots.userFolder().getChildFile("One.xml"), 4.0f);
    writePreset(roots.userFolder().getChildFile("Two.xml"), 5.0f);
    processor.updatePresetTree();
    ASSERT_EQ(processor.getNumPresets(), 3);
    header.buttonClicked(header.previousPresetButton.get()); // 0 wraps to the last
    EXPECT_EQ(processor.getCurrentPresetIndex(), 2);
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
    EXPECT_EQ(header.getSearchList()->getBounds(), juce::Rectangle<int>(416, 32, 344, 240));
    EXPECT_FALSE(header.currentPresetButton->isVisible());
    header.getSearchField().setText("res", true);
    ASSERT_EQ(header.getSearchResults().size(), 1u);
    EXPECT_EQ(std::get<0>(header.getSearchResults()[0]), "Reset");
    EXPECT_EQ(header.getNumRows(), 1);
    header.buttonClicked(header.searchPresetButton.get());
    EXPECT_FALSE(header.isSearching());
    EXPECT_TRUE(header.currentPresetButton->isVisible());
}

TEST_F(ProcessorHeaderComponentTest, PasteAppliesOnlyPresetsOfThisPlugIn)
{
    processor.setParameterValue(Engine::reverbTimeIndex, 2.5f, nullptr, false);
    header.handlePresetMenuResult(audio::ProcessorUI::copyToClipboardCommandId);
    auto const copied = desktop.clipboard;
    ASSERT_TRUE(copied.startsWith("<?xml"));
    processor.setParameterValue(Engine::reverbTimeIndex, 6.0f, nullptr, false);

    auto foreign = copied.replace(PresetText::formatProcessorId(processor.getUniqueIdentifier()),
                                  "ffffffff-ffff-ffff-ffff-ffffffffffff", true);
    struct Case
    {
        juce::String text;
        bool costsNoUndoStep;
    };
    // Text that is no preset costs no undo step; a well-formed foreign preset is refused by the
    // settings manager after the step was stored.
    for (auto const& c : {Case{"no xml at all", true}, Case{"<Preset><unclosed></Preset>", true},
                          Case{"<!DOCTYPE x [<!ENTITY e 'a'>]><Preset/>", true}, Case{foreign, false}})
    {
        desktop.clipboard = c.text;
        header.notices.clear();
        auto const undoSteps = processor.getUndoHistorySize();
        EXPECT_FALSE(header.pastePresetFromClipboard()) << c.text;
        EXPECT_FLOAT_EQ(reverbTime(), 6.0f) << c.text;
        EXPECT_EQ(header.notices.size(), 1) << c.text;
        if (c.costsNoUndoStep)
        {
            EXPECT_EQ(processor.getUndoHistorySize(), undoSteps) << c.text;
        }
    }

    desktop.clipboard = copied;
    header.handlePresetMenuResult(audio::ProcessorUI::pasteFromClipboardCommandId);
    EXPECT_FLOAT_EQ(reverbTime(), 2.5f);
    header.buttonClicked(header.undoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 6.0f);
}

TEST_F(ProcessorHeaderComponentTest, SaveNamesThePresetAndLoadStoresAnUndoStep)
{
    processor.setParameterValue(Engine::reverbTimeIndex, 2.5f, nullptr, false);
    auto const file = roots.userFolder().getChildFile("Saved.xml");
    ASSERT_TRUE(header.savePresetFile(file));
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "Saved");
    EXPECT_TRUE(file.loadFileAsString().contains("\r\n"));
    EXPECT_FALSE(header.savePresetFile(roots.root.getChildFile("missing/folder/x.xml")));

    processor.setParameterValue(Engine::reverbTimeIndex, 7.0f, nullptr, false);
    ASSERT_TRUE(header.loadPresetFile(file));
    EXPECT_FLOAT_EQ(reverbTime(), 2.5f);
    header.buttonClicked(header.undoButton.get());
    EXPECT_FLOAT_EQ(reverbTime(), 7.0f);

    header.handlePresetMenuResult(audio::ProcessorUI::savePresetFileCommandId);
    header.handlePresetMenuResult(audio::ProcessorUI::loadPresetFileCommandId);
    EXPECT_EQ(header.chooserRequests, 2);
    header.handlePresetMenuResult(0);
    EXPECT_EQ(header.chooserRequests, 2);
}

TEST_F(ProcessorHeaderComponentTest, MakerMenuItemsAndResults)
{
    MenuListener first, second;
    header.addListener(&first);
    header.addListener(&second);
    header.addListener(&second);
    header.buildMakerMenu();
    EXPECT_EQ(describeMenu(header.getMakerMenu()), "2002:Help... 2004:Show Preferences... -- 2001:About Quellum 3...");

    header.handleMakerMenuResult(0);
    EXPECT_EQ(first.commands, std::vector<int>{0});
    EXPECT_EQ(second.commands, std::vector<int>{0});

    second.handles = true;
    header.handleMakerMenuResult(ProcessorHeaderComponent::aboutCommandId);
    EXPECT_EQ(header.aboutWindows, 0);
    second.handles = false;
    header.handleMakerMenuResult(ProcessorHeaderComponent::aboutCommandId);
    EXPECT_EQ(header.aboutWindows, 1);

    header.handleMakerMenuResult(ProcessorHeaderComponent::showPreferencesCommandId);
    auto* panel = ui->getPreferencesPanel();
    ASSERT_NE(panel, nullptr);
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
    EXPECT_FALSE(header.openHelp()) << "no page yet";
    ASSERT_TRUE(help.getChildFile("en/quellum3.html").replaceWithText("page"));

    editing::properties::_gPropertiesContainer.setProperty(editing::properties::languagePropertyId,
                                                           editing::UILanguage::German, false);
    ASSERT_TRUE(header.openHelp()); // no German pages: English
    ASSERT_EQ(desktop.openedUrls.size(), 1u);
    EXPECT_EQ(desktop.openedUrls[0],
              "file://" + help.getChildFile("en/quellum3.html").getFullPathName().replace(" ", "%20"));

    ASSERT_TRUE(help.getChildFile("de").createDirectory());
    ASSERT_TRUE(help.getChildFile("de/index.html").replaceWithText("index"));
    auto const outside = roots.root.getChildFile("elsewhere.html");
    ASSERT_TRUE(outside.replaceWithText("not help"));
    ASSERT_TRUE(outside.createSymbolicLink(help.getChildFile("de/quellum3.html"), true));
    EXPECT_FALSE(header.openHelp()) << "a link out of the help folder";
    EXPECT_EQ(desktop.openedUrls.size(), 1u);

    header.buttonClicked(header.logoButton.get());
    EXPECT_EQ(desktop.openedUrls.back(), ProcessorHeaderComponent::makerWebSite);
}

TEST_F(ProcessorHeaderComponentTest, HeaderLeavesTheManagerWhenDestroyed)
{
    {
        TestHeader other;
        other.attach(ui.get());
        processor.setCurrentPresetName("Named");
        EXPECT_EQ(other.currentPresetButton->getButtonText(), "Named");
    }
    processor.setCurrentPresetName("After"); // must not reach the deleted header
    EXPECT_EQ(header.currentPresetButton->getButtonText(), "After");
}

} // namespace
