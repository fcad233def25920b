/*
 * Keeps a processor's formats, parameters and saved state, and tells listeners when they change.
 * Parameter writes pass through setParameterValue, which drops NaN and changes too small to show,
 * while loadState writes to the parameters directly and sends one notification for the whole
 * state. Saving builds the state in memory before the target stream is touched. Loading parses and
 * checks everything before the first value changes, and checkState runs the same parse without
 * applying it. The audio methods here are plain defaults that copy input to output.
 */
#include "core/audio/BaseAudioProcessor.h"

#include "core/audio/BaseCustomData.h"
#include "core/files/MemoryStream.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace morvane::audio
{
namespace
{
// These two sizes are the least a pair or an element can occupy. Dividing the bytes left by them
// bounds a count read from the stream before memory is reserved for it.
constexpr long long pairSize = 8;           // int32 index + float32 value
constexpr long long minimumElementSize = 8; // int32 name length + int32 data length

using ParsedState = BaseAudioProcessor::ParsedState;

/** Parses the stream into state; false for a truncated or malformed stream, an index outside
    0 .. parameterCount − 1 or a value that is not finite (no saved state holds one). May throw
    std::length_error from a string read, which the caller turns into false. */
bool parseStream(files::InputStream& stream, int parameterCount, bool readsCustomData, std::uint64_t tag,
                ParsedState& state)
{
    std::int32_t count = 0;
    // The bytes left are measured after the count is read. With 20 bytes left at most 20 / 8 = 2
    // pairs fit, so a count of 3 is refused before the reserve.
    if (!stream.readInt32(count) || count < 0 || count > stream.getRemaining() / pairSize)
        return false;
    state.values.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::int32_t index = 0;
        float value = 0.0f;
        if (!stream.readInt32(index) || !stream.readFloat(value) || index < 0 || index >= parameterCount ||
            !std::isfinite(value))
            return false;
        // Pairs are kept in stream order and duplicates are not refused, so when loadState applies
        // them the last pair for an index wins. An index that is absent keeps its current value.
        state.values.emplace_back(index, value);
    }

    // A state that ends after its parameters is valid. hasCustomData is then not set, and
    // loadState leaves the custom data as it is.
    if (!readsCustomData || stream.getPosition() >= stream.getLength())
        return true;

    // Fewer than eight bytes left over also count as a foreign tag: the read fails, the position
    // goes back and the parameters still load.
    const auto start = stream.getPosition();
    std::uint64_t foundTag = 0;
    if (!stream.readUInt64(foundTag) || foundTag != tag)
    {
        // Not ours: leave the bytes unread for the caller.
        stream.setPosition(start);
        return true;
    }

    state.hasCustomData = true;
    return BaseAudioProcessor::readDataElements(stream, state.elements);
}

// Writes in pieces because writeExact takes an int count while the length is a long long: 2.5 GiB
// goes out as 1, 1 and 0.5 GiB. On false, pieces already written stay in the target.
bool writeAll(files::OutputStream& stream, files::MemoryStream const& source)
{
    const auto* bytes = source.getData();
    long long remaining = source.getLength();
    constexpr long long chunk = 1LL << 30;
    while (remaining > 0)
    {
        const auto count = static_cast<int>(std::min(remaining, chunk));
        if (!stream.writeExact(bytes, count))
            return false;
        bytes += count;
        remaining -= count;
    }
    return true;
}
} // namespace

bool BaseAudioProcessor::setFormat(AudioFormat const& input, AudioFormat const& output)
{
    // Equality ignores speaker descriptions, so a format that differs only in those is neither
    // stored nor announced. A NaN rate never compares equal and is announced on every call.
    if (input == inputFormat && output == outputFormat)
        return true;
    inputFormat = input;
    outputFormat = output;
    notifyFormatChanged(inputFormat, outputFormat);
    return true;
}

void BaseAudioProcessor::setEstimatedBlockSize(int blockSize)
{
    estimatedBlockSize = blockSize;
}

