#pragma once

#include "plugin/ProcessorWrapper.h"

#include "QuellumVersion.h"

namespace morvane
{

namespace audio
{
class Dereverberation;
}

/**
 * The plug-in's own wrapper: the processor wrapper with the product's registration values
 * (see create).
 *
 * With a dereverberation engine inside, it keeps the inverse early-reflections filter's
 * builds off the audio thread: the engine only asks for a new filter when "ER mode" or one
 * of the filter's parameters changes, and a timer on the message thread (every
 * erFilterPollMs) builds it and swaps it in; prepareToPlay brings it up to date at once. The
 * block path keeps the previous filter until then, in an offline render as well (hosts run
 * their message thread while they bounce).
 */
class QuellumWrapper : public ProcessorWrapper, private juce::Timer
{
public:
    /** The base's arguments; turns the engine's aside builds on and starts the timer.
        Message thread. */
    QuellumWrapper(std::shared_ptr<audio::BaseAudioProcessor> processor, juce::String const& displayName,
                   juce::String const& shortName, std::uint32_t pluginCode, juce::String const& version,
                   int channelLimit, BusesProperties const& buses);

    /** Stops the timer and gives the engine, which may outlive the wrapper, its own builds
        back. */
    ~QuellumWrapper() override;

    /** Milliseconds between the timer's looks for a filter to build. */
    static constexpr int erFilterPollMs = 10;

    /** The base's preparation, then the inverse filter built for the current parameters
        (a host may have set them without any block since). Message thread; allocates. */
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;

    /** One stereo input bus "Input" and one stereo output bus "Output", both enabled. */
    static BusesProperties buses();

    /** A wrapper around processor with the product's names, code, version, channel limit
        and buses. Message thread. */
    static std::unique_ptr<QuellumWrapper> create(std::shared_ptr<audio::BaseAudioProcessor> processor);

    /** The last version whose state put the preset name before the processor state. */
    static constexpr unsigned int lastNameFirstVersion = 0x00020002;

    /** States of version 2.0.2 and older: the preset name (UTF-8), then the processor state,
        whose load is the result; newer ones as the base reads them. A refused processor state
        leaves the name as it was too; without apply nothing is changed. */
    bool parseSettings(std::shared_ptr<files::InputStream> stream, unsigned int version, bool apply) override;

private:
    void timerCallback() override;

    /** The wrapped processor as the engine; null for another processor. */
    audio::Dereverberation* engine = nullptr;
};

/** The display and short name given to the wrapper. */
inline constexpr char const* quellumDisplayName = "Quellum 3";
/** The plug-in code QLM3 as a big-endian number. */
inline constexpr std::uint32_t quellumPluginCode = 0x514C4D33u;
/** Most channels per side of a bus layout. */
inline constexpr int quellumChannelLimit = 14;

} // namespace morvane
