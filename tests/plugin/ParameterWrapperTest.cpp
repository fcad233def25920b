/*
 * Wraps single parameters of a fake processor as JUCE host parameters and checks both directions
 * of the traffic. Host calls with values in 0 to 1 must arrive at the processor as plain values,
 * and changes made at the processor must reach a host listener under the right conditions. The
 * wrappers share the fixture's processor, so a test can alter the processor's gain description or
 * value and see the effect through the wrapper. The later tests depend on order: a gesture has to
 * be open before a change is forwarded, and the wrapper must stop listening before it is gone.
 */
#include "plugin/ParameterWrapper.h"

#include "FakeProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using morvane::ParameterWrapper;
using quellum::testing::FakeProcessor;

namespace
{

// The same numbers go to the wrapper's constructor and to the processor's value and gesture calls,
// so they must match the order in which the fake processor holds its parameters.
enum Index
{
    gainIndex = 0,
    frequencyIndex = 1,
    enabledIndex = 2
};

/** Records what a parameter sends to the host. */
struct HostSide : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float value) override { values.push_back(value); }
    void parameterGestureChanged(int, bool starting) override { gestures.push_back(starting); }
    std::vector<float> values;
    std::vector<bool> gestures;
};

class ParameterWrapperTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so a changed name or range here does not leak
    // into the next test.
    std::shared_ptr<FakeProcessor> processor = std::make_shared<FakeProcessor>();
};

} // namespace

TEST_F(ParameterWrapperTest, MapsLinearAndLogarithmicRangesBothWays)
{
    ParameterWrapper gain(processor, gainIndex);
    ParameterWrapper frequency(processor, frequencyIndex);
    struct Case
    {
        ParameterWrapper& parameter;
        float value;
        float normalised;
    };
    // The gain scale is linear over -12 to 12, so -6 lies at (-6 + 12) / 24 = 0.25. The frequency
    // scale is logarithmic over 20 to 20000; its middle is the geometric mean, sqrt(20 * 20000) =
    // 632.456, not the arithmetic 10010.
    Case const cases[] = {
        {gain, -12.0f, 0.0f},     {gain, 0.0f, 0.5f},          {gain, -6.0f, 0.25f},        {gain, 12.0f, 1.0f},
        {frequency, 20.0f, 0.0f}, {frequency, 632.456f, 0.5f}, {frequency, 20000.0f, 1.0f},
    };
    for (auto const& c : cases)
    {
        EXPECT_NEAR(c.parameter.normalise(c.value), c.normalised, 1e-5f) << c.value;
        // The tolerance is relative, because an absolute one fit for 20 would be too strict at
        // 20000. For the gain of 0 it shrinks to nothing, so 0.5 has to come back as exactly 0.
        EXPECT_NEAR(c.parameter.denormalise(c.normalised), c.value, std::abs(c.value) * 1e-5f) << c.normalised;
    }

    gain.setValue(0.25f);
    EXPECT_FLOAT_EQ(processor->gain.getAsFloatValue(), -6.0f);
    EXPECT_FLOAT_EQ(gain.getValue(), 0.25f);
    frequency.setValue(1.0f);
    EXPECT_NEAR(processor->frequency.getAsFloatValue(), 20000.0f, 0.05f);
    // The default is reported on the host's scale: log(1000 / 20) / log(20000 / 20), about 0.566.
    EXPECT_NEAR(frequency.getDefaultValue(), frequency.normalise(1000.0f), 1e-6f);
}

