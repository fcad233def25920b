#pragma once

#include "plugin/PlatformFolders.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace morvane::testing
{

/** A temporary folder tree standing in for the bundle and the machine's and the user's data and
    settings folders: <root>/lib/Quellum 3.vst3, <root>/usr/share, <root>/home/.local/share and
    <root>/home/.config, in force while it lives and deleted with it. Nothing below the root is
    created here. Test set-up only (it changes process-wide state). */
class TemporaryRoots
{
public:
    /** Selects the constructor that goes through the environment. */
    struct ThroughEnvironment
    {};

    /** Makes the tree this process's platform folders (the plug-in's code is linked in).
        bundle: the bundle the folders answer with instead of the tree's own (the built one, whose
        shipped files a test reads). Throws std::runtime_error when the root cannot be made. */
    explicit TemporaryRoots(juce::File const& bundle = {})
    {
        makeRoot(bundle);
        // Through a pointer, so that a program using only the other constructor (a host test
        // loading the .vst3) does not have to link the plug-in's code.
        release = [] { platform::setRootsForTesting(nullptr); };
        platform::setRootsForTesting(&roots);
    }

    /** Names the tree's user data and settings folders in XDG_DATA_HOME and XDG_CONFIG_HOME,
        which a plug-in loaded from its own bundle reads (the bundle it is loaded from and the
        machine's folder stay its own; roots.bundle is where a test may copy the bundle to load);
        their previous values come back with the destruction. Throws std::runtime_error when the
        root cannot be made. */
    explicit TemporaryRoots(ThroughEnvironment)
    {
        makeRoot({});
        previousDataHome = replaceVariable("XDG_DATA_HOME", roots.userData);
        previousConfigHome = replaceVariable("XDG_CONFIG_HOME", roots.userConfig);
    }

    ~TemporaryRoots()
    {
        if (release != nullptr)
            release();
        else
        {
            restoreVariable("XDG_DATA_HOME", previousDataHome);
            restoreVariable("XDG_CONFIG_HOME", previousConfigHome);
        }
        root.deleteRecursively();
    }

    TemporaryRoots(TemporaryRoots const&) = delete;
    TemporaryRoots& operator=(TemporaryRoots const&) = delete;

    /** Makes roots, as changed since the construction, the platform folders in force. Only for
        the roots of this process. */
    void apply() { platform::setRootsForTesting(&roots); }

    /** The bundle's factory preset folder. */
    juce::File factoryFolder() const
    {
        return roots.bundle.getChildFile("Contents/Resources/Presets/Quellum 3/Presets");
    }

    /** The user's preset folder. */
    juce::File userFolder() const { return roots.userData.getChildFile("Morvane/Quellum 3/Presets"); }

    /** The settings file of the product. */
    juce::File settingsFile() const { return roots.userConfig.getChildFile("Morvane/Quellum3.prop"); }

    /** The temporary folder that holds the tree. */
    juce::File root;
    /** The folders the tree stands in for; a test may change them and apply() them. */
    platform::FolderRoots roots;

private:
    void makeRoot(juce::File const& bundle)
    {
        root = juce::File::createTempFile("roots");
        if (!root.createDirectory())
            throw std::runtime_error("cannot make a temporary folder at " + root.getFullPathName().toStdString());
        roots.bundle = bundle == juce::File() ? root.getChildFile("lib/Quellum 3.vst3") : bundle;
        roots.systemData = root.getChildFile("usr/share");
        roots.userData = root.getChildFile("home/.local/share");
        roots.userConfig = root.getChildFile("home/.config");
    }

    static std::optional<std::string> replaceVariable(char const* name, juce::File const& folder)
    {
        std::optional<std::string> previous;
        if (char const* value = std::getenv(name))
            previous = value;
        ::setenv(name, folder.getFullPathName().toRawUTF8(), 1);
        return previous;
    }

    static void restoreVariable(char const* name, std::optional<std::string> const& previous)
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

    void (*release)() = nullptr;
    std::optional<std::string> previousDataHome;
    std::optional<std::string> previousConfigHome;
};

} // namespace morvane::testing