ProcessingInfo BaseAudioProcessor::getProcessingInfo()
{
    return {};
}

int BaseAudioProcessor::getRetainedInputSamples()
{
    return 0;
}

int BaseAudioProcessor::getNumOfInputs()
{
    return 1;
}

int BaseAudioProcessor::getNumOfOutputs()
{
    return 1;
}

bool BaseAudioProcessor::allowChannelCountChange()
{
    return false;
}

// The lenient lookup: null for an index out of range. Null can also be an empty slot inside the
// range, so callers test the result either way.
ProcessorParameter* BaseAudioProcessor::getParameter(int index) const noexcept
{
    if (index < 0 || index >= static_cast<int>(parameters.size()))
        return nullptr;
    return parameters[static_cast<std::size_t>(index)];
}

// The strict lookup: throws for an index out of range, but still returns null for an empty slot.
ProcessorParameter* BaseAudioProcessor::checkedParameter(int index) const
{
    if (index < 0 || index >= static_cast<int>(parameters.size()))
        throw std::out_of_range("Parameter index");
    return parameters[static_cast<std::size_t>(index)];
}

void BaseAudioProcessor::getParameterRange(int index, float& minimum, float& maximum)
{
    auto* parameter = checkedParameter(index);
    if (parameter == nullptr)
    {
        minimum = 0.0f;
        maximum = 0.0f;
        return;
    }
    parameter->getFloatParameterRange(minimum, maximum);
}

bool BaseAudioProcessor::hasParameter(int index)
{
    return getParameter(index) != nullptr;
}

float BaseAudioProcessor::getParameterValue(int index)
{
    auto* parameter = checkedParameter(index);
    return parameter != nullptr ? parameter->getAsFloatValue() : 0.0f;
}

void BaseAudioProcessor::setParameterValue(int index, float value, void* sender, bool notify)
{
    auto* parameter = checkedParameter(index);
    if (parameter == nullptr || std::isnan(value))
        return;

    const float current = parameter->getAsFloatValue();
    // Half a unit of the last displayed decimal. With one decimal place the threshold is 0.05:
    // from 2.0, a request for 2.04 is dropped and one for 2.06 is stored.
    const double threshold = 0.5 * std::pow(10.0, -static_cast<double>(parameter->getNumOfDecimalPlaces()));
    const double difference = static_cast<double>(std::abs(current - value));
    // A current value of NaN can always be replaced. The negated comparison also returns when the
    // difference itself is NaN, as between two equal infinities.
    if (!std::isnan(current) && !(difference > threshold))
        return;

    parameter->setFromFloatValue(value);
    if (notify)
        notifyParameterChanged(index, value, sender);
}

void BaseAudioProcessor::setParameterValueAndNotifyAsGesture(int index, float value)
{
    // Called only for its range check: a bad index throws before the start of the gesture is
    // announced, so listeners do not get a start without an end. The pair is sent even when
    // setParameterValue drops the change.
    checkedParameter(index);
    notifyParameterStartGesture(index);
    setParameterValue(index, value, nullptr, true);
    notifyParameterEndGesture(index);
}

void BaseAudioProcessor::resetParameterValue(int index)
{
    auto* parameter = checkedParameter(index);
    if (parameter != nullptr)
        setParameterValueAndNotifyAsGesture(index, parameter->getDefaultValueAsFloat());
}

ParameterDescription BaseAudioProcessor::getParameterDescription(int index)
{
    auto* parameter = getParameter(index);
    if (parameter == nullptr || !hasParameter(index))
        return {};
    return parameter->getDescription();
}

std::string BaseAudioProcessor::formatParameterValue(int index, float value)
{
    auto* parameter = getParameter(index);
    if (parameter == nullptr || !hasParameter(index))
        return {};
    return parameter->formatFloatValue(value);
}

// Counts slots, empty ones included. saveState writes one pair for each, and parseState takes this
// count as the limit for indices.
int BaseAudioProcessor::getNumOfParameters()
{
    return static_cast<int>(parameters.size());
}

