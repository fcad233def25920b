/*
 * Drives an equalizer curve editor through its public calls, its drag and focus hooks and made-up
 * mouse events, then compares the stored bands, handles, cursor text and grid with expected
 * values. The fixture gives each test a fresh editor with a BandRecorder attached, so the order of
 * callbacks can be checked as one comma-joined string. Several tests loop over a table of cases,
 * with SCOPED_TRACE naming the one that failed. Handle positions are fractions of the plot, x
 * along a logarithmic frequency scale and y upwards through the gain range; toPixels turns them
 * into mouse positions.
 */
#include "EqualizerTestSupport.h"
#include "GuiTest.h"

#include <cmath>

namespace
{

using EQ = EqualizerCurveEditor;

// Builds a single click at p. The same point and time serve as both the current and the press
// values, so the event describes no drag.
juce::MouseEvent eventAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    auto const now = juce::Time::getCurrentTime();
    // withFlags adds to the modifiers already there, so ctrl becomes ctrl plus left button and an
    // empty set becomes a plain left press. A right-button set passes through unchanged.
    if (!mods.isAnyMouseButtonDown())
        mods = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, now, p, now, 1, false);
}

} // namespace

class EqualizerCurveEditorTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        editor = std::make_unique<TestEqualizer>();
        // The width enters the expected numbers: in the dragging test a 9 pixel handle offset is 9
        // / 301 of the plot.
        editor->setSize(301, 201);
        editor->addListener(&recorder);
    }
    void TearDown() override
    {
        // The editor goes first, while the theme installed as default look-and-feel still exists;
        // GuiTest::TearDown destroys that theme.
        editor.reset();
        GuiTest::TearDown();
    }
    /** Pixel of the centre of a band's handle. */
    juce::Point<float> pixelOf(int id) const { return editor->toPixels(editor->findHandle(id)->position); }

    std::unique_ptr<TestEqualizer> editor;
    BandRecorder recorder;
};

TEST_F(EqualizerCurveEditorTest, SetBandAnnouncesOnlyChangesAndTheFirstShownBandBecomesActive)
{
    // A default definition counts as no band: it is neither stored nor announced.
    editor->setBand(3, Band{});
    EXPECT_FALSE(editor->isBand(3));
    EXPECT_TRUE(recorder.events.isEmpty());

    // Type none with a frequency of its own differs from the default, so it is announced, yet it
    // gets no handle and does not become active.
    editor->setBand(4, makeBand(EQ::none, 100));
    EXPECT_EQ(editor->getActiveBand(), -1);
    EXPECT_FALSE(editor->hasHandle(4));
    editor->setBand(5, makeBand(EQ::peak, 1000, 3));
    editor->setBand(5, makeBand(EQ::peak, 1000, 3)); // equal: nothing
    // Band 5 is already active, so a later shown band is announced without an activation.
    editor->setBand(6, makeBand(EQ::lowShelf, 100));
    EXPECT_EQ(editor->getActiveBand(), 5);
    // The change of band 5 is announced before the activation it causes.
    EXPECT_EQ(recorder.events.joinIntoString(","), "band 4,band 5,active 5,band 6");
    EXPECT_EQ(editor->findBand(5)->frequency, 1000.0f); // the listener's change stayed its own

    editor->handleFocusChanged(8191); // not a band id: the active band stays
    EXPECT_EQ(editor->getActiveBand(), 5);
    editor->handleFocusChanged(6);
    EXPECT_EQ(editor->getActiveBand(), 6);
}

