/*
 * Checks the text and binary forms of Variant for each type it holds, and the way back from both.
 * The type already held decides how fromString and fromBinary read their input, so the tests start
 * from a typed value. Text without a usable number and numbers out of range throw and keep the old
 * value, while fixed-width binary of the wrong size is ignored. Copies share one value, and number
 * text does not depend on the process locale.
 */
#include "core/editing/Variant.h"

#include "LocaleGuard.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using morvane::editing::UILanguage;
using Bytes = std::vector<unsigned char>;

namespace
{
// The text is always compared. An empty binary entry means the bytes are not compared, except when
// the value itself is empty.
struct FormCase
{
    const char* what;
    Variant value;
    std::string text;
    Bytes binary;
};

std::vector<FormCase> formCases()
{
    // Numbers are stored with the lowest byte first, so 7 is 07 00 00 00 and -2 is fe ff ff ff.
    // Floating-point text has six decimals. The language is written as its integer value, and a
    // framework string has no text or binary form.
    return {
        {"bool true", Variant(true), "1", {1}},
        {"bool false", Variant(false), "0", {0}},
        {"int 7", Variant(7), "7", {7, 0, 0, 0}},
        {"int -2", Variant(-2), "-2", {0xfe, 0xff, 0xff, 0xff}},
        {"unsigned max", Variant(4294967295u), "4294967295", {0xff, 0xff, 0xff, 0xff}},
        {"float 0.5", Variant(0.5f), "0.500000", {0, 0, 0, 0x3f}},
        {"float -1234.5678", Variant(-1234.5678f), "-1234.567749", {}},
        {"double 0.1", Variant(0.1), "0.100000", {0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}},
        {"string", Variant(std::string("abc")), "abc", {0x61, 0x62, 0x63}},
        {"string from literal", Variant("x y"), "x y", {'x', ' ', 'y'}},
        {"language", Variant(UILanguage::Japanese), "7", {7, 0, 0, 0}},
        {"framework string", Variant(juce::String("abc")), "", {}},
        {"empty", Variant(), "", {}},
    };
}

template <typename T>
void expectRoundTrip(Variant const& original, const char* what)
{
    Variant viaText(original.get<T>());
    viaText.fromString(original.toString());
    // Starts from a default T, because the held type tells fromBinary how to read the bytes.
    Variant viaBinary(T{});
    viaBinary.fromBinary(original.toBinary());
    // The text form rounds to six decimals, so floating-point values may differ slightly after it;
    // the binary form below must restore them exactly.
    if constexpr (std::is_floating_point_v<T>)
        EXPECT_NEAR(viaText.get<T>(), original.get<T>(), 1e-6 * std::abs(original.get<T>())) << what;
    else
        EXPECT_EQ(viaText.get<T>(), original.get<T>()) << what;
    EXPECT_EQ(viaBinary.get<T>(), original.get<T>()) << what;
}
} // namespace

TEST(Variant, TextAndBinaryFormsPerType)
{
    for (auto const& c : formCases())
    {
        EXPECT_EQ(c.value.toString(), c.text) << c.what;
        // An empty Variant must really produce no bytes, so its empty expectation is compared.
        if (!c.binary.empty() || c.value.isEmpty())
        {
            EXPECT_EQ(c.value.toBinary(), c.binary) << c.what;
        }
    }
}

TEST(Variant, FormsRoundTripPerType)
{
    expectRoundTrip<bool>(Variant(true), "bool");
    expectRoundTrip<int>(Variant(std::numeric_limits<int>::min()), "int min");
    expectRoundTrip<unsigned int>(Variant(4000000000u), "unsigned");
    expectRoundTrip<float>(Variant(-3.25f), "float");
    expectRoundTrip<double>(Variant(12345.125), "double");
    // The explicit length keeps the zero byte and the b after it; a plain literal would end at the
    // zero.
    expectRoundTrip<std::string>(Variant(std::string("a\0b", 3)), "string with zero byte");
    expectRoundTrip<UILanguage>(Variant(UILanguage::French), "language");
}

TEST(Variant, GetOfWrongTypeOrEmptyThrowsTheInvalidTypeError)
{
    // Runs the call and insists on the exact message, so an exception of the same type from
    // elsewhere does not pass.
    const auto expectInvalid = [](auto&& call, const char* what) {
        try
        {
            call();
            ADD_FAILURE() << what << ": no exception";
        }
        catch (std::runtime_error const& error)
        {
            EXPECT_STREQ(error.what(), "Variant::get: Invalid type exception.") << what;
        }
    };
    // get never converts, not even from float to double where no precision would be lost.
    expectInvalid([] { (void)Variant(true).get<int>(); }, "bool as int");
    expectInvalid([] { (void)Variant(7).get<unsigned int>(); }, "int as unsigned");
    expectInvalid([] { (void)Variant(0.5f).get<double>(); }, "float as double");
    expectInvalid([] { (void)Variant().get<std::string>(); }, "empty");
    expectInvalid([] { (void)Variant(7).get<juce::String>(); }, "int as framework string");
    EXPECT_EQ(Variant(juce::String("ok")).get<juce::String>(), juce::String("ok"));
}

