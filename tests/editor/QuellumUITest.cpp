/*
 * Drives a real QuellumUI on a real QuellumProcessor and checks both directions: values held by
 * the processor must show in the controls, and clicks or drags on the controls must come back as
 * gestures, parameter writes and undo steps. The fixture gives each test a fresh processor, and a
 * test finds its controls by component name and creation order. Changes reach an open editor
 * through posted messages, so a test either pumps the message queue or refreshes the editor itself
 * before it looks. Announcements are compared as plain strings, which fixes their order as well as
 * their content. The remaining tests cover layout, threading against a running audio side, the
 * missing-model notice and painted pixels.
 */
#include "EditorTestSupport.h"

#include "QuellumVersion.h"
#include "editor/ProcessorHeaderComponent.h"
#include "editor/QuellumUI.h"
#include "plugin/QuellumProcessor.h"
#include "tools/common/MessagePump.h"
#include "tools/common/ParameterText.h"
#include "ui/AboutDialog.h"
#include "ui/DarkTheme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace morvane;
using namespace morvane::testing;
using audio::QuellumUI;
using Engine = audio::Dereverberation;

namespace
{

/** Records what a processor announces, in order: "start i", "set i=v" (two decimals), "end i". */
class ParameterRecorder : public audio::BaseAudioProcessor::Listener
{
public:
    // Registers itself for its whole lifetime, so it must be destroyed before the processor it
    // refers to. Recording begins here: a recorder made after the setup and after opening the
    // editor hears only what the test does next.
    explicit ParameterRecorder(audio::BaseAudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~ParameterRecorder() override { processor.removeListener(this); }
    // A copy would not be registered with the processor and would record nothing more, hence no
    // copying.
    ParameterRecorder(ParameterRecorder const&) = delete;
    ParameterRecorder& operator=(ParameterRecorder const&) = delete;

    void parameterStartGesture(int index) override { events.add("start " + juce::String(index)); }
    void parameterEndGesture(int index) override { events.add("end " + juce::String(index)); }
    // The last argument is ignored, so a write is recorded whoever sent it.
    void parameterChanged(int index, float value, void*) override
    {
        events.add("set " + juce::String(index) + "=" + juce::String(value, 2));
    }

    // One toggle reads "start 4, set 4=2.00, end 4". With nothing announced the result is the
    // empty string, which tests compare against to show that a refresh wrote nothing.
    juce::String text() const { return events.joinIntoString(", "); }

    audio::BaseAudioProcessor& processor;
    // Public so that a test can clear it between two clicks and compare only the later one.
    juce::StringArray events;
};

// Member order matters: members are built top to bottom and destroyed in reverse, so JUCE is up
// before the processor exists and goes down after it. An editor is a local of the test body and
// therefore closes before any of these members is destroyed.
class QuellumUITest : public ::testing::Test
{
protected:
    // The editor gets a plain pointer to the fixture's processor, while the caller owns the editor
    // and decides when it closes.
    std::unique_ptr<QuellumUI> open() { return std::make_unique<QuellumUI>(&processor); }

    // Does not bring an open editor up to date by itself as far as the tests rely on it: callers
    // either set values before opening, or call updateParameterControls() afterwards.
    void set(int index, float value) { processor.setParameterValue(index, value, nullptr, false); }

    /** Installs a learned early-reflections estimate. */
    void learn() { processor.setErEstimate(audio::Signal32(2, 64, 0.5f)); }
    // An estimate without samples counts as none, which is how a cleared estimate is recognised.
    bool hasEstimate() { return processor.getErEstimate().getNumSamples() > 0; }

    /** The nth child (in creation order) with that component name. */
    template <typename T = juce::Component>
    static T& child(QuellumUI& ui, juce::String const& name, int nth = 0)
    {
        // The short-circuit makes nth count down only on children whose name matches. For "ER
        // mode" with nth 1, the Learn button compares 1 with 0 and lowers nth to 0, then the
        // Enable button matches. If the chosen child has the wrong type, nth is already negative,
        // so no later namesake is returned in its place and the search ends in the failure below.
        for (auto* c : ui.getChildren())
            if (c->getName() == name && nth-- == 0)
                if (auto* typed = dynamic_cast<T*>(c))
                    return *typed;
        // The return type is a reference, so there is no null to hand back. The failure names the
        // missing child, and the exception then ends the test before anything can use it.
        ADD_FAILURE() << "no child " << name;
        throw std::runtime_error("missing child");
    }

    static juce::Button& button(QuellumUI& ui, juce::String const& name, int nth = 0)
    {
        return child<juce::Button>(ui, name, nth);
    }

    /** A click as the framework delivers it (toggle buttons flip first). */
    static void click(juce::Button& b)
    {
        // triggerClick() only posts a message; the click is handled while the queue is pumped on
        // the next line. A disabled button ignores it, so tests check isEnabled() where that would
        // hide the cause.
        b.triggerClick();
        dispatchPendingMessages();
    }

