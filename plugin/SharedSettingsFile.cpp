#include "plugin/SharedSettingsFile.h"

#include "core/files/RegularFile.h"
#include "core/files/SafeFileWriter.h"
#include "plugin/PresetText.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace morvane
{
namespace
{

constexpr char const* fileTag = "PROPERTIES";
constexpr char const* valueTag = "VALUE";

/** The bounds of a settings document: as deep as a preset, as many elements as its size can
    hold. */
PresetText::Limits settingsLimits()
{
    PresetText::Limits limits;
    limits.bytes = static_cast<std::size_t>(SharedSettingsFile::maxFileBytes);
    limits.elements = static_cast<int>(SharedSettingsFile::maxFileBytes / 4);
    return limits;
}

// Weak entries let the last holder destroy the object; owning ones would put off its final save.
std::map<juce::String, std::weak_ptr<SharedSettingsFile>>& openFiles()
{
    static std::map<juce::String, std::weak_ptr<SharedSettingsFile>> files;
    return files;
}

void report(juce::String const& message)
{
    std::fprintf(stderr, "%s\n", message.toRawUTF8());
}

} // namespace

std::shared_ptr<SharedSettingsFile> SharedSettingsFile::open(juce::File const& file,
                                                             juce::PropertiesFile::Options options)
{
    auto& files = openFiles();
    auto const key = file.getFullPathName();
    if (auto existing = files[key].lock())
        return existing;
    // The shared object decides when to write, not the framework's own timer.
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = true;
    std::shared_ptr<SharedSettingsFile> opened(new SharedSettingsFile(file, options));
    files[key] = opened;
    return opened;
}

SharedSettingsFile::SharedSettingsFile(juce::File const& fileToUse, juce::PropertiesFile::Options const& options)
    : file(fileToUse)
{
    // No file for the framework: it would read it with no bound and write it in place.
    properties = std::make_unique<juce::PropertiesFile>(juce::File(), options);
    if (file != juce::File())
    {
        std::map<juce::String, juce::String> values;
        std::string reason;
        auto const result = readValues(file, values, reason);
        if (result == ReadResult::read)
            replaceValues(values);
        else if (result != ReadResult::missing)
            files::RegularFile::reportSkipped("settings file", file.getFullPathName().toStdString(), reason);
    }
    baseline = currentValues();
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

SharedSettingsFile::ReadResult SharedSettingsFile::readValues(juce::File const& path,
                                                              std::map<juce::String, juce::String>& values,
                                                              std::string& reason)
{
    values.clear();
    auto const fullPath = path.getFullPathName().toStdString();
    std::string bytes;
    if (!files::RegularFile::read(fullPath, maxFileBytes, bytes, reason))
    {
        if (files::RegularFile::isMissing(reason))
            return ReadResult::missing;
        struct stat status
        {};
        bool const present = ::stat(fullPath.c_str(), &status) == 0;
        // A pipe, device or oversized file is no settings file; a folder or a file the system
        // will not hand out may be something else of the user's.
        if (present && !S_ISDIR(status.st_mode) && (!S_ISREG(status.st_mode) || status.st_size > maxFileBytes))
            return ReadResult::malformed;
        return ReadResult::failed;
    }

    auto const text = juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size()));
    auto const document = PresetText::parse(text, settingsLimits());
    if (document == nullptr || !document->getTagName().equalsIgnoreCase(fileTag))
    {
        reason = "not a well-formed settings file";
        return ReadResult::malformed;
    }
    auto const format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    for (auto* element : document->getChildIterator())
    {
        if (!element->getTagName().equalsIgnoreCase(valueTag))
            continue;
        auto const name = element->getStringAttribute("name");
        if (name.isEmpty())
            continue;
        auto* child = element->getFirstChildElement();
        values[name] = child != nullptr ? child->toString(format) : element->getStringAttribute("val");
    }
    return ReadResult::read;
}

