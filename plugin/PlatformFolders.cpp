/*
 * Works out where the plug-in's shared data, user data and settings live on Linux. Each lookup
 * takes one copy of the roots from currentRoots, which prefers an injected set and otherwise
 * derives the roots afresh from the loaded module's path and the environment, then appends the
 * maker's folder or, for the bundle, its resources folder. The lookups only build or test paths
 * and create nothing on disk.
 */
#include "plugin/PlatformFolders.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace morvane::platform
{
namespace
{

// Guards injectedRoots, which is the only state kept between calls.
std::mutex rootsMutex;
std::optional<FolderRoots> injectedRoots;

juce::File homeFolder()
{
    // A HOME that is unset or not absolute falls through to the framework's own lookup, so the
    // fallback folders never depend on the current working directory.
    if (char const* home = std::getenv("HOME"); home != nullptr && juce::File::isAbsolutePath(home))
        return juce::File(home);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File xdgFolder(char const* variable, char const* fallbackBelowHome)
{
    if (char const* value = std::getenv(variable); value != nullptr && juce::File::isAbsolutePath(value))
        return juce::File(value);
    return homeFolder().getChildFile(fallbackBelowHome);
}

juce::File loadedModule()
{
    Dl_info info{};
    // The address of this very function makes dladdr report the module that contains this code,
    // not the host program that loaded it. The reported name may be relative, and then it cannot
    // locate a bundle.
    if (dladdr(reinterpret_cast<void const*>(&loadedModule), &info) == 0 || info.dli_fname == nullptr)
        return {};
    juce::String const path = juce::CharPointer_UTF8(info.dli_fname);
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

} // namespace

juce::File bundleOfModule(juce::File const& modulePath)
{
    // Three steps up lead from the module to the bundle: /p/X.vst3/Contents/arch/X.so gives arch,
    // then Contents, then X.vst3. The names of the last two are checked, the name of the arch
    // folder is not.
    auto const archFolder = modulePath.getParentDirectory();
    auto const contents = archFolder.getParentDirectory();
    auto const bundle = contents.getParentDirectory();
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
        // The roots are copied out under the lock, so a later replacement cannot alter the
        // caller's set. The lock ends before systemRoots runs.
        std::lock_guard lock(rootsMutex);
        if (injectedRoots)
            return *injectedRoots;
    }
    return systemRoots();
}

void setRootsForTesting(FolderRoots const* roots)
{
    std::lock_guard lock(rootsMutex);
    if (roots != nullptr)
        injectedRoots = *roots;
    else
        injectedRoots.reset();
}

juce::Array<juce::File> sharedDataCandidates(juce::String const& relativePath)
{
    // One snapshot serves all the candidates, so they cannot mix injected and system roots.
    auto const roots = currentRoots();
    juce::Array<juce::File> candidates;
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
    // The order decides: a file in the bundle hides one of the same relative path in the system or
    // user data folder.
    for (auto const& candidate : sharedDataCandidates(relativePath))
        if (candidate.exists())
            return candidate;
    return {};
}

juce::File userProductFolder()
{
    auto const roots = currentRoots();
    if (roots.userData == juce::File())
        return {};
    return roots.userData.getChildFile(makerFolder).getChildFile(productFolder);
}

juce::File settingsFile(juce::String const& fileName)
{
    auto const roots = currentRoots();
    if (roots.userConfig == juce::File())
        return {};
    return roots.userConfig.getChildFile(makerFolder).getChildFile(fileName);
}

} // namespace morvane::platform
