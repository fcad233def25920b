#include "plugin/ProcessorSettingsManager.h"

#include "core/files/RegularFile.h"
#include "plugin/PresetText.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace morvane
{
namespace
{

/** True when following the folder link child, found in root, leads back into root's tree:
    to root itself, a folder inside it or one that holds it (a link that cannot be resolved
    counts too). Such a link would list presets a second time. */
bool leadsBackIntoTree(juce::File const& child, juce::File const& root)
{
    if (!child.isSymbolicLink())
        return false;
    namespace fs = std::filesystem;
    std::error_code childError;
    std::error_code rootError;
    auto const target = fs::canonical(child.getFullPathName().toStdString(), childError);
    auto const top = fs::canonical(root.getFullPathName().toStdString(), rootError);
    if (childError || rootError)
        return true;
    auto const within = [](fs::path const& inner, fs::path const& outer) {
        return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    };
    return within(target, top) || within(top, target);
}

/** The immediate children of folder of one kind, sorted by full path ignoring case. Preset
    files are those named "*.xml" in any letter case that are regular files within the preset
    size (anything else is passed over, with the reason on standard error); on Linux the
    framework's wildcard is case-sensitive, so the extension is compared here. Folder links
    that lead back into folder's tree are left out. */
std::vector<juce::File> sortedChildren(juce::File const& folder, bool folders)
{
    std::vector<juce::File> children;
    if (folder == juce::File() || !folder.isDirectory())
        return children;
    for (auto const& child :
         folder.findChildFiles(folders ? juce::File::findDirectories : juce::File::findFiles, false))
    {
        if (folders)
        {
            if (!leadsBackIntoTree(child, folder))
                children.push_back(child);
            continue;
        }
        if (!child.getFileExtension().equalsIgnoreCase(".xml"))
            continue;
        auto const path = child.getFullPathName().toStdString();
        if (auto const problem = files::RegularFile::problem(path, static_cast<long long>(PresetText::maxTextBytes)))
        {
            if (!files::RegularFile::isMissing(*problem))
                files::RegularFile::reportSkipped("preset file", path, *problem);
            continue;
        }
        children.push_back(child);
    }
    std::sort(children.begin(), children.end(), [](juce::File const& a, juce::File const& b) {
        return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
    });
    return children;
}

juce::String displayName(juce::String const& name, bool translated)
{
    return translated ? juce::translate(name) : name;
}

} // namespace

void ProcessorSettingsManager::updatePresetTree()
{
    if (!presetTree.isValid())
        presetTree = juce::ValueTree("Root");
    // The root is emptied, not replaced: a juce::ValueTree is a reference to shared data, so
    // handles copied from getPresetTree go on showing the current presets.
    presetTree.removeAllChildren(nullptr);
    presets.clear();

    juce::ValueTree factoryNode("PresetFolder");
    factoryNode.setProperty("Name", juce::translate("Factory presets"), nullptr);
    presetTree.addChild(factoryNode, 0, nullptr);
    juce::ValueTree userNode("PresetFolder");
    userNode.setProperty("Name", juce::translate("User presets"), nullptr);
    presetTree.addChild(userNode, 1, nullptr);

    juce::String const resetName = juce::translate("Reset");
    juce::ValueTree resetNode("Preset");
    resetNode.setProperty("Name", resetName, nullptr);
    resetNode.setProperty("Index", 0, nullptr);
    factoryNode.addChild(resetNode, 0, nullptr);
    presets.add({resetName, resetPresetPath});
    defaultPresetIndex = 0;

    // Index 0 went to the reset entry above. Two factory files and one user file therefore get 1,
    // 2 and 3.
    int nextIndex = 1;
    loadPresetDirectory(factoryNode, factoryPresetDirectory, nextIndex, true);
    loadPresetDirectory(userNode, userPresetDirectory, nextIndex, false);
}

void ProcessorSettingsManager::retranslatePresetNames()
{
    auto const index = currentPresetIndex;
    bool const namedAfterEntry = index >= 0 && index < presets.size() && currentPresetName == presets[index].name;
    auto const path = namedAfterEntry ? presets[index].path : juce::String();
    updatePresetTree();
    // The same file under its new name; a table that changed meanwhile leaves the name alone.
    if (namedAfterEntry && index < presets.size() && presets[index].path == path)
    {
        // The A/B slot still holding the same entry shows its new name too.
        renameAlternateSettings(currentPresetName, presets[index].name);
        currentPresetName = presets[index].name;
    }
}

void ProcessorSettingsManager::loadPresetDirectory(juce::ValueTree& folderNode, juce::File const& folder,
                                                   int& nextIndex, bool translateNames)
{
    auto const subfolders = sortedChildren(folder, true);
    // Own files are numbered before those of the subfolders, yet the subfolder nodes are then
    // inserted from position 0 and end up in front. With the counter at 1, a.xml and a subfolder S
    // holding b.xml give a the index 1 and b the index 2, while the children read S, a.
    addPresetFilesToFolderNode(folder, folderNode, nextIndex, translateNames);
    int position = 0;
    for (auto const& subfolder : subfolders)
    {
        juce::ValueTree node("PresetFolder");
        addPresetFilesToFolderNode(subfolder, node, nextIndex, translateNames);
        node.setProperty("Name", displayName(subfolder.getFileNameWithoutExtension(), translateNames), nullptr);
        folderNode.addChild(node, position++, nullptr);
    }
}

void ProcessorSettingsManager::addPresetFilesToFolderNode(juce::File const& folder, juce::ValueTree& folderNode,
                                                          int& nextIndex, bool translateNames)
{
    // Inserting from position 0 pushes back nodes that are already there, so the reset node ends
    // up behind the factory files.
    int position = 0;
    for (auto const& file : sortedChildren(folder, false))
    {
        auto const name = displayName(file.getFileNameWithoutExtension(), translateNames);
        juce::ValueTree node("Preset");
        node.setProperty("Name", name, nullptr);
        node.setProperty("Index", nextIndex, nullptr);
        folderNode.addChild(node, position++, nullptr);
        PresetData entry{name, file.getFullPathName()};
        // During a rebuild nextIndex equals the table size and the entry is appended; a smaller
        // value overwrites the entry at that place. A caller must not pass more than the size, or
        // the Index property and the table position would differ.
        if (nextIndex >= 0 && nextIndex < presets.size())
            presets.set(nextIndex, entry);
        else
            presets.add(entry);
        ++nextIndex;
    }
}

void ProcessorSettingsManager::setCurrentPresetIndex(int index)
{
    // A host or a stale menu may ask for any number; only entries of the table are loaded.
    if (index < 0 || index >= presets.size() || processor == nullptr)
        return;
    // Captured before anything changes but stored only at the end, so a refused preset leaves both
    // histories as they were.
    auto const before = makeSnapshot();
    // A copy, so it stays valid even if a listener rebuilds the table while the preset is being
    // applied.
    auto const entry = presets[index];
    if (index == defaultPresetIndex)
    {
        resetToDefaultSettings();
        currentPresetName = entry.name;
        notifyPresetNameChanged();
        // Sent here because resetToDefaultSettings leaves it to its caller.
        processor->notifySettingsChanged();
    }
    else if (!juce::File::isAbsolutePath(entry.path) || !importFromPresetFile(juce::File(entry.path), entry.name))
    {
        return;
    }
    appendCapped(undoHistory, before);
    redoHistory.clear();
    currentPresetIndex = index;
}

void ProcessorSettingsManager::searchForPresets(juce::String const& text,
                                                std::vector<std::tuple<juce::String, juce::String>>& results)
{
    results.clear();
    // The reset entry is searched too, so a result's path can be resetPresetPath instead of a
    // file.
    for (auto const& entry : presets)
        if (text.isEmpty() || entry.name.containsIgnoreCase(text))
            results.emplace_back(entry.name, entry.path);
}

} // namespace morvane
