/*
 * Brings processor changes from other threads to the editor's controls, and turns editor
 * properties into window size, tooltips and language. Processor callbacks only store a value, set
 * a flag and trigger the refresher; deliverPendingChanges() later takes the flags and updates the
 * controls, merging what arrived in between. Nothing arrives before attachToProcessor(), and
 * detachFromProcessor() has to run before the pending arrays go. Property changes come in through
 * onPropertyChanged(), while resized() writes the window's size back to the properties. The preset
 * menu is rebuilt from the settings manager's tree on request.
 */
#include "editor/ProcessorUI.h"

#include "core/editing/EditingCore.h"
#include "editor/DesktopServices.h"
#include "core/editing/Localization.h"
#include "plugin/ProcessorSettingsManager.h"
#include "ui/BaseTheme.h"
#include "ui/properties/HeaderRepresentation.h"
#include "ui/properties/MultipleChoiceRepresentation.h"
#include "ui/properties/PropertyEditor.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace morvane::audio
{
namespace
{
std::string translated(char const* text)
{
    return juce::translate(text).toStdString();
}

// Empty text is returned as it is and does not reach the translator.
std::string coreTranslated(std::string const& text)
{
    return text.empty() ? text : localization::g_translator(text);
}

// English when no language has been stored.
editing::UILanguage globalLanguage()
{
    return editing::properties::_gPropertiesContainer.getProperty(editing::properties::languagePropertyId,
                                                                  editing::UILanguage::English);
}
} // namespace

ProcessorUI::ProcessorUI(BaseAudioProcessor* processorToUse) : processor(processorToUse)
{
    jassert(processor != nullptr);
    setName(juce::String::fromUTF8(processor->getName().c_str()));

    // Has to exist before the first resized(), which uses it without a null check.
    resizeCorner = std::make_unique<juce::ResizableCornerComponent>(this, &sizeConstrainer);
    addAndMakeVisible(*resizeCorner);

    // A property that is already present keeps its value; only absent ones get a default.
    if (!hasProperty(widthPropertyId))
        setProperty(widthPropertyId, 0, false);
    if (!hasProperty(heightPropertyId))
        setProperty(heightPropertyId, 0, false);
    if (!hasProperty(enableTooltipsPropertyId))
        setProperty(enableTooltipsPropertyId, true, true);
    // Taken from the global container whatever was there before. onPropertyChanged() sees the same
    // language as the global one and returns, so opening an editor shows no message.
    setProperty(uiLanguagePropertyId, globalLanguage(), true);

    // The count is fixed here and bounds both arrays. parameterChanged() drops an index beyond it,
    // even if the processor gains parameters later.
    parameterCount = std::max(0, processor->getNumOfParameters());
    pendingValues = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(parameterCount));
    pendingParameters = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(parameterCount));
    for (int i = 0; i < parameterCount; ++i)
    {
        pendingValues[static_cast<std::size_t>(i)].store(0.0f);
        pendingParameters[static_cast<std::size_t>(i)].store(false);
    }
}

ProcessorUI::~ProcessorUI()
{
    // The panel goes while the editor is still whole, and the listener is removed before the
    // members are destroyed, because a callback writes to the pending arrays.
    preferencesPanel.reset();
    detachFromProcessor();
    tooltipWindow.reset();
}

void ProcessorUI::attachToProcessor()
{
    // Makes repeated calls harmless: the editor is registered once and needs one detach.
    if (attached)
        return;
    processor->addListener(this);
    attached = true;
}

void ProcessorUI::detachFromProcessor()
{
    if (!attached)
        return;
    // After remove() returns no other thread is inside one of our callbacks.
    processor->removeListener(this);
    attached = false;
    // Cancelled after the removal, not before: a callback running in between could otherwise
    // trigger an update that nobody cancels.
    refresher.cancelPendingUpdate();
}

void ProcessorUI::parameterChanged(int index, float value, void* sender)
{
    // Skips the editor's own writes, which its controls already show, and an index that would run
    // past the arrays.
    if (sender == this || index < 0 || index >= parameterCount)
        return;
    auto const slot = static_cast<std::size_t>(index);
    // The value is stored before the flag. The release pairs with the acquire in
    // deliverPendingChanges(), so whoever sees the flag also sees this value or a newer one. Two
    // changes before a delivery leave just the later value.
    pendingValues[slot].store(value, std::memory_order_relaxed);
    pendingParameters[slot].store(true, std::memory_order_release);
    requestRefresh();
}

