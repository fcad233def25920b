/*
 * Exercises the plug-in's editor window together with the interface it hosts: size in both
 * directions, tooltips, parameter lookup, and the settings kept between openings. The fixture
 * holds one processor and one wrapper per test, and the wrapper's settings file is the state that
 * carries over when an editor is closed and another opened. Tests seed that file or the processor
 * first, then open an editor, and read the stored settings back only after the editor has been
 * destroyed.
 */
#include "EditorTestSupport.h"

#include "editor/ProcessorEditorWrapper.h"
#include "plugin/ProcessorWrapper.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;
using audio::ProcessorUI;

namespace
{

/** The plug-in's processor with a user interface of recording sliders. */
class ProcessorWithUI : public SettingsTestProcessor
{
public:
    bool hasUserInterface() override { return true; }
    audio::ProcessorUI* createUserInterface() override
    {
        // The size set here is the default the tests expect when nothing usable is stored. The
        // editor gets the returned interface, while lastUI is just a plain pointer to the newest
        // one, so read it only while that editor is open.
        auto* ui = new RecordingUI(this, {Engine::outputDryLevelIndex});
        ui->resizable = resizable;
        ui->setSize(600, 400);
        lastUI = ui;
        return ui;
    }
    bool resizable = true;
    RecordingUI* lastUI = nullptr;
};

class TestWrapper : public ProcessorWrapper
{
public:
    explicit TestWrapper(std::shared_ptr<ProcessorWithUI> withUI)
        : ProcessorWrapper(std::move(withUI), "Quellum 3", "Quellum 3", 0x514C4D33u, "3.0.4", 14,
                           BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo())
                               .withOutput("Output", juce::AudioChannelSet::stereo()))
    {}
};

class ProcessorEditorWrapperTest : public ::testing::Test
{
protected:
    // The caller owns the editor, and letting the pointer go out of scope is how the tests close
    // it. The cast gives null if another editor type comes back.
    std::unique_ptr<ProcessorEditorWrapper> open()
    {
        auto* editor = createProcessorEditor(wrapper);
        return std::unique_ptr<ProcessorEditorWrapper>(dynamic_cast<ProcessorEditorWrapper*>(editor));
    }

    /** The stored UI settings as text, children in order. */
    juce::String stored()
    {
        auto const xml = wrapper.getSettingsFile().getXmlValue("Quellum-3-Settings");
        if (xml == nullptr)
            return "none";
        juce::StringArray parts;
        for (auto const* child : xml->getChildIterator())
            parts.add(child->getTagName() + "=" + child->getStringAttribute("val"));
        return xml->getTagName() + ":" + parts.joinIntoString(",");
    }

    // A failed assertion here leaves only this helper, not the test that called it.
    void store(juce::String const& children)
    {
        auto const xml = juce::parseXML("<UI-SETTINGS>" + children + "</UI-SETTINGS>");
        ASSERT_NE(xml, nullptr);
        wrapper.getSettingsFile().setValue("Quellum-3-Settings", xml.get());
    }

    // Declaration order matters: the framework starts before anything that uses it and shuts down
    // last, and the processor must exist before the wrapper that is built from it.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    std::shared_ptr<ProcessorWithUI> processor = std::make_shared<ProcessorWithUI>();
    TestWrapper wrapper{processor};
};

TEST_F(ProcessorEditorWrapperTest, SizeAndTooltipsSurviveClosingAndReopening)
{
    EXPECT_EQ(ProcessorEditorWrapper::settingsKey(wrapper), "Quellum-3-Settings");
    {
        auto editor = open();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 600);
        EXPECT_NE(editor->getUI()->getTooltipWindow(), nullptr);
        editor->setSize(800, 500); // host resize reaches the UI
        EXPECT_EQ(editor->getUI()->getBounds(), juce::Rectangle<int>(0, 0, 800, 500));
        editor->getUI()->setProperty(ProcessorUI::enableTooltipsPropertyId, false, true);
    }
    // Read after the scope above has closed the editor: the host's 800 by 500 and the switched-off
    // tooltips are what got stored.
    EXPECT_EQ(stored(), "UI-SETTINGS:Width=800,Height=500,EnableTooltips=0");
    auto editor = open();
    EXPECT_EQ(editor->getBounds().getWidth(), 800);
    EXPECT_EQ(editor->getUI()->getHeight(), 500);
    EXPECT_EQ(editor->getUI()->getTooltipWindow(), nullptr);
}