    // First member, because components and posted messages need JUCE's message manager to exist
    // before them and to outlive them.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    // An empty file as the model gives a processor without a voice model, which the notice test
    // asserts before relying on it.
    audio::QuellumProcessor processor{juce::File()};
};

// Yields one comparable line for a control, such as "ER mode 'Learn' 32 338 96 28" with x, y,
// width and height at the end. Controls that are neither label, group nor button, such as the
// knobs and axes, get empty quotes.
juce::String describe(juce::Component const& c)
{
    juce::String text;
    if (auto const* label = dynamic_cast<juce::Label const*>(&c))
        text = label->getText();
    else if (auto const* group = dynamic_cast<juce::GroupComponent const*>(&c))
        text = group->getText();
    else if (auto const* b = dynamic_cast<juce::Button const*>(&c))
        text = b->getButtonText();
    return c.getName() + " '" + text + "' " + c.getBounds().toString();
}

// Creation order is checked along with the layout because the other tests pick among controls of
// the same name by that order: of the two "Processing mode" buttons, Other is 0 and Voice is 1.
TEST_F(QuellumUITest, ControlsInCreationOrderWithNamesTextsAndBoundsAtTwoSizes)
{
    auto ui = open();
    // The same editor is resized for the second pass, so a control that fails to move with a
    // resize is caught too.
    for (auto const& [w, h] : {std::pair{736, 400}, std::pair{1000, 600}})
    {
        ui->setSize(w, h);
        auto const r = [](int x, int y, int width, int height) { return juce::Rectangle<int>(x, y, width, height); };
        // Plain numbers are fixed positions; those with w or h follow the right or bottom edge.
        // The curve editor takes up the growth in both directions: w - 332 by h - 232 is 404 by
        // 168 at 736 x 400 and 668 by 368 at 1000 x 600. The names end in a space because the
        // bounds are appended directly.
        std::vector<std::pair<char const*, juce::Rectangle<int>>> const expected{
            {"sourceReverbGroup 'Reverb Estimation' ", r(16, 56, 208, 224)},
            {"Voice detection sensitivity '' ", r(66, 156, 112, 100)},
            {"sourceReverbGroup 'Early Reflections' ", r(16, 296, 208, 92)},
            {"Output dry level '' ", r(378, h - 96, 88, 80)},
            {"outputDryLevelLabel 'Dry\nlevel (dB)' ", r(378, h - 128, 88, 32)},
            {"spectrumAxis '' ", r(236, 48, 44, h - 200)},
            {"horizontalAxis '' ", r(264, h - 168, w - 300, 42)},
            {"Reverb time '' ", r(36, 172, 88, 80)},
            {"reverbTimeLabel 'Reverb\ntime (sec)' ", r(36, 136, 88, 32)},
            {"spectrumCurveEditor '' ", r(280, 64, w - 332, h - 232)},
            {"emphasisAxis '' ", r(w - 52, 48, 44, h - 200)},
            {"Input reverb level '' ", r(120, 172, 88, 80)},
            {"reverbLevelLabel 'Reverb\nlevel (dB)' ", r(120, 140, 88, 32)},
            {"Output reverb level '' ", r(478, h - 96, 88, 80)},
            {"outputReverbLevelLabel 'Reverb\nlevel (dB)' ", r(478, h - 128, 88, 32)},
            {"Spectral smoothing '' ", r(248, h - 96, 88, 80)},
            {"smoothingLabel 'Spectral\nsmoothing (%)' ", r(240, h - 128, 112, 32)},
            {"Enable dry signal '' ", r(371, h - 38, 23, 24)},
            {"Enable reverb signal '' ", r(471, h - 38, 23, 24)},
            {"inputLegendLabel 'Input' ", r(w - 120, h - 140, 56, 16)},
            {"outputLegendLabel 'Output' ", r(w - 120, h - 124, 56, 16)},
            {"reverbLegendLabel 'Reverberation' ", r(w - 120, h - 108, 96, 16)},
            {"Estimate reverb time 'A' ", r(29, 231, 22, 22)},
            {"ER mode 'Learn' ", r(32, 338, 96, 28)},
            {"ER mode 'Enable' ", r(168, 338, 40, 28)},
            {"header '' ", r(0, 0, w, 48)},
            {"Enable ER curve 'Enable' ", r(128, 338, 40, 28)},
            {"Processing mode 'Other' ", r(120, 96, 88, 28)},
            {"Processing mode 'Voice' ", r(32, 96, 88, 28)},
            {"Residual mode 'Difference' ", r(w - 136, h - 44, 120, 28)},
            {"Enable emphasis filter 'Emphasis' ", r(w - 136, h - 80, 120, 28)},
            {"sensitivityLabel 'Sensitivity (%)' ", r(32, 136, 176, 16)},
        };
        auto const children = ui->getChildren();
        // The base's resize corner comes first, in the bottom right corner.
        ASSERT_EQ(children.size(), static_cast<int>(expected.size()) + 1);
        EXPECT_EQ(children[0]->getBounds(), r(w - 16, h - 16, 16, 16));
        // Row i is compared with child i + 1, as child 0 is the resize corner.
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(describe(*children[static_cast<int>(i) + 1]),
                      juce::String(expected[i].first) + expected[i].second.toString())
                << w << " x " << h << ", control " << i;
    }
    // The size limits equal the opening size, so the layout only ever has to cope with growing.
    EXPECT_EQ(ui->getSizeConstrainer().getMinimumWidth(), QuellumUI::initialWidth);
    EXPECT_EQ(ui->getSizeConstrainer().getMinimumHeight(), QuellumUI::initialHeight);
}

TEST_F(QuellumUITest, AboutBoxShowsTheProjectVersion)
{
    auto ui = open();
    auto& header = child<ProcessorHeaderComponent>(*ui, "header");
    auto const dialog = header.createAboutDialog();
    EXPECT_EQ(dialog->getNameLabel().getText(), "Quellum 3");
    EXPECT_EQ(dialog->getVersionLabel().getText(), juce::String("Version ") + morvane::quellumVersion);
    // The pattern needs at least two dots: "3.1.4" would match, "3.1" would not.
    EXPECT_TRUE(juce::String(morvane::quellumVersion).matchesWildcard("*.*.*", false));
}

// The command-line tools accept the editor's labels as parameter names: each label they know
// is one the editor shows, on the control of that parameter.
TEST_F(QuellumUITest, ToolsKnowTheEditorsLabelsOfItsParameters)
{
    auto ui = open();
    juce::StringArray shown;
    for (auto* c : ui->getChildren())
    {
        // Stays empty for a control that is neither label nor button. The empty entry is harmless,
        // because parameters with an empty editor name are skipped below and never looked up.
        juce::String text;
        if (auto const* label = dynamic_cast<juce::Label const*>(c))
            text = label->getText();
        else if (auto const* b = dynamic_cast<juce::Button const*>(c))
            text = b->getButtonText();
        // The editor breaks some labels over two lines while the tools use one, so "Dry\nlevel
        // (dB)" is compared as "Dry level (dB)".
        shown.add(text.replace("\n", " "));
    }
    int known = 0;
    for (int i = 0; i < processor.getNumOfParameters(); ++i)
    {
        auto const name = processor.getParameterDescription(i).name;
        auto const label = quellum::tools::editorName(name);
        // Not every parameter needs an editor label known to the tools; those without one are left
        // out of the check.
        if (label.empty())
            continue;
        ++known;
        EXPECT_TRUE(shown.contains(juce::String(label))) << label << " for " << name << " is not shown";
    }
    // Without this, a lookup that returned nothing for every parameter would skip the whole loop
    // and still pass.
    EXPECT_GT(known, 0);
}

// The values are set before the editor opens, so the knobs must pick them up while being built,
// with no change message to help them.
TEST_F(QuellumUITest, ControlsAreBoundToTheirParametersAndOfferEightLanguages)
{
    set(Engine::reverbTimeIndex, 2.5f);
    set(Engine::outputDryLevelIndex, -6.0f);
    set(Engine::spectralSmoothingIndex, 40.0f);
    auto ui = open();
    for (auto const& [name, index] :
         {std::pair{"Reverb time", Engine::reverbTimeIndex}, std::pair{"Output dry level", Engine::outputDryLevelIndex},
          std::pair{"Spectral smoothing", Engine::spectralSmoothingIndex},
          std::pair{"Input reverb level", Engine::inputReverbLevelIndex},
          std::pair{"Output reverb level", Engine::outputReverbLevelIndex},
          std::pair{"Voice detection sensitivity", Engine::voiceDetectionSensitivityIndex}})
    {
        auto& knob = child<ProcessorParameterSlider>(*ui, name);
        EXPECT_EQ(knob.getParameterIndex(), index) << name;
        // The knob holds a double and the parameter a float, so the two are compared with a
        // tolerance.
        EXPECT_NEAR(knob.getValue(), processor.getParameterValue(index), 1e-4) << name;
        EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag) << name;
        EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::TextBoxBelow) << name;
        EXPECT_TRUE(knob.isTextBoxEditable()) << name;
        // The lookup from control to parameter is asked separately from the knob's own index,
        // since the two could disagree.
        EXPECT_EQ(ui->getControlParameterIndex(&knob), index) << name;
    }
    // The reverb-time knob spends more of its travel on short times.
    EXPECT_NEAR(ui->getReverbTimeSlider().getSkewFactor(), 0.7, 1e-9);
    EXPECT_EQ(ui->getControlParameterIndex(&ui->getLearnButton()), Engine::erModeIndex);
    EXPECT_EQ(ui->getControlParameterIndex(&ui->getEstimateButton()), Engine::estimateReverbTimeIndex);
    EXPECT_EQ(ui->availableLanguages.size(), 8u);
    EXPECT_NE(ui->getLearnButton().getIconDrawable(), nullptr);
    EXPECT_NE(ui->getEmphasisButton().getIconDrawable(), nullptr);
    EXPECT_NE(child<IconButton>(*ui, "Residual mode").getIconDrawable(), nullptr);
    EXPECT_TRUE(ui->getErEnableButton().getIconText().isNotEmpty());
    EXPECT_TRUE(ui->getErCurveButton().getIconText().isNotEmpty());
}

