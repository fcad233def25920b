#pragma once

#include "core/editing/PropertyContainer.h"
#include "core/editing/UILanguage.h"

#include <string>

namespace morvane::editing
{

/** The per-user cache folder, ending in a slash: $XDG_CACHE_HOME/Morvane/ when that variable
    holds an absolute path, else <home>/.cache/Morvane/ with home from $HOME or, when HOME is
    unset or empty, from the password database. Empty when no home can be found.
    xdgCacheHome and home may be null (unset). Allocates: the result. */
std::string resolveCacheFolder(char const* xdgCacheHome, char const* home);

/** Creates the folder (and a missing parent cache folder) when absent. Failures are ignored. */
void createCacheFolder(std::string const& folder);

namespace properties
{
/** Property id of the per-user cache folder (std::string, set at load). */
inline constexpr int cacheFolderPropertyId = 0;

/** Property id of the user-interface language (UILanguage). */
inline constexpr int languagePropertyId = 4;

/** The process-wide property container, shared by every plug-in instance. Built on first
        use; the cache folder (property 0) is resolved, created and stored then. */
PropertyContainer& globalPropertiesContainer();

/** The process-wide property container, set up at load. Message thread only. */
extern PropertyContainer& _gPropertiesContainer;
} // namespace properties

} // namespace morvane::editing
