#pragma once

#include <juce_core/juce_core.h>

namespace morvane::platform
{

/** The folders every other place is derived from. Tests inject their own (a
    temporary folder) through setRootsForTesting. */
struct FolderRoots
{
    /** The plug-in's own bundle ("Quellum 3.vst3"); a default File when the code
        does not run from a bundle (tests, tools). */
    juce::File bundle;
    /** The machine-wide data folder, "/usr/share". */
    juce::File systemData;
    /** $XDG_DATA_HOME, else ~/.local/share. */
    juce::File userData;
    /** $XDG_CONFIG_HOME, else ~/.config. */
    juce::File userConfig;
};

/** The maker's folder name under every data and configuration root. */
inline constexpr char const* makerFolder = "Morvane";
/** The product's folder name under the maker's user data folder. */
inline constexpr char const* productFolder = "Quellum 3";
/** The folder, beside the products' own, of the help the maker's plug-ins share: the last
    place a help page is looked for. */
inline constexpr char const* sharedHelpFolder = "Sorvellin";
/** The largest help page handed on, in bytes; ours are a few tens of kB. */
inline constexpr long long maxHelpPageBytes = 4LL << 20;

/** The roots of this process: the bundle that holds the loaded module, and the
    XDG folders from the environment (a relative XDG value is ignored, as the XDG
    rules say). Reads the environment on every call; cheap. */
FolderRoots systemRoots();

/** The roots in force: the injected ones if set, else systemRoots(). */
FolderRoots currentRoots();

/** Replaces the roots for the whole process (nullptr: back to systemRoots()).
    Message thread or test set-up only. */
void setRootsForTesting(FolderRoots const* roots);

/** Where a file that ships with the plug-in may be, in lookup order:
    1. <bundle>/Contents/Resources/<relativePath>
    2. /usr/share/Morvane/<relativePath>
    3. <userData>/Morvane/<relativePath>
    The bundle entry is left out when there is no bundle. */
juce::Array<juce::File> sharedDataCandidates(juce::String const& relativePath);

/** The first candidate of sharedDataCandidates that exists (file or folder); a
    default File when none does. */
juce::File findSharedData(juce::String const& relativePath);

/** The help index of one language: "<name with ':' as a blank>/Help/<language>/index.html"
    for each of productNames in turn, then for sharedHelpFolder; the first that a shared-data
    folder holds as a file (looked up as findSharedData does), else where the machine-wide
    folder would hold the shared one (unchecked). Reads the disk. */
juce::File findHelpIndex(juce::StringArray const& productNames, juce::String const& language);

/** The help page pageName beside the help index of language (findHelpIndex), or beside the
    English ("en") index when language has none. Links are followed: the result is the page's
    target, and only when that is inside the index's folder (also after following links) and
    a regular file of at most maxHelpPageBytes; otherwise a default File, and a page there that
    is no such file is named on standard error. Reads the disk. */
juce::File findHelpPage(juce::StringArray const& productNames, juce::String const& language,
                        juce::String const& pageName);

/** The folder for the user's own data of this product:
    <userData>/Morvane/Quellum 3. Not created here. */
juce::File userProductFolder();

/** The settings file of a product: <userConfig>/Morvane/<fileName>. Not created here. */
juce::File settingsFile(juce::String const& fileName);

/** Resolves the bundle from a loaded module's path: ".../X.vst3/Contents/<arch>/X.so"
    gives ".../X.vst3"; anything else a default File. */
juce::File bundleOfModule(juce::File const& modulePath);

} // namespace morvane::platform
