#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
 * The X display for programs that show editors on a virtual screen (Xvfb) without being a
 * JUCEApplication: the editor window tests and the preview program.
 *
 * The framework makes Xlib thread-safe and installs its own, forgiving X error handler only
 * inside a JUCEApplication. Anywhere else Xlib's default handler is in force, which prints
 * "X Error of failed request" and exits the process. On a bare X server (no window manager,
 * no other client) that happens as soon as a window is created: the framework looks up the
 * ICCCM atoms (WM_PROTOCOLS, WM_STATE, ...) only if they already exist, gets None because
 * nobody has created them yet, and then sets and reads window properties named by atom None,
 * which the server answers with BadAtom.
 */
namespace quellum::tools::display
{

/**
 * Prepares the process for the display named by $DISPLAY. Call it before anything touches
 * the X server (a static initialiser or the first line of main): Xlib's thread support, an
 * X error handler that counts errors instead of exiting, and the atoms the framework expects
 * a window manager to have created, kept alive by a connection that stays open until exit.
 * False when there is no display.
 */
bool prepare();

/** True when prepare succeeded and the framework sees a screen. Message thread. */
bool available();

/** X errors reported to this process since prepare, and the last one's text. */
int errorCount();
juce::String lastErrorText();

/** What the X server shows of a component on screen: its own pixels and those of any
    window embedded in it (a hosted plug-in's view draws into its own child window, which no
    component snapshot contains). An invalid image when it is not on screen. Message thread. */
juce::Image grab(juce::Component& component);

/** What the X server shows in a rectangle of the screen (screen pixels): every window in it,
    menus and dialogs over an editor too. Clipped to the screen. Message thread. */
juce::Image grabScreen(juce::Rectangle<int> area);

/** Presses the first mouse button at `from` and drags to `to` (screen coordinates) through
    the X server's test extension, as a user's pointer would, so that the events reach
    whichever window is under the pointer, a hosted plug-in's own window too. `pump` runs
    between the steps to let the windows handle them. False without the extension. */
bool dragPointer(juce::Point<int> from, juce::Point<int> to, std::function<void()> const& pump);

/** Writes an image as PNG, replacing the file; false when it cannot be written. */
bool writePng(juce::Image const& image, juce::File const& file);

/** The number of distinct colours in an image, counting up to at most `enough`. */
int distinctColours(juce::Image const& image, int enough);

/** Writes an image as PNG and reads the file back as a viewer would: empty when it decodes at
    the image's size with at least `minimumColours` colours (a blank picture has one), else
    what is wrong ("not written", "does not decode", "decodes at another size", "blank"). */
juce::String writeAndReadBack(juce::Image const& image, juce::File const& file, int minimumColours);

} // namespace quellum::tools::display
