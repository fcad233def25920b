#include "plugin/ParameterWrapper.h"

#include <algorithm>
#include <cmath>

namespace morvane
{

ParameterWrapper::ParameterWrapper(std::shared_ptr<audio::BaseAudioProcessor> processorToWrap, int index)
    : processor(std::move(processorToWrap)), processorIndex(index)
{
    // The range must be in place before the wrapper joins the listener list: a callback arriving
    // earlier would be normalised with the initial 0..0 range.
    update();
    processor->addListener(this);
}

ParameterWrapper::~ParameterWrapper()
{
    processor->removeListener(this);
}

// A logarithmic range of 20..20000 is cached as about 1.301..4.301, so a value of 200 (logarithm
// 2.301) gives (2.301 - 1.301) / 3 = 1/3. denormalise undoes this: 1.301 + 1/3 * 3 = 2.301, and 10
// to that power is 200.
float ParameterWrapper::normalise(float value) const noexcept
{
    float const low = normMin.load(std::memory_order_relaxed);
    float const high = normMax.load(std::memory_order_relaxed);
    float const w = logarithmic.load(std::memory_order_relaxed) ? std::log10(value) : value;
    return (w - low) / (high - low);
}

float ParameterWrapper::denormalise(float normalisedValue) const noexcept
{
    float const low = normMin.load(std::memory_order_relaxed);
    float const high = normMax.load(std::memory_order_relaxed);
    float const w = low + normalisedValue * (high - low);
    return logarithmic.load(std::memory_order_relaxed) ? std::pow(10.0f, w) : w;
}

float ParameterWrapper::getValue() const
{
    try
    {
        float const current = processor->getParameterValue(processorIndex);
        if (float const kept = keptHostValue.load(); kept >= 0.0f && current == keptStep.load())
            return kept;
        return normalise(current);
    }
    catch (...)
    {
        return 0.0f;
    }
}

void ParameterWrapper::setValue(float newValue)
{
    try
    {
        float const value = denormalise(newValue);
        processor->setParameterValue(processorIndex, value, this, true);
        if (isDiscrete())
            keepHostValue(newValue);
        else if (auto* parameter = processor->getParameter(processorIndex);
                 parameter != nullptr && !std::isnan(value) && parameter->getAsFloatValue() != value)
        {
            // The change threshold keeps a value closer than the shown precision in place of
            // the host's; the host's is kept exactly (nobody is told: nothing shown changes),
            // so the state it saves holds what it set.
            parameter->setFromFloatValue(value);
        }
    }
    catch (...)
    {
        // A host-facing call: nothing may reach the host. The processor index is always
        // inside its list, so nothing is expected here.
    }
}

void ParameterWrapper::keepHostValue(float normalisedValue) noexcept
{
    keptHostValue.store(-1.0f);
    if (!isDiscrete() || !std::isfinite(normalisedValue))
        return;
    try
    {
        float const x = std::clamp(normalisedValue, 0.0f, 1.0f);
        // Only a value between steps that selects the step the processor holds: the host's
        // value then always shows and means what the processor does.
        float const step = std::clamp(static_cast<float>(std::nearbyint(denormalise(x))), description.minValue,
                                      description.maxValue);
        float const current = processor->getParameterValue(processorIndex);
        if (step != current)
            return;
        keptStep.store(current);
        keptHostValue.store(x);
    }
    catch (...)
    {
        keptHostValue.store(-1.0f);
    }
}

float ParameterWrapper::getDefaultValue() const
{
    return normalise(description.defaultValue);
}

juce::String ParameterWrapper::getName(int maximumStringLength) const
{
    if (maximumStringLength <= 0)
        return {};
    return juce::String::fromUTF8(description.name.c_str()).substring(0, maximumStringLength);
}

juce::String ParameterWrapper::getLabel() const
{
    return juce::String::fromUTF8(description.unit.c_str());
}

int ParameterWrapper::getNumSteps() const
{
    // A discrete range of 0..3 has 4 steps: the difference of 3, plus one because both ends count.
    if (!isDiscrete())
        return juce::AudioProcessor::getDefaultNumParameterSteps();
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(description.maxValue - description.minValue)) + 1;
}

