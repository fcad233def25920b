/*
 * Shares one settings object per full path and merges this process's edits into the file when
 * saving. An edit reaches the change callback, which restarts a timer; its expiry, or the
 * destructor, calls saveNow, which finds the edits by comparing with the baseline.
 */
#include "plugin/SharedSettingsFile.h"

#include <map>

namespace morvane
{
namespace
{

// Weak entries let the last holder destroy the object; owning ones would put off its final save.
std::map<juce::String, std::weak_ptr<SharedSettingsFile>>& openFiles()
{
    static std::map<juce::String, std::weak_ptr<SharedSettingsFile>> files;
    return files;
}

} // namespace

std::shared_ptr<SharedSettingsFile> SharedSettingsFile::open(juce::File const& file,
                                                             juce::PropertiesFile::Options options)
{
    auto& files = openFiles();
    auto const key = file.getFullPathName();
    // An unknown path gets an empty entry here, which locks to null just as an expired one does.
    if (auto existing = files[key].lock())
        return existing;
    // The shared object decides when to write, not the framework's own timer.
    options.millisecondsBeforeSaving = -1;
    std::shared_ptr<SharedSettingsFile> opened(new SharedSettingsFile(file, options));
    files[key] = opened;
    return opened;
}

SharedSettingsFile::SharedSettingsFile(juce::File const& fileToUse, juce::PropertiesFile::Options const& options)
    : file(fileToUse)
{
    properties = file == juce::File() ? std::make_unique<juce::PropertiesFile>(options)
                                      : std::make_unique<juce::PropertiesFile>(file, options);
    takeBaseline();
    properties->addChangeListener(this);
}

SharedSettingsFile::~SharedSettingsFile()
{
    stopTimer();
    properties->removeChangeListener(this);
    // The change message of the last edit may still be queued: compare with the baseline.
    saveNow();
    auto& files = openFiles();
    // An entry that has not expired belongs to a newer object for the same path and must stay.
    auto const it = files.find(file.getFullPathName());
    if (it != files.end() && it->second.expired())
        files.erase(it);
}

void SharedSettingsFile::takeBaseline()
{
    baseline = properties->getAllProperties();
}

void SharedSettingsFile::changeListenerCallback(juce::ChangeBroadcaster*)
{
    changed = true;
    // Each edit restarts the delay: edits at 0 and 2000 ms lead to one write at 5000 ms.
    startTimer(saveDelayMs);
}

void SharedSettingsFile::timerCallback()
{
    stopTimer();
    saveNow();
}

bool SharedSettingsFile::saveNow()
{
    auto const ours = properties->getAllProperties();
    juce::StringArray changedKeys;
    juce::StringArray removedKeys;
    // With baseline a=1, b=2 and current values b=3, c=4, the changed keys are b and c, and a is
    // removed.
    for (auto const& key : ours.getAllKeys())
        if (!baseline.containsKey(key) || baseline[key] != ours[key])
            changedKeys.add(key);
    for (auto const& key : baseline.getAllKeys())
        if (!ours.containsKey(key))
            removedKeys.add(key);
    changed = false;
    if (changedKeys.isEmpty() && removedKeys.isEmpty())
        return true;
    if (file == juce::File())
        return false;

    // What other processes wrote since this one read the file stays; this process's own
    // changes go on top.
    properties->removeChangeListener(this);
    properties->reload();
    for (auto const& key : changedKeys)
        properties->setValue(key, ours[key]);
    for (auto const& key : removedKeys)
        properties->removeValue(key);
    bool const saved = properties->save();
    takeBaseline();
    properties->addChangeListener(this);
    return saved;
}

} // namespace morvane