juce::String SharedSettingsFile::formatValues(std::map<juce::String, juce::String> const& values)
{
    juce::XmlElement document(fileTag);
    auto const limits = settingsLimits();
    // Added at the front, last key first: appending walks every child added before.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
    {
        auto const& [name, value] = *it;
        auto* element = new juce::XmlElement(valueTag);
        document.prependChildElement(element);
        element->setAttribute("name", name);
        // Checked as any outside text is: a value need not have come from this process.
        if (auto child = PresetText::parse(value, limits))
            element->addChildElement(child.release());
        else
            element->setAttribute("val", value);
    }
    return document.toString();
}

std::map<juce::String, juce::String> SharedSettingsFile::currentValues() const
{
    juce::ScopedLock const lock(properties->getLock());
    auto const& all = properties->getAllProperties();
    std::map<juce::String, juce::String> values;
    for (int i = 0; i < all.size(); ++i)
        values[all.getAllKeys()[i]] = all.getAllValues()[i];
    return values;
}

void SharedSettingsFile::replaceValues(std::map<juce::String, juce::String> const& values)
{
    juce::ScopedLock const lock(properties->getLock());
    auto& all = properties->getAllProperties();
    all.clear();
    // One pass: setting key by key searches every key already there.
    all.addMap(values);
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
    auto const ours = currentValues();
    std::map<juce::String, juce::String> changedValues;
    std::vector<juce::String> removedKeys;
    for (auto const& [key, value] : ours)
        if (auto const it = baseline.find(key); it == baseline.end() || it->second != value)
            changedValues[key] = value;
    for (auto const& entry : baseline)
        if (ours.count(entry.first) == 0)
            removedKeys.push_back(entry.first);
    changed = false;
    if (changedValues.empty() && removedKeys.empty())
        return true;
    if (file == juce::File())
        return false;

    auto const path = file.getFullPathName();
    auto const target = juce::String(files::SafeFileWriter::resolveTarget(path.toStdString()));
    std::map<juce::String, juce::String> onDisk;
    std::string reason;
    auto merged = ours;
    switch (readValues(juce::File(target), onDisk, reason))
    {
        case ReadResult::read:
            // What other processes wrote since this one read the file stays; this process's
            // own changes go on top.
            for (auto const& [key, value] : onDisk)
                merged[key] = value;
            for (auto const& [key, value] : changedValues)
                merged[key] = value;
            break;
        case ReadResult::missing:
            break;
        case ReadResult::malformed:
        {
            // The user's other keys may still be in there: kept, not overwritten. A link to
            // a pipe or device is itself what is put aside, never what it leads to.
            struct stat status
            {};
            bool const regular = ::stat(target.toRawUTF8(), &status) == 0 && S_ISREG(status.st_mode);
            auto const unreadable = regular ? target : path;
            auto const aside = unreadable + ".bad";
            if (std::rename(unreadable.toRawUTF8(), aside.toRawUTF8()) != 0)
            {
                report("Could not save the settings file " + path + ": it is unreadable (" + juce::String(reason) +
                       ") and could not be kept aside as " + aside + " (" + juce::String(std::strerror(errno)) + ")");
                return false;
            }
            report("The settings file " + path + " was unreadable (" + juce::String(reason) + "); kept it as " + aside);
            break;
        }
        case ReadResult::failed:
            report("Could not save the settings file " + path + ": " + juce::String(reason));
            return false;
    }
    for (auto const& key : removedKeys)
        merged.erase(key);

    if (!file.getParentDirectory().createDirectory())
    {
        report("Could not save the settings file " + path + ": its folder cannot be made");
        return false;
    }
    auto const text = formatValues(merged);
    if (!files::SafeFileWriter::write(path.toStdString(), text.toRawUTF8(), text.getNumBytesAsUTF8(), reason))
    {
        report("Could not save the settings file " + path + ": " + juce::String(reason));
        return false;
    }
    replaceValues(merged);
    baseline = std::move(merged);
    return true;
}

} // namespace morvane
