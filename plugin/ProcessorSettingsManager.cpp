/*
 * Captures a processor's settings as one block of bytes and restores them; the A/B slot and the
 * undo and redo histories hold such blocks. getState is the one writer and parseSnapshot its
 * reader, so a change to the order or size of a section must be made in both, and in
 * renameAlternateSettings, which cuts the last section off by length. setState parses a whole
 * block before the processor sees it. Undo, redo and the A/B switch share one order: snapshot the
 * present, restore the other, and store the first only when the restore succeeded.
 */
#include "plugin/ProcessorSettingsManager.h"

#include <cstring>

#include "core/audio/BaseCustomData.h"
#include "plugin/PlatformFolders.h"
#include "plugin/PresetCustomData.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace morvane
{
namespace
{

/** A snapshot checked in full: the part-2 elements and the name. */
struct ParsedSnapshot
{
    // Part 2 only. Elements inside part 1 are checked too but not handed back, because loadState
    // reads them from the stream again.
    std::vector<audio::ProcessorDataElement> elements;
    juce::String name;
};

/** Parses a snapshot (see the layout in the header): part 1 with the processor's own parser,
    then the part-2 elements, each checked with PresetCustomData, then the name section. False
    for anything truncated, malformed or unacceptable. May throw std::length_error. */
bool parseSnapshot(audio::BaseAudioProcessor& processor, files::MemoryStream& stream, bool hasCustomData,
                   ParsedSnapshot& snapshot)
{
    // Writing leaves the position at the end of the stream, so reading has to start with a rewind.
    stream.setPosition(0);
    audio::BaseAudioProcessor::ParsedState part1;
    if (!processor.parseState(stream, part1) || part1.hasCustomData != hasCustomData)
        return false;

    if (hasCustomData)
    {
        // Continues where parseState stopped, directly behind part 1; the sections have no
        // offsets, so each must be read to its exact end for the next to be found.
        if (!audio::BaseAudioProcessor::readDataElements(stream, snapshot.elements))
            return false;
        // Both parts' elements as a preset's would be checked, whatever the processor accepts.
        for (auto const* elements : {&part1.elements, &snapshot.elements})
            for (auto const& element : *elements)
                if (!PresetCustomData::isAcceptable(element))
                    return false;
    }

    std::uint64_t foundMarker = 0;
    if (!stream.readUInt64(foundMarker) || foundMarker != ProcessorSettingsManager::presetNameMarker)
        return false;
    std::int32_t nameLength = 0;
    // The bound on the remaining bytes is what lets the name be read through a raw pointer below.
    // A length of 0 passes and gives an empty name.
    if (!stream.readInt32(nameLength) || nameLength < 0 || nameLength > stream.getRemaining())
        return false;
    auto const* nameBytes = reinterpret_cast<char const*>(stream.getData() + stream.getPosition());
    if (!juce::CharPointer_UTF8::isValidString(nameBytes, nameLength))
        return false;
    snapshot.name = juce::String::fromUTF8(nameBytes, nameLength);
    return true;
}

// Writes the form that readDataElements takes back. An element without data still gets a length of
// 0, so the reader stays in step.
void writeElements(files::MemoryStream& stream, std::vector<audio::ProcessorDataElement> const& elements)
{
    stream.writeInt32(static_cast<std::int32_t>(elements.size()));
    for (auto const& element : elements)
    {
        stream.writeString(element.name);
        auto const length = element.data != nullptr ? element.data->getLength() : 0;
        stream.writeInt32(static_cast<std::int32_t>(length));
        if (length > 0)
            stream.write(element.data->getData(), static_cast<int>(length));
    }
}

} // namespace

ProcessorSettingsManager::ProcessorSettingsManager() = default;

ProcessorSettingsManager::~ProcessorSettingsManager() = default;

void ProcessorSettingsManager::getPreferencesProperties(std::list<std::shared_ptr<BasePropertyRepresentation>>&) {}

void ProcessorSettingsManager::getPersistentProperties(std::list<std::tuple<int, std::string>>&) {}

bool ProcessorSettingsManager::checkForLegacyPreset(juce::XmlElement*)
{
    return false;
}

void ProcessorSettingsManager::initialiseSettingsManager(audio::BaseAudioProcessor& owner)
{
    // Bound before anything else: getState further down returns without writing while processor is
    // null.
    processor = &owner;
    makerName = platform::makerFolder;

    acceptedProcessorIds.clear();
    acceptedProcessorIds.push_back(owner.getUniqueIdentifier());

    auto const folderName = juce::String(owner.getName()).replaceCharacter(':', ' ');
    auto const roots = platform::currentRoots();
    factoryPresetDirectory = juce::File();
    if (roots.bundle != juce::File())
    {
        auto const presetsFolder = roots.bundle.getChildFile("Contents/Resources/Presets");
        auto const named = presetsFolder.getChildFile(folderName).getChildFile("Presets");
        factoryPresetDirectory = named.isDirectory() ? named : presetsFolder;
    }
    userPresetDirectory = juce::File();
    if (roots.userData != juce::File())
    {
        // Created before the tree is built, since updatePresetTree scans this folder; the table it
        // fills then supplies the name of entry 0.
        userPresetDirectory = roots.userData.getChildFile(makerName).getChildFile(folderName).getChildFile("Presets");
        // A read-only or missing home leaves the folder absent and the user list empty.
        userPresetDirectory.createDirectory();
    }

    presetTree = juce::ValueTree("Root");
    updatePresetTree();
    currentPresetIndex = defaultPresetIndex;
    currentPresetName = getPreset(defaultPresetIndex).name;
    // Taken once the name is known: the slot holds the reset entry and shows its name.
    alternateState = std::make_shared<files::MemoryStream>(1024);
    getState(alternateState);
}

void ProcessorSettingsManager::renameAlternateSettings(juce::String const& oldName, juce::String const& newName)
{
    if (alternateState == nullptr)
        return;
    ParsedSnapshot snapshot;
    try
    {
        // Parsed only to learn the name the slot carries. The comparison also proves that
        // oldName's byte count is the one stored, which the cut below depends on.
        if (!parseSnapshot(*processor, *alternateState, dynamic_cast<audio::BaseCustomData*>(processor) != nullptr,
                           snapshot) ||
            snapshot.name != oldName)
            return;
    }
    catch (std::length_error const&)
    {
        return;
    }
    // The name section closes the snapshot: marker, byte count, bytes.
    auto const kept = alternateState->getLength() - 12 - static_cast<long long>(oldName.getNumBytesAsUTF8());
    // Everything ahead of the name section is copied unchanged. With the name "Reset", a slot of
    // 517 bytes keeps 517 - 12 - 5 = 500, where 12 is the 8-byte marker plus the 4-byte count.
    auto renamed = std::make_shared<files::MemoryStream>(1024);
    renamed->write(alternateState->getData(), static_cast<int>(kept));
    renamed->writeUInt64(presetNameMarker);
    renamed->writeByteBlock(newName.toRawUTF8(), newName.getNumBytesAsUTF8());
    alternateState = std::move(renamed);
}

// A new stream per call, so a later overwrite of the A/B slot cannot alter a history entry.
std::shared_ptr<files::MemoryStream> ProcessorSettingsManager::makeSnapshot()
{
    auto snapshot = std::make_shared<files::MemoryStream>(1024);
    getState(snapshot);
    return snapshot;
}

void ProcessorSettingsManager::appendCapped(std::list<std::shared_ptr<files::MemoryStream>>& history,
                                            std::shared_ptr<files::MemoryStream> snapshot)
{
    history.push_back(std::move(snapshot));
    long long bytes = 0;
    for (auto const& entry : history)
        bytes += entry->getLength();
    // Drops from the front until both bounds hold. With snapshots of 7.3 million bytes, nine fit
    // in 64 MiB (67.1 million) and a tenth pushes out the oldest. The size test keeps a single
    // snapshot above the byte limit, so the newest step can still be undone.
    while (history.size() > maxHistorySize || (history.size() > 1 && bytes > maxHistoryBytes))
    {
        bytes -= history.front()->getLength();
        history.pop_front();
    }
}

void ProcessorSettingsManager::getState(std::shared_ptr<files::MemoryStream> stream)
{
    if (stream == nullptr || processor == nullptr)
        return;
    // Emptied first, so no byte of a longer earlier snapshot stays behind this one.
    stream->clear();
    processor->saveState(stream);
    if (auto* customData = dynamic_cast<audio::BaseCustomData*>(processor))
    {
        std::vector<audio::ProcessorDataElement> elements;
        customData->getCustomDataElements(elements);
        writeElements(*stream, elements);
    }
    stream->writeUInt64(presetNameMarker);
    auto const name = currentPresetName.toRawUTF8();
    stream->writeByteBlock(name, currentPresetName.getNumBytesAsUTF8());
}

bool ProcessorSettingsManager::setState(std::shared_ptr<files::MemoryStream> stream)
{
    if (stream == nullptr || processor == nullptr || stream->getLength() < 16)
        return false;
    auto* customData = dynamic_cast<audio::BaseCustomData*>(processor);
    ParsedSnapshot snapshot;
    try
    {
        if (!parseSnapshot(*processor, *stream, customData != nullptr, snapshot))
            return false;
    }
    catch (std::length_error const&)
    {
        return false;
    }

    // parseSnapshot left the position at the name, and loadState needs part 1.
    stream->setPosition(0);
    if (!processor->loadState(stream))
        return false;
    // Comes after loadState so that the part-2 elements have the last word over custom data held
    // in part 1.
    if (customData != nullptr)
        customData->setCustomDataElements(snapshot.elements);
    // The preset index is not part of a snapshot: restoring one changes the current name but
    // leaves currentPresetIndex alone.
    currentPresetName = snapshot.name;
    notifyPresetNameChanged();
    return true;
}

bool ProcessorSettingsManager::switchToAlternateSettings()
{
    if (alternateState == nullptr)
        return false;
    // Taken before setState overwrites the live settings; the slot receives it only after success,
    // so a refused slot keeps its content.
    auto current = makeSnapshot();
    if (!setState(alternateState))
        return false;
    alternateState = std::move(current);
    return true;
}

void ProcessorSettingsManager::copyToAlternateSettings()
{
    if (alternateState == nullptr)
        alternateState = std::make_shared<files::MemoryStream>(1024);
    getState(alternateState);
}

void ProcessorSettingsManager::storeUndoState()
{
    appendCapped(undoHistory, makeSnapshot());
    // The redo entries are set aside rather than destroyed, so that a gesture that changes nothing
    // can give them back. The clear that follows is needed because a moved-from list has no
    // guaranteed content.
    redoHistoryBeforeStep = std::move(redoHistory);
    redoHistory.clear();
    stepMayBeDropped = true;
}

bool ProcessorSettingsManager::dropUndoStateIfUnchanged()
{
    if (!stepMayBeDropped || undoHistory.empty())
        return false;
    stepMayBeDropped = false;
    auto const current = makeSnapshot();
    auto const& step = *undoHistory.back();
    // Lengths are compared first so that memcmp stays inside both buffers. The bytes include the
    // preset name, so a new name alone counts as a change and keeps the step.
    if (step.getLength() != current->getLength() ||
        std::memcmp(step.getData(), current->getData(), static_cast<std::size_t>(current->getLength())) != 0)
    {
        redoHistoryBeforeStep.clear();
        return false;
    }
    undoHistory.pop_back();
    redoHistory = std::move(redoHistoryBeforeStep);
    redoHistoryBeforeStep.clear();
    return true;
}

bool ProcessorSettingsManager::undo()
{
    // Ends the chance to drop the last step even when there is nothing to undo; the redo entries
    // set aside for it are released as well.
    stepMayBeDropped = false;
    redoHistoryBeforeStep.clear();
    if (undoHistory.empty())
        return false;
    auto current = makeSnapshot();
    // A copy of the pointer, which keeps the snapshot alive after pop_back. The step is removed
    // before it is tried, so a refused one cannot block the older steps beneath it.
    auto const step = undoHistory.back();
    undoHistory.pop_back();
    if (!setState(step))
        return false;
    appendCapped(redoHistory, std::move(current));
    return true;
}

bool ProcessorSettingsManager::redo()
{
    stepMayBeDropped = false;
    redoHistoryBeforeStep.clear();
    if (redoHistory.empty())
        return false;
    auto current = makeSnapshot();
    auto const step = redoHistory.back();
    redoHistory.pop_back();
    if (!setState(step))
        return false;
    // Appended directly and not through storeUndoState, which would empty the redo entries still
    // waiting.
    appendCapped(undoHistory, std::move(current));
    return true;
}

void ProcessorSettingsManager::addListener(Listener* listener)
{
    listeners.add(listener);
}

void ProcessorSettingsManager::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

void ProcessorSettingsManager::notifyPresetNameChanged()
{
    // Listeners get a reference to the member itself, so one that needs the name after the
    // callback must copy it.
    listeners.call([this](Listener& listener) { listener.presetNameChanged(currentPresetName); });
}

void ProcessorSettingsManager::setCurrentPresetName(juce::String const& name)
{
    currentPresetName = name;
    notifyPresetNameChanged();
}

ProcessorSettingsManager::PresetData ProcessorSettingsManager::getPreset(int index) const
{
    // getReference does not check its index in release builds, so the range is tested here.
    if (index < 0 || index >= presets.size())
        return {};
    return presets.getReference(index);
}

bool ProcessorSettingsManager::renamePreset(int index, juce::String const& name)
{
    if (index < 0 || index >= presets.size())
        return false;
    presets.getReference(index).name = name;
    // Only the table and the live name change. The A/B slot keeps the old name until
    // renameAlternateSettings is called, and listeners hear nothing until notifyPresetNameChanged.
    if (index == currentPresetIndex)
        currentPresetName = name;
    return true;
}

} // namespace morvane