TEST_F(EqualizerCurveEditorTest, HandlesFollowTheBandTypeAndTheActiveBandGetsItsExtraHandles)
{
    struct Case
    {
        char const* name;
        int type;
        // triangles goes to the editor's triangleHandles, slopeFixed to the band. A fixed slope
        // leaves the peak with its two bandwidth handles and drops the slope pair.
        bool triangles, slopeFixed;
        int shape;
        // Notch and pass bands ignore the 5 dB gain: their triangle sits at the top edge (y 1)
        // with double size, their square at mid-height (y 0.5).
        float size, y;
        // Ids in ascending order. 8192 and 8193 are the bandwidth handles, 8194 and 8195 the slope
        // handles, of which 8195 is the upper one.
        std::vector<int> extras;
    };
    // Band at 632.5 Hz (x 0.5), gain 5 dB (y 0.75 over -10 .. 10).
    Case const cases[] = {
        {"low shelf", EQ::lowShelf, true, false, CurveEditor::circle, 12, 0.75f, {EQ::upperSlopeHandleId}},
        {"high shelf", EQ::highShelf, true, false, CurveEditor::circle, 12, 0.75f, {EQ::lowerSlopeHandleId}},
        {"tilt", EQ::tilt, true, false, CurveEditor::circle, 12, 0.75f, {EQ::upperSlopeHandleId}},
        {"peak", EQ::peak, true, false, CurveEditor::circle, 12, 0.75f, {8192, 8193, 8194, 8195}},
        {"peak, fixed slope", EQ::peak, true, true, CurveEditor::circle, 12, 0.75f, {8192, 8193}},
        {"notch", EQ::notch, true, false, CurveEditor::triangle, 24, 1.0f, {8192, 8193, 8194, 8195}},
        {"band pass squares", EQ::bandPass, false, true, CurveEditor::square, 12, 0.5f, {8192, 8193}},
        {"high pass", EQ::highPass, true, false, CurveEditor::triangle, 24, 1.0f, {EQ::upperSlopeHandleId}},
        {"low pass squares", EQ::lowPass, false, false, CurveEditor::square, 12, 0.5f, {EQ::lowerSlopeHandleId}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new editor makes band 2 the first shown one each time, hence the active one, which is
        // what gives it extra handles. It needs no size because handle positions are fractions of
        // the plot.
        editor = std::make_unique<TestEqualizer>();
        editor->triangleHandles = c.triangles;
        // The geometric mean of 20 and 20000 Hz is the middle of the logarithmic scale. The side
        // channel is what puts the S on the handle.
        auto band = makeBand(c.type, std::sqrt(20.0f * 20000.0f), 5.0f, EQ::side);
        band.slopeFixed = c.slopeFixed;
        editor->setBand(2, band);
        auto const* h = editor->findHandle(2);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->shape, c.shape);
        EXPECT_EQ(h->size, c.size);
        EXPECT_NEAR(h->position.x, 0.5f, 1e-5);
        EXPECT_NEAR(h->position.y, c.y, 1e-5);
        EXPECT_EQ(h->label, "S");
        EXPECT_TRUE(h->selectable);
        std::vector<int> extras;
        // The band's own handle carries the band id, so what remains are the extras.
        for (int id : editor->getHandleIds())
            if (id != 2)
                extras.push_back(id);
        // Sorted so that the comparison does not depend on the order in which the ids are
        // returned.
        std::sort(extras.begin(), extras.end());
        EXPECT_EQ(extras, c.extras);
    }

    // A bypassed band's handle is pale; a band set to none loses its handle.
    auto band = makeBand(EQ::peak, 1000);
    band.bypass = true;
    editor->setBand(2, band);
    // The half-transparent white replaces the band's own orange.
    EXPECT_EQ(editor->findHandle(2)->colour, juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)));
    editor->setBand(2, makeBand(EQ::none, 1000));
    EXPECT_FALSE(editor->hasHandle(2));
}

