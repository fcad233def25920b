/*
 * Checks how a parameter turns its value into text, how option labels are picked from a float, and
 * how the fields are gathered into a description. The same format table runs under the normal
 * locale and under one with a decimal comma, and must give identical text. A valueToText function
 * takes the place of the fixed-point form. The fallback label passes through a global translator,
 * which the test using it has to reset.
 */
#include "core/audio/ProcessorParameter.h"

#include "core/audio/TypedProcessorParameter.h"
#include "core/editing/Localization.h"

#include "LocaleGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using morvane::audio::ParameterDescription;
using morvane::audio::ProcessorParameter;
using morvane::audio::TypedProcessorParameter;

namespace
{
struct FormatCase
{
    float value;
    int decimals;
    const char* unit;
    const char* expected;
};

// The space before the unit stays even when the unit is empty. Exact ties go to the even digit, so
// 2.5 gives 2 and 3.5 gives 4, and a small negative value keeps its sign when it rounds to zero.
const FormatCase formatCases[] = {
    {0.5f, 2, "", "0.50 "},
    {-12.0f, 1, "dB", "-12.0 dB"},
    {1.005f, 2, "s", "1.00 s"}, // the float nearest 1.005 lies below it
    {2.5f, 0, "Hz", "2 Hz"},
    {3.5f, 0, "Hz", "4 Hz"},
    {20000.0f, 1, "Hz", "20000.0 Hz"},
    {-0.04f, 1, "%", "-0.0 %"},
};

void expectFormats()
{
    for (auto const& c : formatCases)
    {
        TypedProcessorParameter<float> parameter;
        parameter.decimals = c.decimals;
        parameter.unit = c.unit;
        EXPECT_EQ(parameter.formatFloatValue(c.value), c.expected) << c.value << " with " << c.decimals;
    }
}
} // namespace

TEST(ProcessorParameter, FormatsFixedPointWithUnit)
{
    expectFormats();
}

TEST(ProcessorParameter, FormatIgnoresTheProcessLocale)
{
    // Must stay in scope until expectFormats() is done; its destructor restores the locale, also
    // when the test skips.
    CommaDecimalLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a comma decimal separator is installed";
    expectFormats();
}

TEST(ProcessorParameter, ValueToTextReplacesTheFixedPointForm)
{
    TypedProcessorParameter<float> parameter;
    parameter.valueToText = [](float v) { return v > 0 ? std::string("up") : std::string("down"); };
    // The function's text is used as it is, with no unit or trailing space added.
    EXPECT_EQ(parameter.formatFloatValue(1.0f), "up");
}

TEST(ProcessorParameter, RoundsHalfToEven)
{
    // Ties go to the even neighbour: 0.5 to 0, but 1.5 and 2.5 both to 2. The result for -0.5 may
    // be a negative zero, which compares equal to 0.
    const std::pair<double, double> cases[] = {{0.5, 0}, {1.5, 2},  {2.5, 2},    {-0.5, 0},   {-1.5, -2},
                                               {2.7, 3}, {2.49, 2}, {-2.51, -3}, {1e10, 1e10}};
    for (auto [in, out] : cases)
        EXPECT_EQ(ProcessorParameter::roundHalfToEven(in), out) << in;
    // NaN is unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(ProcessorParameter::roundHalfToEven(std::nan(""))));
}

TEST(ProcessorParameter, LabelFunctionPicksTheNearestOptionOrInvalid)
{
    // Labels sit at 0, 1 and 2, and the value is rounded half to even: 0.5 gives A and 1.5 skips B
    // for C. -0.5 still rounds to 0, while -0.51 rounds to -1 and is outside.
    const auto labels = ProcessorParameter::makeLabelFunction({"A", "B", "C"});
    EXPECT_EQ(labels(0.5f), "A");
    EXPECT_EQ(labels(1.5f), "C");
    EXPECT_EQ(labels(2.49f), "C");
    EXPECT_EQ(labels(-0.5f), "A");
    for (float outside : {3.0f, -0.51f, 1e10f, std::numeric_limits<float>::infinity(), std::nanf("")})
        EXPECT_EQ(labels(outside), "Invalid") << outside;

    // Set after the label function was made, so the text must be looked up at each call and not
    // stored in advance.
    morvane::localization::g_translator.set(
        [](std::string const& text) { return text == "Invalid" ? "Ungültig" : text; });
    EXPECT_EQ(labels(7.0f), "Ungültig");
    // The translator is shared by the whole process; left set, it would affect later tests. The
    // check above is an EXPECT, so this line runs even if it fails.
    morvane::localization::g_translator.clear();
}

TEST(ProcessorParameter, DescriptionCopiesTheFieldsAndIsValid)
{
    TypedProcessorParameter<float> parameter;
    parameter.name = std::string("Reverb time");
    parameter.unit = std::string("s");
    parameter.minValue = 0.1f;
    parameter.maxValue = 12.0f;
    parameter.defaultValue = 1.0f;
    parameter.decimals = 2;
    parameter.scaleKind = 1;
    parameter.meta = true;
    parameter.automatable = false;
    const auto description = parameter.getDescription();
    EXPECT_EQ(description.name, "Reverb time");
    EXPECT_EQ(description.unit, "s");
    EXPECT_EQ(description.minValue, 0.1f);
    EXPECT_EQ(description.maxValue, 12.0f);
    EXPECT_EQ(description.defaultValue, 1.0f);
    EXPECT_EQ(description.decimals, 2);
    EXPECT_EQ(description.scaleKind, 1);
    EXPECT_FALSE(description.discrete);
    EXPECT_TRUE(description.valid);
    EXPECT_TRUE(description.meta);
    EXPECT_FALSE(description.automatable);

    // A default description is marked invalid although decimals and automatable already hold
    // usable values, so callers must test valid and not the fields.
    const ParameterDescription absent;
    EXPECT_FALSE(absent.valid);
    EXPECT_EQ(absent.decimals, 2);
    EXPECT_TRUE(absent.automatable);
    EXPECT_EQ(absent.maxValue, 0.0f);
}
