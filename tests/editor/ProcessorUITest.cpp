#include "EditorTestSupport.h"

#include "core/editing/EditingCore.h"
#include "plugin/PresetText.h"
#include "ui/properties/MultipleChoiceBase.h"

#include <gtest/gtest.h>

#include <thread>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;
using audio::ProcessorUI;

namespace
{

class ProcessorUITest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        editing::properties::_gPropertiesContainer.setProperty(editing::properties::languagePropertyId,
                                                               editing::UILanguage::English, false);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    SettingsTestProcessor processor;
};

// Repeated changes of one parameter collapse into a single refresh with the latest value. The 100
// writes end at 1.0 + 0.01 * 99 = 1.99, and together with the one other parameter that makes two
// refreshes in the order of first change.
TEST_F(ProcessorUITest, HostChangesFromAnotherThreadPostOneRefreshAndOwnChangesNone)
{
    RecordingUI ui(&processor, {Engine::reverbTimeIndex});
    std::thread host([this] {
        for (int i = 0; i < 100; ++i)
            processor.setParameterValue(Engine::reverbTimeIndex, 1.0f + 0.01f * static_cast<float>(i), nullptr, true);
        processor.setParameterValue(Engine::outputDryLevelIndex, -6.0f, nullptr, true);
    });
    // Joining first makes sure that all writes are done, so one dispatch covers the whole batch
    // and the counts are exact.
    host.join();
    dispatchPendingMessages();
    ASSERT_EQ(ui.singleRefreshes.size(), 2u);
    EXPECT_EQ(ui.singleRefreshes[0].first, Engine::reverbTimeIndex);
    EXPECT_FLOAT_EQ(ui.singleRefreshes[0].second, 1.99f);
    EXPECT_EQ(ui.singleRefreshes[1].first, Engine::outputDryLevelIndex);
    EXPECT_EQ(ui.fullRefreshes, 0);

    // The slider writes as the editor: nothing comes back.
    ui.singleRefreshes.clear();
    ui.sliders[0]->setValue(2.5, juce::sendNotificationSync);
    dispatchPendingMessages();
    EXPECT_FLOAT_EQ(processor.getParameterValue(Engine::reverbTimeIndex), 2.5f);
    EXPECT_TRUE(ui.singleRefreshes.empty());

    // A UI without its own single-change handling refreshes once for all changes delivered
    // together, not once per parameter.
    struct WholeRefreshUI : RecordingUI
    {
        using RecordingUI::RecordingUI;
        void updateParameterControl(int index, float value) override
        {
            // The qualified call skips the recording override and runs the base handling, which
            // answers a single change with a full refresh.
            ProcessorUI::updateParameterControl(index, value);
        }
    };
    {
        WholeRefreshUI whole(&processor, {Engine::reverbTimeIndex});
        std::thread automation([this] {
            processor.setParameterValue(Engine::reverbTimeIndex, 1.5f, nullptr, true);
            processor.setParameterValue(Engine::outputDryLevelIndex, -3.0f, nullptr, true);
            processor.setParameterValue(Engine::inputReverbLevelIndex, -20.0f, nullptr, true);
        });
        automation.join();
        dispatchPendingMessages();
        EXPECT_EQ(whole.fullRefreshes, 1);
    }
    // The first UI was listening all along and recorded the three automation changes too, so its
    // list is emptied before the next check.
    ui.singleRefreshes.clear();

    // A whole-settings change refreshes everything once, and swallows pending single changes.
    processor.setParameterValue(Engine::reverbTimeIndex, 3.0f, nullptr, true);
    processor.setCurrentPresetIndex(0); // the reset entry: settings replaced as a whole
    dispatchPendingMessages();
    EXPECT_EQ(ui.fullRefreshes, 1);
    EXPECT_TRUE(ui.singleRefreshes.empty());
}

