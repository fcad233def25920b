#pragma once

#include "core/audio/BaseAudioProcessor.h"
#include "core/audio/ProcessorDataElement.h"
#include "core/audio/UniqueIdentifier.h"
#include "core/files/MemoryStream.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace morvane
{

class BasePropertyRepresentation;

/**
 * Everything that treats a processor's settings as a whole: snapshots of the current settings,
 * the second slot of the A/B comparison, the undo and redo histories, the current preset's name
 * and index with the listeners that show them, the preset files, and the preset table and tree
 * built from the factory and user preset folders.
 *
 * A base class of the plug-in's processor, which manages itself through `processor`: the
 * owner's constructor calls initialiseSettingsManager(*this) once it is complete.
 *
 * Snapshot (memory only: undo, redo, A/B), little-endian:
 *  1. the processor state stream, as the processor's saveState writes it;
 *  2. for a processor that is also a BaseCustomData: int32 element count M, then M times
 *     int32 name length, name bytes, int32 data length, data (a fresh getCustomDataElements);
 *  3. uint64 presetNameMarker;
 *  4. int32 byte count and the UTF-8 bytes of currentPresetName.
 *
 * Everything that arrives from outside (preset files, clipboard text, snapshots handed to
 * setState) is checked in full before anything is applied: a refused input changes no value,
 * no custom data, no name, no index and no history, and tells no listener.
 *
 * Message thread only; every operation may allocate. No lock is taken here: the processor's
 * setters are atomic and its custom data take its own lock.
 */
class ProcessorSettingsManager
{
public:
    /** Written before the preset name that closes a snapshot; host states of the oldest
        layouts use it before their ISO 8859-1 preset name too. */
    static constexpr std::uint64_t presetNameMarker = 0x8704af4a0943473eull;

    /** Observes the current preset name. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The current preset name is now name. Message thread. */
        virtual void presetNameChanged(juce::String const& name) = 0;
    };

    /** One entry of the preset table; its index there is the preset index. */
    struct PresetData
    {
        /** The file name without extension (translated for factory presets); the translated
            "Reset" for entry 0. */
        juce::String name;
        /** The preset file's full path; resetPresetPath for entry 0. */
        juce::String path;
    };

    /** A preset checked in full and ready to apply: what applying it will set. Made by
        planPresetXml, planPresetText or planPresetFile; move-only. */
    struct PresetPlan
    {
        /** The document read from text or a file; null for a plan of a caller's element. */
        std::unique_ptr<juce::XmlElement> document;
        /** The checked element, which the legacy hook gets on apply: document's, or the
            caller's, which must outlive the plan. */
        juce::XmlElement* preset = nullptr;
        /** The "preset-name" attribute; empty when absent. */
        juce::String name;
        /** For a plan of a file: the file name without extension, the name an import gives
            when the caller names none. */
        std::optional<juce::String> fileName;
        /** (parameter index, value) in document order, every index one the processor has. */
        std::vector<std::pair<int, float>> values;
        /** True when the preset has a "CustomData" element and the processor keeps custom
            data; elements then replaces them. */
        bool hasCustomData = false;
        std::vector<audio::ProcessorDataElement> elements;
    };

    /** The path of the built-in reset entry. */
    static constexpr char const* resetPresetPath = "#RESET#";

    /** The most snapshots each of the undo and redo histories keeps; the oldest goes first.
        Without a bound a long session would grow memory for ever (a snapshot with a 14-channel
        96 kHz early-reflection curve is about 0.9 MB). */
    static constexpr std::size_t maxHistorySize = 100;

    /** The most bytes of snapshots each history keeps (the newest snapshot always stays): at
        768 kHz a 14-channel curve makes a snapshot of 7.3 MB. */
    static constexpr long long maxHistoryBytes = 64LL << 20;

    /** Empty fields: no processor, indexes 0; the owner calls initialiseSettingsManager. */
    ProcessorSettingsManager();
    virtual ~ProcessorSettingsManager();

    ProcessorSettingsManager(ProcessorSettingsManager const&) = delete;
    ProcessorSettingsManager& operator=(ProcessorSettingsManager const&) = delete;

    /** Appends the rows this manager adds to the preferences page; none here. */
    virtual void getPreferencesProperties(std::list<std::shared_ptr<BasePropertyRepresentation>>& rows);

    /** Appends (property id, property name) pairs the shell keeps in the settings file; none
        here. */
    virtual void getPersistentProperties(std::list<std::tuple<int, std::string>>& properties);

    /** Lets a subclass take over a preset element of an older layout: called by loadPresetXml
        after the reset to defaults, for a preset that passed every check; true when the
        subclass applied it. false here. */
    virtual bool checkForLegacyPreset(juce::XmlElement* preset);

    // Snapshots, A/B, undo and redo.

    /** Writes a snapshot of the current settings into stream, which is emptied first. Nothing
        for a null stream or without a processor. */
    void getState(std::shared_ptr<files::MemoryStream> stream);

    /** Restores the settings from a snapshot. The whole snapshot is checked first: one that is
        short, malformed, holds an unacceptable custom data element (PresetCustomData) or lacks
        the marker and name is refused, nothing changes and the result is false. Otherwise the
        processor loads part 1 (its listeners hear settingsChanged), gets the part-2 elements,
        and the name becomes current and is announced; true. */
    bool setState(std::shared_ptr<files::MemoryStream> stream);

    /** Swaps the current settings with the A/B slot; records no undo step. False, nothing
        changed, when the slot is empty or refused. */
    bool switchToAlternateSettings();

    /** Overwrites the A/B slot with the current settings; the live settings do not change. */
    void copyToAlternateSettings();

    /** Records the current settings as the newest undo step (dropping the oldest beyond
        maxHistorySize or maxHistoryBytes) and empties the redo history. */
    void storeUndoState();

    /** Closes the step storeUndoState just took at the start of a gesture: when its snapshot
        equals the current settings (a click that moved nothing), the step leaves the undo
        history and the redo history is back as it was; true then. False, nothing changed,
        when the step holds other settings or an undo, redo or drop came in between. */
    bool dropUndoStateIfUnchanged();

    /** The undo step: the current settings become the newest redo step and the newest undo
        step is restored and leaves the history. False when there is none; a step whose
        snapshot is refused leaves the history, and the settings and redo history stay. */
    bool undo();

    /** The redo step, the mirror of undo(); it empties nothing. */
    bool redo();

    std::size_t getUndoHistorySize() const noexcept { return undoHistory.size(); }
    std::size_t getRedoHistorySize() const noexcept { return redoHistory.size(); }

    /** Appends listener (also when it is listed already); null is ignored. */
    void addListener(Listener* listener);

    /** Removes every occurrence of listener. Safe from inside a callback. */
    void removeListener(Listener* listener);

    // Preset files.

    /** A new preset element of the current settings ("Preset" > "ParameterSettings" with a
        "Parameter" per parameter, then "CustomData"); "preset-name" only for a non-empty
        name. */
    std::unique_ptr<juce::XmlElement> createPresetXml(juce::String const& name);

    /**
     * Applies a preset element; true when it was applied. Every part is checked before
     * anything changes: a "ParameterSettings" child (tag in any case), a processor id that is
     * absent, empty or one of acceptedProcessorIds (any other or a malformed one refuses),
     * finite values, well-formed binary data and acceptable custom data elements. A refused
     * preset changes nothing and returns false; never throws.
     * An accepted one: every parameter to its default (resetToDefaultSettings), then the
     * legacy hook, the "preset-name" (announced when not empty), every value as a gesture,
     * settingsChanged to the processor's listeners, and the custom data when the preset has
     * a "CustomData" element.
     */
    bool loadPresetXml(juce::XmlElement* preset);

    /** The check of loadPresetXml alone: the plan loadPresetXml would apply, or nothing when
        it would refuse the preset. Changes nothing and never throws. The plan refers to
        preset, which must outlive it. */
    std::optional<PresetPlan> planPresetXml(juce::XmlElement* preset) const;

    /** Parses (PresetText::parse) and checks preset text, as from the clipboard; the plan owns
        the document. Nothing for text that is no acceptable preset. Changes nothing and never
        throws. */
    std::optional<PresetPlan> planPresetText(juce::String const& text) const;

    /** Reads (PresetText::readFile), parses and checks a preset file, as importFromPresetFile
        does; the plan owns the document and carries the file's name. Nothing for a file that
        is missing, unreadable, oversized, unsafe or refused. Changes nothing and never throws.
        */
    std::optional<PresetPlan> planPresetFile(juce::File const& file) const;

    /** Applies a plan made by this manager: the apply steps of loadPresetXml; then, for a plan
        of a file, the current preset name becomes name, or the file name when name is empty,
        and is announced (as importFromPresetFile); name has no effect on other plans. Lets a
        caller store an undo step only for a preset that will be applied. False only when no
        processor is bound or the processor throws part way. */
    bool applyPresetPlan(PresetPlan const& plan, juce::String const& name = {});

    /** Reads (PresetText::readFile), parses (PresetText::parse) and applies a preset file,
        then names the current preset name, or the file name without extension when name is
        empty, and announces it. Stores no undo step, changes no index and never changes the
        process's working directory. False, nothing changed, for a file that is missing,
        unreadable, oversized, unsafe or refused. The flag has no effect. */
    bool importFromPresetFile(juce::File const& file, juce::String const& name, bool flag = false);

    /** Every parameter not in excludedParameters back to its default (as a gesture); the
        custom data get an empty list. Sends no settingsChanged of its own. */
    void resetToDefaultSettings();

    // Preset folders, table and tree.

    /** Rebuilds the preset table and tree from both folders: entry 0 the reset entry, then
        the factory folder's own presets, those of each factory subfolder, the user folder's
        own presets and those of each user subfolder. Files match "*.xml" in any case, directly
        in a folder or one subfolder down, and count only as regular files within
        PresetText::maxTextBytes (others are passed over, the reason on standard error); a
        subfolder that is a link back into the folder's own tree is not followed. Each list is
        sorted by full path ignoring case. */
    void updatePresetTree();

    /** Rebuilds the table and tree with the translations now installed (the manager is made
        before the host's language is known); the current preset keeps its entry and, when it
        still bears that entry's name, takes the translated one. Sends nothing. */
    void retranslatePresetNames();

    /** Adds folder's presets and one level of its subfolders to folderNode (subfolder nodes
        first, then the folder's own presets), numbering from nextIndex. */
    void loadPresetDirectory(juce::ValueTree& folderNode, juce::File const& folder, int& nextIndex,
                             bool translateNames);

    /** Adds the preset files directly inside folder to folderNode, numbering from nextIndex. */
    void addPresetFilesToFolderNode(juce::File const& folder, juce::ValueTree& folderNode, int& nextIndex,
                                    bool translateNames);

    /** Selects a preset by table index: the reset entry resets to defaults and takes its name;
        any other entry imports its file under the entry's name. An index outside the table is
        ignored; a preset file that is refused changes nothing. Otherwise one undo step of the
        settings before the change is stored and the index becomes current. */
    void setCurrentPresetIndex(int index);

    /** The (name, path) pairs of every table entry whose name contains text, ignoring case, in
        index order; an empty text matches every entry. results is emptied first. */
    void searchForPresets(juce::String const& text, std::vector<std::tuple<juce::String, juce::String>>& results);

    // State the shell and the editor read.

    juce::String const& getCurrentPresetName() const noexcept { return currentPresetName; }

    /** Makes name current and announces it to every listener. */
    void setCurrentPresetName(juce::String const& name);

    int getCurrentPresetIndex() const noexcept { return currentPresetIndex; }
    int getNumPresets() const noexcept { return presets.size(); }

    /** Table entry index; an empty entry outside the table. */
    PresetData getPreset(int index) const;

    /** Renames table entry index, and the current preset name with it when index is current;
        announces nothing. False, nothing changed, outside the table. */
    bool renamePreset(int index, juce::String const& name);

    /** The preset tree: "Root" > "PresetFolder" ("Name") > ["PresetFolder" >] "Preset" ("Name",
        "Index"). */
    juce::ValueTree const& getPresetTree() const noexcept { return presetTree; }

    juce::File const& getFactoryPresetDirectory() const noexcept { return factoryPresetDirectory; }
    juce::File const& getUserPresetDirectory() const noexcept { return userPresetDirectory; }

protected:
    /**
     * Binds the manager to owner (the object that derives from both) once owner is complete:
     * maker name "Morvane"; the A/B slot holds the current (default) settings with the reset
     * entry's name; owner's identifier is the one accepted processor id; the preset folders follow from
     * owner's name (every ":" a blank): the factory folder
     * <bundle>/Contents/Resources/Presets/<name>/Presets/, else <bundle>/Contents/Resources/Presets/,
     * and the user folder <user data>/Morvane/<name>/Presets/, created when missing (a failure
     * leaves the user list empty); the tree is built and the reset entry is current.
     */
    void initialiseSettingsManager(audio::BaseAudioProcessor& owner);

    /** Gives the A/B slot newName when its snapshot carries oldName; nothing otherwise. */
    void renameAlternateSettings(juce::String const& oldName, juce::String const& newName);

    /** Calls presetNameChanged(currentPresetName) on every listener in list order. */
    void notifyPresetNameChanged();

    /** Keeps parameter index out of presets: a preset load and the reset leave it as it is. */
    void excludeParameterFromPresets(std::int32_t index) { excludedParameters.insert(index); }

    /** Adds snapshot as the newest undo step, as storeUndoState does with the current
        settings (the redo history is left alone). */
    void appendUndoSnapshot(std::shared_ptr<files::MemoryStream> snapshot)
    {
        appendCapped(undoHistory, std::move(snapshot));
    }

private:
    audio::BaseAudioProcessor* processor = nullptr;
    audio::OrderedListenerList<Listener> listeners;
    std::shared_ptr<files::MemoryStream> alternateState;
    std::list<std::shared_ptr<files::MemoryStream>> undoHistory;
    std::list<std::shared_ptr<files::MemoryStream>> redoHistory;
    /** The redo history the newest storeUndoState emptied, for dropUndoStateIfUnchanged. */
    std::list<std::shared_ptr<files::MemoryStream>> redoHistoryBeforeStep;
    bool stepMayBeDropped = false;
    std::list<UUID> acceptedProcessorIds;
    juce::String makerName;
    std::int32_t currentPresetIndex = 0;
    juce::String currentPresetName;
    std::set<std::int32_t> excludedParameters;
    juce::Array<PresetData> presets;
    juce::File factoryPresetDirectory;
    juce::File userPresetDirectory;
    juce::ValueTree presetTree;
    std::int32_t defaultPresetIndex = 0;

    std::shared_ptr<files::MemoryStream> makeSnapshot();
    static void appendCapped(std::list<std::shared_ptr<files::MemoryStream>>& history,
                             std::shared_ptr<files::MemoryStream> snapshot);
};

} // namespace morvane