TEST_F(ParameterWrapperTest, DescribesStepsNamesAndTexts)
{
    ParameterWrapper gain(processor, gainIndex);
    ParameterWrapper enabled(processor, enabledIndex);

    // A continuous parameter reports JUCE's general step count, while the switch reports its two
    // positions.
    EXPECT_EQ(gain.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_FALSE(gain.isDiscrete());
    EXPECT_EQ(enabled.getNumSteps(), 2);
    EXPECT_TRUE(enabled.isDiscrete());

    EXPECT_EQ(gain.getName(100), "Gain");
    EXPECT_EQ(gain.getName(2), "Ga");
    // A limit of 0 cuts a name to nothing. The text calls below differ: there a length of 0 means
    // no limit, and 3 cuts "-6.0 dB" to "-6.".
    EXPECT_EQ(gain.getName(0), "");
    EXPECT_EQ(gain.getLabel(), "dB");

    EXPECT_EQ(gain.getText(0.25f, 0), "-6.0 dB");
    EXPECT_EQ(gain.getText(0.25f, 3), "-6.");
    EXPECT_EQ(enabled.getText(1.0f, 0), "On");
}

TEST_F(ParameterWrapperTest, MultiByteCharactersCountAsOneWhenNamesAreCut)
{
    // The literal is split because a hex escape takes in the hex digits that follow it, and 'b'
    // and 'e' are such digits.
    processor->gain.name = "\xc3\x9c"
                           "bersteuerung"; // Übersteuerung
    ParameterWrapper gain(processor, gainIndex);
    // Four characters are five bytes here, as the first letter takes two. A cut counted in bytes
    // would lose the "r".
    EXPECT_EQ(gain.getName(4), juce::String::fromUTF8("\xc3\x9c"
                                                      "ber"));
}

TEST_F(ParameterWrapperTest, ReadsOptionTextsOrTheLeadingNumberAndStaysInTheNormalisedRange)
{
    ParameterWrapper gain(processor, gainIndex);
    ParameterWrapper frequency(processor, frequencyIndex);
    ParameterWrapper enabled(processor, enabledIndex);
    // Leading blanks and the unit do not disturb the number: 2.5 gives (2.5 + 12) / 24, about
    // 0.604.
    EXPECT_FLOAT_EQ(gain.getValueForText("  2.5 dB"), gain.normalise(2.5f));
    EXPECT_FLOAT_EQ(gain.getValueForText("-6"), 0.25f);
    // An option's own text is its value, in any case; other texts read as numbers.
    EXPECT_FLOAT_EQ(enabled.getValueForText(" on "), 1.0f);
    EXPECT_FLOAT_EQ(enabled.getValueForText("OFF"), 0.0f);
    // An option has to match as a whole. "Onward" merely starts like one, so it is read as a
    // number, which gives 0 and thus the off position.
    EXPECT_FLOAT_EQ(enabled.getValueForText("Onward"), 0.0f);
    // The gain has no option texts, so "On" reads as the number 0, which is the middle of its
    // range and not an end.
    EXPECT_FLOAT_EQ(gain.getValueForText("On"), gain.normalise(0.0f));
    // Texts outside the range, and texts without a number on a logarithmic scale (log of 0),
    // give the nearest end instead of a value the host cannot store.
    EXPECT_FLOAT_EQ(gain.getValueForText("99"), 1.0f);
    EXPECT_FLOAT_EQ(frequency.getValueForText("Voice"), 0.0f);
    EXPECT_FLOAT_EQ(frequency.getValueForText("nan"), 0.0f);
}

TEST_F(ParameterWrapperTest, ForwardsOnlyForeignChangesInsideAGesture)
{
    juce::AudioProcessorGraph graph; // any framework processor to own the parameter
    // The graph takes ownership in addParameter and deletes the wrapper, hence the plain pointer.
    auto* gain = new ParameterWrapper(processor, gainIndex);
    graph.addParameter(gain);
    HostSide host;
    gain->addListener(&host);
    // Only the address counts: it stands for a sender that is neither the wrapper nor the
    // processor.
    int editor = 0;

    struct Case
    {
        char const* sender;
        void* pointer;
        bool inGesture;
        bool forwarded;
    };
    // Two conditions must hold together for a change to go out: a gesture is open, and the sender
    // is neither the wrapper nor its processor. A null sender counts as foreign.
    Case const cases[] = {
        {"host (the wrapper)", gain, false, false},
        {"host (the wrapper)", gain, true, false},
        {"processor", processor.get(), false, false},
        {"processor", processor.get(), true, false},
        {"editor", &editor, false, false},
        {"editor", &editor, true, true},
        {"preset load (null)", nullptr, true, true},
    };
    float value = -11.0f;
    for (auto const& c : cases)
    {
        host.values.clear();
        if (c.inGesture)
            processor->notifyParameterStartGesture(gainIndex);
        // The seven cases send -9, -7 and so on up to 3. The values stay inside the range and
        // differ from case to case, so a repeated old value would be noticed.
        value += 2.0f;
        processor->setParameterValue(gainIndex, value, c.pointer, true);
        if (c.inGesture)
            processor->notifyParameterEndGesture(gainIndex);
        // This has to stop the test on a mismatch, because values[0] is read below.
        ASSERT_EQ(host.values.size(), c.forwarded ? 1u : 0u) << c.sender << (c.inGesture ? " in" : " out");
        if (c.forwarded)
        {
            EXPECT_FLOAT_EQ(host.values[0], gain->normalise(value));
        }
    }
    EXPECT_FALSE(gain->isGestureActive());

    // Gestures of other parameters leave this one alone.
    host.gestures.clear();
    processor->notifyParameterStartGesture(frequencyIndex);
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_FALSE(gain->isGestureActive());
    // The host is declared after the graph and so is destroyed first, while the wrapper still
    // exists. Without this call the wrapper would keep a pointer to a dead listener.
    gain->removeListener(&host);
}

TEST_F(ParameterWrapperTest, FollowsARangeChangeOnAFormatChangeAndLeavesTheListenersWhenDestroyed)
{
    auto wrapper = std::make_unique<ParameterWrapper>(processor, gainIndex);
    processor->gain.maxValue = 36.0f;
    processor->setFormat(morvane::audio::AudioFormat({morvane::audio::SpeakerId::Center}, 48000.0),
                         morvane::audio::AudioFormat({morvane::audio::SpeakerId::Center}, 48000.0));
    // The range is now -12 to 36, so 12 lies at 24 / 48 = 0.5. The former range would give 1.
    EXPECT_FLOAT_EQ(wrapper->normalise(12.0f), 0.5f);

    wrapper.reset();
    // A change after the wrapper is gone reaches nobody (the sanitizer build would catch a
    // call into the destroyed wrapper).
    processor->setParameterValueAndNotifyAsGesture(gainIndex, 3.0f);
    EXPECT_FLOAT_EQ(processor->gain.getAsFloatValue(), 3.0f);
}
