#pragma once

#include "ui/FontAwesomeIcons.h"

#include <juce_graphics/juce_graphics.h>

/** The one process-wide typeface of the embedded icon font (FontAwesome 4.7), made on the
    first call and shared by every icon font until process exit. Made lazily so that no static
    initialiser depends on it. Message thread (the first call may come from any thread; it is
    made once). Never null. */
juce::Typeface::Ptr FontAwesome_ptr();

namespace FontAwesome
{

/** A font on the icon typeface at the given height (clamped to 0.1 .. 10000; a non-finite
    height gives 0.1). */
juce::Font font(float height);

/** The glyph string of an icon constant, e.g. glyph(FontAwesomeIcons::CARET_UP). */
inline juce::String glyph(char const* utf8Icon)
{
    return juce::String(juce::CharPointer_UTF8(utf8Icon));
}

} // namespace FontAwesome