// The first four fields are the state to set up, the booleans are what the buttons must then show.
// Modes and switches are floats, as the processor stores them, which also allows values between
// two modes.
struct RefreshCase
{
    // As the cases use it, 0 is off, 1 is learning and 2 is the filter in use.
    float erMode;
    float erCurve;
    bool learned;
    float processingMode;
    // learn on; power on, enabled; eye on, enabled
    bool learnOn, powerOn, powerEnabled, eyeOn, eyeEnabled;
};

class QuellumUIRefreshTest : public QuellumUITest, public ::testing::WithParamInterface<RefreshCase>
{};

// The cases follow these rules: Learn is on in mode 1; power is enabled once an estimate exists
// and on if the mode is also 2; the eye shows the curve setting once an estimate exists, but can
// be clicked only in mode 2.
TEST_P(QuellumUIRefreshTest, ButtonStatesAndControlSetFollowTheParametersAndTheEstimate)
{
    auto const& c = GetParam();
    set(Engine::erModeIndex, c.erMode);
    set(Engine::enableErCurveIndex, c.erCurve);
    set(Engine::processingModeIndex, c.processingMode);
    if (c.learned)
        learn();
    // Once when opened, once after a whole-settings change message while it is open.
    auto ui = open();
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        EXPECT_EQ(ui->getLearnButton().getToggleState(), c.learnOn);
        EXPECT_EQ(ui->getErEnableButton().getToggleState(), c.powerOn);
        EXPECT_EQ(ui->getErEnableButton().isEnabled(), c.powerEnabled);
        EXPECT_EQ(ui->getErCurveButton().getToggleState(), c.eyeOn);
        EXPECT_EQ(ui->getErCurveButton().isEnabled(), c.eyeEnabled);
        EXPECT_TRUE(ui->getLearnButton().isEnabled());

        // An exact comparison is enough because the cases use 0, 0.6 and 1, and 0.6 counts as 1. A
        // value such as 0.4 would count as 0 and yet compare unequal here.
        bool const voice = c.processingMode == 0.0f;
        // Index 1 is Voice and index 0 is Other, in creation order.
        EXPECT_EQ(button(*ui, "Processing mode", 1).getToggleState(), voice);
        EXPECT_EQ(button(*ui, "Processing mode", 0).getToggleState(), !voice);
        EXPECT_EQ(child(*ui, "Voice detection sensitivity").isVisible(), voice);
        EXPECT_EQ(child(*ui, "sensitivityLabel").isVisible(), voice);
        for (auto const* name :
             {"Reverb time", "reverbTimeLabel", "Input reverb level", "reverbLevelLabel", "Estimate reverb time"})
            EXPECT_EQ(child(*ui, name).isVisible(), !voice) << name;

        // Gives the second pass something to verify: the refresh is posted here and runs in the
        // dispatch below, and must leave the same state as opening did.
        processor.notifySettingsChanged();
        dispatchPendingMessages();
    }
}

