#pragma once

#include "editor/ProcessorUI.h"
#include "plugin/ProcessorSettingsManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace morvane
{

/**
 * The preset side of the header bar: stepping through the presets, the preset menu, the
 * search (its field in the bar where the current preset's name is, its result list over the
 * editor), preset files (save, load, their chooser) and the clipboard (copy, paste). Every
 * settings action goes to the processor's settings manager; whatever arrives from a file or
 * the clipboard is checked whole before anything changes.
 *
 * Menus and file choosers are asynchronous; their results reach the browser through a weak
 * reference, so a result after the bar closed does nothing. The bar owns the buttons and lays
 * them out; the browser owns the search field and the result list. Message thread only.
 */
class PresetBrowser : public juce::TextEditor::Listener, public juce::ListBoxModel
{
public:
    /** What the browser asks of the bar it sits in; the bar outlives the browser. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** Tells the user something went wrong, in one line. */
        virtual void showNotice(juce::String const& message) = 0;
        /** Shows the save (true) or load file chooser (showFileChooser, unless a test records
            the request instead). */
        virtual void choosePresetFile(bool save) = 0;
        /** Asks whether file, which exists, may be replaced; done gets the answer. */
        virtual void confirmOverwrite(juce::File const& file, std::function<void(bool)> done) = 0;
        /** The search started or ended: the bar shows its buttons accordingly. */
        virtual void presetSearchChanged() = 0;
    };

    /** bar holds the search field and gives the list its colours; bar and host are not owned
        and outlive the browser. */
    PresetBrowser(juce::Component& bar, Host& host);
    /** Closes a file chooser and the result list. */
    ~PresetBrowser() override;
    PresetBrowser(PresetBrowser const&) = delete;
    PresetBrowser& operator=(PresetBrowser const&) = delete;

    /** Binds the browser to an editor (null: none) and its processor's settings manager. */
    void attach(audio::ProcessorUI* ui);
    /** Puts the search field on presetBox (bar coordinates) and the result list below it. */
    void layOut(juce::Rectangle<int> presetBox);

    /** Loads the next (step 1) or previous (step -1) preset, wrapping at either end; nothing
        without presets. */
    void stepPreset(int step);
    /** Rebuilds the editor's preset menu and shows it below target; the choice goes to
        handlePresetMenuResult. */
    void showPresetMenu(juce::Component& target);
    /** The preset menu's choice (0: dismissed). */
    void handlePresetMenuResult(int result);
    /** Shows the save (true) or load file chooser and hands a chosen file to
        saveChosenPresetFile or loadPresetFile. */
    void showFileChooser(bool save);
    /** The save chooser's result: the name gets ".xml" when it has no such extension (in any
        letter case); a completed name that is an existing file is written only once the host's
        confirmOverwrite agreed. */
    void saveChosenPresetFile(juce::File const& chosen);
    /** file, or file with ".xml" appended when its extension is not .xml in any letter case. */
    static juce::File withPresetExtension(juce::File const& file);
    /** Writes the current settings to file as a preset (files::SafeFileWriter, through a
        link to its target); true when written. False when it could not be written whole: the
        file that was there stays as it was and the user is told. */
    bool savePresetFile(juce::File const& file);
    /** Checks a preset file in full, then stores an undo step and imports it; false, nothing
        changed and no undo step, when it is refused. */
    bool loadPresetFile(juce::File const& file);
    /** Puts the current settings on the clipboard as preset text. */
    void copyPresetToClipboard();
    /** Checks the clipboard's preset text in full, then stores an undo step and applies it;
        false, nothing changed, no undo step and the user told, when it is refused. */
    bool pastePresetFromClipboard();

    /** Shows the result list over the editor (every preset) and the search field with the
        keyboard focus; nothing while searching or unbound. Tells the host. */
    void startSearch();
    /** Removes the result list and hides the search field. Tells the host. */
    void endSearch();
    /** True from startSearch to endSearch (while the result list exists). */
    [[nodiscard]] bool isSearching() const noexcept { return presetSearchResults != nullptr; }
    /** The search's results: (name, file path) of each match. */
    [[nodiscard]] std::vector<std::tuple<juce::String, juce::String>> const& getSearchResults() const noexcept
    {
        return searchResults;
    }
    /** The search field, a child of the bar (hidden while not searching). */
    [[nodiscard]] juce::TextEditor& getSearchField() noexcept { return *presetSearchField; }
    /** The result list, a child of the editor; null while not searching. */
    [[nodiscard]] juce::ListBox* getSearchList() noexcept { return presetSearchResults.get(); }

    /** Searches the presets for the field's text. */
    void textEditorTextChanged(juce::TextEditor& editor) override;
    /** The number of search results. */
    int getNumRows() override;
    /** A result's name, light on the panel colour, dark on the accent when selected. */
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    /** Loads the clicked result (telling the user when it is refused), then ends the search. */
    void listBoxItemClicked(int row, juce::MouseEvent const& event) override;

private:
    static juce::String presetText(juce::XmlElement const& preset);

    juce::Component& bar;
    Host& host;
    audio::ProcessorUI* ui = nullptr;
    ProcessorSettingsManager* settingsManager = nullptr;
    std::unique_ptr<juce::TextEditor> presetSearchField;
    std::unique_ptr<juce::ListBox> presetSearchResults;
    std::vector<std::tuple<juce::String, juce::String>> searchResults;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetBrowser)
};

} // namespace morvane
