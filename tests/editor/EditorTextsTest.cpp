// The built editor's texts and controls, collected from its components at run time (in both
// processing modes and every early-reflections view, the header bar included), against the
// shipped translation files and help pages. (The plug-in's translation test checks the
// files' form and reads the editor's texts from tests/data/localization/runtime-texts.txt.)

#include "EditorTestSupport.h"

#include "editor/QuellumUI.h"
#include "plugin/QuellumProcessor.h"
#include "ui/Axis.h"
#include "ui/IconButton.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace morvane;
using namespace morvane::testing;

namespace
{

char const* const languageCodes[] = {"de", "fr", "es", "it", "zh-hans", "zh-hant", "jp"};

juce::File sourceDir()
{
    return juce::File(QUELLUM_SOURCE_DIR);
}

juce::LocalisedStrings translationsOf(juce::String const& code)
{
    return juce::LocalisedStrings(sourceDir().getChildFile("resources/Localization/Quellum3_" + code + ".loc"), false);
}

bool hasLetter(juce::String const& text)
{
    for (auto const c : text)
        if (juce::CharacterFunctions::isLetter(c))
            return true;
    return false;
}

/** What the user sees of one component, untranslated. */
struct Shown
{
    /** Texts drawn on or with it: button text, label, group or axis title (not "<-"). */
    juce::StringArray texts;
    /** Its tooltip, empty when none. */
    juce::String tooltip;
    /** True for a control: a slider or a button. */
    bool isControl = false;
    /** Its component name, for a control the parameter's name or a header button's name. */
    juce::String name;
};

Shown shownBy(juce::Component const& component)
{
    Shown shown;
    shown.name = component.getName();
    if (auto const* client = dynamic_cast<juce::SettableTooltipClient const*>(&component))
        shown.tooltip = const_cast<juce::SettableTooltipClient*>(client)->getTooltip();
    auto const add = [&](juce::String const& text) {
        if (hasLetter(text))
            shown.texts.add(text);
    };
    if (auto const* button = dynamic_cast<juce::Button const*>(&component))
    {
        shown.isControl = true;
        // An icon button shows its text only when asked to, the logo never.
        auto const* icon = dynamic_cast<IconButton const*>(&component);
        bool const drawsText = icon != nullptr ? (icon->getFlags() & IconButton::showText) != 0
                                               : dynamic_cast<juce::DrawableButton const*>(&component) == nullptr;
        if (drawsText)
            add(button->getButtonText());
    }
    shown.isControl = shown.isControl || dynamic_cast<juce::Slider const*>(&component) != nullptr;
    if (auto const* label = dynamic_cast<juce::Label const*>(&component))
        add(label->getText());
    if (auto const* group = dynamic_cast<juce::GroupComponent const*>(&component))
        add(group->getText());
    if (auto const* axis = dynamic_cast<Axis const*>(&component))
        add(axis->getTitle());
    return shown;
}

/** Every component below root; a slider's text box shows a value, not a text. */
void collect(juce::Component const& root, std::vector<Shown>& all)
{
    all.push_back(shownBy(root));
    if (dynamic_cast<juce::Slider const*>(&root) != nullptr)
        return;
    for (auto const* child : root.getChildren())
        collect(*child, all);
}

class EditorTextsTest : public ::testing::Test
{
protected:
    /** The editor's components in each processing mode and early-reflections view. */
    std::vector<Shown> everyView()
    {
        std::vector<Shown> all;
        juce::LocalisedStrings::setCurrentMappings(nullptr); // the English texts
        audio::QuellumUI ui(&processor);
        for (float mode : {0.0f, 1.0f})
            for (float erMode : {0.0f, 1.0f, 2.0f})
            {
                processor.setParameterValue(audio::Dereverberation::processingModeIndex, mode, nullptr, false);
                processor.setParameterValue(audio::Dereverberation::erModeIndex, erMode, nullptr, false);
                ui.updateParameterControls();
                collect(ui, all);
            }
        return all;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    audio::QuellumProcessor processor{juce::File()};
};

TEST_F(EditorTextsTest, EveryTextTheEditorShowsIsInEveryTranslationFile)
{
    std::set<juce::String> texts;
    for (auto const& shown : everyView())
    {
        for (auto const& text : shown.texts)
            texts.insert(text);
        if (hasLetter(shown.tooltip))
            texts.insert(shown.tooltip);
    }
    for (char const* expected :
         {"Reverb Estimation", "Learn", "Sensitivity (%)", "Reverb\ntime (sec)", "Frequency (Hz)", "Load A settings"})
        EXPECT_TRUE(texts.contains(expected)) << "not collected: " << expected;

    for (char const* code : languageCodes)
    {
        SCOPED_TRACE(code);
        auto const file = translationsOf(code);
        for (auto const& text : texts)
            EXPECT_TRUE(file.getMappings().containsKey(text)) << "missing: \"" << text << "\"";
    }
}

juce::String collapsed(juce::String const& text)
{
    return juce::StringArray::fromTokens(text, " \t\r\n", "").joinIntoString(" ").trim();
}

TEST_F(EditorTextsTest, EveryHelpPageNamesEveryControlOfTheEditor)
{
    std::vector<Shown> controls;
    std::set<juce::String> seen;
    for (auto const& shown : everyView())
        if (shown.isControl && seen.insert(shown.name + "|" + shown.texts.joinIntoString("|")).second)
            controls.push_back(shown);
    ASSERT_GE(controls.size(), 20u);

    std::vector<juce::String> languages{"en"};
    languages.insert(languages.end(), std::begin(languageCodes), std::end(languageCodes));
    for (auto const& language : languages)
    {
        SCOPED_TRACE(language);
        auto const page = juce::parseXML(sourceDir().getChildFile("resources/Help/" + language + "/quellum3.html"));
        ASSERT_NE(page, nullptr);
        auto const* body = page->getChildByName("body");
        ASSERT_NE(body, nullptr);
        auto const text = collapsed(body->getAllSubText());
        auto const translations = translationsOf(language);
        auto const named = [&](juce::String const& name) {
            auto const shownName = language == "en" ? name : translations.translate(name);
            return hasLetter(name) && text.contains(collapsed(shownName));
        };
        // A control is named by the text it shows; one without text by its parameter's name
        // or its tooltip (the page's name for the header's pictograms).
        for (auto const& control : controls)
        {
            bool found = control.texts.isEmpty() && (named(control.name) || named(control.tooltip));
            for (auto const& shownText : control.texts)
                found = found || named(shownText);
            EXPECT_TRUE(found) << "the page does not name the control \"" << control.name << "\" (\""
                               << control.texts.joinIntoString("\", \"") << "\", \"" << control.tooltip << "\")";
        }
    }
}

} // namespace
