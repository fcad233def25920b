#pragma once

#include "core/audio/AudioFormat.h"
#include "core/audio/BaseAudioProcessor.h"
#include "core/audio/Signal.h"
#include "core/files/InputStream.h"
#include "plugin/BlockStores.h"
#include "plugin/SharedSettingsFile.h"
#include "ui/SharedTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <tuple>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace morvane
{

class ProcessorSettingsManager;

/**
 * The framework audio processor the host sees for one plug-in instance. It owns the
 * processor through a shared pointer and turns every framework call into calls of the
 * processor interface: one ParameterWrapper per processor parameter, the bus-layout rules,
 * the translations, and the audio bridge (formats from the host's channel sets, latency,
 * an output queue primed with the processor's latency).
 *
 * No exception of any kind leaves a host-facing call. The block path (processBlock,
 * processBlockBypassed) allocates nothing of its own once prepareToPlay returned for the
 * host's maximum block size, and takes no lock besides those the processor takes.
 */
class ProcessorWrapper : public juce::AudioProcessor,
                         public audio::BaseAudioProcessor::Listener,
                         public juce::VSTCallbackHandler,
                         private juce::AsyncUpdater
{
public:
    /** Processor property holding the display name (std::string). */
    static constexpr int displayNamePropertyId = 6;
    /** Processor property holding the host's track name (std::string). */
    static constexpr int trackNamePropertyId = 8;
    /** Processor property holding the host's track colour (ARGB, unsigned int). */
    static constexpr int trackColourPropertyId = 9;

    /** The text written to standard error when a block fails with an exception that is not
        a std::exception. */
    static constexpr char const* unknownExceptionText = "Unknown exception while processing an audio block";

    /**
     * (processor, display name, short name, four-character plug-in code as a big-endian
     * number, version text, most channels per side of a layout, buses). Opens the settings
     * file, sets processor property 6 to the display name, loads the translations, joins
     * the processor's listener list and registers one ParameterWrapper per parameter.
     * Message thread.
     */
    ProcessorWrapper(std::shared_ptr<audio::BaseAudioProcessor> processor, juce::String const& displayName,
                     juce::String const& shortName, std::uint32_t pluginCode, juce::String const& version,
                     int channelLimit, BusesProperties const& buses);

    /** Leaves the processor's listener list before anything else goes; the parameter
        wrappers (owned by the framework base) leave it in their own destructors. */
    ~ProcessorWrapper() override;

    /** "Morvane", a blank and the short name. */
    juce::String const getName() const override;
    /** The short name. */
    virtual juce::String getShortName() const;

    /**
     * Derives the processor's formats from the current layout, sets them when they changed,
     * resets the processor, reports its latency to the host and refills the output queue.
     * Prepares every buffer the block path needs for blocks of up to
     * maximumExpectedSamplesPerBlock samples and writes each once, then lets the processor
     * touch its own (prepareWorkingMemory). Message thread; allocates.
     */
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** Nothing: the queue keeps its content until the next prepareToPlay. */
    void releaseResources() override;
    /** One block through the processor; MIDI is ignored. Audio thread; see internalProcess. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** One block through the processor with its bypass flag set. Audio thread. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    /** The processor's reset. */
    void reset() override;

    /** Sets and announces to the host the latency the block path last published, when one
        is waiting and differs from the reported one; nothing otherwise. The block path never
        sets the framework's latency itself (the host reads it on its own thread, and the
        announcement posts a message): it publishes the new value, and this takes it over.
        Called every latencyPollIntervalMs by a timer, and at once by a block that runs on the
        message thread (a host without a separate audio thread). Message thread. */
    void reportPublishedLatency();

    /** How often the message thread looks for a latency the block path published. */
    static constexpr int latencyPollIntervalMs = 20;

    /** The processor's hasUserInterface, when an editor factory is installed. */
    bool hasEditor() const override;
    /** The editor from the installed factory; null without one. */
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    /** Loads preset index; nothing for the preset in use, an index outside the table, or
        shortly after the host restored a state. */
    void setCurrentProgram(int index) override;
    juce::String const getProgramName(int index) override;
    void changeProgramName(int index, juce::String const& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(void const* data, int sizeInBytes) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& destData) override;
    void setCurrentProgramStateInformation(void const* data, int sizeInBytes) override;

    /** Loads a host state blob whole or not at all (see parseSettings); the result tells
        whether it was applied. A refused blob changes nothing. setStateInformation and
        setCurrentProgramStateInformation call this. Message thread. */
    bool loadHostState(void const* data, int sizeInBytes);

    /** Whether loadHostState would apply the blob, without changing anything. Message
        thread. */
    bool checkHostState(void const* data, int sizeInBytes);

    /** Reads what follows the version field of a host state: the processor state, then the
        preset name (nameTag and UTF-8, or legacyNameTag and 0-terminated ISO 8859-1; without
        a tag the stream goes back to where the tag was looked for). Everything is parsed and
        checked first: a processor state loadState would refuse or a malformed name section
        gives false with nothing changed. With apply set, an accepted blob is then applied
        (the processor state, then the name); without, nothing is. Message thread. */
    virtual bool parseSettings(std::shared_ptr<files::InputStream> stream, unsigned int version, bool apply);

    /** The state version of a version text: major × 65536 + minor × 256 + patch, each the
        leading integer of its "."-separated token (0 when missing). */
    static std::uint32_t versionNumber(juce::String const& versionText);

    /** A program change within this many milliseconds of a host state load is ignored. */
    static constexpr std::uint32_t programChangeGuardMs = 200;

    /** Sets a container's persistent properties from the XML element stored under key (one
        child per property, its tag the property's name, attribute "val" the value's text),
        announcing each; a value that does not parse or is refused is skipped. */
    static void restorePersistentProperties(juce::PropertiesFile& settings, juce::String const& key,
                                            PropertyContainer& container,
                                            std::list<std::tuple<int, std::string>> const& persistent);

    /** Stores a container's persistent properties under key as an element elementName;
        nothing for an empty list. */
    static void storePersistentProperties(juce::PropertiesFile& settings, juce::String const& key,
                                          juce::String const& elementName, PropertyContainer const& container,
                                          std::list<std::tuple<int, std::string>> const& persistent);

    /** The processor's name with every blank a "-": the stem of its settings-file keys. */
    juce::String getProcessorKeyName() const;

    /** The processor as a settings manager; null when it is none. */
    ProcessorSettingsManager* getSettingsManager() const noexcept;

    /** Whole settings were loaded (undo, redo, A/B, a preset): the host hears every
        parameter's new value now and once more from the message loop, except while it
        restores a state itself. Message thread. */
    void settingsChanged() override;

    /** Processor property 8 := the track name, property 9 := the track colour's ARGB. */
    void updateTrackProperties(TrackProperties const& properties) override;

    /** busLayout::isLayoutAllowed with this processor's limits and the host's application
        path. Message thread. */
    bool isBusesLayoutSupported(BusesLayout const& layouts) const override;

    juce::pointer_sized_int handleVstManufacturerSpecific(juce::int32 index, juce::pointer_sized_int value, void* ptr,
                                                          float opt) override;
    /** 1 for the text "wantsChannelCountNotifications", else 0. */
    juce::pointer_sized_int handleVstPluginCanDo(juce::int32 index, juce::pointer_sized_int value, void* ptr,
                                                 float opt) override;

    /** A format with one speaker per channel of the set (the default mapping for that count,
        then each channel's speaker from its framework type) at sampleRate. */
    static audio::AudioFormat getFormatFromChannelSet(juce::AudioChannelSet const& channelSet, double sampleRate);

    /** The speaker of a framework channel type; undefined for types without one. */
    static audio::SpeakerId speakerForChannelType(juce::AudioChannelSet::ChannelType type);

    /**
     * Chooses the user-interface language (the settings file's "UI-Language", else the
     * system language), records it in the global property container, loads the matching
     * translation file (for the processor's name, else the display name, else the maker's
     * shared "Sorvellin" folder) into the framework's translation set and installs the
     * core's translator. Message thread.
     */
    void initializeLocalization();

    /** The translation file "<name with ':' as blank>/Localization/<name without blanks and
        ':'>_<language>.loc" from the first data folder that holds it as a regular file of at
        most localization::maxTranslationFileBytes (bundle, machine-wide, user; anything else
        in a folder's place is passed over, the reason on standard error); the machine-wide one
        when none does. A default File for a language that is not
        one of the eight known codes. */
    static juce::File getLocalizationFile(juce::String const& name, juce::String const& language);

    /** The settings file's name for a display name and major version ("Quellum3.prop"). */
    static juce::String settingsFileName(juce::String const& displayName, int majorVersion);

    /** The wrapped processor. */
    std::shared_ptr<audio::BaseAudioProcessor> const& getProcessor() const noexcept { return processor; }
    /** The settings file, shared by every instance in the process (never null). Change it
        freely; it is written 3000 ms after a change. Message thread. */
    juce::PropertiesFile& getSettingsFile() noexcept { return settingsFile->getProperties(); }
    /** The four-character plug-in code. */
    std::uint32_t getPluginCode() const noexcept { return pluginCode; }
    /** The version text and its major number. */
    juce::String const& getVersion() const noexcept { return version; }
    int getMajorVersion() const noexcept { return majorVersion; }

protected:
    /** The host application's path; the framework's host-application location. Tests
        override it to play a given host. */
    virtual juce::String getHostApplicationPath() const;

    /** The framework's millisecond counter; tests override it to drive the program guard. */
    virtual std::uint32_t getMillisecondCounter() const;

    /** Parses the preset name that follows a processor state (see parseSettings): the name,
        no name (an older layout, or no tag: the stream back where the tag was looked for), or
        nullopt for a malformed name section (a partial tag, a length beyond the bytes). */
    std::optional<std::optional<juce::String>> parsePresetName(files::InputStream& stream);

private:
    /** The second announcement of settingsChanged. Message thread. */
    void handleAsyncUpdate() override;
    /** Every parameter wrapper tells its listeners (the host) its current value. */
    void announceValuesToHost();
    /** The processor state's (index, value) pairs inside a host state blob of size bytes,
        checked against the size; calls function(index, value) for each. Allocates nothing. */
    static void forEachSavedValue(std::uint8_t const* blob, std::size_t size,
                                  std::function<void(std::int32_t, float, std::size_t)> const& function);
    /** Set by parseSettings: whether the processor applied the last state. */
    bool lastStateApplied = false;
    /** The host state blob's header check and parseSettings; never throws. */
    bool readHostState(void const* data, int sizeInBytes, bool apply);

    /** The block path: FTZ and DAZ on for the block (juce::ScopedNoDenormals: MXCSR bits
        0x8040 on x86-64, the caller's register back on every way out), which goes through
        processPiece whole, or, when it is longer than the prepared size, in pieces of that
        size in turn (the host hears what blocks of the prepared size give). Audio thread;
        allocates nothing of its own after prepareToPlay; never throws. */
    void internalProcess(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    /** One block of at most the prepared size (any size before prepareToPlay): latency
        check (a new latency is published for reportPublishedLatency) and queue priming, the
        main input through the processor, the output from the queue. A main input of another
        channel count than the processor's input format, or any exception, gives a silent
        block (a std::exception's text, or unknownExceptionText, on standard error). Audio
        thread; allocates nothing of its own after prepareToPlay; never throws. */
    void processPiece(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    /** Appends queuePreDelay zero samples to the output queue (see BlockStores::primeQueue).
        Audio thread, or prepareToPlay. */
    void primeOutputQueue();

    /** Restores the processor's persistent properties from the settings file. */
    void restoreProcessorSettings();
    /** Stores the user-interface language and the processor's persistent properties. */
    void storeSettings();

    theme::SharedThemeShare themeShare;
    std::shared_ptr<SharedSettingsFile> settingsFile;
    /** Set while the host restores a state (loadHostState), so that settingsChanged does not
        echo the values back. */
    bool loadingHostState = false;
    juce::String shortName;
    std::uint32_t pluginCode;
    juce::String displayName;
    int majorVersion;
    juce::String version;
    int maxChannels;
    std::uint32_t lastStateLoadMs = 0;
    std::int32_t queuePreDelay = 0;
    /** The latency the block path last saw (audio thread; prepareToPlay sets it too). */
    std::int32_t reportedLatency = 0;
    /** The latency the block path saw that the message thread has not taken over yet;
        noPublishedLatency when none is waiting. */
    static constexpr int noPublishedLatency = -1;
    std::atomic<int> publishedLatency{noPublishedLatency};
    static_assert(std::atomic<int>::is_always_lock_free, "The block path publishes its latency without a lock.");

    /** Runs reportPublishedLatency on the message thread. */
    class LatencyPoll : public juce::Timer
    {
    public:
        explicit LatencyPoll(ProcessorWrapper& wrapperToPoll) : wrapper(wrapperToPoll) {}
        void timerCallback() override { wrapper.reportPublishedLatency(); }

    private:
        ProcessorWrapper& wrapper;
    };
    std::shared_ptr<audio::BaseAudioProcessor> processor;

    /** The block path's input stores and output queue, sized by prepareToPlay. Blocks longer
        than their block size are processed in pieces of that size. */
    BlockStores stores;
    /** The stores of a block with several input buses. */
    std::vector<audio::Signal32> busInputs;
    std::vector<audio::Signal32> busOutputs;

    /** Destroyed first: no poll reaches a wrapper being torn down. */
    LatencyPoll latencyPoll{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProcessorWrapper)
};

} // namespace morvane
