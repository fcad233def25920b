#pragma once

#include "editor/MakerMenu.h"
#include "editor/PresetBrowser.h"
#include "editor/ProcessorUI.h"
#include "plugin/ProcessorSettingsManager.h"
#include "ui/AboutDialog.h"
#include "ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace morvane
{

/**
 * The bar across the top of the editor: the maker's logo and the title, undo and redo, the
 * A/B comparison with its copy button, the preset browser's buttons (previous, current preset
 * with its menu, search, next) and the maker menu's button. The bar owns, lays out and paints
 * the buttons; what the preset buttons do is the PresetBrowser's, what the menu offers and
 * opens is the MakerMenu's, and the bar's members of the same names pass on to them. Every
 * settings action goes to the processor's settings manager.
 *
 * The bar is where the browser and the menu show notices, file choosers and the overwrite
 * question and where the about box is asked for (showNotice, choosePresetFile,
 * confirmOverwrite, showAboutWindow, which tests override). Message thread only.
 */
class ProcessorHeaderComponent : public juce::Component,
                                 public juce::Button::Listener,
                                 public ProcessorSettingsManager::Listener,
                                 private PresetBrowser::Host,
                                 private MakerMenu::Host
{
public:
    static constexpr int aboutCommandId = MakerMenu::aboutCommandId;
    static constexpr int helpCommandId = MakerMenu::helpCommandId;
    static constexpr int showPreferencesCommandId = MakerMenu::showPreferencesCommandId;
    /** The bar's height in the editor; its drawn part is 40 pixels high. */
    static constexpr int headerHeight = 48;
    /** The web site behind the logo. */
    static constexpr char const* makerWebSite = "https://www.morvane.com";

    /** An extra item of the maker menu. */
    using MenuCommand = MakerMenu::MenuCommand;
    /** Implemented by the product editor: the maker menu's listener. */
    using Listener = MakerMenu::Listener;

    ProcessorHeaderComponent();
    /** Leaves the settings manager's listeners first; closes the about window. */
    ~ProcessorHeaderComponent() override;

    /** Binds the bar, the preset browser and the maker menu to an editor and its processor's
        settings manager. */
    void attach(audio::ProcessorUI* ui);
    /** Appends a maker-menu listener unless null or present; listeners are called from the
        last added to the first under callListenerList's rule for changes made during a call. */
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

    /** A hook that does nothing. */
    virtual void onMenuCommand(int) {}
    /** Passes id to every listener's menuCommand, from the last listener to the first. */
    virtual void customMenuCommand(int id);
    /** Shows the current preset's name on its button. */
    void presetNameChanged(juce::String const& name) override;
    /** The bar's own buttons act here; the preset buttons pass on to the preset browser, the
        menu button opens the maker menu. */
    void buttonClicked(juce::Button* button) override;

    /** The theme's bar background with the title and the host's track name and colour, and
        the shadow below it. */
    void paint(juce::Graphics& g) override;
    /** Places the buttons at the right end and the logo, then updateLayout. */
    void resized() override;
    /** Gives the standing notice the new theme's accent colour. */
    void lookAndFeelChanged() override;

    // What the preset browser and the maker menu do, passed on to them.

    /** PresetBrowser::handlePresetMenuResult. */
    void handlePresetMenuResult(int result) { presetBrowser->handlePresetMenuResult(result); }
    /** MakerMenu::build. */
    void buildMakerMenu() { makerMenu->build(); }
    /** MakerMenu::handleResult. */
    void handleMakerMenuResult(int result) { makerMenu->handleResult(result); }
    /** PresetBrowser::savePresetFile. */
    bool savePresetFile(juce::File const& file) { return presetBrowser->savePresetFile(file); }
    /** PresetBrowser::saveChosenPresetFile. */
    void saveChosenPresetFile(juce::File const& chosen) { presetBrowser->saveChosenPresetFile(chosen); }
    /** PresetBrowser::withPresetExtension. */
    static juce::File withPresetExtension(juce::File const& file) { return PresetBrowser::withPresetExtension(file); }
    /** PresetBrowser::loadPresetFile. */
    bool loadPresetFile(juce::File const& file) { return presetBrowser->loadPresetFile(file); }
    /** PresetBrowser::copyPresetToClipboard. */
    void copyPresetToClipboard() { presetBrowser->copyPresetToClipboard(); }
    /** PresetBrowser::pastePresetFromClipboard. */
    bool pastePresetFromClipboard() { return presetBrowser->pastePresetFromClipboard(); }
    /** MakerMenu::openHelp. */
    bool openHelp() { return makerMenu->openHelp(); }
    /** MakerMenu::showPreferences. */
    bool showPreferences() { return makerMenu->showPreferences(); }
    /** PresetBrowser::startSearch. */
    void startSearch() { presetBrowser->startSearch(); }
    /** PresetBrowser::endSearch. */
    void endSearch() { presetBrowser->endSearch(); }
    /** PresetBrowser::isSearching. */
    bool isSearching() const noexcept { return presetBrowser->isSearching(); }
    /** The number of search results. */
    int getNumRows() { return presetBrowser->getNumRows(); }
    /** The maker menu as last built. */
    juce::PopupMenu const& getMakerMenu() const noexcept { return makerMenu->getMenu(); }
    /** The product's name as the bar shows it (translated); empty before attach. */
    juce::String const& getTitle() const noexcept { return title; }
    /** The product's version text, which the about box shows; the product editor sets it. */
    void setProductVersion(juce::String const& version) { makerMenu->setProductVersion(version); }
    /** The about box's content as the about window shows it: the title and the version. */
    std::unique_ptr<AboutDialog> createAboutDialog() const { return makerMenu->createAboutDialog(); }
    /** The search's results: (name, file path) of each match. */
    std::vector<std::tuple<juce::String, juce::String>> const& getSearchResults() const noexcept
    {
        return presetBrowser->getSearchResults();
    }
    /** The search field, in the bar (hidden while not searching). */
    juce::TextEditor& getSearchField() noexcept { return presetBrowser->getSearchField(); }
    /** The result list, over the editor; null while not searching. */
    juce::ListBox* getSearchList() noexcept { return presetBrowser->getSearchList(); }
    /** The about window; null before it was first opened. */
    juce::DocumentWindow* getAboutWindow() noexcept { return makerMenu->getAboutWindow(); }

    /** The bar's buttons, in the order they were added (the search field lies above them). */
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

    /** Whether the preset browser's buttons show; updateLayout applies it. */
    bool presetBrowserShown = true;

protected:
    /** Shows the save (true) or load file chooser and hands a chosen file to savePresetFile
        or loadPresetFile. Tests override it. */
    void choosePresetFile(bool save) override;
    /** Asks whether file, which exists, may be replaced (an asynchronous message box); done
        gets the answer. Tests override it. */
    void confirmOverwrite(juce::File const& file, std::function<void(bool)> done) override;
    /** Tells the user something went wrong, in one line (an asynchronous message box).
        Tests override it. */
    void showNotice(juce::String const& message) override;
    /** The about box when no listener shows its own. */
    void showAboutWindow() override;

private:
    /** An icon button without its icon: the caller sets a glyph or a drawing. */
    std::unique_ptr<IconButton> makeIconButton(char const* name, char const* tooltip, int connectedEdges);
    std::unique_ptr<juce::TextButton> makeTextButton(char const* name, char const* tooltip, juce::String const& text,
                                                     int connectedEdges);
    int titleWidth();
    void colourNotice();
    /** The search button lit and the current preset's button hidden while searching. */
    void presetSearchChanged() override;

    audio::ProcessorUI* ui = nullptr;
    audio::BaseAudioProcessor* processor = nullptr;
    ProcessorSettingsManager* settingsManager = nullptr;
    juce::String title;
    juce::String standingNotice;
    std::unique_ptr<PresetBrowser> presetBrowser;
    std::unique_ptr<MakerMenu> makerMenu;
};

} // namespace morvane
