/*
 * Runs the preset search, menu, files and clipboard for the bar. attach sets the editor and
 * settings manager, and actions that need the manager do nothing while it is null. Preset data
 * from a file or the clipboard first becomes a plan, then an undo step is stored, then the plan is
 * applied. The result list's existence is the search state: startSearch creates it, typing refills
 * searchResults, which the list reads through the model methods, and a click loads a row and ends
 * the search.
 */
#include "editor/PresetBrowser.h"

#include "core/files/SafeFileWriter.h"
#include "editor/DesktopServices.h"
#include "ui/BaseTheme.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace morvane
{

PresetBrowser::PresetBrowser(juce::Component& barToUse, Host& hostToUse) : bar(barToUse), host(hostToUse)
{
    presetSearchField = std::make_unique<juce::TextEditor>("presetSearchField");
    // Added without being made visible; startSearch shows the field and endSearch hides it again.
    bar.addChildComponent(*presetSearchField);
}

PresetBrowser::~PresetBrowser()
{
    fileChooser.reset();
    // The list uses this object as its model, so it is deleted while searchResults still exists.
    // Member destruction alone would take the results first, as they are declared after the list.
    presetSearchResults.reset();
}

void PresetBrowser::attach(audio::ProcessorUI* uiToUse)
{
    ui = uiToUse;
    settingsManager = dynamic_cast<ProcessorSettingsManager*>(ui != nullptr ? ui->getProcessor() : nullptr);
}

void PresetBrowser::layOut(juce::Rectangle<int> presetBox)
{
    presetSearchField->setBounds(presetBox);
    // The list exists only during a search and gets its bounds here, not in startSearch, so a
    // layout has to follow its creation.
    if (presetSearchResults != nullptr)
        presetSearchResults->setBounds(presetBox.getX(), 32, presetBox.getWidth(), 240);
}

void PresetBrowser::stepPreset(int step)
{
    if (settingsManager == nullptr)
        return;
    int const count = settingsManager->getNumPresets();
    if (count < 1)
        return;
    int const current = settingsManager->getCurrentPresetIndex();
    // With 5 presets, a step forward from 4 gives 5 % 5 = 0 and a step back from 0 gives (5 - 1 +
    // 0) % 5 = 4. Adding count - 1 instead of subtracting 1 keeps the remainder from going
    // negative.
    int const next = step > 0 ? (current + 1) % count : (count - 1 + current) % count;
    settingsManager->setCurrentPresetIndex(next);
}

void PresetBrowser::showPresetMenu(juce::Component& target)
{
    if (ui == nullptr)
        return;
    // Refreshed before the menu is fetched below, so the menu shown has the current presets.
    ui->updatePresetMenu();
    juce::WeakReference<PresetBrowser> safe(this);
    auto menu = ui->getPresetMenu();
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target), [safe](int result) {
        if (safe != nullptr)
            safe->handlePresetMenuResult(result);
    });
}

void PresetBrowser::startSearch()
{
    if (isSearching() || ui == nullptr || settingsManager == nullptr)
        return;
    presetSearchResults = std::make_unique<juce::ListBox>("presetSearchResults", this);
    ui->addAndMakeVisible(*presetSearchResults);
    presetSearchResults->setColour(juce::ListBox::backgroundColourId, bar.findColour(BaseTheme::panelColourId));
    presetSearchResults->setMouseMoveSelectsRows(true);
    // Told after the list is made, so that isSearching() is already true when the host asks.
    host.presetSearchChanged();
    presetSearchField->clear();
    presetSearchField->setVisible(true);
    presetSearchField->addListener(this);
    // Called by hand because the field was cleared before the listener was added; this first
    // search fills the list before anything is typed.
    textEditorTextChanged(*presetSearchField);
    // The framework expects a component to be on screen when it takes the keyboard focus.
    if (presetSearchField->isShowing())
        presetSearchField->grabKeyboardFocus();
}

