#include "editor/ProcessorEditorWrapper.h"

#include "plugin/ProcessorWrapper.h"

#include <map>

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
}

ProcessorEditorWrapper::~ProcessorEditorWrapper()
{
    processorUI->removeComponentListener(this);
    std::list<std::tuple<int, std::string>> persistent;
    processorUI->getPersistentProperties(persistent);
    storeSettings(owner.getSettingsFile(), settingsKey(owner.getProcessor()->getName()), *processorUI, persistent);
    processorUI.reset();
    processor.reset();
}

juce::String ProcessorEditorWrapper::settingsKey(juce::String const& processorName)
{
    return processorName.replaceCharacter(' ', '-') + "-Settings";
}

void ProcessorEditorWrapper::restoreSettings(juce::PropertiesFile& settings, juce::String const& key,
                                             PropertyContainer& container,
                                             std::list<std::tuple<int, std::string>> const& persistent)
{
    std::map<juce::String, int> ids;
    for (auto const& [id, name] : persistent)
        ids[juce::String::fromUTF8(name.c_str())] = id;
    auto const stored = settings.getXmlValue(key);
    if (stored == nullptr)
        return;
    for (auto const* child : stored->getChildIterator())
    {
        auto const found = ids.find(child->getTagName());
        if (found == ids.end() || !container.hasProperty(found->second))
            continue;
        try
        {
            auto value = container.getPropertyValue(found->second);
            value.fromString(child->getStringAttribute("val").toStdString());
            container.notifyPropertyChange(found->second);
        }
        catch (std::exception const&)
        {
            // A value that does not parse, or that the container refuses, is left out.
        }
    }
}

void ProcessorEditorWrapper::storeSettings(juce::PropertiesFile& settings, juce::String const& key,
                                           PropertyContainer const& container,
                                           std::list<std::tuple<int, std::string>> const& persistent)
{
    juce::XmlElement element(settingsElementName);
    for (auto const& [id, name] : persistent)
        if (container.hasProperty(id))
            element.createNewChildElement(juce::String::fromUTF8(name.c_str()))
                ->setAttribute("val", juce::String::fromUTF8(container.getPropertyValue(id).toString().c_str()));
    settings.setValue(key, &element);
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
    if (wasResized && &component == processorUI.get())
        setSize(processorUI->getWidth(), processorUI->getHeight());
}

juce::AudioProcessorEditor* createProcessorEditor(ProcessorWrapper& wrapper)
{
    theme::SharedThemeShare const theme;
    theme::setDefaultLookAndFeel(&theme.get());

    auto const& processor = wrapper.getProcessor();
    std::unique_ptr<audio::ProcessorUI> ui(processor->createUserInterface());
    if (ui == nullptr)
        return nullptr;

    std::list<std::tuple<int, std::string>> persistent;
    ui->getPersistentProperties(persistent);
    ProcessorEditorWrapper::restoreSettings(wrapper.getSettingsFile(),
                                            ProcessorEditorWrapper::settingsKey(processor->getName()), *ui, persistent);

    ui->tooltipsAllowed = true;
    if (ui->getProperty(audio::ProcessorUI::enableTooltipsPropertyId, true))
        ui->notifyPropertyChange(audio::ProcessorUI::enableTooltipsPropertyId);
    ui->updateParameterControls();
    return new ProcessorEditorWrapper(wrapper, std::move(ui), processor);
}

} // namespace morvane
