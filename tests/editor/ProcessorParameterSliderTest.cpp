/*
 * Checks how a slider bound to one processor parameter turns mouse input into parameter writes and
 * gestures. Tests call the slider's mouse handlers directly with hand-made events, then compare
 * the processor's value and the recorder's list of gesture starts and ends. Time for the
 * fine-adjustment limit comes from the fake desktop's clock, which tests move forward by hand, so
 * nothing sleeps.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::testing;
using Engine = audio::Dereverberation;

namespace
{

class ProcessorParameterSliderTest : public ::testing::Test
{
protected:
    // The vertical style makes the y position of the events count. The recorder is created last,
    // so nothing done during the setup appears in its lists.
    void SetUp() override
    {
        ui = std::make_unique<RecordingUI>(&processor, std::vector<int>{Engine::outputDryLevelIndex});
        ui->setSize(400, 300);
        slider().setSliderStyle(juce::Slider::LinearVertical);
        slider().setBounds(10, 10, 40, 200);
        recorder = std::make_unique<GestureRecorder>(processor);
    }
    // The recorder and the UI go before the processor they were created with. A test may already
    // have reset the UI itself; resetting an empty unique_ptr does nothing.
    void TearDown() override
    {
        recorder.reset();
        ui.reset();
    }

    ProcessorParameterSlider& slider() { return *ui->sliders[0]; }

    // Builds an event in the slider's own coordinates. The given position also serves as the
    // mouse-down position, so the event carries no drag distance, and the slider has to remember
    // where the last movement was.
    juce::MouseEvent mouseAt(juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, &slider(), &slider(), juce::Time::getCurrentTime(), position,
                                juce::Time::getCurrentTime(), clicks, false);
    }

    static juce::MouseWheelDetails wheel(float deltaY, bool reversed = false, bool inertial = false)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        details.isReversed = reversed;
        details.isInertial = inertial;
        details.isSmooth = false;
        return details;
    }

    float value() { return processor.getParameterValue(Engine::outputDryLevelIndex); }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    SettingsTestProcessor processor;
    std::unique_ptr<RecordingUI> ui;
    std::unique_ptr<GestureRecorder> recorder;
};

// The step is 0.1 to the power of the decimals: none gives 1, one gives 0.1, two give 0.01. The
// expected value is built by float multiplication, hence the comparison with float tolerance.
TEST_F(ProcessorParameterSliderTest, StepFollowsDecimals)
{
    for (int index : {Engine::reverbTimeIndex, Engine::outputDryLevelIndex, Engine::erLowCutFrequencyIndex})
    {
        ProcessorParameterSlider s("s");
        s.attach(&processor, index);
        auto const d = processor.getParameterDescription(index);
        float expected = 1.0f;
        for (int i = 0; i < d.decimals; ++i)
            expected *= 0.1f;
        EXPECT_FLOAT_EQ(s.getInterval(), expected) << d.name;
        EXPECT_DOUBLE_EQ(s.getMinimum(), d.minValue);
        EXPECT_DOUBLE_EQ(s.getMaximum(), d.maxValue);
        EXPECT_NEAR(s.getValue(), processor.getParameterValue(index), 1e-5);
    }
}

TEST_F(ProcessorParameterSliderTest, AttachWritesNothingAndOpensNoGesture)
{
    // This direct write passes false and leaves no trace in the recorder, so an entry found below
    // could only come from attaching.
    processor.setParameterValue(Engine::outputDryLevelIndex, 2.0f, nullptr, false);
    slider().attach(&processor, Engine::outputDryLevelIndex);
    EXPECT_FLOAT_EQ(static_cast<float>(slider().getValue()), 2.0f);
    EXPECT_TRUE(recorder->events.isEmpty());
    EXPECT_TRUE(recorder->senders.empty());
}

TEST_F(ProcessorParameterSliderTest, FineDragMovesAQuarterStepPerPixelAtMostEvery50Ms)
{
    processor.setParameterValue(Engine::outputDryLevelIndex, 1.0f, nullptr, false);
    slider().attach(&processor, Engine::outputDryLevelIndex);
    auto const ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    slider().mouseDown(mouseAt({25.0f, 100.0f}, ctrl));
    // The press itself may move the value, so the drag is measured from here and not from 1.0.
    auto const afterPress = value();
    desktop.now += 60.0;
    slider().mouseDrag(mouseAt({25.0f, 80.0f}, ctrl)); // 20 px up
    ASSERT_FLOAT_EQ(slider().getInterval(), 0.1f);
    // 20 pixels at a quarter of the 0.1 step each: 20 * 0.25 * 0.1 = 0.5.
    EXPECT_NEAR(value() - afterPress, 0.5f, 1e-5f);
    auto const afterStep = value();
    desktop.now += 30.0;
    slider().mouseDrag(mouseAt({25.0f, 60.0f}, ctrl)); // too soon: dropped, the movement counts later
    EXPECT_FLOAT_EQ(value(), afterStep);
    desktop.now += 30.0;
    slider().mouseDrag(mouseAt({25.0f, 60.0f}, ctrl));
    // The dropped event must not move the reference point. 60 ms after the last accepted one, the
    // way from 80 to 60 counts in full and gives another 0.5.
    EXPECT_NEAR(value() - afterStep, 0.5f, 1e-5f);
    slider().mouseUp(mouseAt({25.0f, 60.0f}, ctrl));
    EXPECT_EQ(recorder->events.joinIntoString(","), "start 11,end 11");
}

TEST_F(ProcessorParameterSliderTest, FineWheelStepsOncePer50MsAndSwallowsTheInertialTail)
{
    processor.setParameterValue(Engine::outputDryLevelIndex, 1.0f, nullptr, false);
    slider().attach(&processor, Engine::outputDryLevelIndex);
    auto const ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    desktop.now += 100.0;
    slider().mouseWheelMove(mouseAt({25.0f, 100.0f}, ctrl), wheel(-1.0f));
    desktop.now += 30.0;
    slider().mouseWheelMove(mouseAt({25.0f, 100.0f}, ctrl), wheel(-1.0f));
    // The second event came 30 ms after the first and is dropped, so there is one step down, from
    // 1.0 to 0.9.
    EXPECT_NEAR(value(), 0.9f, 1e-5f);
    desktop.now += 60.0;
    slider().mouseWheelMove(mouseAt({25.0f, 100.0f}, ctrl), wheel(-1.0f, true));
    // The reversed flag turns the same negative delta into a step up, back to 1.0.
    EXPECT_NEAR(value(), 1.0f, 1e-5f);
    // Two pairs for three events: the dropped one opens no gesture.
    EXPECT_EQ(recorder->events.joinIntoString(","), "start 11,end 11,start 11,end 11");

    // The inertial tail without the modifier is ignored until a plain wheel event arrives.
    slider().mouseWheelMove(mouseAt({25.0f, 100.0f}, {}), wheel(1.0f, false, true));
    EXPECT_NEAR(value(), 1.0f, 1e-5f);
    // The clock has not moved since the last fine step, yet this event acts: the 50 ms limit does
    // not hold back plain wheel events.
    slider().mouseWheelMove(mouseAt({25.0f, 100.0f}, {}), wheel(1.0f));
    EXPECT_GT(value(), 1.0f);
}

TEST_F(ProcessorParameterSliderTest, EveryUserActionIsOneGesturePair)
{
    processor.setParameterValue(Engine::outputDryLevelIndex, 1.0f, nullptr, false);
    slider().attach(&processor, Engine::outputDryLevelIndex);
    auto const left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    slider().mouseDown(mouseAt({25.0f, 100.0f}, left));
    slider().mouseDrag(mouseAt({25.0f, 50.0f}, left));
    slider().mouseDrag(mouseAt({25.0f, 40.0f}, left));
    slider().mouseUp(mouseAt({25.0f, 40.0f}, left));
    // Two drag movements still make one pair, since the gesture spans press to release.
    EXPECT_EQ(recorder->events.joinIntoString(","), "start 11,end 11");

    recorder->events.clear();
    slider().mouseDoubleClick(mouseAt({25.0f, 40.0f}, left, 2));
    EXPECT_EQ(value(), slider().getDefaultValue()) << "written at the parameter's precision";
    EXPECT_EQ(recorder->events.joinIntoString(","), "start 11,end 11");

    recorder->events.clear();
    slider().mouseWheelMove(mouseAt({25.0f, 40.0f}, {}), wheel(1.0f));
    EXPECT_EQ(recorder->events.joinIntoString(","), "start 11,end 11");
    EXPECT_FALSE(processor.getParameter(Engine::outputDryLevelIndex)->inGesture);
}

TEST_F(ProcessorParameterSliderTest, SliderDestroyedMidDragEndsItsGesture)
{
    auto const left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    slider().mouseDown(mouseAt({25.0f, 100.0f}, left));
    slider().mouseDrag(mouseAt({25.0f, 50.0f}, left));
    // No mouse-up is sent, so the destructor is the last chance to close the gesture. A host would
    // otherwise see a start without an end.
    ui.reset();
    EXPECT_EQ(recorder->events.joinIntoString(","), "start 11,end 11");
    EXPECT_FALSE(processor.getParameter(Engine::outputDryLevelIndex)->inGesture);
}

TEST_F(ProcessorParameterSliderTest, UnattachedSliderWritesNothing)
{
    ProcessorParameterSlider loose("Reverb time");
    loose.setRange(0.0, 10.0, 0.1);
    // Synchronous notification runs the slider's change handling before the call returns, so the
    // checks below need no message dispatch.
    loose.setValue(5.0, juce::sendNotificationSync);
    EXPECT_TRUE(recorder->senders.empty());
    EXPECT_FALSE(loose.isGestureOpen());
}

} // namespace