void PresetBrowser::endSearch()
{
    // The list goes before the results it reads, and before the host is told, so that
    // isSearching() is already false by then.
    presetSearchResults.reset();
    searchResults.clear();
    presetSearchField->setVisible(false);
    presetSearchField->removeListener(this);
    host.presetSearchChanged();
}

void PresetBrowser::textEditorTextChanged(juce::TextEditor& editor)
{
    if (settingsManager == nullptr)
        return;
    settingsManager->searchForPresets(editor.getText(), searchResults);
    // The list keeps its own idea of the row count, so it must be told to ask getNumRows again
    // after the results change.
    if (presetSearchResults != nullptr)
        presetSearchResults->updateContent();
}

int PresetBrowser::getNumRows()
{
    return static_cast<int>(searchResults.size());
}

void PresetBrowser::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll(bar.findColour(selected ? BaseTheme::accentColourId : BaseTheme::panelColourId));
    // The list may ask for rows past the last result; these get the background only, and the check
    // keeps the index within the vector.
    if (row < 0 || row >= getNumRows())
        return;
    g.setColour(selected ? juce::Colours::black : juce::Colours::white);
    g.drawText(std::get<0>(searchResults[static_cast<std::size_t>(row)]), 4, 0, std::max(0, width - 8),
               std::max(0, height), juce::Justification::centredLeft, true);
}

void PresetBrowser::listBoxItemClicked(int row, juce::MouseEvent const&)
{
    if (settingsManager != nullptr && row >= 0 && row < getNumRows())
    {
        juce::File const file(std::get<1>(searchResults[static_cast<std::size_t>(row)]));
        if (!loadPresetFile(file))
            host.showNotice(juce::translate("The preset could not be loaded."));
    }
    // Deleting the list from inside its own click would pull the component out from under
    // the framework's mouse handling.
    juce::WeakReference<PresetBrowser> safe(this);
    // Posted to the message queue, so endSearch runs after this click has been dealt with. The
    // search ends whether or not the preset loaded.
    juce::MessageManager::callAsync([safe] {
        if (safe != nullptr)
            safe->endSearch();
    });
}

juce::String PresetBrowser::presetText(juce::XmlElement const& preset)
{
    // The framework's default text form: declaration, lines wrapped at 60, CR LF.
    return preset.toString();
}

void PresetBrowser::handlePresetMenuResult(int result)
{
    if (settingsManager == nullptr)
        return;
    switch (result)
    {
        case audio::ProcessorUI::savePresetFileCommandId:
            host.choosePresetFile(true);
            return;
        case audio::ProcessorUI::loadPresetFileCommandId:
            host.choosePresetFile(false);
            return;
        case audio::ProcessorUI::copyToClipboardCommandId:
            copyPresetToClipboard();
            return;
        case audio::ProcessorUI::pasteFromClipboardCommandId:
            pastePresetFromClipboard();
            return;
        default:
            // The menu ids from presetCommandBase up stand for preset indices: base + 3 selects
            // index 3. A lower id that matches no case above does nothing.
            if (result >= audio::ProcessorUI::presetCommandBase)
                settingsManager->setCurrentPresetIndex(result - audio::ProcessorUI::presetCommandBase);
            return;
    }
}

void PresetBrowser::showFileChooser(bool save)
{
    if (settingsManager == nullptr)
        return;
    auto const chooserFlags =
        save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
             : juce::FileBrowserComponent::openMode;
    // Kept as a member because the chooser must outlive this call while its dialog is open; a new
    // one replaces any earlier chooser.
    fileChooser = std::make_unique<juce::FileChooser>(
        juce::translate(save ? "Please choose a file name for the preset file you want to export..."
                             : "Please select the preset file you want to import..."),
        settingsManager->getUserPresetDirectory(), "*.xml");
    juce::WeakReference<PresetBrowser> safe(this);
    fileChooser->launchAsync(chooserFlags | juce::FileBrowserComponent::canSelectFiles,
                             [safe, save](juce::FileChooser const& chooser) {
                                 if (safe == nullptr)
                                     return;
                                 auto const file = chooser.getResult();
                                 // An empty file means the dialog was cancelled, so nothing is
                                 // saved, loaded or reported.
                                 if (file == juce::File())
                                     return;
                                 if (save)
                                     safe->saveChosenPresetFile(file);
                                 else if (!safe->loadPresetFile(file))
                                     safe->host.showNotice(juce::translate("The preset could not be loaded."));
                             });
}

