/*
 * Wraps a processor's UI in a JUCE editor and carries its settings across openings.
 * createProcessorEditor() prepares theme, UI and restored settings before the wrapper exists, and
 * the wrapper's destructor writes the settings back under the same key. While it is open,
 * resized() pushes the editor's size to the UI and componentMovedOrResized() pushes the UI's size
 * to the editor.
 */
#include "editor/ProcessorEditorWrapper.h"

#include "plugin/ProcessorWrapper.h"

#include <list>
#include <string>
#include <tuple>

namespace morvane
{

ProcessorEditorWrapper::ProcessorEditorWrapper(ProcessorWrapper& ownerToUse, std::unique_ptr<audio::ProcessorUI> ui,
                                               std::shared_ptr<audio::BaseAudioProcessor> processorToUse)
    : juce::AudioProcessorEditor(ownerToUse), processor(std::move(processorToUse)), owner(ownerToUse),
      processorUI(std::move(ui))
{
    jassert(processorUI != nullptr);
    addAndMakeVisible(*processorUI);
    processorUI->addComponentListener(this);
    setSize(processorUI->getWidth(), processorUI->getHeight());
    // A resizable UI may be resized by the host too; its own minimum holds both ways.
    // Set after the size: the limits re-apply themselves to the current bounds.
    if (processorUI->resizable)
    {
        auto const& limits = processorUI->getSizeConstrainer();
        auto constexpr largest = audio::ProcessorUI::maximumRestoredSize;
        setResizable(true, false);
        // JUCE limits start at 1 pixel, so a UI that declares a minimum of 0 gets 1 instead.
        setResizeLimits(juce::jmax(1, limits.getMinimumWidth()), juce::jmax(1, limits.getMinimumHeight()), largest,
                        largest);
    }
}

ProcessorEditorWrapper::~ProcessorEditorWrapper()
{
    // Listening stops first, so nothing the UI does while it is stored and deleted can resize this
    // half-destroyed editor.
    processorUI->removeComponentListener(this);
    std::list<std::tuple<int, std::string>> persistent;
    processorUI->getPersistentProperties(persistent);
    ProcessorWrapper::storePersistentProperties(owner.getSettingsFile(), settingsKey(owner), settingsElementName,
                                                *processorUI, persistent);
    processorUI.reset();
    processor.reset();
}

juce::String ProcessorEditorWrapper::settingsKey(ProcessorWrapper const& ownerToUse)
{
    return ownerToUse.getProcessorKeyName() + "-Settings";
}

void ProcessorEditorWrapper::paint(juce::Graphics&) {}

void ProcessorEditorWrapper::resized()
{
    if (processorUI != nullptr)
        processorUI->setSize(getWidth(), getHeight());
}

void ProcessorEditorWrapper::setControlHighlight(ParameterControlHighlightInfo info)
{
    processorUI->setAutomationHighlight(info.parameterIndex, info.isHighlighted, info.suggestedColour);
}

int ProcessorEditorWrapper::getControlParameterIndex(juce::Component& control)
{
    return processorUI->getControlParameterIndex(&control);
}

void ProcessorEditorWrapper::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // The two size handlers cannot loop: setSize() with the current size changes nothing, so the
    // echo from resized() ends here. Pure moves are ignored.
    if (wasResized && &component == processorUI.get())
        setSize(processorUI->getWidth(), processorUI->getHeight());
}

juce::AudioProcessorEditor* createProcessorEditor(ProcessorWrapper& wrapper)
{
    // This local share holds the theme while the UI is built; the finished editor then has a share
    // of its own.
    theme::SharedThemeShare const theme;
    theme::setDefaultLookAndFeel(&theme.get());

    auto const& processor = wrapper.getProcessor();
    std::unique_ptr<audio::ProcessorUI> ui(processor->createUserInterface());
    if (ui == nullptr)
        return nullptr;

    std::list<std::tuple<int, std::string>> persistent;
    ui->getPersistentProperties(persistent);
    ProcessorWrapper::restorePersistentProperties(wrapper.getSettingsFile(),
                                                  ProcessorEditorWrapper::settingsKey(wrapper), *ui, persistent);

    ui->tooltipsAllowed = true;
    // The default of true means that a UI with no stored choice also gets the notification, so it
    // must follow the restore.
    if (ui->getProperty(audio::ProcessorUI::enableTooltipsPropertyId, true))
        ui->notifyPropertyChange(audio::ProcessorUI::enableTooltipsPropertyId);
    ui->updateParameterControls();
    return new ProcessorEditorWrapper(wrapper, std::move(ui), processor);
}

} // namespace morvane