// Traced for {0, 1, true, 0, ...}: mode 0 leaves Learn and power off, the estimate enables power,
// curve setting 1 lights the eye, and the eye stays disabled because the mode is not 2.
INSTANTIATE_TEST_SUITE_P(Cases, QuellumUIRefreshTest,
                         ::testing::Values(
                             // Without a learned estimate power and eye are off and disabled whatever 4 and 5 hold.
                             RefreshCase{0, 1, false, 0, false, false, false, false, false},
                             RefreshCase{1, 1, false, 1, true, false, false, false, false},
                             RefreshCase{2, 1, false, 0, false, false, false, false, false},
                             RefreshCase{0, 0, true, 1, false, false, true, false, false},
                             RefreshCase{0, 1, true, 0, false, false, true, true, false},
                             RefreshCase{1, 0, true, 0, true, false, true, false, false},
                             RefreshCase{2, 0, true, 1, false, true, true, false, true},
                             RefreshCase{2, 1, true, 0, false, true, true, true, true},
                             // A value between modes counts as the nearest one.
                             RefreshCase{1.6f, 1, true, 0.6f, false, true, true, true, true}));

// One click and its expected outcome. The button is found by name and nth, and events must match
// the recorded text exactly, order included.
struct ClickCase
{
    char const* name;
    int nth;
    std::vector<std::pair<int, float>> before;
    char const* events;
    std::vector<std::pair<int, float>> after;
};

