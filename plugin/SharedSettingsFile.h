#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <string>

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
 * The file is read and written here, never by the framework (which reads it even while a
 * host only scans the plug-in): only a regular file of at most maxFileBytes is opened, its
 * XML is checked as preset text is (no document type, no processing instruction inside,
 * bounded nesting), and loading takes time linear in its size. A file that cannot be read
 * that way is left aside as "<name>.bad" before a fresh one is written, a symbolic link is
 * written through to its target, and every write goes through files::SafeFileWriter.
 *
 * Changes are written 3000 ms after the last one (as the framework would) and when the last
 * holder lets go. Message thread only.
 */
class SharedSettingsFile : private juce::ChangeListener, private juce::Timer
{
public:
    /** Milliseconds between the last change and the write. */
    static constexpr int saveDelayMs = 3000;

    /** The largest settings file read, in bytes; a few hundred keys of the plug-in take a
        few kilobytes. */
    static constexpr long long maxFileBytes = 512LL << 10;

    /** The shared object of file, opened (and read) when no holder has it yet. options are
        used for a newly opened file; the framework neither reads nor writes it, this object
        does. */
    static std::shared_ptr<SharedSettingsFile> open(juce::File const& file, juce::PropertiesFile::Options options);

    ~SharedSettingsFile() override;

    /** The properties; read and change them freely, this object saves. */
    juce::PropertiesFile& getProperties() noexcept { return *properties; }

    /** The file this object reads and writes; a default File for none. */
    juce::File const& getFile() const noexcept { return file; }

    /** Writes pending changes now (re-reading the file first). False when the file could
        not be written (the reason then on standard error); the changes stay pending and the
        file on disk stays as it was. */
    bool saveNow();

    /** What reading a settings file found. */
    enum class ReadResult
    {
        read,      ///< values holds the file's keys
        missing,   ///< nothing at the path
        malformed, ///< no settings file: malformed or foreign XML, too large, a pipe or device
        failed     ///< a folder, or the system would not let it be read
    };

    /** Reads the settings file at path into values (emptied first; the last of repeated keys
        wins), in time linear in the file's size. reason says why for every result but read
        and missing. */
    static ReadResult readValues(juce::File const& path, std::map<juce::String, juce::String>& values,
                                 std::string& reason);

    /** The settings file's text for values, in the framework's layout: a "PROPERTIES"
        element with a "VALUE" (name, val) per key, a value that is acceptable XML stored as
        the VALUE's child element. */
    static juce::String formatValues(std::map<juce::String, juce::String> const& values);

private:
    SharedSettingsFile(juce::File const& file, juce::PropertiesFile::Options const& options);

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The properties' values as a map. */
    std::map<juce::String, juce::String> currentValues() const;

    /** Replaces the properties' values, telling no listener. */
    void replaceValues(std::map<juce::String, juce::String> const& values);

    juce::File file;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::map<juce::String, juce::String> baseline;
    bool changed = false;
};

} // namespace morvane
