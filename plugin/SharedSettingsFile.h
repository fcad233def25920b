#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace morvane
{

/**
 * The settings file of a product, one object per file for every instance in the process.
 *
 * The framework's properties file writes its whole in-memory copy, so two instances (or two
 * hosts) that each held a copy would overwrite each other's keys with stale values. Here
 * every instance shares one copy, and a save first re-reads the file and writes back only
 * the keys this process changed since it last read or wrote them: a key another process
 * wrote meanwhile survives unless this process changed that same key.
 *
 * Changes are written 3000 ms after the last one (as the framework would) and when the last
 * holder lets go. Message thread only.
 */
class SharedSettingsFile : private juce::ChangeListener, private juce::Timer
{
public:
    /** Milliseconds between the last change and the write. */
    static constexpr int saveDelayMs = 3000;

    /** The shared object of file, opened (and read) when no holder has it yet. options are
        used for a newly opened file; its own saving is turned off, this object saves. */
    static std::shared_ptr<SharedSettingsFile> open(juce::File const& file, juce::PropertiesFile::Options options);

    ~SharedSettingsFile() override;

    /** The properties; read and change them freely, this object saves. */
    juce::PropertiesFile& getProperties() noexcept { return *properties; }

    /** Writes pending changes now (re-reading the file first). False when the file could
        not be written. */
    bool saveNow();

private:
    SharedSettingsFile(juce::File const& file, juce::PropertiesFile::Options const& options);

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** Remembers the current values as what this process last saw on disk. */
    void takeBaseline();

    juce::File file;
    std::unique_ptr<juce::PropertiesFile> properties;
    juce::StringPairArray baseline;
    bool changed = false;
};

} // namespace morvane