void BaseAudioProcessor::reset() {}

void BaseAudioProcessor::flush() {}

void BaseAudioProcessor::prepareWorkingMemory() {}

void BaseAudioProcessor::setProcessingPosition(long long) {}

// Wraps the block as the only input of the vector overload and returns the first output, or an
// empty signal if there is none.
Signal32 BaseAudioProcessor::process(Signal32 const& block, bool bypass)
{
    const std::vector<Signal32> inputs{block};
    std::vector<Signal32> outputs;
    process(inputs, outputs, bypass);
    return outputs.empty() ? Signal32() : outputs.front();
}

void BaseAudioProcessor::process(std::vector<Signal32> const& inputs, std::vector<Signal32>& outputs, bool)
{
    outputs = inputs;
}

bool BaseAudioProcessor::analyze(Signal32 const&, bool)
{
    return false;
}

// Layout: int32 count, then an int32 index and float value per slot; with custom data, a uint64
// tag, an int32 element count, and per element its name, an int32 length and the bytes. Three
// parameters without custom data take 4 + 3 * 8 = 28 bytes. parseStream and readDataElements must
// follow any change here.
bool BaseAudioProcessor::saveState(std::shared_ptr<files::OutputStream> stream)
{
    if (stream == nullptr)
        return false;
    try
    {
        files::MemoryStream state;
        state.writeInt32(getNumOfParameters());
        for (int i = 0; i < getNumOfParameters(); ++i)
        {
            state.writeInt32(i);
            // An empty slot is saved as 0 to keep one pair per index; loadState skips it.
            state.writeFloat(hasParameter(i) ? getParameterValue(i) : 0.0f);
        }

        if (auto* customData = dynamic_cast<BaseCustomData*>(this))
        {
            std::vector<ProcessorDataElement> elements;
            customData->getCustomDataElements(elements);
            state.writeUInt64(customDataTag);
            state.writeInt32(static_cast<std::int32_t>(elements.size()));
            for (auto const& element : elements)
            {
                state.writeString(element.name);
                const auto length = element.data != nullptr ? element.data->getLength() : 0;
                // The length field is an int32. Returning here leaves the target stream untouched,
                // since only the memory stream has been written so far.
                if (length > std::numeric_limits<std::int32_t>::max())
                    return false;
                state.writeInt32(static_cast<std::int32_t>(length));
                if (length > 0)
                    state.write(element.data->getData(), static_cast<int>(length));
            }
        }
        return writeAll(*stream, state);
    }
    catch (std::exception const&)
    {
        return false;
    }
}

// Appends to elements, and on false those read so far remain in it. A string read may throw
// std::length_error, which a direct caller has to handle.
bool BaseAudioProcessor::readDataElements(files::InputStream& stream, std::vector<ProcessorDataElement>& elements)
{
    std::int32_t elementCount = 0;
    if (!stream.readInt32(elementCount) || elementCount < 0 ||
        elementCount > stream.getRemaining() / minimumElementSize)
        return false;
    elements.reserve(elements.size() + static_cast<std::size_t>(elementCount));
    for (std::int32_t i = 0; i < elementCount; ++i)
    {
        std::string name = stream.readString();
        std::int32_t length = 0;
        // Checked before the buffer is allocated, so a length larger than the stream cannot ask
        // for that memory.
        if (!stream.readInt32(length) || length < 0 || length > stream.getRemaining())
            return false;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
        if (!stream.readExact(bytes.data(), length))
            return false;
        elements.emplace_back(name, bytes.data(), length);
    }
    return true;
}