// Closing (the destructor's first step) ends deliveries at once: the refresh already posted is
// dropped and later changes are not heard; once destroyed, no entry of it is left to call.
TEST_F(ProcessorUITest, ClosedEditorReceivesNothingMore)
{
    int const othersListening = listenerCount(processor);
    auto ui = std::make_unique<RecordingUI>(&processor);
    EXPECT_EQ(listenerCount(processor), othersListening + 1);
    processor.setParameterValue(Engine::reverbTimeIndex, 1.5f, nullptr, true);
    ui->detachFromProcessor();
    processor.setParameterValue(Engine::outputDryLevelIndex, -6.0f, nullptr, true);
    processor.notifySettingsChanged();
    dispatchPendingMessages();
    EXPECT_TRUE(ui->singleRefreshes.empty());
    EXPECT_EQ(ui->fullRefreshes, 0);
    EXPECT_EQ(listenerCount(processor), othersListening);

    // Destroyed without an explicit close.
    ui = std::make_unique<RecordingUI>(&processor);
    processor.setParameterValue(Engine::reverbTimeIndex, 1.6f, nullptr, true);
    ui.reset();
    EXPECT_EQ(listenerCount(processor), othersListening);
    processor.setParameterValue(Engine::reverbTimeIndex, 1.7f, nullptr, true);
    dispatchPendingMessages();
}

// An editor joins the listener list only once fully built and leaves it before its parts go,
// so automation never meets a half-built or half-destroyed one (ThreadSanitizer watches the
// rest): each editor hears the automation while open and nothing once closed, even from a
// callback that was in progress on the other thread when it closed.
TEST_F(ProcessorUITest, EditorOpenedAndClosedWhileAutomationThreadWritesEveryParameter)
{
    AutomationThread automation(processor);
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        auto ui = std::make_unique<RecordingUI>(&processor,
                                                std::vector<int>{Engine::reverbTimeIndex, Engine::outputDryLevelIndex});
        ui->setSize(600, 400);
        ASSERT_TRUE(automation.waitForBlocks(1));
        dispatchPendingMessages();
        EXPECT_FALSE(ui->singleRefreshes.empty());

        ui->detachFromProcessor();
        auto const heardWhileOpen = ui->singleRefreshes.size();
        int const fullWhileOpen = ui->fullRefreshes;
        ASSERT_TRUE(automation.waitForBlocks(1));
        dispatchPendingMessages();
        EXPECT_EQ(ui->singleRefreshes.size(), heardWhileOpen);
        EXPECT_EQ(ui->fullRefreshes, fullWhileOpen);
    }
    automation.stop();
    dispatchPendingMessages();
}

// One stored size and what becomes of it. The last field lists the names of the persistent
// properties in order, separated by spaces.
struct SizeCase
{
    bool resizable;
    int storedWidth;
    int storedHeight;
    int expectedWidth;
    int expectedHeight;
    char const* persistent;
};

class ProcessorUISizeTest : public ProcessorUITest, public ::testing::WithParamInterface<SizeCase>
{};

TEST_P(ProcessorUISizeTest, RestoredSizeAndPersistentList)
{
    auto const& c = GetParam();
    RecordingUI ui(&processor);
    ui.resizable = c.resizable;
    ui.setSize(700, 400); // the first layout fixes the minimum
    ui.setProperty(ProcessorUI::widthPropertyId, c.storedWidth, true);
    ui.setProperty(ProcessorUI::heightPropertyId, c.storedHeight, true);
    // Stored sizes are limited to the 700 x 400 minimum and to 16384. So 300 x 100 becomes 700 x
    // 400, and a width of 1 << 30 with height -5 becomes 16384 x 400. A UI that is not resizable
    // ignores the stored size and does not list width and height as persistent.
    EXPECT_EQ(ui.getWidth(), c.expectedWidth);
    EXPECT_EQ(ui.getHeight(), c.expectedHeight);
    std::list<std::tuple<int, std::string>> persistent;
    ui.getPersistentProperties(persistent);
    juce::StringArray names;
    for (auto const& [id, name] : persistent)
        names.add(name);
    EXPECT_EQ(names.joinIntoString(" "), c.persistent);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorUISizeTest,
                         ::testing::Values(SizeCase{true, 800, 500, 800, 500, "Width Height EnableTooltips"},
                                           SizeCase{true, 300, 100, 700, 400, "Width Height EnableTooltips"},
                                           SizeCase{true, 1 << 30, -5, 16384, 400, "Width Height EnableTooltips"},
                                           SizeCase{false, 800, 500, 700, 400, "EnableTooltips"}));

