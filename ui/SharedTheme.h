#pragma once

#include "ui/DarkTheme.h"

namespace morvane::theme
{

/** Takes a share of the one DarkTheme that every plug-in instance in the process uses,
    creating it when no share is held. Each call must be matched by one releaseSharedTheme.
    Message thread only. */
DarkTheme& acquireSharedTheme();

/** Gives back a share. When the last share goes, the theme is first detached from
    everything that still draws with it (the default look-and-feel, every component on the
    desktop and their children, the typeface cache), then deleted. A call without a share
    held does nothing. Message thread only. */
void releaseSharedTheme();

/** The shared theme, or null while no share is held. Message thread only. */
DarkTheme* sharedTheme() noexcept;

/** The number of shares held. Message thread only. */
int sharedThemeShares() noexcept;

/** Makes laf (null: the framework's own) the default look-and-feel and forgets typefaces the
    previous default chose, so that text drawn afterwards uses laf's typefaces. */
void setDefaultLookAndFeel(juce::LookAndFeel* laf);

/** Holds one share for its lifetime. */
class SharedThemeShare
{
public:
    SharedThemeShare() : theme(acquireSharedTheme()) {}
    ~SharedThemeShare() { releaseSharedTheme(); }
    SharedThemeShare(SharedThemeShare const&) = delete;
    SharedThemeShare& operator=(SharedThemeShare const&) = delete;

    /** The shared theme; valid while this share lives. */
    DarkTheme& get() const noexcept { return theme; }

private:
    DarkTheme& theme;
};

} // namespace morvane::theme