bool ParameterWrapper::isDiscrete() const
{
    return description.discrete;
}

bool ParameterWrapper::isAutomatable() const
{
    return description.automatable;
}

bool ParameterWrapper::isMetaParameter() const
{
    return description.meta;
}

juce::String ParameterWrapper::getText(float normalisedValue, int maximumStringLength) const
{
    try
    {
        auto const text = juce::String::fromUTF8(
            processor->formatParameterValue(processorIndex, denormalise(normalisedValue)).c_str());
        return maximumStringLength > 0 ? text.substring(0, maximumStringLength) : text;
    }
    catch (...)
    {
        return {};
    }
}

namespace
{

/** The English source text of a translated label: the key that the framework's current
    translation set maps to it, or the label itself when none does. Message thread: the
    set is replaced there without a lock readers could take. */
juce::String englishSource(juce::String const& label)
{
    auto const* mappings = juce::LocalisedStrings::getCurrentMappings();
    if (mappings == nullptr)
        return label;
    auto const& pairs = mappings->getMappings();
    auto const& values = pairs.getAllValues();
    for (int i = 0; i < values.size(); ++i)
        if (values[i] == label)
            return pairs.getAllKeys()[i];
    return label;
}

} // namespace

float ParameterWrapper::getValueForText(juce::String const& text) const
{
    if (isDiscrete())
        if (auto const option = optionForText(text))
            return normalise(*option);
    float const x = normalise(text.getFloatValue());
    return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
}

std::optional<float> ParameterWrapper::optionForText(juce::String const& text) const
{
    auto const wanted = text.trim();
    if (wanted.isEmpty())
        return std::nullopt;
    bool const onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    // The range of a discrete parameter is a handful of steps; the count is bounded anyway.
    int const steps = juce::jmin(getNumSteps(), 1024);
    for (int step = 0; step < steps; ++step)
    {
        float const value = description.minValue + static_cast<float>(step);
        try
        {
            auto const label =
                juce::String::fromUTF8(processor->formatParameterValue(processorIndex, value).c_str()).trim();
            if (label.isEmpty())
                continue;
            if (wanted.equalsIgnoreCase(label) || (onMessageThread && wanted.equalsIgnoreCase(englishSource(label))))
                return value;
        }
        catch (...)
        {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void ParameterWrapper::update()
{
    description = processor->getParameterDescription(processorIndex);
    float low = 0.0f;
    float high = 0.0f;
    processor->getParameterRange(processorIndex, low, high);
    bool const isLog = description.scaleKind == 1;
    // The ends are stored as logarithms, so normalise needs one log10 for the value and none for
    // the range.
    if (isLog)
    {
        low = std::log10(low);
        high = std::log10(high);
    }
    logarithmic.store(isLog);
    normMin.store(low);
    normMax.store(high);
}

void ParameterWrapper::parameterChanged(int index, float value, void* sender)
{
    // A change dropped here is not lost to the host, since getValue asks the processor for its
    // current value each time.
    if (!gestureActive.load() || index != processorIndex || sender == this || sender == processor.get())
        return;
    sendValueChangedMessageToListeners(normalise(value));
}

void ParameterWrapper::parameterStartGesture(int index)
{
    if (index != processorIndex)
        return;
    beginChangeGesture();
    gestureActive.store(true);
}

void ParameterWrapper::parameterEndGesture(int index)
{
    if (index != processorIndex)
        return;
    endChangeGesture();
    gestureActive.store(false);
}

void ParameterWrapper::formatChanged(audio::AudioFormat const&, audio::AudioFormat const&)
{
    update();
}

} // namespace morvane