TEST_F(ProcessorUITest, TooltipWindowOnlyOnceAllowed)
{
    RecordingUI ui(&processor);
    ui.setProperty(ProcessorUI::enableTooltipsPropertyId, true, true);
    EXPECT_EQ(ui.getTooltipWindow(), nullptr);
    ui.tooltipsAllowed = true;
    // The same value is set a second time on purpose: allowing tooltips creates no window by
    // itself, but setting the property again does.
    ui.setProperty(ProcessorUI::enableTooltipsPropertyId, true, true);
    EXPECT_NE(ui.getTooltipWindow(), nullptr);
    ui.setProperty(ProcessorUI::enableTooltipsPropertyId, false, true);
    EXPECT_EQ(ui.getTooltipWindow(), nullptr);
    // A value that is neither on nor off is refused with an exception, not read as true.
    EXPECT_THROW(ui.setProperty(ProcessorUI::enableTooltipsPropertyId, 3, true), std::runtime_error);
}

TEST_F(ProcessorUITest, LanguageChangeWritesGlobalPropertyOnlyWhenNew)
{
    auto& global = editing::properties::_gPropertiesContainer;
    RecordingUI ui(&processor);
    ui.setProperty(ProcessorUI::uiLanguagePropertyId, editing::UILanguage::English, true);
    // English is already the global language, so setting it again must send no message.
    EXPECT_EQ(ui.languageMessages, 0);
    ui.setProperty(ProcessorUI::uiLanguagePropertyId, editing::UILanguage::German, true);
    EXPECT_EQ(ui.languageMessages, 1);
    EXPECT_EQ(global.getProperty(editing::properties::languagePropertyId, editing::UILanguage::English),
              editing::UILanguage::German);
}

// Ids that are not the UI's own are handed on to the processor, as 0x3000 shows, but not without
// limit: 0x1fff does not arrive there.
TEST_F(ProcessorUITest, ForeignPropertiesGoToTheProcessor)
{
    RecordingUI ui(&processor);
    ui.setProperty(0x3000, 7, true);
    EXPECT_EQ(processor.getProperty(0x3000, 0), 7);
    ui.setProperty(0x1fff, 8, true);
    EXPECT_FALSE(processor.hasProperty(0x1fff));
}

TEST_F(ProcessorUITest, PreferencesRowsFollowLanguagesAndTooltipOption)
{
    RecordingUI ui(&processor);
    ui.availableLanguages = {editing::UILanguage::Japanese, editing::UILanguage::English, editing::UILanguage::German};
    std::list<std::shared_ptr<BasePropertyRepresentation>> rows;
    ui.getPreferencesProperties(rows);
    ASSERT_EQ(rows.size(), 3u);
    // The language choice is the second of the three rows. The cast fails if another kind of row
    // takes its place.
    auto const* languages = dynamic_cast<MultipleChoiceBase const*>(std::next(rows.begin())->get());
    ASSERT_NE(languages, nullptr);
    juce::StringArray texts;
    for (auto const& [id, text] : languages->choices)
        texts.add(juce::String(id) + ":" + text);
    // The choices come out in order of id, although the languages were given as Japanese, English,
    // German.
    EXPECT_EQ(texts.joinIntoString(","), "0:English (US),1:German (DE),7:Japanese (JP)");
    ui.tooltipOptionShown = false;
    rows.clear();
    ui.getPreferencesProperties(rows);
    EXPECT_EQ(rows.size(), 2u);
}