void ProcessorUI::settingsChanged()
{
    pendingAll.store(true, std::memory_order_release);
    requestRefresh();
}

void ProcessorUI::formatChanged(AudioFormat const&, AudioFormat const&)
{
    settingsChanged();
}

void ProcessorUI::requestRefresh() noexcept
{
    // The updater's message is made once; a trigger while one is pending posts nothing.
    refresher.triggerAsyncUpdate();
}

void ProcessorUI::deliverPendingChanges()
{
    // The flag is cleared before the refresh, so a settings change that arrives during it is
    // marked again and gets its own delivery.
    if (pendingAll.exchange(false, std::memory_order_acquire))
    {
        // The whole refresh stands in for the single changes. Their flags are cleared before it,
        // not after, so that a change arriving meanwhile stays marked.
        for (int i = 0; i < parameterCount; ++i)
            pendingParameters[static_cast<std::size_t>(i)].store(false, std::memory_order_relaxed);
        updateParameterControls();
        return;
    }
    for (int i = 0; i < parameterCount; ++i)
    {
        auto const slot = static_cast<std::size_t>(i);
        // Taking the flag before reading the value means a write in between costs at most one
        // extra update; the other order could lose it.
        if (pendingParameters[slot].exchange(false, std::memory_order_acquire))
            updateParameterControl(i, pendingValues[slot].load(std::memory_order_relaxed));
    }
    // Thirty changed parameters have only set wholeRefreshDue by now, so they cost one refresh
    // here.
    refreshIfDue();
}

void ProcessorUI::handleMessage(juce::Message const& message)
{
    // A change message names one parameter; any other message refreshes all controls.
    if (auto const* change = dynamic_cast<ParameterChangeMessage const*>(&message))
    {
        updateParameterControl(change->index, change->value);
        refreshIfDue();
    }
    else
        updateParameterControls();
}

void ProcessorUI::updateParameterControl(int, float)
{
    // Automation of many parameters arrives as many single changes: one whole refresh
    // after them serves them all.
    wholeRefreshDue = true;
}

void ProcessorUI::refreshIfDue()
{
    if (!std::exchange(wholeRefreshDue, false))
        return;
    updateParameterControls();
}

void ProcessorUI::getPreferencesProperties(std::list<std::shared_ptr<morvane::BasePropertyRepresentation>>& rows)
{
    rows.push_back(std::make_shared<HeaderRepresentation>(-1, translated("User Interface Settings")));

    // The table's order is the order of the choices in the preferences row.
    static constexpr std::array<std::pair<editing::UILanguage, char const*>, 8> languageNames{{
        {editing::UILanguage::English, "English (US)"},
        {editing::UILanguage::German, "German (DE)"},
        {editing::UILanguage::French, "French (FR)"},
        {editing::UILanguage::Spanish, "Spanish (ES)"},
        {editing::UILanguage::Italian, "Italian (IT)"},
        {editing::UILanguage::Japanese, "Japanese (JP)"},
        {editing::UILanguage::SimplifiedChinese, "Simplified Chinese (ZH-HANS)"},
        {editing::UILanguage::TraditionalChinese, "Traditional Chinese (ZH-HANT)"},
    }};
    std::vector<MultipleChoiceBase::Choice> choices;
    // A language is offered only when availableLanguages holds it. Its enumerator's number becomes
    // the choice's value, so the table's order can change without altering what is stored.
    for (auto const& [language, name] : languageNames)
        if (availableLanguages.count(language) != 0)
            choices.emplace_back(static_cast<int>(language), coreTranslated(name));
    rows.push_back(std::make_shared<MultipleChoiceRepresentation<editing::UILanguage>>(
        uiLanguagePropertyId, translated("UI language"), std::move(choices)));

    if (tooltipOptionShown)
    {
        // The choice values 0 and 1 stand for false and true of the bool property.
        std::vector<MultipleChoiceBase::Choice> const yesNo{{0, coreTranslated("No")}, {1, coreTranslated("Yes")}};
        rows.push_back(std::make_shared<MultipleChoiceRepresentation<bool>>(enableTooltipsPropertyId,
                                                                            translated("Show tooltips"), yesNo));
    }
}

void ProcessorUI::getPersistentProperties(std::list<std::tuple<int, std::string>>& properties)
{
    // The size is listed only for a resizable editor. The UI language is left out because it lives
    // in the global container, where the constructor reads it.
    if (resizable)
    {
        properties.emplace_back(widthPropertyId, "Width");
        properties.emplace_back(heightPropertyId, "Height");
    }
    properties.emplace_back(enableTooltipsPropertyId, "EnableTooltips");
}