// Opens a new editor for each case, clicks one button and compares three things: the undo history
// has grown by exactly one, the announcements match, and the parameters hold their new values.
TEST_F(QuellumUITest, EveryClickStoresOneUndoStepThenWritesInsideGestures)
{
    // The event texts spell out parameter numbers while the other columns use the named constants,
    // so renumbering a parameter fails here. Switching the filter off writes 4 and then 5, still
    // as a single undo step; switching it on writes only 4 and leaves the curve setting alone.
    std::vector<ClickCase> const cases{
        {"Enable dry signal",
         0,
         {{Engine::enableDrySignalIndex, 1}},
         "start 10, set 10=0.00, end 10",
         {{Engine::enableDrySignalIndex, 0}}},
        {"Enable reverb signal",
         0,
         {{Engine::enableReverbSignalIndex, 0}},
         "start 12, set 12=1.00, end 12",
         {{Engine::enableReverbSignalIndex, 1}}},
        {"Estimate reverb time",
         0,
         {{Engine::estimateReverbTimeIndex, 0}},
         "start 9, set 9=1.00, end 9",
         {{Engine::estimateReverbTimeIndex, 1}}},
        {"Processing mode",
         0,
         {{Engine::processingModeIndex, 0}},
         "start 0, set 0=1.00, end 0",
         {{Engine::processingModeIndex, 1}}},
        // A click that changes nothing still stores its undo step.
        {"Processing mode",
         1,
         {{Engine::processingModeIndex, 0}},
         "start 0, end 0",
         {{Engine::processingModeIndex, 0}}},
        {"Residual mode",
         0,
         {{Engine::residualModeIndex, 1}},
         "start 28, set 28=0.00, end 28",
         {{Engine::residualModeIndex, 0}}},
        {"Enable emphasis filter",
         0,
         {{Engine::enableEmphasisFilterIndex, 0}},
         "start 14, set 14=1.00, end 14",
         {{Engine::enableEmphasisFilterIndex, 1}}},
        {"Enable ER curve",
         0,
         {{Engine::erModeIndex, 2}, {Engine::enableErCurveIndex, 0}},
         "start 5, set 5=1.00, end 5",
         {{Engine::enableErCurveIndex, 1}}},
        // Disabling the filter also hides its curve.
        {"ER mode",
         1,
         {{Engine::erModeIndex, 2}, {Engine::enableErCurveIndex, 1}},
         "start 4, set 4=0.00, end 4, start 5, set 5=0.00, end 5",
         {{Engine::erModeIndex, 0}, {Engine::enableErCurveIndex, 0}}},
        {"ER mode",
         1,
         {{Engine::erModeIndex, 0}, {Engine::enableErCurveIndex, 1}},
         "start 4, set 4=2.00, end 4",
         {{Engine::erModeIndex, 2}, {Engine::enableErCurveIndex, 1}}},
    };
    // The cases share one processor and so inherit the values of earlier ones. A case has to list
    // in its "before" column each parameter its outcome depends on.
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.name) + " " + juce::String(c.nth));
        for (auto const& [index, value] : c.before)
            set(index, value);
        learn();
        auto ui = open();
        // Counted after the setup, and the recorder is attached after it as well, so only the
        // click is measured.
        auto const undoSteps = processor.getUndoHistorySize();
        ParameterRecorder recorder(processor);
        auto& b = button(*ui, c.name, c.nth);
        // A disabled button would swallow the click and show up merely as missing events; this
        // names the real cause. The ER buttons are enabled only thanks to the estimate installed
        // above.
        ASSERT_TRUE(b.isEnabled());
        click(b);
        EXPECT_EQ(processor.getUndoHistorySize(), undoSteps + 1);
        EXPECT_EQ(recorder.text(), c.events);
        for (auto const& [index, value] : c.after)
            EXPECT_FLOAT_EQ(processor.getParameterValue(index), value) << index;
    }
}

// Follows the Learn button through a full round: the first click discards the old estimate and
// enters mode 1, the second keeps what was learned and enters mode 2.
TEST_F(QuellumUITest, LearnClearsTheEstimateFirstOnlyWhenNotLearning)
{
    // Not learning, with a filter in use: the estimate goes, then learning starts.
    set(Engine::erModeIndex, 2);
    learn();
    auto ui = open();
    ParameterRecorder recorder(processor);
    click(ui->getLearnButton());
    // The estimate is no parameter, so its removal leaves no trace in the recorded text and has to
    // be checked on its own.
    EXPECT_FALSE(hasEstimate());
    EXPECT_FLOAT_EQ(processor.getParameterValue(Engine::erModeIndex), 1.0f);
    EXPECT_EQ(recorder.text(), "start 4, set 4=1.00, end 4");
    EXPECT_TRUE(ui->getLearnButton().getToggleState());
    EXPECT_FALSE(ui->getErEnableButton().isEnabled());

    // Learning: the learned estimate is kept and the filter enabled.
    learn();
    // Leaves only the second click's events for the comparison below. The estimate installed just
    // before stands for what the engine would have learned in the meantime.
    recorder.events.clear();
    click(ui->getLearnButton());
    EXPECT_TRUE(hasEstimate());
    EXPECT_FLOAT_EQ(processor.getParameterValue(Engine::erModeIndex), 2.0f);
    EXPECT_EQ(recorder.text(), "start 4, set 4=2.00, end 4");
    EXPECT_FALSE(ui->getLearnButton().getToggleState());
    EXPECT_TRUE(ui->getErEnableButton().getToggleState());
    EXPECT_TRUE(ui->getErCurveButton().isEnabled());
}

