#include "EditorTestSupport.h"

#include "editor/QuellumDisplayCurves.h"
#include "editor/QuellumUI.h"
#include "plugin/QuellumProcessor.h"
#include "ui/LogarithmicValueMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace morvane;
using namespace morvane::testing;
using audio::QuellumUI;
using Engine = audio::Dereverberation;
using BandDefinition = EqualizerCurveEditor::BandDefinition;
using audio::Signal32;

namespace
{

audio::AudioFormat stereoAt(double rate)
{
    audio::AudioFormat format;
    format.sampleRate = rate;
    format.createDefaultChannelMapping(2);
    return format;
}

bool allFinite(Curve const& curve)
{
    for (auto const& p : curve.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}

/** Synthetic mouse events on the curve editor, in its pixels; drags remember the press. */
struct Mouse
{
    explicit Mouse(CurveEditor& e) : editor(e) {}

    juce::MouseEvent at(juce::Point<float> p) const
    {
        auto const now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p,
                                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, &editor, &editor, now, downAt, now, 1, p != downAt);
    }
    void down(juce::Point<float> p)
    {
        downAt = p;
        editor.mouseDown(at(p));
    }
    void drag(juce::Point<float> p) { editor.mouseDrag(at(p)); }
    void up(juce::Point<float> p) { editor.mouseUp(at(p)); }

    CurveEditor& editor;
    juce::Point<float> downAt;
};

/** Counts the band announcements of the curve editor. */
struct BandCounter : EqualizerCurveEditor::Listener
{
    void bandDefinitionChanged(EqualizerCurveEditor*, int band, BandDefinition&) override { ++announced[band]; }
    void resetBand(EqualizerCurveEditor*, int) override {}
    void bandGestureChange(bool, EqualizerCurveEditor*, int) override {}
    std::map<int, int> announced;
};

class QuellumUIDisplaysTest : public ::testing::Test
{
protected:
    void prepare(double rate = 48000.0)
    {
        auto const format = stereoAt(rate);
        ASSERT_TRUE(processor.setFormat(format, format));
    }

    std::unique_ptr<QuellumUI> open()
    {
        auto ui = std::make_unique<QuellumUI>(&processor);
        ui->stopTimer(); // the tests tick by hand
        dispatchPendingMessages();
        return ui;
    }

    void set(int index, float value) { processor.setParameterValue(index, value, nullptr, false); }

