/*
 * Checks how a boolean parameter maps floats to its two states and to display labels. Values are
 * rounded first and then compared with zero, while label texts are fixed when the parameter is
 * initialized.
 */
#include "core/audio/BoolProcessorParameter.h"

#include "core/editing/Localization.h"

#include <gtest/gtest.h>

#include <limits>

using morvane::audio::BoolProcessorParameter;

TEST(BoolProcessorParameter, RoundsToNearestWithTiesToEven)
{
    BoolProcessorParameter parameter;
    parameter.initialize("Enable", "", true);
    EXPECT_TRUE(parameter.value.load());
    EXPECT_EQ(parameter.getDefaultValueAsFloat(), 1.0f);

    // 0.5 ties to the even 0 and is false, while -0.6 rounds to -1, which is not zero and so true.
    const std::pair<float, bool> cases[] = {
        {0.5f, false}, {0.51f, true}, {0.0f, false}, {-0.4f, false},
        {-0.6f, true}, {1.5f, true},  {1e10f, true}, {-std::numeric_limits<float>::infinity(), true}};
    for (auto [in, out] : cases)
    {
        parameter.setFromFloatValue(in);
        EXPECT_EQ(parameter.value.load(), out) << in;
        EXPECT_EQ(parameter.getAsFloatValue(), out ? 1.0f : 0.0f) << in;
    }
}

TEST(BoolProcessorParameter, LabelsAreOffAndOnTranslatedAtInitialization)
{
    BoolProcessorParameter plain;
    plain.initialize("Enable", "", false);
    EXPECT_EQ(plain.formatFloatValue(0.0f), "Off");
    EXPECT_EQ(plain.formatFloatValue(1.0f), "On");
    EXPECT_EQ(plain.formatFloatValue(2.0f), "Invalid");

    auto& translator = morvane::localization::g_translator;
    translator.set([](std::string const& text) {
        return text == "On" ? std::string("Ein") : text == "Off" ? std::string("Aus") : text;
    });
    BoolProcessorParameter translated;
    translated.initialize("Enable", "", false);
    // Clearing before the checks shows that the labels were translated during initialize, and
    // keeps the global translator from affecting later tests.
    translator.clear();
    EXPECT_EQ(translated.formatFloatValue(0.0f), "Aus");
    EXPECT_EQ(translated.formatFloatValue(1.0f), "Ein");
    EXPECT_EQ(plain.formatFloatValue(1.0f), "On");
}