TEST_F(EqualizerCurveEditorTest, DraggingHandlesEditsTheBandAndNeverStoresAnInfiniteSlopeOrZeroBandwidth)
{
    editor->setBand(1, makeBand(EQ::peak, 1000, 0));
    // Worked on as a copy: the hook gets the dragged position in h, and the stored handle must end
    // up at the same place.
    CurveEditor::Handle h = *editor->findHandle(1);

    // The band handle: frequency from x, gain from y.
    h.position = {float(editor->xOfFrequency(2000)), 0.75f};
    editor->handlePositionChanged(1, h);
    EXPECT_NEAR(editor->findBand(1)->frequency, 2000.0f, 0.05f);
    // y 0.75 over -10 .. 10 dB gives -10 + 0.75 * 20 = 5 dB.
    EXPECT_NEAR(editor->findBand(1)->gain, 5.0f, 1e-4);
    EXPECT_EQ(h.position, editor->findHandle(1)->position);

    struct Case
    {
        char const* name;
        int type, handle;
        double frequency; // where the handle is dragged to (before its offset)
        // The band starts at 2000 Hz with bandwidth 1 and slope 12. Bandwidth counts both sides in
        // octaves: a handle at 4000 Hz is one octave out, so the width is 2. The slopes fit 12 /
        // (ratio - 1), with the ratio taken from the corner, or for a peak from the upper band
        // edge 2000 * sqrt(2): ratio 3 gives 6, ratio 4 gives 4. A ratio of 1 would make this
        // infinite and a smaller one negative; the cases below 1 keep the old slope.
        float bandwidth, slope;
    };
    // Extra handles sit 9 pixels outwards from the frequency they stand for; this is that distance
    // as a fraction of the 301 pixel width.
    double const o = 9.0 / 301.0;
    Case const cases[] = {
        {"upper bandwidth one octave up", EQ::peak, 8193, 4000, 2.0f, 12.0f},
        {"lower bandwidth one octave down", EQ::peak, 8192, 1000, 2.0f, 12.0f},
        {"bandwidth onto the centre", EQ::peak, 8193, 2000, EQ::minimumBandwidth, 12.0f},
        {"bandwidth past the centre", EQ::peak, 8192, 3000, EQ::minimumBandwidth, 12.0f},
        {"shelf slope at ratio 3", EQ::lowShelf, 8195, 6000, 1.0f, 6.0f},
        {"shelf slope just short of the corner keeps the slope", EQ::lowShelf, 8195, 1990, 1.0f, 12.0f},
        {"shelf slope past the corner keeps the slope", EQ::lowShelf, 8195, 1000, 1.0f, 12.0f},
        {"peak slope beyond the bandwidth", EQ::peak, 8195, 2000 * std::sqrt(2.0) * 4, 1.0f, 4.0f},
        {"peak slope inside the bandwidth keeps the slope", EQ::peak, 8195, 2200, 1.0f, 12.0f},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts again from the default bandwidth and slope, so an edit of the previous case does
        // not carry over. Band 1 stays active, which keeps its extra handles available.
        auto band = makeBand(c.type, 2000, 0);
        editor->setBand(1, band);
        bool const upper = c.handle == 8193 || c.handle == 8195;
        CurveEditor::Handle extra = *editor->findHandle(c.handle);
        // Upper handles are shifted right and lower ones left, so the test adds the same shift for
        // the editor to take off again. Only x is moved, as bandwidth and slope come from the
        // frequency.
        extra.position.x = float(editor->xOfFrequency(c.frequency) + (upper ? o : -o));
        editor->handlePositionChanged(c.handle, extra);
        // Looked up after the edit rather than kept from before it, so the check reads what the
        // editor holds now.
        auto const* stored = editor->findBand(1);
        EXPECT_NEAR(stored->bandwidth, c.bandwidth, 1e-3);
        EXPECT_NEAR(stored->slope, c.slope, 1e-2);
        EXPECT_TRUE(std::isfinite(stored->slope));
    }
}