void ProcessorUI::applySize(int width, int height)
{
    // A stored size comes from a file: keep it within the constrainer and a sane bound.
    auto const clampTo = [](int value, int minimum, int maximum) {
        // std::clamp requires minimum <= maximum. If the limits cross, the minimum wins: with
        // minimum 600 and maximum 400, a value of 900 gives 600.
        return std::clamp(value, minimum, std::max(minimum, maximum));
    };
    // When this changes the size, resized() runs and stores the clamped size in the properties in
    // place of the requested one.
    setSize(clampTo(width, sizeConstrainer.getMinimumWidth(),
                    std::min(sizeConstrainer.getMaximumWidth(), maximumRestoredSize)),
            clampTo(height, sizeConstrainer.getMinimumHeight(),
                    std::min(sizeConstrainer.getMaximumHeight(), maximumRestoredSize)));
}

void ProcessorUI::onPropertyChanged(int id, Variant const& value)
{
    switch (id)
    {
        case widthPropertyId:
            // An empty value keeps the present width; the height case works the same way.
            if (resizable)
                applySize(value.isEmpty() ? getWidth() : value.get<int>(), getHeight());
            return;
        case heightPropertyId:
            if (resizable)
                applySize(getWidth(), value.isEmpty() ? getHeight() : value.get<int>());
            return;
        case enableTooltipsPropertyId:
            // tooltipsAllowed overrules the property: without it the window is removed even when
            // the value is true.
            if (tooltipsAllowed && value.get<bool>())
                tooltipWindow = std::make_unique<juce::TooltipWindow>(this, tooltipDelayMs);
            else
                tooltipWindow.reset();
            return;
        case uiLanguagePropertyId:
        {
            auto const language = value.get<editing::UILanguage>();
            // Choosing the language already in force neither shows the message nor writes the
            // property.
            if (language == globalLanguage())
                return;
            showLanguageChangedMessage();
            // Stored globally, where the constructor of the next editor picks it up.
            editing::properties::_gPropertiesContainer.setProperty(editing::properties::languagePropertyId, language,
                                                                   true);
            return;
        }
        default:
            // Higher ids belong to the processor and are passed on; an own id without a case above
            // is ignored.
            if (id > lastOwnPropertyId)
                processor->setProperty(id, value, true);
            return;
    }
}

void ProcessorUI::showLanguageChangedMessage()
{
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::InfoIcon, juce::translate("Language changed"),
        juce::translate("The language will be changed when you restart your host application."), juce::translate("OK"),
        this);
}

bool ProcessorUI::controlEditsParameter(juce::Component const& control, std::string const& parameterName) const
{
    // An empty name is a prefix of any control name and would match them all.
    if (parameterName.empty())
        return false;
    auto const name = control.getName().toStdString();
    // The control's name need only begin with the parameter's name: "Gain slider" edits "Gain",
    // while "Ga" does not.
    return name.compare(0, parameterName.size(), parameterName) == 0;
}

int ProcessorUI::getControlParameterIndex(juce::Component* control)
{
    if (control == nullptr)
        return -1;
    // The lowest matching index is returned, and -1 when no parameter matches.
    for (int i = 0; i < processor->getNumOfParameters(); ++i)
        if (processor->hasParameter(i) && controlEditsParameter(*control, processor->getParameterDescription(i).name))
            return i;
    return -1;
}

void ProcessorUI::setAutomationHighlight(int index, bool on, juce::Colour const& colour)
{
    if (!processor->hasParameter(index))
        return;
    auto const parameterName = processor->getParameterDescription(index).name;
    auto& laf = getLookAndFeel();
    auto const recolour = [&](juce::Component& child, int colourId) {
        // Switching off writes the look-and-feel's colour to the child, replacing the highlight.
        child.setColour(colourId, on ? colour : laf.findColour(colourId));
    };
    // Looks at direct children only; a control nested in another component is not recoloured.
    for (auto* child : getChildren())
    {
        if (!controlEditsParameter(*child, parameterName))
            continue;
        if (dynamic_cast<juce::Slider*>(child) != nullptr)
        {
            recolour(*child, juce::Slider::rotarySliderFillColourId);
        }
        else if (dynamic_cast<juce::ToggleButton*>(child) != nullptr)
        {
            recolour(*child, juce::ToggleButton::textColourId);
        }
        else if (dynamic_cast<juce::TextButton*>(child) != nullptr)
        {
            // Both text colours are set, so the highlight shows whether the button is on or off.
            recolour(*child, juce::TextButton::textColourOnId);
            recolour(*child, juce::TextButton::textColourOffId);
        }
    }
}

