/*
 * Checks that icon constants become single characters with real glyphs, that the icon fonts share
 * one typeface, and that odd font heights are brought into range. FontAwesome::glyph turns a UTF-8
 * constant into a string, and FontAwesome::font supplies the font to draw it with. GuiTest serves
 * as the fixture unchanged, so the GUI framework is running before a font is made.
 */
#include "ui/FontAwesome.h"

#include "GuiTest.h"

#include <cmath>
#include <limits>

namespace
{

using FontAwesomeTest = GuiTest;

TEST_F(FontAwesomeTest, IconsThePlugInUsesHaveTheirCodePointsAndGlyphs)
{
    struct Case
    {
        char const* name;
        char const* utf8;
        juce::juce_wchar codePoint;
    };
    Case const cases[] = {
        {"CARET_UP", FontAwesomeIcons::CARET_UP, 0xF0D8},
        {"CARET_RIGHT", FontAwesomeIcons::CARET_RIGHT, 0xF0DA},
        {"CARET_DOWN", FontAwesomeIcons::CARET_DOWN, 0xF0D7},
        {"CARET_LEFT", FontAwesomeIcons::CARET_LEFT, 0xF0D9},
        {"POWER_OFF", FontAwesomeIcons::POWER_OFF, 0xF011},
        {"MINUS", FontAwesomeIcons::MINUS, 0xF068},
        {"SQUARE_O", FontAwesomeIcons::SQUARE_O, 0xF096},
        {"REMOVE", FontAwesomeIcons::REMOVE, 0xF00D},
        {"EYE", FontAwesomeIcons::EYE, 0xF06E},
        {"ARROW_LEFT", FontAwesomeIcons::ARROW_LEFT, 0xF060},
        {"ARROW_RIGHT", FontAwesomeIcons::ARROW_RIGHT, 0xF061},
        {"CHEVRON_LEFT", FontAwesomeIcons::CHEVRON_LEFT, 0xF053},
        {"CHEVRON_RIGHT", FontAwesomeIcons::CHEVRON_RIGHT, 0xF054},
        {"SEARCH", FontAwesomeIcons::SEARCH, 0xF002},
    };
    auto const font = FontAwesome::font(20.0f);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto const glyph = FontAwesome::glyph(c.utf8);
        // These code points take three bytes in UTF-8, so a length of 1 shows that the bytes were
        // decoded and not copied one by one.
        ASSERT_EQ(glyph.length(), 1);
        EXPECT_EQ(glyph[0], c.codePoint);

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions(glyph, glyphs, offsets);
        ASSERT_EQ(glyphs.size(), 1);
        // Index 0 is the font's missing-glyph entry.
        EXPECT_GT(glyphs[0], 0) << "the icon font has no glyph for it";
        EXPECT_GT(font.getStringWidthFloat(glyph), 0.0f);
    }
    // Aliases share a code point.
    EXPECT_STREQ(FontAwesomeIcons::REMOVE, FontAwesomeIcons::CLOSE);
    EXPECT_STREQ(FontAwesomeIcons::REMOVE, FontAwesomeIcons::TIMES);
}

TEST_F(FontAwesomeTest, OneTypefaceServesEveryIconFont)
{
    // Holding this pointer keeps the typeface alive, so equal addresses below mean the same
    // object.
    auto const face = FontAwesome_ptr();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(FontAwesome_ptr().get(), face.get());
    EXPECT_EQ(FontAwesome::font(10.0f).getTypefacePtr().get(), face.get());
    EXPECT_EQ(face->getName(), "FontAwesome");
}

TEST_F(FontAwesomeTest, FontHeightIsKeptInRange)
{
    // Finite heights are clamped to 0.1 .. 10000. NaN and infinity fall back to the minimum, so
    // infinity does not end at 10000 as 1e9 does.
    for (auto [in, out] : {std::pair{0.0f, 0.1f}, std::pair{-5.0f, 0.1f}, std::pair{1e9f, 10000.0f},
                           std::pair{std::numeric_limits<float>::quiet_NaN(), 0.1f},
                           std::pair{std::numeric_limits<float>::infinity(), 0.1f}, std::pair{12.0f, 12.0f}})
        EXPECT_FLOAT_EQ(FontAwesome::font(in).getHeight(), out) << in;
}

} // namespace
