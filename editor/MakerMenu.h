#pragma once

#include "editor/ProcessorUI.h"
#include "plugin/ProcessorSettingsManager.h"
#include "ui/AboutDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace morvane
{

/**
 * The maker menu of the header bar: extra items, help, preferences and about, what each of
 * them opens (the help page in the browser, the preferences page over the editor, the about
 * window) and the listeners told about the extra items and asked for an own about box.
 *
 * The menu shows asynchronously and its result reaches the menu through a weak reference, so
 * a result after the bar closed does nothing. The about window belongs to the menu and closes
 * with it. Message thread only.
 */
class MakerMenu
{
public:
    /** The menu's own item ids. */
    static constexpr int aboutCommandId = 0x2001;
    static constexpr int helpCommandId = 0x2002;
    static constexpr int showPreferencesCommandId = 0x2004;

    /** An extra item of the menu. */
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
        /** An extra menu item was chosen (0: the menu was dismissed). */
        virtual void menuCommand(int) {}
        /** May show an own about box and set handled. */
        virtual void showCustomAboutWindow(bool& handled) { handled = false; }
    };

    /** What the menu asks of the bar it belongs to; the bar outlives the menu. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** Tells the user something went wrong, in one line. */
        virtual void showNotice(juce::String const& message) = 0;
        /** Shows the about box when no listener shows its own (openAboutWindow, unless a test
            records the request instead). */
        virtual void showAboutWindow() = 0;
    };

    /** host is not owned and outlives the menu. */
    explicit MakerMenu(Host& host);
    /** Closes the about window. */
    ~MakerMenu();
    MakerMenu(MakerMenu const&) = delete;
    MakerMenu& operator=(MakerMenu const&) = delete;

    /** Binds the menu to an editor (null: none) and its processor; title is the product's
        name as the bar shows it, for the about item and box. */
    void attach(audio::ProcessorUI* ui, juce::String const& title);
    /** Appends a listener unless null or present; listeners are called from the last added
        to the first under callListenerList's rule for changes made during a call. */
    void addListener(Listener* listener);
    /** Removes listener; allowed during a call. */
    void removeListener(Listener* listener);

    /** Rebuilds the menu, then shows it below target; the choice goes to handleResult. */
    void show(juce::Component& target);
    /** Rebuilds the menu: the extra items, help (when helpItemShown), preferences (when the
        editor or the settings manager has rows) and about. */
    void build();
    /** The menu's choice (0: dismissed): about, help, preferences, else every listener's
        menuCommand. */
    void handleResult(int result);
    /** Passes id to every listener's menuCommand, from the last listener to the first. */
    void callMenuCommand(int id);

    /** Opens the help page of the current language (else English) when it is a regular file
        inside its help folder (platform::findHelpPage); false otherwise. */
    bool openHelp();
    /** Opens the preferences page over the editor; false without rows. */
    bool showPreferences();
    /** The about box's content as the about window shows it: the title and the version. */
    std::unique_ptr<AboutDialog> createAboutDialog() const;
    /** Opens the about window, centred on the editor, replacing one already open. */
    void openAboutWindow();

    /** The product's version text, which the about box shows. */
    void setProductVersion(juce::String const& version) { productVersion = version; }
    /** The help language code of a UI language ("en" for any unknown one). */
    static juce::String helpLanguageCode(editing::UILanguage language);

    /** The menu as last built. */
    [[nodiscard]] juce::PopupMenu const& getMenu() const noexcept { return menu; }
    /** The about window; null before it was first opened. */
    [[nodiscard]] juce::DocumentWindow* getAboutWindow() noexcept { return aboutWindow.get(); }

    /** Whether the menu offers help. */
    bool helpItemShown = true;
    /** Extra menu items; empty in this plug-in. */
    juce::HashMap<int, MenuCommand> extraMenuCommands;

private:
    Host& host;
    juce::ListenerList<Listener> listeners;
    audio::ProcessorUI* ui = nullptr;
    audio::BaseAudioProcessor* processor = nullptr;
    ProcessorSettingsManager* settingsManager = nullptr;
    juce::String title;
    juce::String productVersion;
    juce::PopupMenu menu;
    std::unique_ptr<juce::DocumentWindow> aboutWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MakerMenu)
};

} // namespace morvane
