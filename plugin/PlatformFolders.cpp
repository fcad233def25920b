/*
 * Derives the places for shipped files, help pages, user data and settings from one set of roots.
 * Lookups start from currentRoots, which gives the injected roots or computes the system's anew,
 * so no path is cached. Shared data is sought in the bundle, then the machine-wide folder, then
 * the user's, and the help functions build on that search. Several functions return a default File
 * for "nowhere", which callers have to test for.
 */
#include "plugin/PlatformFolders.h"

#include "core/files/RegularFile.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace morvane::platform
{
namespace
{

// Guards injectedRoots, which currentRoots hands out as a copy so that no reference outlives the
// lock.
std::mutex rootsMutex;
std::optional<FolderRoots> injectedRoots;

juce::File homeFolder()
{
    // A relative HOME is passed over like an unset one, leaving the framework to find the home
    // folder.
    if (char const* home = std::getenv("HOME"); home != nullptr && juce::File::isAbsolutePath(home))
        return juce::File(home);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File xdgFolder(char const* variable, char const* fallbackBelowHome)
{
    // An empty value is not an absolute path, so it takes the fallback too: with HOME at
    // "/home/u", ".local/share" gives "/home/u/.local/share".
    if (char const* value = std::getenv(variable); value != nullptr && juce::File::isAbsolutePath(value))
        return juce::File(value);
    return homeFolder().getChildFile(fallbackBelowHome);
}

juce::File loadedModule()
{
    // Asking for the address of a function in this code yields the module it was loaded from,
    // which inside a host is the plug-in's library and not the host's executable.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void const*>(&loadedModule), &info) == 0 || info.dli_fname == nullptr)
        return {};
    juce::String const path = juce::CharPointer_UTF8(info.dli_fname);
    // The loader may report a relative name, which gives no dependable folder and so counts as
    // unknown.
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

/** One product's help index: in the first shared-data folder that holds it as a file, else
    the machine-wide place (unchecked). */
juce::File productHelpIndex(juce::String const& productName, juce::String const& language)
{
    auto const relative = productName.replaceCharacter(':', ' ') + "/Help/" + language + "/index.html";
    auto const found = findSharedData(relative);
    if (found.existsAsFile())
        return found;
    // The path is returned even though nothing may be there, so callers test existsAsFile before
    // relying on it.
    return currentRoots().systemData.getChildFile(makerFolder).getChildFile(relative);
}

} // namespace

juce::File findHelpIndex(juce::StringArray const& productNames, juce::String const& language)
{
    // Product names are tried in the caller's order, each through the shared-data folders, before
    // the shared help gets its turn.
    for (auto const& name : productNames)
        if (auto const index = productHelpIndex(name, language); index.existsAsFile())
            return index;
    return productHelpIndex(sharedHelpFolder, language);
}

juce::File findHelpPage(juce::StringArray const& productNames, juce::String const& language,
                        juce::String const& pageName)
{
    // The English search goes through all product names again. If it fails too, the folder does
    // not hold the page and the result below is a default File.
    auto index = findHelpIndex(productNames, language);
    if (!index.existsAsFile())
        index = findHelpIndex(productNames, "en");
    auto const folder = index.getParentDirectory();
    // Only a regular file inside the help folder (also after following links) is handed on,
    // and it is the file that was checked.
    auto const realFolder = folder.getLinkedTarget();
    // getChildFile resolves "..", so a pageName like "../x.html" leaves the folder and fails the
    // containment test below.
    auto const realPage = folder.getChildFile(pageName).getLinkedTarget();
    if (!realPage.isAChildOf(realFolder))
        return {};
    if (auto const problem = files::RegularFile::problem(realPage.getFullPathName().toStdString(), maxHelpPageBytes))
    {
        // A missing page is an ordinary outcome and stays silent; one that exists but is unusable
        // is reported.
        if (!files::RegularFile::isMissing(*problem))
            files::RegularFile::reportSkipped("help page", realPage.getFullPathName().toStdString(), *problem);
        return {};
    }
    return realPage;
}

juce::File bundleOfModule(juce::File const& modulePath)
{
    auto const archFolder = modulePath.getParentDirectory();
    auto const contents = archFolder.getParentDirectory();
    auto const bundle = contents.getParentDirectory();
    // The decision rests on names and leaves the disk alone: "Contents" must match exactly,
    // ".vst3" in any case, and the architecture folder may have any name.
    if (modulePath == juce::File() || contents.getFileName() != "Contents" ||
        !bundle.getFileName().endsWithIgnoreCase(".vst3"))
        return {};
    return bundle;
}

FolderRoots systemRoots()
{
    FolderRoots roots;
    roots.bundle = bundleOfModule(loadedModule());
    roots.systemData = juce::File("/usr/share");
    roots.userData = xdgFolder("XDG_DATA_HOME", ".local/share");
    roots.userConfig = xdgFolder("XDG_CONFIG_HOME", ".config");
    return roots;
}

FolderRoots currentRoots()
{
    {
        // The lock ends with this block, so the environment and the loader are queried without
        // holding it.
        std::lock_guard lock(rootsMutex);
        if (injectedRoots)
            return *injectedRoots;
    }
    return systemRoots();
}

void setRootsForTesting(FolderRoots const* roots)
{
    std::lock_guard lock(rootsMutex);
    // The roots are copied, so the caller's object may be destroyed after the call.
    if (roots != nullptr)
        injectedRoots = *roots;
    else
        injectedRoots.reset();
}

juce::Array<juce::File> sharedDataCandidates(juce::String const& relativePath)
{
    auto const roots = currentRoots();
    juce::Array<juce::File> candidates;
    // An unset root adds no entry; getChildFile on a default File would give no meaningful place.
    // The order matters, because findSharedData takes the first hit and the bundle's copy thus
    // wins over an installed one.
    if (roots.bundle != juce::File())
        candidates.add(roots.bundle.getChildFile("Contents/Resources").getChildFile(relativePath));
    if (roots.systemData != juce::File())
        candidates.add(roots.systemData.getChildFile(makerFolder).getChildFile(relativePath));
    if (roots.userData != juce::File())
        candidates.add(roots.userData.getChildFile(makerFolder).getChildFile(relativePath));
    return candidates;
}

juce::File findSharedData(juce::String const& relativePath)
{
    for (auto const& candidate : sharedDataCandidates(relativePath))
        if (candidate.exists())
            return candidate;
    return {};
}

juce::File userProductFolder()
{
    auto const roots = currentRoots();
    // Without a user data root there is no folder to name, and a default File tells the caller so.
    if (roots.userData == juce::File())
        return {};
    return roots.userData.getChildFile(makerFolder).getChildFile(productFolder);
}

juce::File settingsFile(juce::String const& fileName)
{
    auto const roots = currentRoots();
    // Same rule as in userProductFolder, but the file sits directly in the maker's folder, without
    // a product folder between.
    if (roots.userConfig == juce::File())
        return {};
    return roots.userConfig.getChildFile(makerFolder).getChildFile(fileName);
}

} // namespace morvane::platform