void ProcessorUI::paintBackground(juce::Graphics& g, int width, int height)
{
    // Paints nothing under a look-and-feel that is not a BaseTheme.
    if (auto* theme = dynamic_cast<BaseTheme*>(&getLookAndFeel()))
        theme->paintBackground(g, width, height);
}

void ProcessorUI::resized()
{
    // The first size becomes the minimum, so the default size has to be set before a stored one is
    // applied; otherwise the stored size would be the lower limit. The maximum is raised where
    // needed so that it is not below this size.
    if (!sizeInitialised)
    {
        sizeConstrainer.setMinimumSize(getWidth(), getHeight());
        sizeConstrainer.setMaximumSize(std::max(sizeConstrainer.getMaximumWidth(), getWidth()),
                                       std::max(sizeConstrainer.getMaximumHeight(), getHeight()));
        sizeInitialised = true;
    }
    // Leaves the top 40 pixels to the header bar; a height of 30 gives a panel height of 0 instead
    // of -10.
    if (preferencesPanel != nullptr)
        preferencesPanel->setBounds(0, 40, getWidth(), std::max(0, getHeight() - 40));
    setProperty(widthPropertyId, getWidth(), false);
    setProperty(heightPropertyId, getHeight(), false);
    resizeCorner->setBounds(getWidth() - 16, getHeight() - 16, 16, 16);
}

void ProcessorUI::setPreferencesPanel(std::unique_ptr<PropertyEditor> panel)
{
    // Takes ownership and deletes the previous panel; null just closes it. The panel's bounds are
    // not set here but in the next resized().
    preferencesPanel = std::move(panel);
}

void ProcessorUI::updatePresetMenu()
{
    // A processor that is not a settings manager still gets a menu, with the import, export and
    // clipboard items only.
    auto* const manager = dynamic_cast<ProcessorSettingsManager*>(processor);
    if (manager != nullptr)
        manager->updatePresetTree();
    presetMenu.clear();
    if (manager != nullptr)
    {
        for (auto const& child : manager->getPresetTree())
        {
            presetMenu.addSectionHeader(juce::translate(child["Name"].toString()));
            loadPresetEntries(presetMenu, child);
        }
    }
    presetMenu.addSectionHeader(juce::translate("Import & export"));
    presetMenu.addItem(savePresetFileCommandId, juce::translate("Save user preset file..."));
    presetMenu.addItem(loadPresetFileCommandId, juce::translate("Load user preset file..."));
    presetMenu.addSeparator();
    presetMenu.addItem(copyToClipboardCommandId, juce::translate("Copy to clipboard"));
    // Enabled by whether the clipboard holds text when the menu is built; whether that text is a
    // preset is not checked here.
    presetMenu.addItem(pasteFromClipboardCommandId, juce::translate("Paste from clipboard"),
                       DesktopServices::get().getClipboardText().isNotEmpty());
}

void ProcessorUI::loadPresetEntries(juce::PopupMenu& menu, juce::ValueTree const& tree)
{
    // Folders become submenus by recursion, in tree order; children of other types are skipped.
    for (auto const& child : tree)
    {
        if (child.hasType("PresetFolder"))
        {
            juce::PopupMenu submenu;
            // Filled before it is added, because addSubMenu() takes a copy.
            loadPresetEntries(submenu, child);
            menu.addSubMenu(child["Name"].toString(), submenu, true);
        }
        else if (child.hasType("Preset"))
        {
            // The menu id is presetCommandBase plus this index, so the index can be found again by
            // subtraction. A negative one would land among the ids below the base, and such
            // entries are left out.
            int const index = child["Index"];
            // An index from the tree cannot push the id outside the int range.
            if (index >= 0 && index <= std::numeric_limits<int>::max() - presetCommandBase)
                menu.addItem(presetCommandBase + index, child["Name"].toString(), true, false);
        }
    }
}

double ProcessorUI::getCurrentSampleRate() const
{
    auto const rate = processor->getInputFormat().sampleRate;
    // Falls back to 48000 while the input format has no positive rate, so callers can divide by
    // the result.
    return rate > 0.0 ? rate : 48000.0;
}

} // namespace morvane::audio
