/*
 * Checks how TypedProcessorParameter turns a host-style float into a stored float, enum or bool.
 * Input is limited to the range from minValue to maxValue, enums are rounded, and a NaN leaves
 * both the value and the changed flag alone. The remaining cases cover what initialize sets up and
 * how values are formatted.
 */
#include "core/audio/TypedProcessorParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using morvane::audio::TypedProcessorParameter;

namespace
{
enum class Option : std::int32_t
{
    First = 0,
    Second = 1,
    Third = 2
};

constexpr float inf = std::numeric_limits<float>::infinity();
const float notANumber = std::nanf("");
} // namespace

TEST(TypedProcessorParameter, FloatClampsToItsRange)
{
    TypedProcessorParameter<float> parameter;
    parameter.minValue = -20.0f;
    parameter.maxValue = 0.0f;
    // Infinities clamp like any other value outside the range.
    const std::pair<float, float> cases[] = {{5.0f, 0.0f}, {-30.0f, -20.0f}, {-7.25f, -7.25f},
                                             {inf, 0.0f},  {-inf, -20.0f},   {1e10f, 0.0f}};
    for (auto [in, out] : cases)
    {
        parameter.setFromFloatValue(in);
        EXPECT_EQ(parameter.value.load(), out) << in;
        EXPECT_EQ(parameter.getAsFloatValue(), out) << in;
    }
}

TEST(TypedProcessorParameter, EnumRoundsTiesToEvenAndClamps)
{
    TypedProcessorParameter<Option> parameter;
    // The maximum comes from the number of option names: three names make Third, with value 2, the
    // last valid option.
    parameter.initialize("Mode", "", {"a", "b", "c"}, Option::Second);
    EXPECT_EQ(parameter.value.load(), Option::Second);
    EXPECT_EQ(parameter.defaultValue, Option::Second);
    EXPECT_EQ(parameter.maxValue, Option::Third);

    // Ties go to the even number, so 0.5 becomes 0 and 1.5 becomes 2. Inputs such as 1e10 and the
    // infinities end at the range limits, although no 32-bit integer could hold them.
    const std::pair<float, Option> cases[] = {{2.7f, Option::Third}, {-1.0f, Option::First}, {0.5f, Option::First},
                                              {1.5f, Option::Third}, {1e10f, Option::Third}, {-inf, Option::First},
                                              {inf, Option::Third},  {1.2f, Option::Second}};
    for (auto [in, out] : cases)
    {
        parameter.setFromFloatValue(in);
        EXPECT_EQ(parameter.value.load(), out) << in;
    }
    // Three names cover the values 0 to 2, so 3 has no name.
    EXPECT_EQ(parameter.formatFloatValue(3.0f), "Invalid");
    EXPECT_EQ(parameter.formatFloatValue(1.0f), "b");
    // Starts from values outside the expected range, so an output that is not written shows up.
    float low = -1, high = -1;
    parameter.getFloatParameterRange(low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 2.0f);
}

TEST(TypedProcessorParameter, StoreSetsChangedAndNanStoresNothing)
{
    TypedProcessorParameter<float> level;
    level.minValue = -1.0f;
    level.maxValue = 1.0f;
    level.value = 0.25f;
    level.setFromFloatValue(notANumber);
    EXPECT_EQ(level.value.load(), 0.25f);
    // Neither the direct assignment to value nor the NaN has raised the flag.
    EXPECT_FALSE(level.changed.load());
    level.setFromFloatValue(0.5f);
    // The exchange reads and clears the flag in one step, so a change stored in between cannot be
    // lost.
    EXPECT_TRUE(level.changed.exchange(false));
    EXPECT_FALSE(level.changed.load());

    TypedProcessorParameter<Option> option;
    option.initialize("Mode", "", {"a", "b", "c"}, Option::Third);
    option.setFromFloatValue(notANumber);
    EXPECT_EQ(option.value.load(), Option::Third);
    EXPECT_FALSE(option.changed.load());

    TypedProcessorParameter<bool> flag;
    flag.maxValue = true;
    flag.setFromFloatValue(notANumber);
    EXPECT_FALSE(flag.value.load());
    EXPECT_FALSE(flag.changed.load());
}