bool BaseAudioProcessor::parseState(files::InputStream& stream, ParsedState& state)
{
    auto* customData = dynamic_cast<BaseCustomData*>(this);
    const auto start = stream.getPosition();
    bool parsed = false;
    try
    {
        // customData is dereferenced only when hasCustomData is set, which parseStream does only
        // if customData is not null. The processor can refuse the elements here, before anything
        // has changed.
        parsed = parseStream(stream, getNumOfParameters(), customData != nullptr, customDataTag, state) &&
                 (!state.hasCustomData || customData->acceptsCustomDataElements(state.elements));
    }
    catch (std::length_error const&)
    {
        parsed = false;
    }
    // A refused stream goes back to where it was. After success it stands behind the state.
    if (!parsed)
        stream.setPosition(start);
    return parsed;
}

// Success leaves the stream advanced, so set its position back before passing the same stream to
// loadState.
bool BaseAudioProcessor::checkState(std::shared_ptr<files::InputStream> stream)
{
    if (stream == nullptr)
        return false;
    try
    {
        ParsedState state;
        return parseState(*stream, state);
    }
    catch (...)
    {
        return false;
    }
}

bool BaseAudioProcessor::loadState(std::shared_ptr<files::InputStream> stream)
{
    if (stream == nullptr)
        return false;
    try
    {
        auto* customData = dynamic_cast<BaseCustomData*>(this);
        ParsedState state;
        if (!parseState(*stream, state))
            return false;

        // Applied only now that the whole state is known to be sound. Should a subclass
        // refuse a value or the custom data, the values held before are put back.
        std::vector<float> previous;
        // One entry per index, empty slots included, so that position i in the rollback below is
        // parameter i.
        previous.reserve(parameters.size());
        for (int i = 0; i < getNumOfParameters(); ++i)
            previous.push_back(hasParameter(i) ? getParameterValue(i) : 0.0f);
        try
        {
            // Exactly as saved: the change threshold of setParameterValue would keep a value
            // near the saved one in place of it.
            for (auto const& [index, value] : state.values)
                if (auto* parameter = getParameter(index); parameter != nullptr && hasParameter(index) &&
                                                          !std::isnan(value) && parameter->getAsFloatValue() != value)
                    parameter->setFromFloatValue(value);
            if (state.hasCustomData)
                customData->setCustomDataElements(state.elements);
        }
        catch (...)
        {
            for (std::size_t i = 0; i < previous.size(); ++i)
                if (auto* parameter = getParameter(static_cast<int>(i));
                    parameter != nullptr && parameter->getAsFloatValue() != previous[i])
                    parameter->setFromFloatValue(previous[i]);
            return false;
        }
        // Stands for all the values at once: no parameterChanged or gesture calls are sent during
        // a load.
        notifySettingsChanged();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

std::string BaseAudioProcessor::getName()
{
    return {};
}

UUID BaseAudioProcessor::getUniqueIdentifier()
{
    return stock_uuids::emptyUUID;
}

bool BaseAudioProcessor::hasUserInterface()
{
    return false;
}

ProcessorUI* BaseAudioProcessor::createUserInterface()
{
    return nullptr;
}

void BaseAudioProcessor::addListener(Listener* listener)
{
    listeners.add(listener);
}

void BaseAudioProcessor::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

// Passes sender through unchanged; changes made as a gesture or a reset carry null. The value is
// the one requested, not read back from the parameter.
void BaseAudioProcessor::notifyParameterChanged(int index, float value, void* sender)
{
    forEachListener([&](Listener& listener) { listener.parameterChanged(index, value, sender); });
}

void BaseAudioProcessor::notifyParameterStartGesture(int index)
{
    forEachListener([&](Listener& listener) { listener.parameterStartGesture(index); });
}

void BaseAudioProcessor::notifyParameterEndGesture(int index)
{
    forEachListener([&](Listener& listener) { listener.parameterEndGesture(index); });
}

void BaseAudioProcessor::notifySettingsChanged()
{
    forEachListener([](Listener& listener) { listener.settingsChanged(); });
}

void BaseAudioProcessor::notifyFormatChanged(AudioFormat const& input, AudioFormat const& output)
{
    forEachListener([&](Listener& listener) { listener.formatChanged(input, output); });
}

} // namespace morvane::audio