TEST_F(EqualizerCurveEditorTest, WheelEditsTheActiveBandInsideOneGesturePerStep)
{
    struct Case
    {
        char const* name;
        int type;
        bool slopeFixed;
        juce::ModifierKeys mods;
        float dx, dy;
        // Expected results, starting from gain 0, bandwidth 1 and slope 12. One unit of deltaY
        // adds 6 to a shelf's or low pass's slope. On a peak it adds 0.5 to the bandwidth while
        // deltaX adds 6 to the slope, so (0.5, 1) gives 1.5 and 15. Shift turns deltaY into gain
        // at 1 dB a unit, and ctrl turns it into slope: 12 - 6 = 6.
        float gain, bandwidth, slope;
    };
    auto const ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    auto const shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    // The limits are reached by overshooting: 12 - 5 * 6 is -18 and 1 - 4 * 0.5 is -1, and both
    // must end at the minimum.
    Case const cases[] = {
        {"shelf slope", EQ::lowShelf, false, {}, 0, 1, 0, 1, 18},
        {"shelf slope fixed", EQ::highShelf, true, {}, 0, 1, 0, 1, 12},
        {"peak bandwidth and slope", EQ::peak, false, {}, 0.5f, 1, 0, 1.5f, 15},
        {"peak bandwidth, slope fixed", EQ::peak, true, {}, 0.5f, 1, 0, 1.5f, 12},
        {"peak gain", EQ::peak, false, shift, 0, 2, 2, 1, 12},
        {"peak slope with ctrl", EQ::notch, false, ctrl, 0, -1, 0, 1, 6},
        {"peak slope with ctrl, fixed", EQ::bandPass, true, ctrl, 0, -1, 0, 1, 12},
        {"slope kept above zero", EQ::lowPass, false, {}, 0, -5, 0, 1, EQ::minimumSlope},
        {"bandwidth kept above zero", EQ::peak, false, {}, 0, -4, 0, EQ::minimumBandwidth, 12},
        {"unknown type", 11, false, {}, 1, 1, 0, 1, 12},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto band = makeBand(c.type, 1000);
        band.slopeFixed = c.slopeFixed;
        editor->setBand(0, band);
        editor->handleFocusChanged(0);
        // Drops what setBand and the focus change announced, leaving just the wheel's own
        // callbacks.
        recorder.events.clear();
        juce::MouseWheelDetails wheel{};
        wheel.deltaX = c.dx;
        wheel.deltaY = c.dy;
        // The wheel acts on the active band wherever the pointer is; (10, 10) is far from the
        // band's handle.
        editor->mouseWheelMove(eventAt(*editor, {10, 10}, c.mods), wheel);
        auto const* stored = editor->findBand(0);
        EXPECT_FLOAT_EQ(stored->gain, c.gain);
        EXPECT_FLOAT_EQ(stored->bandwidth, c.bandwidth);
        EXPECT_FLOAT_EQ(stored->slope, c.slope);
        // The listener hears band 0 inside the gesture even when the step altered nothing, as with
        // a fixed slope. A second one follows the end only when the stored band differs from the
        // one set above.
        bool const changed = *stored != band;
        EXPECT_EQ(recorder.events.joinIntoString(","),
                  juce::String("begin 0,band 0,end 0") + (changed ? ",band 0" : ""));
    }
}