juce::File PresetBrowser::withPresetExtension(juce::File const& file)
{
    if (file.getFileExtension().equalsIgnoreCase(".xml"))
        return file;
    // Appended, not replaced: "My.room" becomes "My.room.xml".
    return file.getSiblingFile(file.getFileName() + ".xml");
}

void PresetBrowser::saveChosenPresetFile(juce::File const& chosen)
{
    auto const target = withPresetExtension(chosen);
    // The chooser asked about the name as typed only; the completed name may be another file.
    if (target == chosen || !target.exists())
    {
        savePresetFile(target);
        return;
    }
    juce::WeakReference<PresetBrowser> safe(this);
    // The answer may come after this method has returned, so target is captured by value.
    host.confirmOverwrite(target, [safe, target](bool replace) {
        if (replace && safe != nullptr)
            safe->savePresetFile(target);
    });
}

bool PresetBrowser::savePresetFile(juce::File const& file)
{
    if (settingsManager == nullptr)
        return false;
    auto const preset = settingsManager->createPresetXml({});
    if (preset == nullptr)
        return false;
    // Every line ends in CR LF, as the framework's text writer would make them.
    auto const text = presetText(*preset).replace("\r\n", "\n").replace("\n", "\r\n");
    std::string reason;
    if (!files::SafeFileWriter::write(file.getFullPathName().toStdString(), text.toRawUTF8(), text.getNumBytesAsUTF8(),
                                      reason))
    {
        // The old file, if any, is still there: say so rather than pretend it was saved.
        std::fprintf(stderr, "Could not save the preset %s: %s\n", file.getFullPathName().toRawUTF8(), reason.c_str());
        host.showNotice(juce::translate("The preset could not be saved.") + " (" + juce::String(reason) + ")");
        return false;
    }
    // Reached only after a successful write, so a failed save leaves the current name alone.
    // "My.room.xml" gives the name "My.room".
    settingsManager->setCurrentPresetName(file.getFileNameWithoutExtension());
    if (ui != nullptr)
    {
        ui->updateParameterControls();
        ui->updatePresetMenu();
    }
    return true;
}

bool PresetBrowser::loadPresetFile(juce::File const& file)
{
    if (settingsManager == nullptr)
        return false;
    // Checked first: a file that will be refused costs no undo step.
    auto const plan = settingsManager->planPresetFile(file);
    if (!plan)
        return false;
    // Must come before the plan is applied, so that the undo step holds the settings about to be
    // replaced. A refusal is only returned; the callers show the notice.
    settingsManager->storeUndoState();
    return settingsManager->applyPresetPlan(*plan);
}

void PresetBrowser::copyPresetToClipboard()
{
    if (settingsManager == nullptr)
        return;
    // Unlike a saved file, the copy carries the current preset's name, and nothing is copied when
    // no XML could be made.
    if (auto const preset = settingsManager->createPresetXml(settingsManager->getCurrentPresetName()))
        DesktopServices::get().setClipboardText(presetText(*preset));
}

bool PresetBrowser::pastePresetFromClipboard()
{
    if (settingsManager == nullptr)
        return false;
    // Checked in full first: text that is no preset of this plug-in costs no undo step.
    auto const plan = settingsManager->planPresetText(DesktopServices::get().getClipboardText());
    bool applied = false;
    if (plan)
    {
        settingsManager->storeUndoState();
        applied = settingsManager->applyPresetPlan(*plan);
    }
    // One notice covers both a text that gave no plan and a plan that failed to apply; in the
    // second case the undo step has already been stored.
    if (!applied)
        host.showNotice(juce::translate("The clipboard holds no preset of this plug-in."));
    return applied;
}

} // namespace morvane
