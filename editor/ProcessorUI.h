#pragma once

#include "core/audio/BaseAudioProcessor.h"
#include "core/editing/PropertyContainer.h"
#include "core/editing/UILanguage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <tuple>

class PropertyEditor;

namespace morvane
{
class BasePropertyRepresentation;
}

namespace morvane::audio
{

/**
 * The editor-side base of every plug-in user interface: the component the host window shows
 * (inside a ProcessorEditorWrapper). It binds one processor to its controls, keeps its own
 * settings (size, tooltips, language) in its property container, which the shell restores
 * and stores, offers the user-interface rows of the preferences page, builds the preset menu
 * from the settings manager's preset tree, tells the host which parameter a control edits and
 * paints automation highlights.
 *
 * Processor callbacks may come from any thread, the audio thread included. They allocate
 * nothing of their own and post at most one refresh until it is handled (the framework's
 * message, made once, goes into its queue under the queue's short lock): each parameter has
 * a pending flag and value, settings and format changes share one flag, and the refresh on
 * the message thread hands the pending changes to updateParameterControl /
 * updateParameterControls.
 *
 * The most-derived constructor must call attachToProcessor() as its last statement, and the
 * most-derived destructor detachFromProcessor() as its first: callbacks from other threads
 * then only ever reach a fully built object.
 */
class ProcessorUI : public juce::Component,
                    public morvane::PropertyContainer,
                    public BaseAudioProcessor::Listener,
                    public juce::MessageListener
{
public:
    static constexpr int widthPropertyId = 0x1000;
    static constexpr int heightPropertyId = 0x1001;
    static constexpr int enableTooltipsPropertyId = 0x1002;
    static constexpr int uiLanguagePropertyId = 0x1003;
    /** Ids above this one belong to the processor's container; changes are forwarded there. */
    static constexpr int lastOwnPropertyId = 8191;

    static constexpr int savePresetFileCommandId = 0x2010;
    static constexpr int loadPresetFileCommandId = 0x2011;
    static constexpr int copyToClipboardCommandId = 0x2012;
    static constexpr int pasteFromClipboardCommandId = 0x2013;
    static constexpr int presetCommandBase = 0x2100;

    /** Tooltip delay in milliseconds. */
    static constexpr int tooltipDelayMs = 700;
    /** The largest width or height a stored size may restore. */
    static constexpr int maximumRestoredSize = 16384;

    /** One parameter's new value, for updateParameterControl. */
    class ParameterChangeMessage : public juce::Message
    {
    public:
        ParameterChangeMessage(int parameterIndex, float newValue) : index(parameterIndex), value(newValue) {}
        int index;
        float value;
    };

    /** Binds to processor (not owned; it outlives this UI): name, resize corner, the
        default UI properties and the language of the global container. It does not listen
        yet: see attachToProcessor. Message thread. */
    explicit ProcessorUI(BaseAudioProcessor* processor);
    ~ProcessorUI() override;

    ProcessorUI(ProcessorUI const&) = delete;
    ProcessorUI& operator=(ProcessorUI const&) = delete;

    /** Marks the parameter pending unless this UI sent the change; posts at most one refresh.
        Any thread; allocates nothing of its own. */
    void parameterChanged(int index, float value, void* sender) override;
    /** Marks every control pending; posts at most one refresh. Any thread; allocates nothing
        of its own. */
    void settingsChanged() override;
    /** As settingsChanged. */
    void formatChanged(AudioFormat const& input, AudioFormat const& output) override;

    /** Refreshes every control from the processor. Message thread. */
    virtual void updateParameterControls() = 0;
    /** Refreshes the controls of one parameter; here: all of them, once for the changes
        delivered together. Message thread. */
    virtual void updateParameterControl(int index, float value);
    /** Appends the user-interface rows of the preferences page. */
    virtual void getPreferencesProperties(std::list<std::shared_ptr<morvane::BasePropertyRepresentation>>& rows);
    /** Appends (id, name) of each persisted UI property: Width and Height only when
        resizable, then EnableTooltips. */
    virtual void getPersistentProperties(std::list<std::tuple<int, std::string>>& properties);
    /** Applies a changed UI property; forwards ids above 8191 to the processor. A value of
        the wrong type throws std::runtime_error and changes nothing. */
    void onPropertyChanged(int id, Variant const& value) override;
    /** The parameter whose name prefixes the control's name, or -1. */
    virtual int getControlParameterIndex(juce::Component* control);
    /** Recolours this UI's direct children that edit parameter index: colour when on, the
        look-and-feel's colour otherwise. */
    virtual void setAutomationHighlight(int index, bool on, juce::Colour const& colour);
    /** The theme's background when the look-and-feel is a BaseTheme; nothing otherwise. */
    virtual void paintBackground(juce::Graphics& g, int width, int height);
    /** A ParameterChangeMessage refreshes its parameter, any other message every control.
        Message thread. */
    void handleMessage(juce::Message const& message) override;

    /** First layout fixes the minimum size; places the preferences page and resize corner
        and records Width and Height. */
    void resized() override;

    /** Rebuilds presetMenu from the settings manager's preset tree (only the import and
        export section when the processor is no settings manager). */
    void updatePresetMenu();
    /** Adds tree's folders (as submenus) and presets (id presetCommandBase + index) to menu. */
    void loadPresetEntries(juce::PopupMenu& menu, juce::ValueTree const& tree);
    /** The input format's sample rate, 48000 when that is not positive. */
    double getCurrentSampleRate() const;

    /** Leaves the processor's listener list and drops pending refreshes; idempotent. Message
        thread; waits for callbacks in progress on other threads. */
    void detachFromProcessor();

    BaseAudioProcessor* getProcessor() const noexcept { return processor; }
    juce::ComponentBoundsConstrainer& getSizeConstrainer() noexcept { return sizeConstrainer; }
    juce::PopupMenu const& getPresetMenu() const noexcept { return presetMenu; }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    PropertyEditor* getPreferencesPanel() const noexcept { return preferencesPanel.get(); }
    /** Takes ownership of the preferences page (null: none); the header bar creates it. */
    void setPreferencesPanel(std::unique_ptr<PropertyEditor> panel);

    /** Languages offered in the preferences; the product editor fills it. */
    std::set<editing::UILanguage> availableLanguages;
    /** The first layout has fixed the minimum size. */
    bool sizeInitialised = false;
    /** A tooltip window may be created; the shell sets it once the UI settings are restored. */
    bool tooltipsAllowed = false;
    /** Width and Height are applied and persisted. */
    bool resizable = true;
    /** The preferences offer "Show tooltips". */
    bool tooltipOptionShown = true;

protected:
    /** Joins the processor's listener list; idempotent. The most-derived constructor calls it
        last, because a callback may arrive on another thread at once. Message thread. */
    void attachToProcessor();

    /** Tells the user that a new language applies after a restart: an asynchronous
        information box. Tests override it. */
    virtual void showLanguageChangedMessage();

private:
    /** Delivers the coalesced refresh on the message thread. */
    class Refresher : public juce::AsyncUpdater
    {
    public:
        explicit Refresher(ProcessorUI& owner) : ui(owner) {}
        void handleAsyncUpdate() override { ui.deliverPendingChanges(); }

    private:
        ProcessorUI& ui;
    };

    void requestRefresh() noexcept;
    void deliverPendingChanges();
    void refreshIfDue();
    void applySize(int width, int height);
    bool controlEditsParameter(juce::Component const& control, std::string const& parameterName) const;

    BaseAudioProcessor* processor;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    juce::ComponentBoundsConstrainer sizeConstrainer;
    juce::PopupMenu presetMenu;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<PropertyEditor> preferencesPanel;

    int parameterCount = 0;
    std::unique_ptr<std::atomic<float>[]> pendingValues;
    std::unique_ptr<std::atomic<bool>[]> pendingParameters;
    std::atomic<bool> pendingAll{false};
    /** A single change asked for the whole refresh (the default updateParameterControl). */
    bool wholeRefreshDue = false;
    bool attached = false;
    Refresher refresher{*this};
};

} // namespace morvane::audio