TEST_F(EqualizerCurveEditorTest, ListenAndBypassLastOnlyWhileTheButtonIsHeld)
{
    // An owner that applies the wanted modes, as the plug-in's editor would.
    struct Owner : BandRecorder
    {
        void bandModeChanged(EqualizerCurveEditor* e, bool listen, bool bypass) override
        {
            BandRecorder::bandModeChanged(e, listen, bypass);
            // Edits a copy, because setBand finds out whether to announce a change by comparing
            // with what is stored.
            auto band = *e->findBand(e->getActiveBand());
            band.listen = listen;
            band.bypass = bypass;
            // This enters the editor again from inside its own callback, and setBand in turn calls
            // back with the band's definition.
            e->setBand(e->getActiveBand(), band);
        }
    } owner;
    editor->removeListener(&recorder);
    editor->addListener(&owner);
    editor->setBand(1, makeBand(EQ::peak, 1000, 0));
    auto const at = pixelOf(1);

    struct Case
    {
        char const* name;
        juce::ModifierKeys mods;
        // Mode callbacks of one press and release. The first letter is L for listen, the second B
        // for bypass, with a dash for off. Ctrl and shift together ask for neither.
        char const* expected;
    };
    Case const cases[] = {
        {"right button", juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), "mode L-,mode --"},
        {"ctrl", juce::ModifierKeys(juce::ModifierKeys::ctrlModifier), "mode L-,mode --"},
        {"shift", juce::ModifierKeys(juce::ModifierKeys::shiftModifier), "mode -B,mode --"},
        {"ctrl shift", juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), ""},
        {"none", {}, ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        owner.events.clear();
        editor->mouseDown(eventAt(*editor, at, c.mods));
        editor->mouseUp(eventAt(*editor, at, c.mods));
        // setBand echoes each mode the owner applies as a band callback; removeString drops every
        // such entry, so just the modes are compared.
        owner.events.removeString("band 1");
        EXPECT_EQ(owner.events.joinIntoString(","), c.expected);
        EXPECT_FALSE(editor->findBand(1)->listen);
        EXPECT_FALSE(editor->findBand(1)->bypass);
    }

    // A band already listening is not announced again on a right-button press.
    auto band = *editor->findBand(1);
    band.listen = true;
    editor->setBand(1, band);
    owner.events.clear();
    editor->mouseDown(eventAt(*editor, at, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    // Listening was on before the press, so the press changes nothing and the release has no mode
    // to end.
    editor->mouseUp(eventAt(*editor, at, {}));
    owner.events.removeString("band 1");
    EXPECT_TRUE(owner.events.isEmpty()) << owner.events.joinIntoString(",");
}

TEST_F(EqualizerCurveEditorTest, ListenerOfBothKindsHearsEachCallbackOnce)
{
    // The two bases are separate listener types, so one object can be registered under both.
    struct Both : BandRecorder, CurveEditor::Listener
    {
        void handleDragStarted(CurveEditor*, int id, CurveEditor::Handle&) override
        {
            events.add("start " + juce::String(id));
        }
        void handleDragEnded(CurveEditor*, int, CurveEditor::Handle&) override {}
        void handlePositionChanged(CurveEditor*, int, CurveEditor::Handle&) override {}
    } both;
    editor->addListener(&both);
    // Repeated registration must not multiply callbacks: the string below holds each one once.
    editor->addListener(static_cast<EqualizerCurveEditor::Listener*>(&both)); // the owner registers
    editor->addListener(static_cast<CurveEditor::Listener*>(&both));          // both ways as well
    editor->setBand(1, makeBand(EQ::peak, 1000, 0));
    auto const at = pixelOf(1);
    editor->mouseDown(eventAt(*editor, at, {}));
    editor->mouseUp(eventAt(*editor, at, {}));
    EXPECT_EQ(both.events.joinIntoString(","), "band 1,active 1,start 1");

    // One call has to undo the three registrations above, so the count stays at 3 after another
    // press.
    editor->removeListener(&both);
    editor->mouseDown(eventAt(*editor, at, {}));
    EXPECT_EQ(both.events.size(), 3);
}

TEST_F(EqualizerCurveEditorTest, FrequencyInfoNamesTheNearestNoteFromA0Up)
{
    struct Case
    {
        float hz;
        char const* text;
    };
    // The note is the nearest semitone on a scale tuned to A4 = 440 Hz. 27.0 Hz lies 0.32
    // semitones under A0 and still rounds to it; 26.5 Hz lies 0.64 under, rounds to the note below
    // and gets no name. Zero, negative and infinite values have no finite logarithm, so they show
    // as plain numbers.
    Case const cases[] = {
        {440.0f, "440.0 Hz (A4)"},
        {261.6f, "261.6 Hz (C4)"},
        {27.5f, "27.5 Hz (A0)"},
        {27.0f, "27.0 Hz (A0)"},
        {26.5f, "26.5 Hz"},
        {0.0f, "0.0 Hz"},
        {-5.0f, "-5.0 Hz"},
        {466.2f, "466.2 Hz (Bb4)"},
        {16744.0f, "16744.0 Hz (C10)"},
        {std::numeric_limits<float>::infinity(), "inf Hz"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(editor->getFrequencyInfo(c.hz), c.text) << c.hz;

    // A frequency of 0 (the default band) shows no note in the cursor text either.
    editor->setBand(0, makeBand(EQ::highPass, 0.0f));
    editor->handleFocusChanged(0);
    editor->mouseDown(eventAt(*editor, pixelOf(0), {}));
    // Makes sure the press took hold of the band's handle before its cursor text is compared.
    EXPECT_EQ(editor->getActiveHandle(), 0);
    EXPECT_EQ(editor->getCursorText(), "0.0 Hz");
}

TEST_F(EqualizerCurveEditorTest, TranslatedCursorFormatsAreTextNotFormatStrings)
{
    // setCurrentMappings takes ownership of the object. The translation holds %s and %n besides
    // the expected %.2f; in a printf-style call these would read and write through arguments that
    // do not exist.
    juce::LocalisedStrings::setCurrentMappings(
        new juce::LocalisedStrings("language: Test\n\"%.2f oct.\" = \"%s%n%.2f Oktaven\"\n", false));
    editor->setBand(1, makeBand(EQ::peak, 1000, 0));
    auto const at = editor->toPixels(editor->findHandle(EQ::upperBandwidthHandleId)->position);
    editor->mouseDown(eventAt(*editor, at, {}));
    // Makes sure the press caught the bandwidth handle and not the band's own.
    EXPECT_EQ(editor->getActiveHandle(), EQ::upperBandwidthHandleId);
    // The default bandwidth of 1 fills in %.2f, and the other two specifiers come out as plain
    // text.
    EXPECT_EQ(editor->getCursorText(), "%s%n1.00 Oktaven");
    // The mappings are global, so later tests would otherwise see the translated text.
    juce::LocalisedStrings::setCurrentMappings(nullptr);
}

TEST_F(EqualizerCurveEditorTest, GridAndAxisMarkersCountedExactly)
{
    editor->setFrequencyRange({20.0f, 20000.0f});
    auto const& vertical = editor->getVerticalGridLines();
    // 8 + 9 + 9 + 1 lines; the right edge at 20000 Hz gets none.
    EXPECT_EQ(vertical.size(), 27u); // 20 .. 90, 100 .. 900, 1000 .. 9000, 10000
    EXPECT_NEAR(vertical.front(), 0.0f, 1e-6);
    EXPECT_NEAR(vertical.back(), editor->xOfFrequency(10000), 1e-6);
    EXPECT_EQ(editor->getHorizontalGridLines().size(), 11u);

    struct Case
    {
        float step;
        size_t lines;
    };
    // Only lines strictly inside the plot count: a step of 0.125 gives 1/8 .. 7/8, so 7. Steps of
    // 1/6 and 0.1 are inexact as floats, and rounding must not add a line at the edge. A step of
    // 1, 0 or -1 gives no line.
    for (auto c : {Case{0.125f, 7}, Case{1.0f / 6.0f, 5}, Case{0.1f, 9}, Case{1.0f, 0}, Case{0.0f, 0}, Case{-1.0f, 0}})
    {
        // A plain field, so the new value takes effect through updateGrid.
        editor->horizontalGridStep = c.step;
        editor->updateGrid();
        EXPECT_EQ(editor->getHorizontalGridLines().size(), c.lines) << c.step;
    }

    Axis gain, level;
    gain.setSize(44, 600); // room for every marker: none is thinned out
    level.setSize(44, 600);
    editor->setGainAxis(&gain);
    editor->setLevelAxis(&level);
    struct AxisCase
    {
        float gainMax, levelMin;
        size_t gainMarkers, levelMarkers;
    };
    // The counts include both ends: -12 .. 12 in steps of 2 makes 13, -90 .. 0 in steps of 15
    // makes 7, and -60 .. 0 in steps of 5 makes 13.
    for (auto c : {AxisCase{5.0f, -90.0f, 7, 7}, AxisCase{12.0f, -60.0f, 13, 13}})
    {
        editor->gainRange = {-c.gainMax, c.gainMax};
        editor->levelRange = {c.levelMin, 0.0f};
        editor->updateGrid();
        EXPECT_EQ(gain.getMarkers().size(), c.gainMarkers);
        EXPECT_EQ(level.getMarkers().size(), c.levelMarkers);
        EXPECT_EQ(gain.getMarkers().back().label, juce::String(juce::roundToInt(c.gainMax)));
        EXPECT_FLOAT_EQ(gain.getMarkers().back().position, 1.0f);
    }

    editor->showFrequencyGrid = false;
    editor->updateGrid();
    EXPECT_TRUE(editor->getVerticalGridLines().empty());
}

TEST_F(EqualizerCurveEditorTest, PianoStripSnapsToNotesAndMarksTheActiveNote)
{
    editor->showKeyboard = true;
    editor->setSize(600, 200);
    auto band = makeBand(EQ::peak, 440.0f, 0);
    band.colour = juce::Colours::lime;
    editor->setBand(1, band);

    // A press in the strip announces the nearest note but stores nothing.
    recorder.events.clear();
    // 450 Hz is 0.39 semitones above A4, so the nearest note is 440 Hz. At y 190 of 200 the press
    // falls in the strip along the lower edge.
    float const x = float(editor->xOfFrequency(450.0) * 600.0);
    editor->mouseDown(eventAt(*editor, {x, 190.0f}, {}));
    EXPECT_EQ(recorder.events.joinIntoString(","), "band 1");
    // The recorder copies the band before it overwrites the frequency in its argument, so last
    // holds the announced value.
    EXPECT_NEAR(recorder.last.frequency, 440.0f, 1e-3);
    EXPECT_EQ(editor->findBand(1)->frequency, 440.0f);

    // The image starts out blue, so the white and black pixels counted below come from the
    // painting.
    auto image = blankImage(600, 200);
    {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, false);
    }
    // The dot sits on the A4 key, 4 pixels above the strip's lower edge.
    int const dotX = juce::roundToInt(600.0 * std::log10(440.0 / 20.0) / 3.0);
    EXPECT_EQ(image.getPixelAt(dotX, 200 - 1 - 4), juce::Colours::lime);
    int white = 0, black = 0;
    // Row 180 crosses the strip where black keys lie between white ones. The bounds are loose, so
    // they do not depend on exact key widths.
    for (int px = 2; px < 598; ++px)
    {
        auto const top = image.getPixelAt(px, 180);
        white += top == juce::Colours::white;
        black += top == juce::Colours::black;
    }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 100);
}

TEST_F(EqualizerCurveEditorTest, ClearBandsRemovesBandsHandlesAndBandCurves)
{
    editor->setBand(0, makeBand(EQ::lowShelf, 100, 3));
    editor->setBand(1, makeBand(EQ::peak, 1000, 3, EQ::left));
    // This handle belongs to no band, so clearBands must leave it alone.
    editor->getHandle(EQ::firstForeignHandleId) = CurveEditor::Handle{};
    // Without this check the loop below could pass on a curve that was never made.
    ASSERT_TRUE(editor->hasCurve(EQ::activeBandCurveId));
    editor->clearBands();
    EXPECT_EQ(editor->getActiveBand(), -1);
    EXPECT_EQ(editor->getHandleIds(), std::vector<int>{EQ::firstForeignHandleId});
    // The ids run from the active band's curve through the last of the sum curves.
    for (int id = EQ::activeBandCurveId; id <= EQ::sumCurveId + EQ::midSource; ++id)
        EXPECT_FALSE(editor->hasCurve(id)) << id;
    // With no active band left, the next shown one becomes active again.
    editor->setBand(2, makeBand(EQ::peak, 500));
    EXPECT_EQ(editor->getActiveBand(), 2);
}
