/*
 * Builds one typeface out of two in-memory font files, choosing the source of a character from the
 * files' character maps. Text is cut into runs of one source, a run is measured or laid out by
 * that source's own face, and the fallback's results are multiplied by the ratio of the two em
 * sizes. Fallback glyph numbers are shifted up by a constant, and the outline and edge-table calls
 * undo the shift to find the right face again. Parsing a file and creating its face are lazy, with
 * a once-flag for each, and a thread-local flag stops text lookups from re-entering.
 */
#include "ui/FallbackTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <iterator>

// ---- FontFile -------------------------------------------------------------------------

FallbackTypeface::FontFile::FontFile(void const* fontData, std::size_t fontSize) : data(fontData), size(fontSize) {}

// Fills ranges and em once, on whichever thread arrives first; others wait, then read them without
// a lock. If FreeType cannot start or open the face, ranges stays empty and em stays 1, and there
// is no second attempt.
void FallbackTypeface::FontFile::load() const
{
    std::call_once(loaded, [this] {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return;
        FT_Face ftFace = nullptr;
        // FreeType reads this memory in place, so the data must remain valid until FT_Done_Face.
        if (FT_New_Memory_Face(library, static_cast<FT_Byte const*>(data), static_cast<FT_Long>(size), 0, &ftFace) == 0)
        {
            // The character map, as ranges: a face covers long runs of consecutive characters.
            FT_UInt glyph = 0;
            // FreeType sets glyph to 0 when the map is exhausted or empty. Codes arrive in
            // increasing order, which leaves ranges sorted for the binary search in hasGlyph.
            for (auto c = FT_Get_First_Char(ftFace, &glyph); glyph != 0; c = FT_Get_Next_Char(ftFace, c, &glyph))
            {
                auto const character = static_cast<juce::juce_wchar>(c);
                // Characters 0x41, 0x42, 0x43 and 0x61 become the two ranges 0x41-0x43 and
                // 0x61-0x61.
                if (!ranges.empty() && ranges.back().second + 1 == character)
                    ranges.back().second = character;
                else
                    ranges.emplace_back(character, character);
            }
            // The framework scales a FreeType face's units by 1 / (ascender - descender).
            auto const height = static_cast<float>(ftFace->ascender - ftFace->descender);
            // The descender is normally negative, so subtracting it adds the depth: 2048 units per
            // em, ascender 1900 and descender -500 give 2048 / 2400, about 0.853. Requiring both
            // values to be positive keeps em above zero, because fallbackScale divides by it.
            if (height > 0.0f && ftFace->units_per_EM > 0)
                em = static_cast<float>(ftFace->units_per_EM) / height;
            FT_Done_Face(ftFace);
        }
        FT_Done_FreeType(library);
    });
}

bool FallbackTypeface::FontFile::hasGlyph(juce::juce_wchar character) const
{
    load();
    // Finds the first range that starts after the character; only the one before it can contain
    // the character. With 0x41-0x5A and 0x61-0x7A, 0x5F lands on the second range, and the first
    // ends too early, so the answer is false.
    auto const after = std::upper_bound(ranges.begin(), ranges.end(), character,
                                        [](juce::juce_wchar c, auto const& range) { return c < range.first; });
    return after != ranges.begin() && character <= std::prev(after)->second;
}

float FallbackTypeface::FontFile::emSize() const
{
    load();
    return em;
}

juce::Typeface::Ptr FallbackTypeface::FontFile::typeface() const
{
    // Has its own flag, so character map queries do not create the framework's face. A null result
    // is kept as well.
    std::call_once(made, [this] { face = juce::Typeface::createSystemTypefaceFor(data, size); });
    return face;
}

// ---- FallbackTypeface -----------------------------------------------------------------

namespace
{

juce::String nameOf(juce::Typeface::Ptr const& face)
{
    return face != nullptr ? face->getName() : juce::String();
}

juce::String styleOf(juce::Typeface::Ptr const& face)
{
    return face != nullptr ? face->getStyle() : juce::String("Regular");
}

// A face that cannot draw a character asks the framework's fallback font, which the theme
// may serve with this class again; such a call inside a face's lookup finds nothing, so the
// lookup cannot recurse.
thread_local bool insideFallbackLookup = false;

} // namespace

// The primary file must not be null; the fallback may be. The base class reads the parameter
// before it is moved from, and primary reads the member, so primaryFile has to stay declared ahead
// of primary.
FallbackTypeface::FallbackTypeface(std::shared_ptr<FontFile const> primaryFont,
                                   std::shared_ptr<FontFile const> fallbackFont)
    : juce::Typeface(nameOf(primaryFont->typeface()), styleOf(primaryFont->typeface())),
      primaryFile(std::move(primaryFont)), fallbackFile(std::move(fallbackFont)), primary(primaryFile->typeface())
{}

