/*
 * Builds a preset as XML from the processor's parameters and custom data, and loads one back in
 * two stages. The planning methods only read: a file becomes text, text becomes XML, and XML
 * becomes a PresetPlan, with an empty result for a refusal or a std::exception. Only
 * applyPresetPlan changes the processor, so a refused preset leaves the current settings in place.
 * A plan points at the XML it was made from, which has to exist until the plan has been applied.
 */
#include "plugin/ProcessorSettingsManager.h"

#include "core/audio/BaseCustomData.h"
#include "plugin/PresetCustomData.h"
#include "plugin/PresetText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace morvane
{
namespace
{

/** A parameter index read the way C's atoi reads it (leading white space, a sign, the digits
    up to the first other character; no number reads as 0). Nothing for a negative number or
    one beyond the int range, which no parameter has. */
std::optional<int> readParameterIndex(juce::String const& text)
{
    auto p = text.getCharPointer();
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + static_cast<long long>(*p - '0');
        // Tested after each digit, so value stays far inside long long however long the text is:
        // "2147483648" is refused at its tenth digit.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    // "-0" passes as index 0, while "-3" is refused.
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<int>(value);
}

juce::String fromUtf8(std::string const& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace

// Writes excluded parameters too, since excludedParameters is consulted only when resetting and
// loading. Without a processor the result still has both sections, but no parameters and no
// processor id.
std::unique_ptr<juce::XmlElement> ProcessorSettingsManager::createPresetXml(juce::String const& name)
{
    auto preset = std::make_unique<juce::XmlElement>("Preset");
    auto* settings = preset->createNewChildElement("ParameterSettings");
    if (processor != nullptr)
    {
        for (int i = 0; i < processor->getNumOfParameters(); ++i)
        {
            // Indices may have gaps. The id written is the index itself and not a running number,
            // so with parameter 1 absent the ids go 0, 2.
            if (!processor->hasParameter(i))
                continue;
            auto const description = processor->getParameterDescription(i);
            auto* parameter = settings->createNewChildElement("Parameter");
            parameter->setAttribute("id", i);
            parameter->setAttribute("unit", fromUtf8(description.unit));
            parameter->setAttribute("value", static_cast<double>(processor->getParameterValue(i)));
            parameter->setAttribute("name", fromUtf8(description.name));
        }
        settings->setAttribute("processor-id", PresetText::formatProcessorId(processor->getUniqueIdentifier()));
    }
    if (name.isNotEmpty())
        settings->setAttribute("preset-name", name);

    auto* customData = preset->createNewChildElement("CustomData");
    // The cast of a null processor gives null, so this section needs no check of its own.
    if (auto* source = dynamic_cast<audio::BaseCustomData*>(processor))
    {
        std::vector<audio::ProcessorDataElement> elements;
        if (source->getCustomDataElements(elements))
        {
            for (auto const& element : elements)
            {
                auto const tag = fromUtf8(element.name);
                // A name that is no XML name would make the whole document unreadable.
                if (!juce::XmlElement::isValidXmlName(tag))
                    continue;
                juce::MemoryBlock bytes;
                if (element.data != nullptr && element.data->getLength() > 0)
                    bytes.append(element.data->getData(), static_cast<std::size_t>(element.data->getLength()));
                // The encoding is the byte count, a dot and the data, so an element without data
                // still gets "0." and planPresetXml can tell encoded text by its dot.
                customData->createNewChildElement(tag)->setAttribute("binaryData", bytes.toBase64Encoding());
            }
        }
    }
    return preset;
}

// Excluded parameters keep their values. The custom data is reset by handing over an empty element
// list.
void ProcessorSettingsManager::resetToDefaultSettings()
{
    if (processor == nullptr)
        return;
    for (int i = 0; i < processor->getNumOfParameters(); ++i)
        if (processor->hasParameter(i) && excludedParameters.count(i) == 0)
            processor->resetParameterValue(i);
    if (auto* customData = dynamic_cast<audio::BaseCustomData*>(processor))
        customData->setCustomDataElements({});
}

// The caller keeps the XML; the plan lives only inside this call, so its pointer cannot outlast
// the element. Such a plan has no fileName, so a name can come only from the preset.
bool ProcessorSettingsManager::loadPresetXml(juce::XmlElement* preset)
{
    auto const plan = planPresetXml(preset);
    return plan && applyPresetPlan(*plan);
}

// Two outcomes are kept apart: a parameter the processor lacks or excludes is skipped, whereas an
// unaccepted processor id, an out-of-range value or unacceptable custom data refuses the whole
// preset.
std::optional<ProcessorSettingsManager::PresetPlan> ProcessorSettingsManager::planPresetXml(
    juce::XmlElement* preset) const
{
    if (preset == nullptr || processor == nullptr)
        return std::nullopt;
    try
    {
        auto* settings = preset->getChildByName("ParameterSettings");
        if (settings == nullptr)
            return std::nullopt;

        // Everything is checked before anything changes: a foreign or broken preset must not
        // cost the user the settings in place.
        PresetPlan plan;
        plan.preset = preset;
        auto const processorId = settings->getStringAttribute("processor-id");
        if (processorId.isNotEmpty())
        {
            auto const id = PresetText::parseProcessorId(processorId);
            if (!id ||
                std::find(acceptedProcessorIds.begin(), acceptedProcessorIds.end(), *id) == acceptedProcessorIds.end())
                return std::nullopt;
        }
        plan.name = settings->getStringAttribute("preset-name");

        for (auto* parameter : settings->getChildIterator())
        {
            if (!parameter->hasAttribute("id"))
                continue;
            auto const index = readParameterIndex(parameter->getStringAttribute("id"));
            if (!index || excludedParameters.count(*index) != 0 || !processor->hasParameter(*index))
                continue;
            // A missing value and a text that is no number both read as 0.
            double const value =
                parameter->hasAttribute("value") ? parameter->getStringAttribute("value").getDoubleValue() : 0.0;
            // This has to precede the cast, because converting a double beyond the float range is
            // undefined. 1e39 is finite as a double but exceeds the float maximum of about 3.4e38,
            // so it refuses the preset.
            if (!std::isfinite(value) || std::abs(value) > std::numeric_limits<float>::max())
                return std::nullopt;
            // Document order is kept, so an id that occurs twice is set twice and the later value
            // comes last.
            plan.values.emplace_back(*index, static_cast<float>(value));
        }

        if (auto* customElement = preset->getChildByName("CustomData");
            customElement != nullptr && dynamic_cast<audio::BaseCustomData*>(processor) != nullptr)
        {
            // Set even for a section without children, which then hands the processor an empty
            // list.
            plan.hasCustomData = true;
            for (auto* child : customElement->getChildIterator())
            {
                auto const name = child->getTagName().toStdString();
                auto const encoded = child->getStringAttribute("binaryData");
                juce::MemoryBlock bytes;
                // A missing attribute or a text without a dot leaves bytes empty and goes on to
                // the acceptance test; only a text with a dot that fails to decode is refused
                // here.
                if (child->hasAttribute("binaryData") && encoded.containsChar('.') &&
                    !PresetText::decodeBase64Block(encoded, bytes))
                    return std::nullopt;
                audio::ProcessorDataElement element(name, bytes.getData(), static_cast<int>(bytes.getSize()));
                if (!PresetCustomData::isAcceptable(element))
                    return std::nullopt;
                plan.elements.push_back(std::move(element));
            }
        }
        return plan;
    }
    catch (std::exception const&)
    {
        return std::nullopt;
    }
}

std::optional<ProcessorSettingsManager::PresetPlan> ProcessorSettingsManager::planPresetText(
    juce::String const& text) const
{
    try
    {
        auto document = PresetText::parse(text);
        auto plan = planPresetXml(document.get());
        // The plan's preset pointer leads into this document, so the plan takes over its
        // ownership. Moving the owner does not move the elements, and the pointer stays valid.
        if (plan)
            plan->document = std::move(document);
        return plan;
    }
    catch (std::exception const&)
    {
        return std::nullopt;
    }
}

std::optional<ProcessorSettingsManager::PresetPlan> ProcessorSettingsManager::planPresetFile(
    juce::File const& file) const
{
    try
    {
        // The text is read and parsed here; the process's working directory, which every
        // plug-in in the host shares, is never touched.
        juce::String text;
        if (!PresetText::readFile(file, text))
            return std::nullopt;
        auto plan = planPresetText(text);
        // Only this method sets fileName, and applyPresetPlan recognises a file import by it.
        if (plan)
            plan->fileName = file.getFileNameWithoutExtension();
        return plan;
    }
    catch (std::exception const&)
    {
        return std::nullopt;
    }
}

bool ProcessorSettingsManager::applyPresetPlan(PresetPlan const& plan, juce::String const& name)
{
    if (processor == nullptr)
        return false;
    try
    {
        // The reset comes first so that parameters the preset does not mention end at their
        // defaults and not at the values of the previous settings.
        resetToDefaultSettings();
        // A true result replaces the ordinary load: the planned name, values and custom data are
        // then not applied, though the name of a file import still is.
        if (checkForLegacyPreset(plan.preset))
        {
            processor->notifySettingsChanged();
        }
        else
        {
            if (plan.name.isNotEmpty())
                setCurrentPresetName(plan.name);
            for (auto const& [index, value] : plan.values)
                processor->setParameterValueAndNotifyAsGesture(index, value);
            processor->notifySettingsChanged();
            if (plan.hasCustomData)
                if (auto* customData = dynamic_cast<audio::BaseCustomData*>(processor))
                    customData->setCustomDataElements(plan.elements);
        }
        // Runs last and so overrides the name stored in the preset: a file "Warm.xml" gives "Warm"
        // unless the caller passed a name.
        if (plan.fileName)
            setCurrentPresetName(name.isNotEmpty() ? name : *plan.fileName);
        return true;
    }
    catch (std::exception const&)
    {
        return false;
    }
}

bool ProcessorSettingsManager::importFromPresetFile(juce::File const& file, juce::String const& name, bool)
{
    auto const plan = planPresetFile(file);
    return plan && applyPresetPlan(*plan, name);
}

} // namespace morvane
