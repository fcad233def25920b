/*
 * Checks the text forms of processor ids and base64 blocks, the parsing of preset XML and the
 * reading of preset files. Well-formed input must come through unchanged, while malformed,
 * oversized or too deeply nested input must be refused. The tests share no state; where a function
 * fills an object of the caller, a prefilled one shows that a refusal leaves it alone.
 */
#include "plugin/PresetText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using morvane::PresetText;
using morvane::UUID;

TEST(PresetText, ProcessorIdTextFormGroupsLittleEndianNumbersThenBytes)
{
    UUID id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i);
    // Bytes 00 01 02 03 are taken as one little-endian number and print as 03020100, the next two
    // pairs likewise as 0504 and 0706, and the last eight bytes print in stored order. Parsing
    // also takes upper-case digits and a form without hyphens.
    EXPECT_EQ(PresetText::formatProcessorId(id), "03020100-0504-0706-08090a0b0c0d0e0f");
    EXPECT_EQ(PresetText::parseProcessorId("03020100-0504-0706-08090A0B0C0D0E0F"), id);
    EXPECT_EQ(PresetText::parseProcessorId("030201000504070608090a0b0c0d0e0f"), id);

    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round)
    {
        for (auto& byte : id)
            byte = static_cast<std::uint8_t>(random());
        auto const text = PresetText::formatProcessorId(id);
        // 8 + 4 + 4 + 16 hex digits and three hyphens.
        EXPECT_EQ(text.length(), 35);
        EXPECT_EQ(PresetText::parseProcessorId(text), id) << text;
    }

    // The id with 0x has the right length, but a general number parser would take those two
    // characters as a prefix instead of refusing the x.
    for (char const* malformed : {"", "-", "03020100-0504-0706-08090a0b0c0d0e0", "03020100-0504-0706-08090a0b0c0d0e0f0",
                                  "0302010g-0504-0706-08090a0b0c0d0e0f", "03020100-0504-0706-08090a0b0c0d0e 0f",
                                  "0x020100-0504-0706-08090a0b0c0d0e0f", "not a processor id"})
        EXPECT_FALSE(PresetText::parseProcessorId(malformed).has_value()) << malformed;
}

TEST(PresetText, Base64BlocksDecodeOnlyWhatTheirTextHolds)
{
    for (int size : {0, 1, 2, 3, 4, 100, 4099})
    {
        juce::MemoryBlock original;
        for (int i = 0; i < size; ++i)
            original.append(&i, 1);
        juce::MemoryBlock decoded;
        ASSERT_TRUE(PresetText::decodeBase64Block(original.toBase64Encoding(), decoded)) << size;
        ASSERT_EQ(decoded.getSize(), original.getSize()) << size;
        // An empty block may have a null data pointer, which must not be handed to memcmp.
        EXPECT_TRUE(size == 0 || std::memcmp(decoded.getData(), original.getData(), original.getSize()) == 0) << size;
    }

    juce::MemoryBlock decoded;
    // Three bytes are 24 bits, or four characters of six bits, so the blank and the line end must
    // not count as data.
    ASSERT_TRUE(PresetText::decodeBase64Block("3.AAA A\r\n", decoded)); // white space skipped
    EXPECT_EQ(decoded.getSize(), 3u);

    // Four characters hold three bytes, so a count of 4 already promises more than the text has. A
    // blank is skipped in the data but refused in the count.
    for (char const* malformed : {"", "AAAA", ".AAAA", "-5.AAAA", "+3.AAAA", "4.AAAA", "100.AAAA", "2000000000.AAAA",
                                  "99999999999999999999.AAAA", "3.AA!A", "3 .AAAA"})
    {
        juce::MemoryBlock untouched("x", 1);
        EXPECT_FALSE(PresetText::decodeBase64Block(malformed, untouched)) << malformed;
        EXPECT_EQ(untouched.getSize(), 1u) << malformed;
    }
}