TEST_F(QuellumUITest, LearnWaitsForTheProcessLockHeldByTheAudioThread)
{
    learn();
    auto ui = open();
    // The two flags order the threads: locked shows that the lock is really taken before the
    // click, and released is set while it is still held. Whoever gets the lock after that thread
    // must therefore see released as true.
    std::atomic<bool> locked{false};
    std::atomic<bool> released{false};
    std::thread audio([&] {
        std::lock_guard lock(processor.getProcessLock());
        locked.store(true);
        // Keeps the lock long enough that a click which did not wait would finish first and find
        // released still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released.store(true);
    });
    // Without this wait the click could take the lock before the thread does, and the test would
    // prove nothing.
    while (!locked.load())
        std::this_thread::yield();
    click(ui->getLearnButton());
    // The estimate is replaced only once the block in progress let go of the lock.
    EXPECT_TRUE(released.load());
    EXPECT_FALSE(hasEstimate());
    // A std::thread must be joined before it is destroyed, or the program terminates; the thread
    // also uses the flags and the fixture's processor.
    audio.join();
}

// ThreadSanitizer watches the editor's construction and destruction here; every editor is
// open while at least one whole block of automation runs, announced change by change.
TEST_F(QuellumUITest, OpenedAndClosedWhileAnAutomationThreadWritesEveryParameter)
{
    AutomationThread automation(processor, std::chrono::microseconds(200));
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        auto ui = open();
        auto const changesBefore = automation.getChanges();
        // Of two further blocks the first may already have been under way when the editor opened,
        // but the second runs entirely while it is open. The message loop below is capped at four
        // because automation keeps posting, so a loop until the queue is empty might not end.
        ASSERT_TRUE(automation.waitForBlocks(2));
        // A few refreshes while it is open; automation keeps posting them.
        for (int i = 0; i < 4 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {}
        EXPECT_GT(automation.getChanges(), changesBefore);
    }
    // The writer stops first, so the queue can actually run dry in the dispatch that follows.
    automation.stop();
    dispatchPendingMessages();
    // Every block moves each continuous parameter, so each announces at least one change.
    EXPECT_GE(automation.getBlocks(), 2 * rounds);
    EXPECT_GE(automation.getChanges(), automation.getBlocks());
}

// Processing mode 1 is chosen because the reverb-time controls are hidden in mode 0. While
// estimation is on, the button is lit and the knob is disabled, since the engine supplies the
// value.
TEST_F(QuellumUITest, EstimateButtonAndReverbTimeKnobFollowParameterNineAlsoAfterReopening)
{
    set(Engine::processingModeIndex, 1);
    set(Engine::estimateReverbTimeIndex, 1);
    auto ui = open();
    EXPECT_TRUE(ui->getEstimateButton().getToggleState());
    EXPECT_FALSE(ui->getReverbTimeSlider().isEnabled());

    click(ui->getEstimateButton());
    EXPECT_FALSE(ui->getEstimateButton().getToggleState());
    EXPECT_TRUE(ui->getReverbTimeSlider().isEnabled());
    EXPECT_FLOAT_EQ(processor.getParameterValue(Engine::estimateReverbTimeIndex), 0.0f);

    click(ui->getEstimateButton());
    EXPECT_TRUE(ui->getEstimateButton().getToggleState());
    EXPECT_FALSE(ui->getReverbTimeSlider().isEnabled());

    // Closed and reopened while the engine estimates.
    ui.reset();
    // The old editor was closed explicitly beforehand. Assigning directly would build the new
    // editor while the old one was still open.
    ui = open();
    EXPECT_TRUE(ui->getEstimateButton().getToggleState());
    EXPECT_FALSE(ui->getReverbTimeSlider().isEnabled());

    // The host (or an undo) switches it off while the editor is open.
    processor.setParameterValue(Engine::estimateReverbTimeIndex, 0.0f, nullptr, true);
    // The change reaches the editor as a posted message, so the button and knob are checked only
    // after this.
    dispatchPendingMessages();
    EXPECT_FALSE(ui->getEstimateButton().getToggleState());
    EXPECT_TRUE(ui->getReverbTimeSlider().isEnabled());
}

TEST_F(QuellumUITest, DisplayRangeIsHalfTheSampleRateWithAFallbackBeforeTheFirstFormat)
{
    auto ui = open();
    EXPECT_EQ(ui->getDisplayFrequencyRange(), (types::Range<float>{20.0f, 24000.0f}));
    EXPECT_EQ(ui->getSpectrumCurveEditor().getFrequencyRange(), (types::Range<float>{20.0f, 24000.0f}));
    // 44100 comes first on purpose of the check: its top of 22050 differs from the 24000 fallback,
    // whereas 48000 gives 24000 either way and could not show that the format was picked up.
    for (auto const& [rate, top] : {std::pair{44100.0, 22050.0f}, std::pair{48000.0, 24000.0f}})
    {
        audio::AudioFormat const stereo({audio::SpeakerId::Left, audio::SpeakerId::Right}, rate);
        ASSERT_TRUE(processor.setFormat(stereo, stereo));
        dispatchPendingMessages(); // the format change refreshes the editor
        EXPECT_EQ(ui->getDisplayFrequencyRange(), (types::Range<float>{20.0f, top})) << rate;
        EXPECT_EQ(ui->getSpectrumCurveEditor().getFrequencyRange(), (types::Range<float>{20.0f, top})) << rate;
    }
}

