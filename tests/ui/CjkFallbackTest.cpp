// Chinese and Japanese texts under the dark theme: each character Roboto lacks is drawn with
// its own glyph from the embedded CJK face, and everything Roboto has stays exactly Roboto's.

#include "GuiTest.h"

#include "ui/FallbackTypeface.h"

#include <vector>

namespace
{

using CjkFallbackTest = GuiTest;

/** Black text on white, left-aligned and vertically centred. */
juce::Image render(juce::String const& text, juce::Font const& font, int width = 240)
{
    juce::Image image(juce::Image::RGB, width, 48, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    g.setFont(font);
    g.drawText(text, image.getBounds(), juce::Justification::centredLeft, false);
    return image;
}

/** The bounds of the dark pixels; empty when nothing is inked. */
juce::Rectangle<int> inkBounds(juce::Image const& image)
{
    juce::RectangleList<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getBrightness() < 0.5f)
                ink.addWithoutMerging({x, y, 1, 1});
    return ink.getBounds();
}

bool sameImage(juce::Image const& a, juce::Image const& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

juce::String utf8(char const* text)
{
    return juce::String::fromUTF8(text);
}

/** A character in neither face (private use): every face draws its missing-glyph box. */
char const* const missing = "\xee\x80\x80";

/** Roboto as its own typeface, from the file the build embeds. */
juce::Font plainRoboto(char const* file, float height)
{
    juce::MemoryBlock data;
    juce::File("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF").getChildFile(file).loadFileAsData(data);
    return juce::Font(juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize())).withHeight(height);
}

TEST_F(CjkFallbackTest, ChineseAndJapaneseCharactersDrawTheirOwnGlyphsInRegularAndBold)
{
    // 混 响 (Simplified), 響 時 間 (Traditional and Japanese), 残, タ (katakana), 。
    char const* const characters[] = {"\xe6\xb7\xb7", "\xe5\x93\x8d", "\xe9\x9f\xbf", "\xe6\x99\x82",
                                      "\xe9\x96\x93", "\xe6\xae\x8b", "\xe3\x82\xbf"};
    for (auto const& font : {juce::Font(30.0f), juce::Font(30.0f, juce::Font::bold)})
    {
        SCOPED_TRACE(font.isBold() ? "bold" : "regular");
        auto const box = render(utf8(missing), font);
        auto const latin = inkBounds(render("H", font));
        std::vector<juce::Image> images;
        for (char const* c : characters)
        {
            images.push_back(render(utf8(c), font));
            auto const ink = inkBounds(images.back());
            EXPECT_FALSE(sameImage(images.back(), box)) << c << " draws the missing-glyph box";
            // On the line with the Latin letters, at least as tall as a capital.
            EXPECT_GE(ink.getHeight(), latin.getHeight()) << c;
            EXPECT_LE(ink.getHeight(), latin.getHeight() * 3 / 2) << c;
            EXPECT_NEAR(ink.getBottom(), latin.getBottom(), 6) << c;
        }
        for (std::size_t i = 0; i < images.size(); ++i)
            for (std::size_t j = i + 1; j < images.size(); ++j)
                EXPECT_FALSE(sameImage(images[i], images[j])) << characters[i] << " and " << characters[j];

        // Whole words, as the translations use them: 混响, 残響時間.
        for (char const* word : {"\xe6\xb7\xb7\xe5\x93\x8d", "\xe6\xae\x8b\xe9\x9f\xbf\xe6\x99\x82\xe9\x96\x93"})
        {
            auto const text = utf8(word);
            EXPECT_FALSE(
                sameImage(render(text, font), render(juce::String::repeatedString(utf8(missing), text.length()), font)))
                << word;
            EXPECT_GT(font.getStringWidthFloat(text), font.getStringWidthFloat("H") * static_cast<float>(text.length()))
                << word;
        }
    }
}

TEST_F(CjkFallbackTest, TextRobotoHasIsDrawnAsRobotoAloneDrawsIt)
{
    // Kerning pairs, digits, symbols Roboto has, and a character neither face has.
    auto const latin = utf8("AV To Wa 0.25 dB/Okt. \xc2\xb0 \xc3\xa9\xc3\x9f \xe2\x80\xa6 ") + utf8(missing);
    for (auto const& [themed, alone] :
         {std::pair(juce::Font(24.0f), plainRoboto("Roboto-Regular.ttf", 24.0f)),
          std::pair(juce::Font(24.0f, juce::Font::bold), plainRoboto("Roboto-Bold.ttf", 24.0f))})
    {
        SCOPED_TRACE(themed.isBold() ? "bold" : "regular");
        EXPECT_TRUE(sameImage(render(latin, themed, 400), render(latin, alone, 400)));
        EXPECT_FLOAT_EQ(themed.getStringWidthFloat(latin), alone.getStringWidthFloat(latin));
        EXPECT_FLOAT_EQ(themed.getAscent(), alone.getAscent());

        // In mixed text the Latin part keeps Roboto's positions, and the CJK part follows it.
        juce::Array<int> glyphs, mixedGlyphs;
        juce::Array<float> offsets, mixedOffsets;
        alone.getGlyphPositions("Hz ", glyphs, offsets);
        themed.getGlyphPositions(utf8("Hz \xe6\xb7\xb7\xe5\x93\x8d"), mixedGlyphs, mixedOffsets);
        ASSERT_EQ(mixedGlyphs.size(), 5);
        ASSERT_EQ(mixedOffsets.size(), 6);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(mixedGlyphs[i], glyphs[i]);
            EXPECT_FLOAT_EQ(mixedOffsets[i + 1], offsets[i + 1]);
        }
        EXPECT_GE(mixedGlyphs[3], FallbackTypeface::fallbackGlyphBase);
        EXPECT_GT(mixedOffsets[5], mixedOffsets[4]);
        EXPECT_GT(mixedOffsets[4], mixedOffsets[3]);
        EXPECT_FLOAT_EQ(mixedOffsets[5], themed.getStringWidthFloat(utf8("Hz \xe6\xb7\xb7\xe5\x93\x8d")));
    }
}

TEST(FallbackTypeface, UnreadableFallbackLeavesEveryCharacterToThePrimaryFace)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::MemoryBlock roboto;
    juce::File("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf").loadFileAsData(roboto);
    char const garbage[] = "not a font file at all";
    auto const primary = std::make_shared<FallbackTypeface::FontFile const>(roboto.getData(), roboto.getSize());
    FallbackTypeface const face(primary, std::make_shared<FallbackTypeface::FontFile const>(garbage, sizeof garbage));
    EXPECT_EQ(face.getName(), "Roboto");
    for (juce::juce_wchar c : {juce::juce_wchar('A'), juce::juce_wchar(0x6DF7), juce::juce_wchar(0xE000)})
        EXPECT_FALSE(face.drawsFromFallback(c)) << static_cast<int>(c);
    EXPECT_TRUE(primary->hasGlyph('A'));
    EXPECT_FALSE(primary->hasGlyph(0x6DF7));
}

} // namespace