TEST_F(ProcessorUITest, ControlLookupAndHighlightMatchByParameterNamePrefix)
{
    RecordingUI ui(&processor, {Engine::outputDryLevelIndex});
    juce::Label label("reverbTimeLabel");
    juce::TextButton button("Output dry level button");
    // The button is declared after the UI and so is destroyed first; a JUCE component removes
    // itself from its parent then. It is added without being made visible, and the highlight must
    // reach it all the same.
    ui.addChildComponent(button);
    EXPECT_EQ(ui.getControlParameterIndex(ui.sliders[0].get()), Engine::outputDryLevelIndex);
    // The label's name lacks the spaces of the parameter name, so it matches none and gives -1.
    EXPECT_EQ(ui.getControlParameterIndex(&label), -1);

    ui.setAutomationHighlight(Engine::outputDryLevelIndex, true, juce::Colours::red);
    EXPECT_EQ(ui.sliders[0]->findColour(juce::Slider::rotarySliderFillColourId), juce::Colours::red);
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId), juce::Colours::red);
    // Switching off restores the look-and-feel colour; the red passed along has no effect on the
    // slider.
    ui.setAutomationHighlight(Engine::outputDryLevelIndex, false, juce::Colours::red);
    EXPECT_EQ(ui.sliders[0]->findColour(juce::Slider::rotarySliderFillColourId),
              ui.getLookAndFeel().findColour(juce::Slider::rotarySliderFillColourId));
}

// Extends the one-line form to nested menus by calling itself for each submenu. Section headers
// stand in square brackets, submenus in braces after their text, and disabled items end in (off),
// as in Rooms{2102:Hall}.
juce::String describeMenu(juce::PopupMenu const& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        auto const& item = it.getItem();
        if (item.isSectionHeader)
            parts.add("[" + item.text + "]");
        else if (item.isSeparator)
            parts.add("--");
        else if (item.subMenu != nullptr)
            parts.add(item.text + "{" + describeMenu(*item.subMenu) + "}");
        else
            parts.add(juce::String::toHexString(item.itemID) + ":" + item.text + (item.isEnabled ? "" : "(off)"));
    }
    return parts.joinIntoString(" ");
}

TEST_F(ProcessorUITest, PresetMenuFromTheTreeWithClipboardState)
{
    auto const user = roots.userFolder();
    ASSERT_TRUE(user.getChildFile("Mine.xml").replaceWithText(PresetText::format(*processor.createPresetXml({}))));
    // Creating the file also creates the missing Rooms folder, which the text is then written
    // into.
    ASSERT_TRUE(user.getChildFile("Rooms/Hall.xml").create());
    ASSERT_TRUE(
        user.getChildFile("Rooms/Hall.xml").replaceWithText(PresetText::format(*processor.createPresetXml({}))));
    RecordingUI ui(&processor);
    // The test does not rebuild the preset tree itself, so this call alone has to bring in the
    // files just written.
    ui.updatePresetMenu();
    auto const menu = describeMenu(ui.getPresetMenu());
    EXPECT_TRUE(menu.contains("2100:Reset")) << menu;
    // Preset ids are 0x2100 plus the preset index and run on through submenus: Reset is index 0,
    // and Hall inside Rooms is index 2.
    EXPECT_TRUE(menu.contains("Rooms{2102:Hall}")) << menu;
    EXPECT_TRUE(menu.endsWith("[Import & export] 2010:Save user preset file... 2011:Load user preset file... -- "
                              "2012:Copy to clipboard 2013:Paste from clipboard(off)"))
        << menu;
    // This is XML but no valid preset. It is enough to enable the paste item, since the full check
    // comes with the paste.
    desktop.clipboard = "<x/>";
    ui.updatePresetMenu();
    EXPECT_TRUE(describeMenu(ui.getPresetMenu()).endsWith("2013:Paste from clipboard"));
}

// No sample rate has been set on the processor, so the UI has to answer with 48000 instead of
// zero.
TEST_F(ProcessorUITest, SampleRateFallsBackWhenFormatHasNone)
{
    RecordingUI ui(&processor);
    EXPECT_EQ(ui.getCurrentSampleRate(), 48000.0);
}

} // namespace