TEST_F(QuellumUITest, KnobDragStoresOneUndoStepAndRefreshDuringItWritesNothing)
{
    auto ui = open();
    auto& knob = child<ProcessorParameterSlider>(*ui, "Output dry level");
    auto const undoSteps = processor.getUndoHistorySize();
    // Builds a left-button event on the knob itself. The x of 44 is the middle of its 88-pixel
    // width, and only y varies, as the knob follows vertical drags.
    auto const mouseAt = [&knob](float y) {
        juce::Point<float> const position{44.0f, y};
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                                juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob,
                                juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
    };
    knob.mouseDown(mouseAt(40.0f));
    knob.mouseDrag(mouseAt(30.0f));
    knob.mouseDrag(mouseAt(10.0f));
    // Two moves within one press share a single undo step.
    EXPECT_EQ(processor.getUndoHistorySize(), undoSteps + 1);
    EXPECT_TRUE(knob.isGestureOpen());

    // A host change arrives mid-drag: the refresh re-reads every control without writing back.
    ParameterRecorder recorder(processor);
    // Called directly instead of through the queue, so the refresh is certain to fall between the
    // drag and the release.
    ui->updateParameterControls();
    EXPECT_EQ(recorder.text(), "");
    EXPECT_TRUE(knob.isGestureOpen());
    EXPECT_FALSE(ui->isRefreshingCurveEditor());

    knob.mouseUp(mouseAt(10.0f));
    EXPECT_EQ(processor.getUndoHistorySize(), undoSteps + 1);
    // The recorder joined after the gesture had begun, so it missed the start and the value
    // changes; the release adds just the end and no further write.
    EXPECT_EQ(recorder.text(), "end 11");
}

TEST_F(QuellumUITest, ClicksThatMoveNothingLeaveNoUndoOrRedoStep)
{
    auto ui = open();
    auto& knob = child<ProcessorParameterSlider>(*ui, "Output dry level");
    // The click count can be set so that the second press of a double-click can be imitated.
    auto const mouseAt = [&knob](float y, int clicks = 1) {
        juce::Point<float> const position{44.0f, y};
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                                juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob,
                                juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), clicks, false);
    };
    auto const level = [this] { return processor.getParameterValue(Engine::outputDryLevelIndex); };
    auto const original = level();
    knob.mouseDown(mouseAt(40.0f)); // the one real change
    knob.mouseDrag(mouseAt(10.0f));
    knob.mouseUp(mouseAt(10.0f));
    auto const changed = level();
    // The later checks need a real change to protect; if the drag had moved nothing, they would
    // pass without meaning.
    ASSERT_NE(changed, original);
    ASSERT_EQ(processor.getUndoHistorySize(), 1u);

    for (int click = 1; click <= 2; ++click) // two clicks in place, as a double-click's
    {
        knob.mouseDown(mouseAt(10.0f, click));
        knob.mouseUp(mouseAt(10.0f, click));
    }
    EXPECT_EQ(level(), changed);
    EXPECT_EQ(processor.getUndoHistorySize(), 1u);

    // Had the clicks in place stored a step, this undo would only return to the same changed value
    // instead of the original.
    ASSERT_TRUE(processor.undo());
    EXPECT_FLOAT_EQ(level(), original) << "one undo reverts the last real change";
    // Clicks after an undo keep the redo step too.
    knob.mouseDown(mouseAt(10.0f));
    knob.mouseUp(mouseAt(10.0f));
    // A new undo step would normally discard what can be redone, so a surviving redo step shows
    // that the click stored nothing.
    EXPECT_EQ(processor.getRedoHistorySize(), 1u);
    ASSERT_TRUE(processor.redo());
    EXPECT_FLOAT_EQ(level(), changed);
}

/** Notes whether the editor's refresh flag was up whenever a band was announced. */
class BandWatcher : public EqualizerCurveEditor::Listener
{
public:
    explicit BandWatcher(QuellumUI& editor) : ui(editor) {}
    // The flag has to be read during the announcement itself, since it is down again once the
    // refresh returns.
    void bandDefinitionChanged(EqualizerCurveEditor*, int, EqualizerCurveEditor::BandDefinition&) override
    {
        ++announcements;
        if (!ui.isRefreshingCurveEditor())
            ++unguarded;
    }
    void resetBand(EqualizerCurveEditor*, int) override {}
    void bandGestureChange(bool, EqualizerCurveEditor*, int) override {}

    QuellumUI& ui;
    int announcements = 0;
    int unguarded = 0;
};

