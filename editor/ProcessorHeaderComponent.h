#pragma once

#include <functional>

#include "editor/ProcessorUI.h"
#include "plugin/ProcessorSettingsManager.h"
#include "ui/AboutDialog.h"
#include "ui/IconButton.h"
#include "ui/ListenerCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <tuple>
#include <vector>

namespace morvane
{

/**
 * The bar across the top of the editor: the maker's logo and the title, undo and redo, the
 * A/B comparison with its copy button, the preset browser (previous, current preset with its
 * menu, search, next) and the maker menu (help, preferences, about). Every settings action
 * goes to the processor's settings manager.
 *
 * Menus and file choosers are asynchronous; their results go to handlePresetMenuResult,
 * handleMakerMenuResult, savePresetFile and loadPresetFile, through safe pointers, so a
 * result after the editor closed does nothing. The about window belongs to the bar and
 * closes with it. Message thread only.
 */
class ProcessorHeaderComponent : public juce::Component,
                                 public juce::Button::Listener,
                                 public juce::TextEditor::Listener,
                                 public juce::ListBoxModel,
                                 public ProcessorSettingsManager::Listener
{
public:
    static constexpr int aboutCommandId = 0x2001;
    static constexpr int helpCommandId = 0x2002;
    static constexpr int showPreferencesCommandId = 0x2004;
    /** The bar's height in the editor; its drawn part is 40 pixels high. */
    static constexpr int headerHeight = 48;
    /** The web site behind the logo. */
    static constexpr char const* makerWebSite = "https://www.morvane.com";

    /** An extra item of the maker menu. */
    struct MenuCommand
    {
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };

    /** Implemented by the product editor. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** An extra maker-menu item was chosen (0: the menu was dismissed). */
        virtual void menuCommand(int) {}
        /** May show an own about box and set handled. */
        virtual void showCustomAboutWindow(bool& handled) { handled = false; }
    };

    ProcessorHeaderComponent();
    /** Leaves the settings manager's listeners first; closes the about window. */
    ~ProcessorHeaderComponent() override;

    /** Binds the bar to an editor and its processor's settings manager. */
    void attach(audio::ProcessorUI* ui);
    /** Appends a listener unless null or present; listeners are called from the last added
        to the first under callListenerList's rule for changes made during a call. */
    void addListener(Listener* listener);
    /** Removes listener; allowed during a call. */
    void removeListener(Listener* listener);

    /** Places the preset browser after the title, the search field and the result list, and
        the standing notice between the title and the preset browser. */
    void updateLayout();

    /** Shows a standing notice in the bar until it is replaced: a warning sign after the
        title with `label` beside it where there is room, `details` as its tooltip and, when
        it is clicked, in a message (showNotice). An empty label removes it. Both texts as
        shown (translated by the caller). Message thread. */
    void setStandingNotice(juce::String const& label, juce::String const& details);
    /** The standing notice's details; empty when none is shown. */
    juce::String const& getStandingNotice() const noexcept { return standingNotice; }

    /** The help page index of a language: the processor's name, then its display name, then
        the maker's shared folder (unchecked). */
    juce::File getHelpFile(juce::String const& language);
    /** "<name with ':' as blank>/Help/<language>/index.html" in the first shipped-data folder
        that holds it; the machine-wide one when none does. */
    static juce::File getBundleHelpFile(juce::String const& productName, juce::String const& language);
    /** The help language code of a UI language ("en" for any unknown one). */
    static juce::String helpLanguageCode(editing::UILanguage language);

