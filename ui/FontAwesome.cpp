/*
 * Creates the embedded icon typeface once, in a function-local static, and makes fonts of a
 * bounded height on it.
 */
#include "ui/FontAwesome.h"

#include "UiFonts.h"

#include <algorithm>
#include <cmath>

juce::Typeface::Ptr FontAwesome_ptr()
{
    static juce::Typeface::Ptr const typeface = juce::Typeface::createSystemTypefaceFor(
        UiFonts::fontawesomewebfont_ttf, static_cast<size_t>(UiFonts::fontawesomewebfont_ttfSize));
    return typeface;
}

namespace FontAwesome
{

juce::Font font(float height)
{
    juce::Font f(FontAwesome_ptr());
    // Finiteness is tested first because std::clamp would pass NaN through.
    f.setHeight(std::isfinite(height) ? std::clamp(height, 0.1f, 10000.0f) : 0.1f);
    return f;
}

} // namespace FontAwesome