// Runs several refreshes with changed emphasis settings. Band writes made by a refresh must all
// happen with the flag up, and none may come back to the processor as a parameter change.
TEST_F(QuellumUITest, RefreshesMarkTheirBandWritesAndWriteNoParameter)
{
    set(Engine::enableEmphasisFilterIndex, 1);
    auto ui = open();
    BandWatcher watcher(*ui);
    ui->getSpectrumCurveEditor().addListener(&watcher);
    ParameterRecorder recorder(processor);
    for (auto const& [index, value] :
         {std::pair{Engine::lowShelfGainIndex, 4.0f}, std::pair{Engine::highMidFrequencyIndex, 3000.0f},
          std::pair{Engine::enableEmphasisFilterIndex, 0.0f}, std::pair{Engine::enableEmphasisFilterIndex, 1.0f}})
    {
        set(index, value);
        ui->updateParameterControls();
    }
    EXPECT_EQ(recorder.text(), "");
    EXPECT_GT(watcher.announcements, 0); // the refresh did write bands
    EXPECT_EQ(watcher.unguarded, 0) << watcher.announcements << " band announcements";
    EXPECT_FALSE(ui->isRefreshingCurveEditor());
    // The watcher is a local declared after the editor and is destroyed before it, so it must
    // leave the listener list first.
    ui->getSpectrumCurveEditor().removeListener(&watcher);
}

TEST_F(QuellumUITest, WithoutAVoiceModelTheHeaderSaysSoInTheUsersLanguage)
{
    // Declared ahead of the editors so that it outlives them; it serves as the default look for
    // the whole process until reset at the end.
    DarkTheme theme;
    juce::LookAndFeel::setDefaultLookAndFeel(&theme);
    // JUCE takes ownership of the mappings object. It is installed before any editor opens, so
    // text translated during construction is already German.
    juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(
        juce::File(QUELLUM_SOURCE_DIR).getChildFile("resources/Localization/Quellum3_de.loc"), false));
    audio::QuellumProcessor withModel{juce::File(QUELLUM_SOURCE_DIR).getChildFile("resources/models/QuellumDialogue.rna")};
    ASSERT_FALSE(processor.hasVoiceModel());
    ASSERT_TRUE(withModel.hasVoiceModel());

    /** Pixels of the theme's accent where the notice sits in the painted bar. */
    auto const accentPixels = [](QuellumUI& ui, juce::Rectangle<int> area) {
        // Starts fully transparent, so only what the editor paints can match the accent colour.
        juce::Image image(juce::Image::ARGB, ui.getWidth(), ui.getHeight(), true);
        {
            // The inner block ends the Graphics object before any pixel is read, so no drawing is
            // left pending.
            juce::Graphics g(image);
            ui.paintEntireComponent(g, false);
        }
        // Counts exact matches only. Blended edge pixels do not count, which is why callers ask
        // for none or some and not for a certain number.
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt(x, y) == juce::Colour(DarkTheme::accentArgb) ? 1 : 0;
        return count;
    };

    auto without = open();
    auto& header = child<ProcessorHeaderComponent>(*without, "header");
    // Stops the test here if the button is missing, as the lines below dereference it.
    ASSERT_NE(header.noticeButton, nullptr);
    EXPECT_TRUE(header.noticeButton->isVisible());
    EXPECT_EQ(header.noticeButton->getButtonText(), juce::CharPointer_UTF8("Kein Stimmmodell"));
    EXPECT_TRUE(header.noticeButton->getTooltip().startsWith("Es konnte kein Modell"));
    EXPECT_TRUE(header.noticeButton->getTooltip().contains("Latenz"));
    // These bounds are relative to the header. They also fit the image of the whole editor because
    // the header sits at its top left corner, 0, 0.
    auto const area = header.noticeButton->getBounds();
    EXPECT_GT(accentPixels(*without, area), 0);

    auto with = std::make_unique<QuellumUI>(&withModel);
    // With a model the button is not created at all, so the pixel check reuses the area measured
    // in the other editor.
    EXPECT_EQ(child<ProcessorHeaderComponent>(*with, "header").noticeButton, nullptr);
    EXPECT_EQ(accentPixels(*with, area), 0);

    // Both editors close while the theme and the mappings are still in place. The two resets then
    // undo process-wide state: other tests compare English labels, and the theme ends with this
    // test.
    with.reset();
    without.reset();
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST_F(QuellumUITest, PaintsAtItsInitialSizeWithTheDarkTheme)
{
    DarkTheme theme;
    auto ui = open();
    ui->setLookAndFeel(&theme);
    EXPECT_EQ(ui->getWidth(), QuellumUI::initialWidth);
    EXPECT_EQ(ui->getHeight(), QuellumUI::initialHeight);
    juce::Image image(juce::Image::ARGB, QuellumUI::initialWidth, QuellumUI::initialHeight, true);
    {
        // The block closes the Graphics object before the swatch pixels are read.
        juce::Graphics g(image);
        EXPECT_NO_THROW(ui->paintEntireComponent(g, false));
    }
    // The three legend swatches beside their labels.
    EXPECT_EQ(image.getPixelAt(736 - 130, 400 - 131), juce::Colour(0xFFBBAC60));
    // This is the point 606, 300: ten pixels left of the Reverberation label, which starts at x
    // 616 and spans y 292 to 307 at this size.
    EXPECT_EQ(image.getPixelAt(736 - 130, 400 - 100), juce::Colour(0xFFEEAC18));
    // Detaches the theme before the locals are destroyed, so the editor does not refer to it while
    // closing.
    ui->setLookAndFeel(nullptr);
}

} // namespace
