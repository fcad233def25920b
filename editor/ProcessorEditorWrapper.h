#pragma once

#include "editor/ProcessorUI.h"
#include "ui/SharedTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace morvane
{

class ProcessorWrapper;

/**
 * The editor the host opens: it holds the plug-in's user interface as its only child and
 * keeps its own size equal to the UI's (both ways), passes the host's control lookup and
 * automation highlight to the UI, and on close stores the UI's persistent settings in the
 * settings file (key: processor name with "-" for blanks + "-Settings", element
 * "UI-SETTINGS", one child per property with attribute "val") before it deletes the UI.
 *
 * It holds a share of the shared theme and of the processor, so that both outlive the UI.
 * Message thread only.
 */
class ProcessorEditorWrapper : public juce::AudioProcessorEditor, public juce::ComponentListener
{
public:
    /** The element that holds the UI settings. */
    static constexpr char const* settingsElementName = "UI-SETTINGS";

    /** Takes ui (restored and refreshed by createEditor), shows it and takes its size. */
    ProcessorEditorWrapper(ProcessorWrapper& owner, std::unique_ptr<audio::ProcessorUI> ui,
                           std::shared_ptr<audio::BaseAudioProcessor> processor);
    /** Stores the UI settings, then deletes the UI, then releases the processor. */
    ~ProcessorEditorWrapper() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void setControlHighlight(ParameterControlHighlightInfo info) override;
    int getControlParameterIndex(juce::Component& control) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    audio::ProcessorUI* getUI() const noexcept { return processorUI.get(); }

    /** The settings-file key of the UI settings: the processor's key name + "-Settings". */
    static juce::String settingsKey(ProcessorWrapper const& owner);

private:
    theme::SharedThemeShare themeShare;
    std::shared_ptr<audio::BaseAudioProcessor> processor;
    ProcessorWrapper& owner;
    std::unique_ptr<audio::ProcessorUI> processorUI;
};

/**
 * Builds the editor of a wrapper: the shared theme becomes the default look-and-feel, the
 * processor makes its user interface, its settings are restored from the settings file, then
 * tooltips are allowed (and the tooltip window made when enabled), the controls are refreshed
 * and the editor wrapper takes the UI. Null when the processor has no user interface. The
 * caller owns the result. Message thread.
 */
juce::AudioProcessorEditor* createProcessorEditor(ProcessorWrapper& wrapper);

} // namespace morvane