bool FallbackTypeface::drawsFromFallback(juce::juce_wchar character) const
{
    // False whenever there is no fallback file, which is why the run callbacks may dereference
    // fallbackFile once fromFallback is true.
    return character >= 0x20 && fallbackFile != nullptr && !primaryFile->hasGlyph(character) &&
           fallbackFile->hasGlyph(character);
}

float FallbackTypeface::fallbackScale() const
{
    // Em sizes of 0.8 for the primary and 0.64 for the fallback give 1.25. Call it only with a
    // fallback file present.
    return primaryFile->emSize() / fallbackFile->emSize();
}

template <typename Function>
void FallbackTypeface::forEachRun(juce::String const& text, Function&& f) const
{
    auto start = text.getCharPointer();
    while (!start.isEmpty())
    {
        bool const fromFallback = drawsFromFallback(*start);
        auto end = start;
        // Taking one character before testing guarantees progress. Empty text never reaches f.
        do
            ++end;
        while (!end.isEmpty() && drawsFromFallback(*end) == fromFallback);
        f(juce::String(start, end), fromFallback);
        start = end;
    }
}

float FallbackTypeface::getAscent() const
{
    return primary != nullptr ? primary->getAscent() : 1.0f;
}

float FallbackTypeface::getDescent() const
{
    return primary != nullptr ? primary->getDescent() : 0.0f;
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return primary != nullptr ? primary->getHeightToPointsFactor() : 1.0f;
}

float FallbackTypeface::getStringWidth(juce::String const& text)
{
    float width = 0.0f;
    if (insideFallbackLookup)
        return width;
    forEachRun(text, [&](juce::String const& run, bool fromFallback) {
        auto const face = fromFallback ? fallbackFile->typeface() : primary;
        if (face == nullptr)
            return;
        // Covers just the delegated call and restores the former value on leaving the scope, so
        // the next run is not mistaken for a nested lookup.
        juce::ScopedValueSetter<bool> inside(insideFallbackLookup, true);
        width += face->getStringWidth(run) * (fromFallback ? fallbackScale() : 1.0f);
    });
    return width;
}

void FallbackTypeface::getGlyphPositions(juce::String const& text, juce::Array<int>& glyphs,
                                         juce::Array<float>& xOffsets)
{
    // Same form as the framework's faces: one offset before the first glyph, then one after
    // each.
    xOffsets.add(0.0f);
    // The leading offset is already in place, so a nested caller gets a well-formed result with no
    // glyphs.
    if (insideFallbackLookup)
        return;
    float x = 0.0f;
    forEachRun(text, [&](juce::String const& run, bool fromFallback) {
        auto const face = fromFallback ? fallbackFile->typeface() : primary;
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        if (face != nullptr)
        {
            juce::ScopedValueSetter<bool> inside(insideFallbackLookup, true);
            face->getGlyphPositions(run, runGlyphs, runOffsets);
        }
        float const scale = fromFallback ? fallbackScale() : 1.0f;
        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            // The shift keeps the two faces' numbers apart: fallback glyph 5 is reported as
            // 0x110005.
            glyphs.add(fromFallback ? runGlyphs[i] + fallbackGlyphBase : runGlyphs[i]);
            // Skips the run's own leading offset, since the previous run's end already stands for
            // it. After a primary run ending at 1.1, a fallback glyph with offsets 0 and 0.8 at
            // scale 1.25 ends at 2.1.
            xOffsets.add(x + runOffsets[i + 1] * scale);
        }
        // The last offset is the run's full advance. A run without a face has two empty arrays and
        // leaves x as it was.
        if (runOffsets.size() > runGlyphs.size())
            x += runOffsets[runGlyphs.size()] * scale;
    });
}

bool FallbackTypeface::getOutlineForGlyph(int glyphNumber, juce::Path& path)
{
    if (glyphNumber >= fallbackGlyphBase && fallbackFile != nullptr)
    {
        auto const face = fallbackFile->typeface();
        if (face == nullptr || !face->getOutlineForGlyph(glyphNumber - fallbackGlyphBase, path))
            return false;
        // Scaling about the origin leaves the baseline at y = 0, so both faces still sit on the
        // same line.
        path.applyTransform(juce::AffineTransform::scale(fallbackScale()));
        return true;
    }
    return primary != nullptr && primary->getOutlineForGlyph(glyphNumber, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph(int glyphNumber, juce::AffineTransform const& transform,
                                                        float fontHeight)
{
    if (glyphNumber >= fallbackGlyphBase && fallbackFile != nullptr)
    {
        auto const face = fallbackFile->typeface();
        if (face == nullptr)
            return nullptr;
        // The scale has to come before the caller's transform; the other way round, the glyph's
        // position would be scaled too.
        return face->getEdgeTableForGlyph(glyphNumber - fallbackGlyphBase,
                                          juce::AffineTransform::scale(fallbackScale()).followedBy(transform),
                                          fontHeight);
    }
    return primary != nullptr ? primary->getEdgeTableForGlyph(glyphNumber, transform, fontHeight) : nullptr;
}

bool FallbackTypeface::isHinted() const
{
    return primary != nullptr && primary->isHinted();
}