    /** A hook that does nothing. */
    virtual void onMenuCommand(int) {}
    /** Passes id to every listener's menuCommand, from the last listener to the first. */
    virtual void customMenuCommand(int id);
    void presetNameChanged(juce::String const& name) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, juce::MouseEvent const& event) override;
    void buttonClicked(juce::Button* button) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Gives the standing notice the new theme's accent colour. */
    void lookAndFeelChanged() override;

    /** The preset menu's choice (0: dismissed). */
    void handlePresetMenuResult(int result);
    /** Rebuilds makerMenu. */
    void buildMakerMenu();
    /** The maker menu's choice (0: dismissed). */
    void handleMakerMenuResult(int result);
    /** Writes the current settings to file as a preset (files::SafeFileWriter, through a
        link to its target); true when written. False when it could not be written whole: the
        file that was there stays as it was and the user is told. */
    bool savePresetFile(juce::File const& file);
    /** The save chooser's result: the name gets ".xml" when it has no such extension (in any
        letter case); a completed name that is an existing file is written only once
        confirmOverwrite agreed. */
    void saveChosenPresetFile(juce::File const& chosen);
    /** file, or file with ".xml" appended when its extension is not .xml in any letter case. */
    static juce::File withPresetExtension(juce::File const& file);
    /** Checks a preset file in full, then stores an undo step and imports it; false, nothing
        changed and no undo step, when it is refused. */
    bool loadPresetFile(juce::File const& file);
    /** Puts the current settings on the clipboard as preset text. */
    void copyPresetToClipboard();
    /** Checks the clipboard's preset text in full, then stores an undo step and applies it;
        false, nothing changed, no undo step and the user told, when it is refused. */
    bool pastePresetFromClipboard();
    /** Opens the help page of the current language (else English) when it is a regular file
        inside its help folder; false otherwise. */
    bool openHelp();
    /** Opens the preferences page over the editor; false without rows. */
    bool showPreferences();
    /** Starts or ends the preset search. */
    void startSearch();
    void endSearch();
    bool isSearching() const noexcept { return presetSearchResults != nullptr; }

    juce::PopupMenu const& getMakerMenu() const noexcept { return makerMenu; }
    juce::String const& getTitle() const noexcept { return title; }
    /** The product's version text, which the about box shows; the product editor sets it. */
    void setProductVersion(juce::String const& version) { productVersion = version; }
    /** The about box's content as the about window shows it: the title and the version. */
    std::unique_ptr<AboutDialog> createAboutDialog() const;
    std::vector<std::tuple<juce::String, juce::String>> const& getSearchResults() const noexcept
    {
        return searchResults;
    }
    juce::TextEditor& getSearchField() noexcept { return *presetSearchField; }
    juce::ListBox* getSearchList() noexcept { return presetSearchResults.get(); }
    juce::DocumentWindow* getAboutWindow() noexcept { return aboutWindow.get(); }

    std::unique_ptr<juce::DrawableButton> logoButton;
    std::unique_ptr<IconButton> undoButton;
    std::unique_ptr<IconButton> redoButton;
    std::unique_ptr<juce::TextButton> aSettingsButton;
    std::unique_ptr<juce::TextButton> bSettingsButton;
    std::unique_ptr<IconButton> copyButton;
    std::unique_ptr<IconButton> menuButton;
    std::unique_ptr<IconButton> nextPresetButton;
    std::unique_ptr<IconButton> previousPresetButton;
    std::unique_ptr<IconButton> searchPresetButton;
    std::unique_ptr<juce::TextButton> currentPresetButton;
    /** The standing notice's sign ("noticeButton"); null while there is none. */
    std::unique_ptr<IconButton> noticeButton;

    bool presetBrowserShown = true;
    bool helpItemShown = true;
    /** Extra maker-menu items; empty in this plug-in. */
    juce::HashMap<int, MenuCommand> extraMenuCommands;

protected:
    /** Shows the save (true) or load file chooser and hands a chosen file to savePresetFile
        or loadPresetFile. Tests override it. */
    virtual void choosePresetFile(bool save);
    /** Asks whether file, which exists, may be replaced (an asynchronous message box); done
        gets the answer. Tests override it. */
    virtual void confirmOverwrite(juce::File const& file, std::function<void(bool)> done);
    /** Tells the user something went wrong, in one line (an asynchronous message box).
        Tests override it. */
    virtual void showNotice(juce::String const& message);
    /** The about box when no listener shows its own. */
    virtual void showAboutWindow();

private:
    /** An icon button without its icon: the caller sets a glyph or a drawing. */
    std::unique_ptr<IconButton> makeIconButton(char const* name, char const* tooltip, int connectedEdges);
    std::unique_ptr<juce::TextButton> makeTextButton(char const* name, char const* tooltip, juce::String const& text,
                                                     int connectedEdges);
    int titleWidth();
    void colourNotice();
    static juce::String presetText(juce::XmlElement const& preset);

    juce::ListenerList<Listener> listeners;
    audio::ProcessorUI* ui = nullptr;
    audio::BaseAudioProcessor* processor = nullptr;
    ProcessorSettingsManager* settingsManager = nullptr;
    juce::String title;
    juce::String productVersion;
    juce::String standingNotice;
    std::unique_ptr<juce::TextEditor> presetSearchField;
    std::unique_ptr<juce::ListBox> presetSearchResults;
    std::vector<std::tuple<juce::String, juce::String>> searchResults;
    juce::PopupMenu makerMenu;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<juce::DocumentWindow> aboutWindow;
};

} // namespace morvane
