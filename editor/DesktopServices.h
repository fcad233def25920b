#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{

/**
 * What the editor asks of the desktop: the clock, the system clipboard and the default
 * browser. One process-wide instance; tests install their own to record URLs, hold a
 * clipboard text and drive the clock. Message thread only.
 */
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    /** Milliseconds of the framework's high-resolution clock. */
    virtual double nowMs();
    /** The system clipboard's plain text (empty when it holds none). */
    virtual juce::String getClipboardText();
    /** Puts plain text on the system clipboard. */
    virtual void setClipboardText(juce::String const& text);
    /** Opens url in the default browser; false when it could not be launched. */
    virtual bool openUrl(juce::URL const& url);

    /** The services in force. */
    static DesktopServices& get();
    /** Replaces the services for the whole process (null: back to the desktop's own). */
    static void set(DesktopServices* services) noexcept;
};

} // namespace morvane
