// The help pages' step-by-step workflows against the editor: each marked step is done on a
// headless editor (data-control: the button clicked) and what the page says it leads to
// (data-state "parameter=value", data-lit: a button that lights) is checked, and the step's
// text names that value in the page's language.

#include "EditorTestSupport.h"

#include "editor/QuellumUI.h"
#include "plugin/QuellumProcessor.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;

namespace
{

// Each code names both the folder under resources/Help and the end of the .loc file's name.
// English stands in the list too, but its values are compared untranslated.
char const* const helpLanguages[] = {"en", "de", "fr", "es", "it", "zh-hans", "zh-hant", "jp"};

// Visits an element before its children, so the steps come out in page order, which matters
// because they are run one after another on one editor. The pointers belong to the parsed page and
// hold only while it lives.
void collectSteps(juce::XmlElement const& element, std::vector<juce::XmlElement const*>& steps)
{
    if (element.hasTagName("li") && (element.hasAttribute("data-control") || element.hasAttribute("data-state")))
        steps.push_back(&element);
    for (auto const* child : element.getChildIterator())
        collectSteps(*child, steps);
}

class HelpWorkflowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
};

TEST_F(HelpWorkflowTest, EveryMarkedStepOfEveryPageLeadsWhereThePageSays)
{
    std::map<juce::String, int> const parameters{{"ER mode", Engine::erModeIndex},
                                                 {"Enable ER curve", Engine::enableErCurveIndex}};
    // One table serves both parameters: "ER mode=Estimate" is looked up as 1.0, "Enable ER
    // curve=On" likewise as 1.0.
    std::map<juce::String, float> const values{
        {"Disabled", 0.0f}, {"Estimate", 1.0f}, {"Enabled", 2.0f}, {"Off", 0.0f}, {"On", 1.0f}};

    for (char const* language : helpLanguages)
    {
        SCOPED_TRACE(language);
        auto const page = juce::parseXML(juce::File(QUELLUM_SOURCE_DIR)
                                             .getChildFile("resources/Help")
                                             .getChildFile(language)
                                             .getChildFile("quellum3.html"));
        ASSERT_NE(page, nullptr);
        juce::LocalisedStrings const translations(
            juce::File(QUELLUM_SOURCE_DIR)
                .getChildFile("resources/Localization/Quellum3_" + juce::String(language) + ".loc"),
            false);
        // A value without an entry in the file comes back in English, so the step's text would
        // then have to contain the English word.
        auto const translated = [&](juce::String const& text) {
            return juce::String(language) == "en" ? text : translations.translate(text);
        };

        std::vector<juce::XmlElement const*> steps;
        collectSteps(*page, steps);

        // A new processor and editor for each page: the steps of one page build on each other but
        // never on those of another language.
        audio::QuellumProcessor processor{juce::File()};
        audio::QuellumUI ui(&processor);
        std::map<juce::String, juce::Button*> const buttons{
            {"learn", &ui.getLearnButton()}, {"power", &ui.getErEnableButton()}, {"eye", &ui.getErCurveButton()}};

        // Set only by a step that clicks Learn while it is lit and states "ER mode=Enabled"; each
        // page needs at least one such step.
        bool learnStopStated = false;
        for (auto const* step : steps)
        {
            auto const text = step->getAllSubText();
            SCOPED_TRACE(text.toStdString());
            auto const control = step->getStringAttribute("data-control");
            if (control.isNotEmpty())
            {
                auto const found = buttons.find(control);
                ASSERT_NE(found, buttons.end()) << "unknown control " << control;
                auto& button = *found->second;
                // Read before the click, which may change it: a lit Learn button means that this
                // click ends learning.
                bool const stopsLearning = control == "learn" && button.getToggleState();
                // What the audio would have taught it by the time the user stops learning.
                if (stopsLearning)
                    processor.setErEstimate(audio::Signal32(2, 64, 0.5f));
                // triggerClick() on a disabled button does nothing and reports nothing, so without
                // this check the failure would surface only later, as a wrong state.
                EXPECT_TRUE(button.isEnabled()) << "the step clicks a button the editor has disabled";
                button.triggerClick();
                // triggerClick() only posts a message; the click takes effect when the queue is
                // run, and the checks below rely on it.
                dispatchPendingMessages();
                if (stopsLearning && step->getStringAttribute("data-state") == "ER mode=Enabled")
                    learnStopStated = true;
            }
            // Checked after the step's own click. A step without data-control is held against the
            // state the earlier steps left.
            auto const state = step->getStringAttribute("data-state");
            if (state.isNotEmpty())
            {
                auto const name = state.upToFirstOccurrenceOf("=", false, false);
                auto const value = state.fromFirstOccurrenceOf("=", false, false);
                // The names are checked first because at() below throws on an unknown key.
                ASSERT_EQ(parameters.count(name), 1u) << name;
                ASSERT_EQ(values.count(value), 1u) << value;
                EXPECT_FLOAT_EQ(processor.getParameterValue(parameters.at(name)), values.at(value))
                    << "the editor does not lead to " << state;
                EXPECT_TRUE(text.contains(translated(value))) << "the step does not say " << translated(value);
            }
            if (step->getStringAttribute("data-lit") == "power")
            {
                EXPECT_TRUE(ui.getErEnableButton().getToggleState()) << "the power button is not lit";
            }
        }
        EXPECT_TRUE(learnStopStated) << "no step says what stopping Learn leads to";
    }
}

} // namespace