TEST(Variant, ParsingTakesTheLongestNumberPrefix)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // cannot continue the number.
    for (auto const& c :
         {Case{"42", 42}, Case{"  -17xyz", -17}, Case{"+5", 5}, Case{"\t8 9", 8}, Case{"2147483647", 2147483647}})
    {
        Variant value(0);
        value.fromString(c.text);
        EXPECT_EQ(value.get<int>(), c.expected) << c.text;
    }

    Variant flag(false);
    // A bool is read as a number, and any value other than zero means true.
    flag.fromString(" 2 apples");
    EXPECT_TRUE(flag.get<bool>());

    Variant number(0.0);
    number.fromString("  -2.5e1abc");
    // The exponent belongs to the number: -2.5e1 is -25, and the letters after it are dropped.
    EXPECT_EQ(number.get<double>(), -25.0);
}

TEST(Variant, BadTextThrowsAndKeepsTheValue)
{
    struct Case
    {
        const char* what;
        Variant value;
        const char* text;
        bool outOfRange;
    };
    // Text without a number gives invalid_argument, a number too large for the type out_of_range.
    // 2147483648 is one above the largest int, 4294967296 is 2^32, and 1e39 and 1e400 exceed float
    // and double.
    const Case cases[] = {
        {"int from word", Variant(3), "abc", false},
        {"int from empty", Variant(3), "", false},
        {"int from sign only", Variant(3), "-", false},
        {"int from two signs", Variant(3), "+-4", false},
        {"int overflow", Variant(3), "2147483648", true},
        {"int huge", Variant(3), "99999999999999999999999", true},
        {"unsigned overflow", Variant(3u), "4294967296", true},
        {"bool overflow", Variant(true), "99999999999", true},
        {"float from word", Variant(1.5f), "x1.0", false},
        {"float overflow", Variant(1.5f), "1e39", true},
        {"double overflow", Variant(1.5), "1e400", true},
        {"language from word", Variant(UILanguage::German), "German", false},
    };
    for (auto const& c : cases)
    {
        Variant copy = c.value;
        // The copy shares its value with the table entry, so the comparison needs this text taken
        // before the call; comparing with the entry would prove nothing.
        const auto before = copy.toString();
        if (c.outOfRange)
            EXPECT_THROW(copy.fromString(c.text), std::out_of_range) << c.what;
        else
            EXPECT_THROW(copy.fromString(c.text), std::invalid_argument) << c.what;
        EXPECT_EQ(copy.toString(), before) << c.what;
    }
}

TEST(Variant, UnsignedParsesItsFullRangeAndOldNegativeText)
{
    Variant value(0u);
    value.fromString("4294967295");
    EXPECT_EQ(value.get<unsigned int>(), 4294967295u);
    // Above the largest signed int, so parsing through int would fail.
    value.fromString("3000000000");
    EXPECT_EQ(value.get<unsigned int>(), 3000000000u);
    // A negative number wraps modulo 2^32, so -1 becomes 4294967295.
    value.fromString("-1");
    EXPECT_EQ(value.get<unsigned int>(), 4294967295u);
}

TEST(Variant, FixedWidthBinaryOfTheWrongSizeIsIgnored)
{
    Variant number(5);
    // An int needs four bytes; two leave the old 5 in place.
    number.fromBinary({1, 2});
    EXPECT_EQ(number.get<int>(), 5);
    Variant flag(false);
    // Any nonzero byte means true, not only 1. The empty input that follows is the wrong size and
    // changes nothing.
    flag.fromBinary({0x02});
    EXPECT_TRUE(flag.get<bool>());
    flag.fromBinary({});
    EXPECT_TRUE(flag.get<bool>());
}

TEST(Variant, CopiesShareTheTypedValue)
{
    Variant original(std::string("one"));
    Variant copy = original;
    EXPECT_TRUE(copy.sharesValueWith(original));
    // Parsing writes into the shared value, so the original changes too. Code that needs an
    // independent value must build a new Variant.
    copy.fromString("two");
    EXPECT_EQ(original.get<std::string>(), "two");
}

TEST(Variant, NumberTextIgnoresTheProcessLocale)
{
    CommaDecimalLocale locale;
    // Without a locale that writes a decimal comma the checks below would pass whether or not the
    // locale is ignored, so the test is skipped.
    if (!locale.active())
        GTEST_SKIP() << "no locale with a comma decimal separator is installed";
    EXPECT_EQ(Variant(0.5f).toString(), "0.500000");
    EXPECT_EQ(Variant(-2.25).toString(), "-2.250000");
    Variant value(0.0f);
    value.fromString("0.75");
    EXPECT_EQ(value.get<float>(), 0.75f);
    // The comma ends the number even under this locale, which leaves 0.
    value.fromString("0,75");
    EXPECT_EQ(value.get<float>(), 0.0f);
}