    /** Seconds of seeded noise through the processor, block by block. */
    void feed(double seconds, float level = 0.1f)
    {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, level);
        int const blocks = static_cast<int>(seconds * 48000.0 / 512);
        for (int b = 0; b < blocks; ++b)
        {
            Signal32 block(2, 512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.getChannel(c)[i] = noise(random);
            processor.process(block, false);
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryRoots roots;
    FakeDesktop desktop;
    audio::QuellumProcessor processor{juce::File()};
};

// The spectrum view: input, output and profile from what the engine published, each finite
// (silence included) with its colours; spectra without samples take their curves away.
TEST_F(QuellumUIDisplaysTest, SpectrumViewDrawsTheEnginesSpectraFinite)
{
    prepare();
    set(Engine::processingModeIndex, Engine::Other);
    set(Engine::enableEmphasisFilterIndex, 1.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();

    struct Case
    {
        char const* name;
        float level;
    };
    for (auto const& c : {Case{"noise", 0.1f}, Case{"silence", 0.0f}})
    {
        feed(0.5, c.level);
        ui->timerCallback();
        struct Expected
        {
            int id;
            juce::uint32 line;
            juce::uint32 fill;
        };
        for (auto const& e : {Expected{QuellumUI::inputSpectrumCurveId, 0x00000000, 0x60BBAC60},
                              Expected{QuellumUI::outputSpectrumCurveId, 0x00000000, 0x60A0A0A0},
                              Expected{QuellumUI::profileCurveId, 0xFFEEAC18, 0x00000000}})
        {
            ASSERT_TRUE(editor.hasCurve(e.id)) << c.name << " curve " << e.id;
            auto const curve = editor.getCurve(e.id);
            EXPECT_GT(curve.points.size(), 10) << c.name << " curve " << e.id;
            EXPECT_TRUE(allFinite(curve)) << c.name << " curve " << e.id;
            EXPECT_EQ(curve.lineColour.getARGB(), e.line) << c.name << " curve " << e.id;
            EXPECT_EQ(curve.fillColour.getARGB(), e.fill) << c.name << " curve " << e.id;
        }
    }

    processor.flush(); // the published spectra have no samples now
    ui->timerCallback();
    EXPECT_FALSE(editor.hasCurve(QuellumUI::inputSpectrumCurveId));
    EXPECT_FALSE(editor.hasCurve(QuellumUI::outputSpectrumCurveId));
}

// The learning view: the envelope of the learned impulse response replaces the profile and
// the spectra go. A flat learned curve is a unit impulse: 0 dB in the first column, the
// silence after it below the plot but finite.
TEST_F(QuellumUIDisplaysTest, LearningViewDrawsTheImpulseResponseEnvelope)
{
    prepare();
    set(Engine::processingModeIndex, Engine::Other);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    feed(0.2);
    ui->timerCallback();
    ASSERT_TRUE(editor.hasCurve(QuellumUI::inputSpectrumCurveId));

    set(Engine::erModeIndex, Engine::Estimate);
    processor.setErEstimate(Signal32(2, processor.getErFrameSize() / 2 + 1, 1.0f));
    ui->timerCallback();
    EXPECT_FALSE(editor.hasCurve(QuellumUI::inputSpectrumCurveId));
    EXPECT_FALSE(editor.hasCurve(QuellumUI::outputSpectrumCurveId));
    ASSERT_TRUE(editor.hasCurve(QuellumUI::profileCurveId));
    auto const envelope = editor.getCurve(QuellumUI::profileCurveId);
    ASSERT_EQ(envelope.points.size(), editor.getWidth());
    EXPECT_TRUE(allFinite(envelope));
    EXPECT_NEAR(envelope.points[0].y, 1.0f, 1e-3f);
    for (int x = 1; x < envelope.points.size(); ++x)
        ASSERT_LT(envelope.points[x].y, 0.0f) << "column " << x;
    EXPECT_EQ(envelope.lineColour.getARGB(), 0xFFEEAC18u);
    EXPECT_EQ(envelope.fillColour.getAlpha(), 0);

    // Audio learned from the stream is drawn the same way.
    processor.setErEstimate(Signal32());
    feed(1.0);
    ui->timerCallback();
    auto const learned = editor.getCurve(QuellumUI::profileCurveId);
    ASSERT_EQ(learned.points.size(), editor.getWidth());
    EXPECT_TRUE(allFinite(learned));
}

TEST_F(QuellumUIDisplaysTest, EmptyEstimateLeavesTheEnvelopeAndStillRemovesTheSpectra)
{
    prepare();
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    feed(0.2);
    ui->timerCallback();
    Curve marker;
    marker.points.add({0.25f, 0.75f});
    editor.setCurve(QuellumUI::profileCurveId, marker);

    set(Engine::erModeIndex, Engine::Estimate);
    processor.setErEstimate(Signal32());
    ui->timerCallback();
    EXPECT_FALSE(editor.hasCurve(QuellumUI::inputSpectrumCurveId));
    EXPECT_FALSE(editor.hasCurve(QuellumUI::outputSpectrumCurveId));
    ASSERT_EQ(editor.getCurve(QuellumUI::profileCurveId).points.size(), 1);
    EXPECT_EQ(editor.getCurve(QuellumUI::profileCurveId).points[0], marker.points[0]);
}

// Column x covers max(1, n / W) samples from x·n / W on; its peak over every channel, in dB
// over 48 dB. Sections of silence (and NaN samples) lie below the plot, finitely.
TEST(QuellumDisplayCurves, EnvelopeSectionsFollowTheColumns)
{
    auto const db = [](double peak) { return static_cast<float>((20.0 * std::log10(peak) + 48.0) / 48.0); };
    struct Case
    {
        char const* name;
        std::vector<float> left;
        std::vector<float> right;
        int width;
        std::vector<float> expected;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const below = audio::displays::belowPlot;
    Case const cases[] = {
        // Shorter than the width: sections of one sample, starting at x·n / W.
        {"shorter", {1.0f, 0.5f, 0.25f}, {0.0f, 0.0f, 0.0f}, 6, {1.0f, 1.0f, db(0.5), db(0.5), db(0.25), db(0.25)}},
        // Sections of two from 0, 2, 5, 7 (n = 10, W = 4): sample 4 falls between sections.
        {"uneven",
         {0.1f, 0.2f, 0.3f, 0.4f, 1.0f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
         {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
         4,
         {db(0.2), db(0.4), db(0.6), db(0.8)}},
        // The peak is taken over both channels, as magnitudes.
        {"channels", {0.1f, -0.05f}, {-0.5f, 0.01f}, 2, {db(0.5), db(0.05)}},
        {"silence and NaN", {0.0f, nan, 1.0f}, {0.0f, 0.0f, 0.0f}, 3, {below, below, 1.0f}},
    };
    for (auto const& c : cases)
    {
        int const n = static_cast<int>(c.left.size());
        Signal32 response(2, n);
        for (int i = 0; i < n; ++i)
        {
            response.getChannel(0)[i] = c.left[static_cast<std::size_t>(i)];
            response.getChannel(1)[i] = c.right[static_cast<std::size_t>(i)];
        }
        auto const envelope = audio::displays::impulseResponseEnvelope(response, c.width, 48.0f);
        ASSERT_EQ(envelope.getNumSamples(), c.width) << c.name;
        for (int x = 0; x < c.width; ++x)
            EXPECT_NEAR(envelope.getChannel(0)[x], c.expected[static_cast<std::size_t>(x)], 1e-5f)
                << c.name << " column " << x;
    }

    EXPECT_EQ(audio::displays::impulseResponseEnvelope(Signal32(), 100, 48.0f).getNumSamples(), 0);
    EXPECT_EQ(audio::displays::impulseResponseEnvelope(Signal32(1, 10, 1.0f), 0, 48.0f).getNumSamples(), 0);
}

TEST(QuellumDisplayCurves, EnvelopeOfAVeryLongResponseFindsItsLastSample)
{
    // x·n overflows 32 bits here (399 × 6e6): the section offsets are taken in 64 bits.
    int const n = 6000000;
    Signal32 response(1, n, 0.0f);
    response.getChannel(0)[n - 1] = 1.0f;
    auto const envelope = audio::displays::impulseResponseEnvelope(response, 400, 48.0f);
    ASSERT_EQ(envelope.getNumSamples(), 400);
    EXPECT_FLOAT_EQ(envelope.getChannel(0)[399], 1.0f);
    for (int x = 0; x < 399; ++x)
        ASSERT_EQ(envelope.getChannel(0)[x], audio::displays::belowPlot) << x;
}

// Everything drawn from a level or a position is finite, whatever the input.
TEST(QuellumDisplayCurves, LevelsAndPositionsAreAlwaysFinite)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    types::Range<float> const emphasis{-8.0f, 8.0f};
    Signal32 gains(1, 5);
    float const values[] = {1.0f, 0.0f, nan, inf, 0.5f};
    for (int i = 0; i < 5; ++i)
        gains.getChannel(0)[i] = values[i];
    auto const normalised = audio::displays::normalisedDecibels(gains, emphasis);
    ASSERT_EQ(normalised.getNumSamples(), 5);
    float const expected[] = {0.5f, audio::displays::belowPlot, audio::displays::belowPlot, audio::displays::abovePlot,
                              (-6.0206f + 8.0f) / 16.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(normalised.getChannel(0)[i], expected[i], 1e-4f) << i;

    types::Range<float> const display{20.0f, 24000.0f};
    EXPECT_NEAR(audio::displays::logarithmicPosition(20.0f, display), 0.0f, 1e-6f);
    EXPECT_NEAR(audio::displays::logarithmicPosition(24000.0f, display), 1.0f, 1e-6f);
    EXPECT_NEAR(audio::displays::logarithmicValue(0.5f, display), std::sqrt(20.0f * 24000.0f), 0.01f);
    for (types::Range<float> bad :
         {types::Range<float>{0.0f, 0.0f}, types::Range<float>{100.0f, 100.0f}, types::Range<float>{0.0f, 24000.0f}})
    {
        EXPECT_TRUE(std::isfinite(audio::displays::logarithmicPosition(1000.0f, bad)));
        EXPECT_TRUE(std::isfinite(audio::displays::logarithmicValue(0.5f, bad)));
        EXPECT_TRUE(std::isfinite(audio::displays::linearPosition(1.0f, bad)));
        for (float f : audio::displays::columnFrequencies(bad, 8))
            EXPECT_TRUE(std::isfinite(f));
    }
    EXPECT_EQ(audio::displays::logarithmicPosition(0.0f, display), audio::displays::belowPlot);
}

// The early-reflections handles and curve from parameters 6, 7 and 8, shown only with "Enable
// ER curve" on and outside the learning view.
TEST_F(QuellumUIDisplaysTest, FilterHandlesAndCurveFollowTheParameters)
{
    prepare();
    set(Engine::erModeIndex, Engine::Enabled);
    set(Engine::enableErCurveIndex, 1.0f);
    set(Engine::erFilterGainIndex, -6.0f);
    set(Engine::erLowCutFrequencyIndex, 200.0f);
    set(Engine::erHighCutFrequencyIndex, 12000.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    ui->updateCurveEditor();

    double const decades = std::log10(24000.0 / 20.0);
    struct Expected
    {
        int id;
        juce::Point<float> position;
        int rotation;
        int flags;
    };
    for (auto const& e :
         {Expected{QuellumUI::erGainHandleId, {1.0f, 2.0f / 16.0f}, 1, CurveEditor::guideHorizontal},
          Expected{
              QuellumUI::erLowCutHandleId, {float(std::log10(10.0) / decades), 1.0f}, 0, CurveEditor::guideVertical},
          Expected{
              QuellumUI::erHighCutHandleId, {float(std::log10(600.0) / decades), 1.0f}, 0, CurveEditor::guideVertical}})
    {
        auto const* handle = editor.findHandle(e.id);
        ASSERT_NE(handle, nullptr) << e.id;
        EXPECT_NEAR(handle->position.x, e.position.x, 1e-5f) << e.id;
        EXPECT_NEAR(handle->position.y, e.position.y, 1e-5f) << e.id;
        EXPECT_EQ(handle->size, 32.0f);
        EXPECT_EQ(handle->shape, CurveEditor::triangle);
        EXPECT_EQ(handle->rotation, e.rotation) << e.id;
        EXPECT_EQ(handle->flags, e.flags) << e.id;
        EXPECT_EQ(handle->colour, juce::Colours::lightsteelblue);
        EXPECT_TRUE(handle->label.isEmpty());
        EXPECT_FALSE(handle->selectable);
        EXPECT_FALSE(handle->selected);
    }

    ASSERT_TRUE(editor.hasCurve(QuellumUI::erFilterCurveId));
    auto const curve = editor.getCurve(QuellumUI::erFilterCurveId);
    ASSERT_EQ(curve.points.size(), editor.getWidth());
    EXPECT_TRUE(allFinite(curve));
    EXPECT_EQ(curve.fillColour, juce::Colours::lightsteelblue.withAlpha(static_cast<juce::uint8>(0x33)));
    EXPECT_EQ(curve.lineColour.getAlpha(), 0);
    // At 1.5 kHz, well inside the band, the curve shows the filter gain: -6 dB on -8 .. 8.
    int const column = juce::roundToInt(std::log10(1500.0 / 20.0) / decades * editor.getWidth());
    EXPECT_NEAR(curve.points[column].y, 2.0f / 16.0f, 0.01f);

    struct Hidden
    {
        char const* name;
        float mode;
        float curveOn;
    };
    for (auto const& h : {Hidden{"curve off", Engine::Enabled, 0.0f}, Hidden{"learning", Engine::Estimate, 1.0f}})
    {
        set(Engine::erModeIndex, h.mode);
        set(Engine::enableErCurveIndex, h.curveOn);
        ui->updateCurveEditor();
        for (int id : {QuellumUI::erGainHandleId, QuellumUI::erLowCutHandleId, QuellumUI::erHighCutHandleId})
            EXPECT_FALSE(editor.hasHandle(id)) << h.name << " " << id;
        EXPECT_FALSE(editor.hasCurve(QuellumUI::erFilterCurveId)) << h.name;
        set(Engine::erModeIndex, Engine::Enabled);
        set(Engine::enableErCurveIndex, 1.0f);
        ui->updateCurveEditor();
    }
}

// A drag on an early-reflections handle: one undo step at the press, one gesture of the one
// parameter it moves (even with an emphasis band active), the handle held to its edge, and a
// refresh in the middle of the drag that writes nothing.
TEST_F(QuellumUIDisplaysTest, HandleDragStoresOneUndoStepAndGesturesWhatItMoves)
{
    prepare();
    set(Engine::erModeIndex, Engine::Enabled);
    set(Engine::enableErCurveIndex, 1.0f);
    set(Engine::enableEmphasisFilterIndex, 1.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    ui->updateCurveEditor();
    ASSERT_GE(editor.getActiveBand(), 0) << "a band is active, whose gestures the drag must leave alone";

    struct Case
    {
        int id;
        int parameter;
        bool pinnedX; // else pinned to the top
        char const* unit;
    };
    for (auto const& c : {Case{QuellumUI::erGainHandleId, Engine::erFilterGainIndex, true, " dB"},
                          Case{QuellumUI::erLowCutHandleId, Engine::erLowCutFrequencyIndex, false, " Hz"},
                          Case{QuellumUI::erHighCutHandleId, Engine::erHighCutFrequencyIndex, false, " Hz"}})
    {
        GestureRecorder recorder(processor);
        auto const undoBefore = processor.getUndoHistorySize();
        float const before = processor.getParameterValue(c.parameter);
        Mouse mouse(editor);
        auto const start = editor.toPixels(editor.findHandle(c.id)->position);
        mouse.down(start);
        // Steps that move both ways, the mouse wandering off the edge the handle keeps.
        juce::Point<float> const steps[] = {{-40.0f, 30.0f}, {-80.0f, 50.0f}, {-20.0f, 10.0f}};
        for (std::size_t s = 0; s < std::size(steps); ++s)
        {
            auto offset = steps[s];
            if (!c.pinnedX)
                offset = {-offset.y, offset.x}; // cut handles move along x, the mouse also off the top
            mouse.drag(start + offset);
            auto const* handle = editor.findHandle(c.id);
            ASSERT_NE(handle, nullptr);
            if (c.pinnedX)
                EXPECT_EQ(handle->position.x, 1.0f) << c.id << " step " << s;
            else
                EXPECT_EQ(handle->position.y, 1.0f) << c.id << " step " << s;
            EXPECT_TRUE(editor.getCursorText().endsWith(c.unit)) << editor.getCursorText();
            if (s == 1)
            {
                // A refresh in mid-drag re-attaches every control and sets every band: it
                // writes nothing and leaves the gesture open.
                auto const written = recorder.senders.size();
                dispatchPendingMessages();
                ui->updateParameterControls();
                EXPECT_EQ(recorder.senders.size(), written) << c.id;
                EXPECT_TRUE(processor.getParameter(c.parameter)->inGesture) << c.id;
            }
        }
        mouse.up(start + steps[2]);

        EXPECT_EQ(processor.getUndoHistorySize(), undoBefore + 1) << c.id;
        EXPECT_NE(processor.getParameterValue(c.parameter), before) << c.id;
        juce::StringArray const expected{"start " + juce::String(c.parameter), "end " + juce::String(c.parameter)};
        EXPECT_EQ(recorder.events, expected) << c.id << ": " << recorder.events.joinIntoString(", ").toStdString();
        EXPECT_FALSE(processor.getParameter(c.parameter)->inGesture);
        // The one-decimal read-back of the parameter.
        auto const text = juce::String(processor.getParameterValue(c.parameter), 1) + c.unit;
        EXPECT_EQ(editor.getCursorText(), text);
    }
}

// A handle dragged past its parameter's limit stays at the limit, where the value is.
TEST_F(QuellumUIDisplaysTest, HandlesStopAtTheirParametersLimits)
{
    prepare();
    set(Engine::erModeIndex, Engine::Enabled);
    set(Engine::enableErCurveIndex, 1.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    ui->updateCurveEditor();
    double const decades = std::log10(24000.0 / 20.0);
    struct Case
    {
        int id;
        int parameter;
        juce::Point<float> offset;
        float limit;
        juce::Point<float> position;
    };
    for (auto const& c :
         {Case{QuellumUI::erGainHandleId, Engine::erFilterGainIndex, {0.0f, -150.0f}, 0.0f, {1.0f, 0.5f}},
          Case{QuellumUI::erLowCutHandleId,
               Engine::erLowCutFrequencyIndex,
               {300.0f, 0.0f},
               1600.0f,
               {float(std::log10(80.0) / decades), 1.0f}},
          Case{QuellumUI::erHighCutHandleId,
               Engine::erHighCutFrequencyIndex,
               {-300.0f, 0.0f},
               2000.0f,
               {float(std::log10(100.0) / decades), 1.0f}}})
    {
        Mouse mouse(editor);
        auto const start = editor.toPixels(editor.findHandle(c.id)->position);
        mouse.down(start);
        mouse.drag(start + c.offset * 0.5f);
        mouse.drag(start + c.offset);
        EXPECT_EQ(processor.getParameterValue(c.parameter), c.limit) << c.id;
        EXPECT_NEAR(editor.findHandle(c.id)->position.x, c.position.x, 1e-5f) << c.id;
        EXPECT_NEAR(editor.findHandle(c.id)->position.y, c.position.y, 1e-5f) << c.id;
        mouse.up(start + c.offset);
    }
}

// Dragging a band handle: one undo step and the gestures of the band's three parameters; the
// mid bands keep their fixed slope.
TEST_F(QuellumUIDisplaysTest, BandDragGesturesItsThreeParametersAndKeepsTheMidSlope)
{
    prepare();
    set(Engine::enableEmphasisFilterIndex, 1.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    ui->updateCurveEditor();

    GestureRecorder recorder(processor);
    auto const undoBefore = processor.getUndoHistorySize();
    Mouse mouse(editor);
    auto const start = editor.toPixels(editor.findHandle(1)->position);
    mouse.down(start);
    ASSERT_EQ(editor.getActiveBand(), 1);
    for (float dx : {10.0f, 25.0f, 40.0f})
        mouse.drag(start + juce::Point<float>(dx, -dx));
    mouse.up(start + juce::Point<float>(40.0f, -40.0f));
    dispatchPendingMessages();

    EXPECT_EQ(processor.getUndoHistorySize(), undoBefore + 1);
    juce::StringArray const expected{"start 18", "start 19", "start 20", "end 18", "end 19", "end 20"};
    EXPECT_EQ(recorder.events, expected) << recorder.events.joinIntoString(", ").toStdString();
    EXPECT_GT(processor.getParameterValue(Engine::lowMidFrequencyIndex), 500.0f);
    EXPECT_GT(processor.getParameterValue(Engine::lowMidGainIndex), 0.0f);
    ASSERT_NE(editor.findBand(1), nullptr);
    EXPECT_EQ(editor.findBand(1)->slope, 12.0f);
    EXPECT_TRUE(editor.findBand(1)->slopeFixed);
}

// Band edits are held to the ranges of parameters 15, 16, 17 and 20 whatever the band, the mid
// bands keep the slope of 12, and each band writes its own three parameters.
TEST_F(QuellumUIDisplaysTest, BandEditsAreClampedAndWritten)
{
    prepare();
    set(Engine::enableEmphasisFilterIndex, 1.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        char const* name;
        int band;
        BandDefinition in;
        BandDefinition out; // type, frequency, gain, bandwidth, slope
        int parameters[3];
        float written[3];
    };
    auto const band = [](int type, float f, float g, float bw, float slope) {
        BandDefinition d;
        d.type = type;
        d.frequency = f;
        d.gain = g;
        d.bandwidth = bw;
        d.slope = slope;
        return d;
    };
    Case const cases[] = {
        {"low shelf below",
         0,
         band(0, 5.0f, -20.0f, 1.0f, 1.0f),
         band(0, 20.0f, -8.0f, 1.0f, 3.0f),
         {15, 16, 17},
         {20.0f, -8.0f, 3.0f}},
        {"low shelf above",
         0,
         band(0, 30000.0f, 20.0f, 1.0f, 200.0f),
         band(0, 20000.0f, 8.0f, 1.0f, 96.0f),
         {15, 16, 17},
         {20000.0f, 8.0f, 96.0f}},
        {"low mid",
         1,
         band(1, 1000.0f, 3.0f, 10.0f, 48.0f),
         band(1, 1000.0f, 3.0f, 3.0f, 12.0f),
         {18, 19, 20},
         {1000.0f, 3.0f, 3.0f}},
        {"high mid",
         2,
         band(1, 4000.0f, nan, 0.01f, 3.0f),
         band(1, 4000.0f, -8.0f, 0.1f, 12.0f),
         {21, 22, 23},
         {4000.0f, -8.0f, 0.1f}},
        // The high shelf uses the low shelf's ranges.
        {"high shelf",
         3,
         band(2, 25000.0f, 9.0f, 1.0f, 0.5f),
         band(2, 20000.0f, 8.0f, 1.0f, 3.0f),
         {24, 25, 26},
         {20000.0f, 8.0f, 3.0f}},
    };
    for (auto const& c : cases)
    {
        auto definition = c.in;
        ui->bandDefinitionChanged(&editor, c.band, definition);
        EXPECT_EQ(definition.frequency, c.out.frequency) << c.name;
        EXPECT_EQ(definition.gain, c.out.gain) << c.name;
        EXPECT_EQ(definition.bandwidth, c.out.bandwidth) << c.name;
        EXPECT_EQ(definition.slope, c.out.slope) << c.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(processor.getParameterValue(c.parameters[i]), c.written[i], 1e-3f)
                << c.name << " parameter " << c.parameters[i];
    }

    // Another band id edits nothing.
    auto const values = [this] {
        std::vector<float> v;
        for (int i = 15; i <= 26; ++i)
            v.push_back(processor.getParameterValue(i));
        return v;
    };
    auto const before = values();
    auto other = band(1, 100.0f, 1.0f, 1.0f, 12.0f);
    ui->bandDefinitionChanged(&editor, 4, other);
    EXPECT_EQ(values(), before);
}

// The refresh sets the bands from the parameters; the curve editor announces each, and that
// echo must not be written back: a value the host automated in the meantime would be
// overwritten by the stale one the refresh read.
TEST_F(QuellumUIDisplaysTest, RefreshEchoesWriteNoParameter)
{
    prepare();
    set(Engine::enableEmphasisFilterIndex, 1.0f);
    set(Engine::lowShelfFrequencyIndex, 150.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    set(Engine::lowShelfFrequencyIndex, 300.0f);

    // Called before the editor (listeners run from the last added): the host moves the
    // parameter while the refresh is announcing the band it read.
    struct HostDuringRefresh : EqualizerCurveEditor::Listener
    {
        explicit HostDuringRefresh(audio::QuellumProcessor& p) : processor(p) {}
        void bandDefinitionChanged(EqualizerCurveEditor*, int band, BandDefinition&) override
        {
            if (band == 0)
                processor.setParameterValue(Engine::lowShelfFrequencyIndex, 900.0f, nullptr, false);
        }
        void resetBand(EqualizerCurveEditor*, int) override {}
        void bandGestureChange(bool, EqualizerCurveEditor*, int) override {}
        audio::QuellumProcessor& processor;
    } host(processor);
    editor.addListener(static_cast<EqualizerCurveEditor::Listener*>(&host));
    GestureRecorder recorder(processor);
    ui->updateCurveEditor();
    editor.removeListener(static_cast<EqualizerCurveEditor::Listener*>(&host));

    EXPECT_EQ(processor.getParameterValue(Engine::lowShelfFrequencyIndex), 900.0f);
    EXPECT_TRUE(recorder.senders.empty()) << "the editor wrote " << recorder.senders.size() << " values";
}

// Resetting one band resets its three parameters; -1 resets all twelve, and the editor is
// rebuilt once: each band is announced once, not once per parameter.
TEST_F(QuellumUIDisplaysTest, ResetBandRestoresDefaultsAndRebuildsOnce)
{
    prepare();
    set(Engine::enableEmphasisFilterIndex, 1.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    struct Case
    {
        int band;
        int first;
        int last;
    };
    for (auto const& c : {Case{1, 18, 20}, Case{-1, 15, 26}})
    {
        std::vector<float> defaults;
        for (int i = 15; i <= 26; ++i)
        {
            float minimum = 0.0f, maximum = 0.0f;
            processor.getParameterRange(i, minimum, maximum);
            defaults.push_back(processor.getParameter(i)->getDefaultValueAsFloat());
            set(i, 0.5f * (minimum + maximum) + 0.25f * (maximum - minimum));
        }
        ui->updateCurveEditor();
        BandCounter counter;
        editor.addListener(&counter);
        GestureRecorder recorder(processor);
        ui->resetBand(&editor, c.band);
        editor.removeListener(&counter);

        for (int i = 15; i <= 26; ++i)
        {
            bool const reset = i >= c.first && i <= c.last;
            float const value = processor.getParameterValue(i);
            if (reset)
                EXPECT_EQ(value, defaults[static_cast<std::size_t>(i - 15)]) << "band " << c.band << " parameter " << i;
            else
                EXPECT_NE(value, defaults[static_cast<std::size_t>(i - 15)]) << "band " << c.band << " parameter " << i;
        }
        EXPECT_EQ(recorder.events.size(), 2 * (c.last - c.first + 1)) << "a gesture for each reset";
        for (int b = 0; b < 4; ++b)
        {
            bool const changed = c.band == -1 || c.band == b;
            EXPECT_EQ(counter.announced[b], changed ? 1 : 0) << "band " << c.band << " announced band " << b;
        }
        ASSERT_NE(editor.findBand(1), nullptr);
        EXPECT_EQ(editor.findBand(1)->frequency, processor.getParameterValue(Engine::lowMidFrequencyIndex));
    }
}

// The two views of the axes at 44.1 and 48 kHz, and before any format, when the engine has no
// early-reflection frame yet and the time axis still gets a range.
TEST_F(QuellumUIDisplaysTest, AxesFollowTheViewAndTheFormat)
{
    struct Case
    {
        char const* name;
        double rate; // 0: no format
        double frequencyMaximum;
        double timeMaximumMs;
    };
    Case const cases[] = {
        {"no format", 0.0, 24000.0, 1.0}, // first: the processor has had no format yet
        {"44.1 kHz", 44100.0, 22050.0, 4096 * 1000.0 / 44100.0},
        {"48 kHz", 48000.0, 24000.0, 4096 * 1000.0 / 48000.0},
    };
    for (auto const& c : cases)
    {
        if (c.rate > 0.0)
            prepare(c.rate);
        set(Engine::erModeIndex, Engine::Disabled);
        auto ui = open();
        auto& vertical = ui->getSpectrumAxis();
        auto& horizontal = ui->getHorizontalAxis();
        auto& editor = ui->getSpectrumCurveEditor();

        ui->updateAxisSettings();
        EXPECT_EQ(vertical.getMinimum(), -80.0) << c.name;
        EXPECT_EQ(vertical.getMaximum(), 0.0) << c.name;
        EXPECT_EQ(vertical.getTitle(), "Spectral level (dB)");
        EXPECT_DOUBLE_EQ(horizontal.getMinimum(), 20.0) << c.name;
        EXPECT_DOUBLE_EQ(horizontal.getMaximum(), c.frequencyMaximum) << c.name;
        EXPECT_EQ(horizontal.getTitle(), "Frequency (Hz)");
        EXPECT_NE(dynamic_cast<LogarithmicValueMapping*>(horizontal.getValueMapping().get()), nullptr);
        EXPECT_TRUE(ui->getEmphasisAxis().isVisible());
        EXPECT_TRUE(editor.showFrequencyGrid);

        set(Engine::erModeIndex, Engine::Estimate);
        ui->updateAxisSettings();
        EXPECT_EQ(vertical.getMinimum(), -48.0) << c.name;
        EXPECT_EQ(vertical.getMaximum(), 0.0) << c.name;
        EXPECT_EQ(vertical.getTitle(), "Amplitude (dB)");
        EXPECT_EQ(horizontal.getMinimum(), 0.0) << c.name;
        EXPECT_NEAR(horizontal.getMaximum(), c.timeMaximumMs, 1e-9) << c.name;
        EXPECT_GT(horizontal.getMaximum(), horizontal.getMinimum()) << c.name;
        EXPECT_EQ(horizontal.getTitle(), "Time (ms)");
        EXPECT_EQ(dynamic_cast<LogarithmicValueMapping*>(horizontal.getValueMapping().get()), nullptr) << "linear";
        EXPECT_FALSE(ui->getEmphasisAxis().isVisible());
        EXPECT_FALSE(editor.showFrequencyGrid);
        EXPECT_EQ(editor.getHorizontalGridLines(), vertical.getCurrentMarkerPositions()) << c.name;
        EXPECT_EQ(editor.getVerticalGridLines(), horizontal.getCurrentMarkerPositions()) << c.name;
        EXPECT_FALSE(horizontal.getMarkers().empty()) << c.name;
        for (float position : horizontal.getCurrentMarkerPositions())
            EXPECT_TRUE(std::isfinite(position)) << c.name;

        // A tick of the learning view before anything is learned draws nothing and stays finite.
        ui->timerCallback();
        set(Engine::erModeIndex, Engine::Disabled);
        ui->timerCallback();
        for (int id : editor.getCurveIds())
            EXPECT_TRUE(allFinite(editor.getCurve(id))) << c.name << " curve " << id;
    }
}

// An editor opened while early reflections are being learned starts in the learning view,
// grid included.
TEST_F(QuellumUIDisplaysTest, EditorOpenedWhileLearningShowsTheLearningView)
{
    prepare();
    set(Engine::erModeIndex, Engine::Estimate);
    auto ui = open();
    EXPECT_EQ(ui->getSpectrumAxis().getTitle(), "Amplitude (dB)");
    EXPECT_EQ(ui->getHorizontalAxis().getTitle(), "Time (ms)");
    EXPECT_NEAR(ui->getHorizontalAxis().getMaximum(), 4096 * 1000.0 / 48000.0, 1e-9);
    EXPECT_FALSE(ui->getEmphasisAxis().isVisible());
    EXPECT_EQ(ui->getSpectrumCurveEditor().getVerticalGridLines(), ui->getHorizontalAxis().getCurrentMarkerPositions());
}

// The timer copies what it draws under the processor's lock while the audio thread processes
// and learns: both views, ticked beside a running stream, draw only finite curves.
TEST_F(QuellumUIDisplaysTest, TimerTicksBesideTheAudioThreadConcurrently)
{
    prepare();
    set(Engine::processingModeIndex, Engine::Other);
    set(Engine::enableEmphasisFilterIndex, 1.0f);
    auto ui = open();
    auto& editor = ui->getSpectrumCurveEditor();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        Signal32 block(2, 512);
        while (!stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.getChannel(c)[i] = noise(random);
            processor.process(block, false);
        }
    });
    for (int tick = 0; tick < 60; ++tick)
    {
        if (tick == 20)
            processor.setParameterValue(Engine::erModeIndex, Engine::Estimate, nullptr, false);
        if (tick == 45)
            processor.setParameterValue(Engine::erModeIndex, Engine::Enabled, nullptr, false);
        ui->timerCallback();
        for (int id : editor.getCurveIds())
            ASSERT_TRUE(allFinite(editor.getCurve(id))) << "tick " << tick << " curve " << id;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(editor.hasCurve(QuellumUI::inputSpectrumCurveId));
}

// With "A" on the engine stores its estimate in parameter 2 without telling anyone; one tick
// shows it on the knob, and the editor neither stores an undo step nor tells the host.
TEST_F(QuellumUIDisplaysTest, EstimatedReverbTimeShowsOnTheKnobSilently)
{
    prepare();
    set(Engine::processingModeIndex, Engine::Other);
    auto ui = open();
    auto& knob = ui->getReverbTimeSlider();
    set(Engine::reverbTimeIndex, 3.5f);

    GestureRecorder recorder(processor);
    auto const undoBefore = processor.getUndoHistorySize();
    ui->timerCallback();
    EXPECT_NE(knob.getValue(), 3.5) << "with \"A\" off the knob is the user's";

    ui->getEstimateButton().setToggleState(true, juce::dontSendNotification);
    ui->timerCallback();
    EXPECT_NEAR(knob.getValue(), 3.5, 1e-6);
    dispatchPendingMessages();
    EXPECT_EQ(processor.getUndoHistorySize(), undoBefore);
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_TRUE(recorder.senders.empty());
    EXPECT_EQ(processor.getParameterValue(Engine::reverbTimeIndex), 3.5f);
}

} // namespace