TEST_F(ProcessorEditorWrapperTest, StoredSettingsAreCheckedOneByOne)
{
    struct Case
    {
        char const* children;
        int width;
        int height;
        bool tooltips;
    };
    // One bad entry must not spoil the others. Text such as 'abc' and a width of 100 fall back to
    // the default 600, whereas an oversized height is cut to the maximum instead of being dropped.
    for (auto const& c :
         {Case{"<Width val='abc'/><Height val='450'/>", 600, 450, true},
          Case{"<Unknown val='1'/><Width val='700'/>", 700, 400, true},
          Case{"<Width val='100'/><Height val='99999999'/>", 600, ProcessorUI::maximumRestoredSize, true},
          Case{"<EnableTooltips val='nonsense'/><Width val='650'/>", 650, 400, true},
          Case{"<EnableTooltips/>", 600, 400, true}})
    {
        store(c.children);
        auto editor = open();
        ASSERT_NE(editor, nullptr) << c.children;
        EXPECT_EQ(editor->getWidth(), c.width) << c.children;
        EXPECT_EQ(editor->getHeight(), c.height) << c.children;
        EXPECT_EQ(editor->getUI()->getTooltipWindow() != nullptr, c.tooltips) << c.children;
    }
    wrapper.getSettingsFile().setValue("Quellum-3-Settings", "not xml at all");
    EXPECT_NE(open(), nullptr);
}

TEST_F(ProcessorEditorWrapperTest, FixedSizeInterfaceStoresOnlyTooltips)
{
    // Must precede open(), because the flag is copied into the interface when it is created.
    processor->resizable = false;
    store("<Width val='900'/><Height val='700'/>");
    {
        auto editor = open();
        EXPECT_EQ(editor->getWidth(), 600);
        EXPECT_FALSE(editor->isResizable());
    }
    // Closing rewrites the whole entry, so the seeded width and height are gone.
    EXPECT_EQ(stored(), "UI-SETTINGS:EnableTooltips=1");
}

TEST_F(ProcessorEditorWrapperTest, EditorFollowsTheInterfaceAndForwardsHostRequests)
{
    auto editor = open();
    auto* ui = processor->lastUI;
    // Here the interface resizes itself and the editor has to follow, the reverse of the host
    // requests below.
    ui->setSize(640, 420);
    EXPECT_EQ(editor->getWidth(), 640);
    EXPECT_EQ(editor->getHeight(), 420);

    // A host resize reaches the UI, never below the UI's own minimum.
    ASSERT_TRUE(editor->isResizable());
    editor->setBoundsConstrained(editor->getBounds().withSize(900, 650));
    EXPECT_EQ(ui->getWidth(), 900);
    EXPECT_EQ(ui->getHeight(), 650);
    editor->setBoundsConstrained(editor->getBounds().withSize(10, 10));
    EXPECT_EQ(ui->getWidth(), ui->getSizeConstrainer().getMinimumWidth());
    EXPECT_EQ(ui->getHeight(), ui->getSizeConstrainer().getMinimumHeight());
    editor->setBoundsConstrained(editor->getBounds().withSize(640, 420));
    EXPECT_EQ(ui->getWidth(), 640);
    // A move without a resize must leave the editor's size alone.
    ui->setTopLeftPosition(5, 5);
    EXPECT_EQ(editor->getWidth(), 640);

    EXPECT_EQ(editor->getControlParameterIndex(*ui->sliders[0]), Engine::outputDryLevelIndex);
    // A component not bound to a parameter yields -1.
    juce::Label label("reverbTimeLabel");
    EXPECT_EQ(editor->getControlParameterIndex(label), -1);
    editor->setControlHighlight({Engine::outputDryLevelIndex, true, juce::Colours::orange});
    EXPECT_EQ(ui->sliders[0]->findColour(juce::Slider::rotarySliderFillColourId), juce::Colours::orange);
}

TEST_F(ProcessorEditorWrapperTest, InterfaceControlsShowTheProcessorWhenOpened)
{
    // Set before any interface exists, so the slider can only show -6 by reading the processor
    // during opening.
    processor->setParameterValue(Engine::outputDryLevelIndex, -6.0f, nullptr, false);
    auto editor = open();
    EXPECT_NEAR(processor->lastUI->sliders[0]->getValue(), -6.0, 1e-5);
    EXPECT_GE(processor->lastUI->fullRefreshes, 1);
}

} // namespace
