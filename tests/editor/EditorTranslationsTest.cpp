// The texts the built editor shows (button texts, labels, group titles, axis titles and
// tooltips, the header bar's included), collected from its components at run time, against
// the shipped translation files. (The plug-in's translation test checks the files' form and
// reads the editor's texts from tests/data/localization/runtime-texts.txt.)

#include "EditorTestSupport.h"

#include "editor/QuellumUI.h"
#include "plugin/QuellumProcessor.h"
#include "ui/Axis.h"
#include "ui/IconButton.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace morvane;
using namespace morvane::testing;

namespace
{

juce::File sourceDir()
{
    return juce::File(QUELLUM_SOURCE_DIR);
}

/** Texts worth translating: those with a letter in them (not "<-", values or numbers). */
void addText(std::set<juce::String>& texts, juce::String const& text)
{
    for (auto const c : text)
        if (juce::CharacterFunctions::isLetter(c))
        {
            texts.insert(text);
            return;
        }
}

/** The texts of a component and its children that the user sees; a slider's text box shows
    a value, not a text. */
void collectTexts(juce::Component const& component, std::set<juce::String>& texts)
{
    if (auto const* tooltip = dynamic_cast<juce::SettableTooltipClient const*>(&component))
        addText(texts, const_cast<juce::SettableTooltipClient*>(tooltip)->getTooltip());
    // An icon button shows its text only when asked to, the logo never.
    auto const* iconButton = dynamic_cast<IconButton const*>(&component);
    if (iconButton != nullptr && (iconButton->getFlags() & IconButton::showText) != 0)
        addText(texts, iconButton->getButtonText());
    else if (iconButton == nullptr && dynamic_cast<juce::DrawableButton const*>(&component) == nullptr)
        if (auto const* button = dynamic_cast<juce::Button const*>(&component))
            addText(texts, button->getButtonText());
    if (auto const* label = dynamic_cast<juce::Label const*>(&component))
        addText(texts, label->getText());
    if (auto const* group = dynamic_cast<juce::GroupComponent const*>(&component))
        addText(texts, group->getText());
    if (auto const* axis = dynamic_cast<Axis const*>(&component))
        addText(texts, axis->getTitle());
    if (dynamic_cast<juce::Slider const*>(&component) != nullptr)
        return;
    for (auto const* child : component.getChildren())
        collectTexts(*child, texts);
}

TEST(EditorTranslations, EveryTextTheEditorShowsInBothModesIsInEveryTranslationFile)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    audio::QuellumProcessor processor{juce::File()};

    std::set<juce::String> shown;
    {
        audio::QuellumUI ui(&processor);
        // Each processing mode and the learning view show texts of their own.
        for (float mode : {0.0f, 1.0f})
            for (float erMode : {0.0f, 1.0f, 2.0f})
            {
                processor.setParameterValue(audio::Dereverberation::processingModeIndex, mode, nullptr, false);
                processor.setParameterValue(audio::Dereverberation::erModeIndex, erMode, nullptr, false);
                ui.updateParameterControls();
                collectTexts(ui, shown);
            }
    }
    for (char const* expected :
         {"Reverb Estimation", "Learn", "Sensitivity (%)", "Reverb\ntime (sec)", "Frequency (Hz)", "Load A settings"})
        EXPECT_TRUE(shown.contains(expected)) << "not collected: " << expected;

    for (char const* code : {"de", "fr", "es", "it", "zh-hans", "zh-hant", "jp"})
    {
        SCOPED_TRACE(code);
        juce::LocalisedStrings const file(
            sourceDir().getChildFile("resources/Localization/Quellum3_" + juce::String(code) + ".loc"), false);
        for (auto const& text : shown)
            EXPECT_TRUE(file.getMappings().containsKey(text)) << "missing: \"" << text << "\"";
    }
}

} // namespace