TEST(PresetText, ParsingRefusesDeclarationsDeepNestingAndBrokenText)
{
    auto const nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return juce::String(text);
    };
    // With the root this builds count + 1 elements, so many(maxElements) is one over maxElements.
    auto const many = [](int count) {
        std::string text("<a>");
        for (int i = 0; i < count; ++i)
            text += "<b/>";
        return juce::String(text + "</a>");
    };

    struct Case
    {
        char const* what;
        juce::String text;
        bool accepted;
    };
    // The nested entities grow fourfold per level: a is 4 characters long, b 16 and c 64. In the
    // case of the reference ending past its value, the next semicolon after &f lies in another
    // tag, so a search that ignores the closing quote would wrongly find it.
    Case const cases[] = {
        {"plain", "<Preset a=\"1\"><b/></Preset>", true},
        {"declaration, comment, CDATA and '>' in a value",
         "<?xml version=\"1.0\"?><!-- <x> --><Preset a=\"<>\"><![CDATA[<y>]]><b/></Preset>", true},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE Preset [<!ENTITY x SYSTEM \"/dev/zero\">]><Preset>&x;</Preset>", false},
        {"nested entities",
         "<!DOCTYPE P [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;\">]><P v=\"&c;\"/>",
         false},
        {"entity without a document type", "<P><!ENTITY a \"x\"></P>", false},
        {"lower-case document type", "<!doctype P><P/>", false},
        {"declaration after blanks", " \r\n<?xml version=\"1.0\"?><P/>", true},
        {"processing instruction followed by text", "<P><?x y?>text</P>", false},
        {"second declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><P/>", false},
        {"references", "<P a=\"&amp;&#65;&quot;\">&lt;&#x42;</P>", true},
        {"reference ending past its value", "<P a=\"&f\"><b c=\";\"/></P>", false},
        {"quote outside a value", "<P><a\"><b/></a></P>", false},
        {"space before a tag name", "<P>< a/></P>", false},
        {"deep but allowed", nested(PresetText::maxNestingDepth), true},
        {"too deep", nested(PresetText::maxNestingDepth + 1), false},
        {"deep enough to exhaust a stack", nested(200000), false},
        {"too many elements", many(PresetText::maxElements), false},
        {"truncated", "<Preset><ParameterSettings><Parameter id=\"1\"", false},
        {"unterminated comment", "<Preset><!-- </Preset>", false},
        {"not XML", "settings, please", false},
        {"empty", "", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(PresetText::parse(c.text) != nullptr, c.accepted) << c.what;

    // Well formed, but the two tags bring it seven bytes over the limit.
    juce::String oversize("<a>");
    oversize << juce::String::repeatedString("x", static_cast<int>(PresetText::maxTextBytes)) << "</a>";
    EXPECT_EQ(PresetText::parse(oversize), nullptr);
}

TEST(PresetText, FilesAreReadOnlyWhenRegularAndSmallEnough)
{
    auto const folder = juce::File::createTempFile("presettext");
    ASSERT_TRUE(folder.createDirectory());
    auto const file = folder.getChildFile("a.xml");
    ASSERT_TRUE(file.replaceWithText("<Preset/>"));
    juce::String text;
    ASSERT_TRUE(PresetText::readFile(file, text));
    EXPECT_EQ(text, "<Preset/>");

    auto const big = folder.getChildFile("big.xml");
    {
        // The inner scope closes the stream, so the file has its full size before it is read.
        juce::FileOutputStream out(big);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(out.writeRepeatedByte(' ', PresetText::maxTextBytes + 1));
    }
    // /dev/zero never comes to an end, so a reader that only stops at the end of the data would
    // hang here.
    for (auto const& refused : {big, folder, folder.getChildFile("missing.xml"), juce::File("/dev/zero"), juce::File()})
    {
        juce::String untouched("x");
        EXPECT_FALSE(PresetText::readFile(refused, untouched)) << refused.getFullPathName();
        EXPECT_EQ(untouched, "x");
    }
    folder.deleteRecursively();
}
