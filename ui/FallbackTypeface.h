#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/** A typeface that draws each character from a primary face when that face has a glyph for
    it, else from a fallback face when that one has it (the Chinese and Japanese characters
    Roboto lacks), else with the primary face's missing-glyph box.

    The framework's own fallback font never comes into play for an embedded face: a FreeType
    face answers every character, drawing its missing-glyph box for those it lacks. So the
    choice here is made from the faces' character maps, not from the glyphs they return.

    Runs of characters from one face are laid out by that face, so text in the primary face
    (kerning included) is exactly what the primary face alone draws. Ascent, descent and
    height come from the primary face; the fallback face's glyphs are scaled so that both
    faces share one em size and one baseline.

    Immutable after construction; the faces load their glyphs on first use, as the
    framework's typefaces do. */
class FallbackTypeface : public juce::Typeface
{
public:
    /** A font file (TrueType or OpenType) in memory, read on first use: its character map,
        its em size and the framework's typeface made from it. Shared by the typefaces that
        fall back to it, so a large face is loaded once. Any thread. */
    class FontFile
    {
    public:
        /** The data must stay valid and unchanged for the object's life (embedded data does).
            Reads nothing yet. */
        FontFile(void const* data, std::size_t size);

        /** True when the file's character map has a glyph for the character. A file that
            cannot be read has none. */
        bool hasGlyph(juce::juce_wchar character) const;

        /** The em square in the framework's typeface units (the face's height, ascent plus
            descent, is 1); 1 for a file that cannot be read. */
        float emSize() const;

        /** The framework's typeface for the file, made once (it copies the data). */
        juce::Typeface::Ptr typeface() const;

    private:
        void load() const;

        void const* data;
        std::size_t size;
        mutable std::once_flag loaded;
        mutable std::vector<std::pair<juce::juce_wchar, juce::juce_wchar>> ranges; // sorted, inclusive
        mutable float em = 1.0f;
        mutable std::once_flag made;
        mutable juce::Typeface::Ptr face;
    };

    /** Takes its name and style from the primary face. */
    FallbackTypeface(std::shared_ptr<FontFile const> primary, std::shared_ptr<FontFile const> fallback);

    /** True when the character is drawn from the fallback face: the primary face lacks it
        and the fallback face has it. Control characters always stay with the primary. */
    bool drawsFromFallback(juce::juce_wchar character) const;

    /** Glyph numbers at or above this one are the fallback face's (its own number plus
        this); those below are the primary face's. */
    static constexpr int fallbackGlyphBase = 0x110000;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth(juce::String const& text) override;
    void getGlyphPositions(juce::String const& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph(int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph(int glyphNumber, juce::AffineTransform const& transform,
                                          float fontHeight) override;
    bool isHinted() const override;

private:
    /** Calls f(run, fromFallback) for each maximal run of characters drawn by one face. */
    template <typename Function>
    void forEachRun(juce::String const& text, Function&& f) const;

    /** Size of the fallback face's units in the primary face's units. */
    float fallbackScale() const;

    std::shared_ptr<FontFile const> primaryFile;
    std::shared_ptr<FontFile const> fallbackFile;
    juce::Typeface::Ptr primary;

    JUCE_DECLARE_NON_COPYABLE(FallbackTypeface)
};
