/*
 * Wraps a processor for the host and, when that processor is a Dereverberation, moves its inverse
 * filter builds onto the message thread. The constructor switches the engine to that mode and
 * starts a timer; the timer and prepareToPlay then both go through refreshErFilter, and the
 * destructor undoes the switch. Separately, parseSettings reads the older state layout itself and
 * hands newer states to the base.
 */
#include "plugin/QuellumWrapper.h"

#include "dereverb/Dereverberation.h"
#include "plugin/ProcessorSettingsManager.h"

namespace morvane
{

QuellumWrapper::QuellumWrapper(std::shared_ptr<audio::BaseAudioProcessor> processorToWrap,
                               juce::String const& displayNameToUse, juce::String const& shortNameToUse,
                               std::uint32_t code, juce::String const& versionText, int channelLimit,
                               BusesProperties const& busesToUse)
    : ProcessorWrapper(std::move(processorToWrap), displayNameToUse, shortNameToUse, code, versionText, channelLimit,
                       busesToUse),
      engine(dynamic_cast<audio::Dereverberation*>(getProcessor().get()))
{
    // With another kind of processor the timer never starts, which is why timerCallback can use
    // engine without a null check.
    if (engine == nullptr)
        return;
    engine->setErFilterBuiltAside(true);
    startTimer(erFilterPollMs);
}

QuellumWrapper::~QuellumWrapper()
{
    // Stopped first, so no callback can ask for a build once the engine has its own builds back.
    stopTimer();
    if (engine != nullptr)
        engine->setErFilterBuiltAside(false);
}

void QuellumWrapper::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    ProcessorWrapper::prepareToPlay(sampleRate, maximumExpectedSamplesPerBlock);
    if (engine == nullptr)
        return;
    try
    {
        engine->refreshErFilter(true);
    }
    catch (...)
    {
        // Out of memory: the previous filter stays, and the timer tries again.
    }
}

void QuellumWrapper::timerCallback()
{
    try
    {
        engine->refreshErFilter();
    }
    catch (...)
    {
        // The previous filter stays; the block path asks again while a learned curve has none.
    }
}

juce::AudioProcessor::BusesProperties QuellumWrapper::buses()
{
    return juce::AudioProcessor::BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

std::unique_ptr<QuellumWrapper> QuellumWrapper::create(std::shared_ptr<audio::BaseAudioProcessor> processor)
{
    juce::String const name = quellumDisplayName;
    return std::make_unique<QuellumWrapper>(std::move(processor), name, name, quellumPluginCode, quellumVersion,
                                            quellumChannelLimit, buses());
}

bool QuellumWrapper::parseSettings(std::shared_ptr<files::InputStream> stream, unsigned int stateVersion, bool apply)
{
    // The bound is inclusive: 0x00020002 is read here, 0x00020003 by the base.
    if (stateVersion > lastNameFirstVersion)
        return ProcessorWrapper::parseSettings(stream, stateVersion, apply);

    // The length prefix is checked before readString relies on it: a prefix of 40 with 12 bytes
    // remaining is refused, as is a negative one.
    std::int32_t length = 0;
    auto const start = stream->getPosition();
    if (!stream->readInt32(length) || length < 0 || length > stream->getRemaining())
        return false;
    // Back to the prefix, because readString starts from it.
    stream->setPosition(start);
    auto const bytes = stream->readString();
    // The name goes with its state: a state that is refused keeps the old name too.
    auto const stateStart = stream->getPosition();
    if (!getProcessor()->checkState(stream))
        return false;
    if (!apply)
        return true;
    // checkState has moved the stream, so loadState needs it back at the start of the processor
    // state.
    stream->setPosition(stateStart);
    if (!getProcessor()->loadState(stream))
        return false;
    if (auto* manager = getSettingsManager())
        manager->setCurrentPresetName(juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())));
    return true;
}

} // namespace morvane
