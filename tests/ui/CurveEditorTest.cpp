/*
 * Exercises CurveEditor by calling its mouse handlers and paint directly. Handles are placed in
 * plot units from 0 to 1, Mouse turns pixel points into JUCE events, and Recorder turns the
 * resulting callbacks into strings, which the tests compare in order of arrival. At the fixture's
 * size of 101 by 51 and no margins, pixel x is 1 + 100 * x and pixel y is 1 + 50 * (1 - y), and
 * the mouse tests' numbers follow from that. The painting tests render into an image and read its
 * pixels; the last test checks Curve without an editor.
 */
#include "ui/CurveEditor.h"

#include "GuiTest.h"
#include "tools/common/MessagePump.h"

#include <atomic>
#include <thread>

namespace
{

using Handle = CurveEditor::Handle;

/** Synthetic mouse events on one editor; the press position is remembered for drags. */
struct Mouse
{
    explicit Mouse(CurveEditor& e) : editor(e) {}

    juce::MouseEvent at(juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1) const
    {
        auto const now = juce::Time::getCurrentTime();
        // The press position goes into each event, so the editor can tell how far the pointer has
        // come since; the last argument marks the pointer as moved once p differs from it. The
        // left button flag is set on releases too, and event and press carry the same time, so no
        // time ever seems to pass.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p,
                                mods.withFlags(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                &editor, &editor, now, downAt, now, clicks, p != downAt);
    }
    void down(juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        // Must come before at(), which reads downAt: with the old value the press would look like
        // a drag from the previous press. Later drags and the release keep measuring from here.
        downAt = p;
        editor.mouseDown(at(p, mods));
    }
    void drag(juce::Point<float> p, juce::ModifierKeys mods = {}) { editor.mouseDrag(at(p, mods)); }
    void up(juce::Point<float> p, juce::ModifierKeys mods = {}) { editor.mouseUp(at(p, mods)); }
    void doubleClick(juce::Point<float> p, int clicks) { editor.mouseDoubleClick(at(p, {}, clicks)); }

    CurveEditor& editor;
    juce::Point<float> downAt;
};

/** Records every callback as text, in arrival order. */
struct Recorder : CurveEditor::Listener
{
    // The name prefixes each entry, so events of several recorders can be told apart.
    explicit Recorder(juce::String n = "L") : name(std::move(n)) {}
    void handleDragStarted(CurveEditor*, int id, Handle&) override { log("start", id); }
    void handleDragEnded(CurveEditor*, int id, Handle&) override { log("end", id); }
    void handlePositionChanged(CurveEditor*, int id, Handle&) override { log("move", id); }
    void handleFocusChanged(CurveEditor*, int id) override { log("focus", id); }
    void handleDoubleClick(CurveEditor*, int id, Handle&) override { log("double", id); }
    // Background callbacks carry no handle id, so they are logged with 0. A lost focus is
    // different: it arrives in handleFocusChanged with id -1.
    void backGroundDoubleClick(CurveEditor*, juce::Point<float> const&) override { log("bgdouble", 0); }
    void backGroundClick(CurveEditor*, juce::Point<float> const&, juce::ModifierKeys const&) override
    {
        log("bgclick", 0);
    }
    void log(char const* what, int id) { events.add(name + ":" + what + " " + juce::String(id)); }

    juce::String name;
    juce::StringArray events;
};

// The position is in plot units but size is in pixels, the reach of the hit box to each side of
// the centre. Tests assign the result through getHandle(id), which makes the handle if the id is
// new and otherwise replaces its whole state.
Handle handleAt(juce::Point<float> position, float size, bool selectable = false)
{
    Handle h;
    h.position = position;
    h.size = size;
    h.selectable = selectable;
    return h;
}

} // namespace

// Gives each test its own editor, built after the base set-up and destroyed before the base
// tear-down.
class CurveEditorTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        editor = std::make_unique<CurveEditor>();
        editor->setSize(101, 51); // plot spans of 100 x 50 pixels: x 0..1 -> 1..101, y 1..0 -> 51..1
    }
    void TearDown() override
    {
        // Without this the editor would live until the fixture object is destroyed, which is after
        // GuiTest::TearDown has run.
        editor.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<CurveEditor> editor;
};

TEST_F(CurveEditorTest, MapsPlotToPixelsWithMarginsAndClamping)
{
    struct Case
    {
        char const* name;
        int w, h;
        float marginX, marginY;
        juce::Point<float> plot, pixels;
    };
    // With margins of 10 the 121 by 71 editor keeps the 100 by 50 span, moved by 10: plot (0, 1)
    // lands on 1 + 10 = 11 both ways. Plot values are limited to 2 and -2 here, so x 5 gives 1 +
    // 100 * 2 = 201 and y -7 gives 1 + 50 * 3 = 151. NaN ends up at the same 151 instead of
    // spreading into the pixels.
    Case const cases[] = {
        {"origin", 101, 51, 0, 0, {0, 0}, {1, 51}},
        {"top right", 101, 51, 0, 0, {1, 1}, {101, 1}},
        {"centre", 101, 51, 0, 0, {0.5f, 0.5f}, {51, 26}},
        {"margins", 121, 71, 10, 10, {0, 1}, {11, 11}},
        {"margins far corner", 121, 71, 10, 10, {1, 0}, {111, 61}},
        {"clamped at 2", 101, 51, 0, 0, {5, -7}, {201, 151}},
        {"NaN below the plot", 101, 51, 0, 0, {0, std::numeric_limits<float>::quiet_NaN()}, {1, 151}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        editor->setSize(c.w, c.h);
        editor->marginX = c.marginX;
        editor->marginY = c.marginY;
        auto const px = editor->toPixels(c.plot);
        EXPECT_FLOAT_EQ(px.x, c.pixels.x);
        EXPECT_FLOAT_EQ(px.y, c.pixels.y);
        // The way back is checked only inside the unit square, because fromPixels limits its
        // result to 0..1 and cannot return values beyond it. A NaN fails these comparisons and is
        // skipped as well.
        if (c.plot.x >= 0 && c.plot.x <= 1 && c.plot.y >= 0 && c.plot.y <= 1)
        {
            auto const back = editor->fromPixels(px);
            EXPECT_NEAR(back.x, c.plot.x, 1e-6);
            EXPECT_NEAR(back.y, c.plot.y, 1e-6);
        }
    }
}

TEST_F(CurveEditorTest, PointerOutsideThePlotAndTinySizesMapIntoTheUnitSquare)
{
    // Unlimited, these would be x -0.41 and y 1 - 399 / 50 = -6.98; both must come back as exactly
    // 0.
    auto const outside = editor->fromPixels({-40.0f, 400.0f});
    EXPECT_EQ(outside, juce::Point<float>(0.0f, 0.0f));
    EXPECT_EQ(editor->fromPixels({400.0f, -40.0f}), juce::Point<float>(1.0f, 1.0f));
    for (auto size : {juce::Point<int>(0, 0), {1, 1}, {2, 2}, {5, 5}})
    {
        editor->setSize(size.x, size.y);
        // The span is size - 1 - 2 * 2, so sizes 0, 1, 2 and 5 give -5, -4, -3 and 0. The last
        // would divide by zero, hence the check for finite results.
        editor->marginX = editor->marginY = 2.0f; // plot spans of zero or less
        auto const q = editor->fromPixels({1.0f, 1.0f});
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << size.x;
        EXPECT_GE(q.x, 0.0f);
        EXPECT_LE(q.y, 1.0f);
    }
}

TEST_F(CurveEditorTest, HitTestUsesHalfOpenBoxesAndPrefersTheNearestThenTheFirstInMapOrder)
{
    // Handle 1 at pixel (51, 26), size 4: hit box x 47..54, y 22..29.
    editor->getHandle(1) = handleAt({0.5f, 0.5f}, 4.0f);
    editor->getHandle(2) = handleAt({0.2f, 0.5f}, 0.0f); // size 0: never hit
    struct Case
    {
        juce::Point<int> p;
        int expected;
    };
    // Half-open means 47 <= x < 55 and 22 <= y < 30, so the corners (47, 22) and (54, 29) hit
    // while 55, 30 and 46 miss. The last point is the exact centre of handle 2, which its size of
    // 0 keeps from being hit.
    Case const cases[] = {{{51, 26}, 1},  {{47, 22}, 1},  {{54, 29}, 1}, {{55, 26}, -1},
                          {{51, 30}, -1}, {{46, 26}, -1}, {{21, 26}, -1}};
    for (auto const& c : cases)
        EXPECT_EQ(editor->getHandleFromPoint(c.p), c.expected) << c.p.x << "," << c.p.y;

    // Two handles at the same distance from the pointer: the first in map order wins; nearer wins.
    editor->getHandle(203) = handleAt({0.54f, 0.5f}, 8.0f); // pixel x 55
    editor->getHandle(102) = handleAt({0.46f, 0.5f}, 8.0f); // pixel x 47
    // Handle 1 sits exactly under the pointer at (51, 26) and would win over both others by
    // distance.
    editor->removeHandle(1);
    auto const ids = editor->getHandleIds();
    // The map's order is not fixed by the test, so the expected winner is read from the editor.
    // Both ids exist, so the search finds one.
    int const first = *std::find_if(ids.begin(), ids.end(), [](int id) { return id == 203 || id == 102; });
    EXPECT_EQ(editor->getHandleFromPoint({51, 26}), first);
    // At x 53 both boxes contain the pointer (47..62 and 39..54), so distance decides: 2 pixels to
    // handle 203 against 6 to handle 102. The next check mirrors it.
    EXPECT_EQ(editor->getHandleFromPoint({53, 26}), 203);
    EXPECT_EQ(editor->getHandleFromPoint({49, 26}), 102);
}

TEST_F(CurveEditorTest, DragStartsBeyondThreePixelsAndAltConstrainsTheAxis)
{
    struct Case
    {
        char const* name;
        juce::ModifierKeys mods;
        bool keepsX, keepsY;
    };
    Case const cases[] = {
        {"free", {}, false, false},
        {"alt keeps x", juce::ModifierKeys::altModifier, true, false},
        {"alt shift keeps y", juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier),
         false, true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the handle back in the centre, since the previous case has dragged it away.
        editor->getHandle(7) = handleAt({0.5f, 0.5f}, 6.0f);
        Mouse mouse(*editor);
        mouse.down({51, 26});
        EXPECT_EQ(editor->getMouseMode(), CurveEditor::pressed);
        mouse.drag({54, 26}, c.mods); // 3 px: still pressed
        EXPECT_EQ(editor->getMouseMode(), CurveEditor::pressed);
        // The distance counts from the press at (51, 26), not from the previous drag event. The
        // event that crosses the threshold only changes the mode; movement begins with the next
        // one.
        mouse.drag({51, 30}, c.mods); // 4 px: dragging, but the handle does not move yet
        EXPECT_EQ(editor->getMouseMode(), CurveEditor::dragging);
        EXPECT_EQ(editor->findHandle(7)->position, juce::Point<float>(0.5f, 0.5f));
        // Pixel (81, 11) is x (81 - 1) / 100 = 0.8 and y 1 - (11 - 1) / 50 = 0.8. A constrained
        // axis keeps the 0.5 it had at the press.
        mouse.drag({81, 11}, c.mods); // plot (0.8, 0.8)
        auto const pos = editor->findHandle(7)->position;
        EXPECT_NEAR(pos.x, c.keepsX ? 0.5f : 0.8f, 1e-6);
        EXPECT_NEAR(pos.y, c.keepsY ? 0.5f : 0.8f, 1e-6);
        mouse.up({81, 11});
        EXPECT_EQ(editor->getMouseMode(), CurveEditor::idle);
    }
}

TEST_F(CurveEditorTest, ListenersRunLastToFirstOnceEachAndMayRemoveThemselves)
{
    juce::StringArray order;
    struct SelfRemover : Recorder
    {
        SelfRemover(juce::StringArray& o) : Recorder("R"), order(o) {}
        void handleFocusChanged(CurveEditor* e, int id) override
        {
            order.add("R");
            // Shrinks the listener list while the editor is walking through it; A, which comes
            // after R in the walk, must still be called exactly once. The object itself lives on
            // the stack, so using it after its removal is fine.
            e->removeListener(this);
            Recorder::handleFocusChanged(e, id);
        }
        juce::StringArray& order;
    };
    struct Named : Recorder
    {
        Named(juce::String n, juce::StringArray& o) : Recorder(n), order(o) {}
        void handleFocusChanged(CurveEditor*, int) override { order.add(name); }
        juce::StringArray& order;
    };
    Named a("A", order), c("C", order);
    SelfRemover b(order);
    editor->addListener(&a);
    editor->addListener(&b);
    editor->addListener(&c);
    // A second entry would show as an extra A in the order and as doubled drag events.
    editor->addListener(&a); // already there: no second entry
    editor->getHandle(1) = handleAt({0.5f, 0.5f}, 6.0f);

    Mouse mouse(*editor);
    mouse.down({51, 26});
    EXPECT_EQ(order.joinIntoString(","), "C,R,A");
    mouse.up({51, 26});
    mouse.down({10, 10}); // focus back to -1: b has gone
    mouse.up({10, 10});
    EXPECT_EQ(order.joinIntoString(","), "C,R,A,C,A");
    // Focus changes are missing here because Named sends them to order instead of the inherited
    // log.
    EXPECT_EQ(a.events.joinIntoString(","), "A:start 1,A:move 1,A:end 1,A:bgclick 0");
}

TEST_F(CurveEditorTest, PressReleaseAndDoubleClickCallbacks)
{
    Recorder r;
    editor->addListener(&r);
    editor->getHandle(1) = handleAt({0.5f, 0.5f}, 6.0f);
    Mouse mouse(*editor);

    // A press and release on a handle without motion still reports the drag end.
    mouse.down({51, 26});
    mouse.up({51, 26});
    mouse.doubleClick({51, 26}, 2);
    mouse.doubleClick({51, 26}, 3); // triple click: nothing
    EXPECT_EQ(r.events.joinIntoString(","), "L:focus 1,L:start 1,L:move 1,L:end 1,L:double 1");

    // A background press without multiple selection only announces the lost focus; the
    // release reports the background click.
    r.events.clear();
    mouse.down({10, 10});
    EXPECT_EQ(editor->getMouseMode(), CurveEditor::idle);
    mouse.up({10, 10});
    // The focus is already -1 after the first background press, so this one announces nothing and
    // only its release adds a bgclick.
    mouse.down({12, 10});
    mouse.up({12, 10});
    mouse.doubleClick({12, 10}, 2);
    EXPECT_EQ(r.events.joinIntoString(","), "L:focus -1,L:bgclick 0,L:bgclick 0,L:bgdouble 0");
}

TEST_F(CurveEditorTest, RubberBandSelectsOnlySelectableHandlesAndActivatesTheFirst)
{
    editor->multiSelect = true;
    editor->getHandle(1) = handleAt({0.2f, 0.8f}, 6.0f, true);
    editor->getHandle(2) = handleAt({0.3f, 0.7f}, 6.0f, false);
    editor->getHandle(3) = handleAt({0.9f, 0.1f}, 6.0f, true);
    editor->getHandle(3).selected = true; // cleared by the band's press
    Recorder r;
    editor->addListener(&r);
    Mouse mouse(*editor);

    // Misses the box of handle 1, which covers x 15..26 and y 5..16, so the press starts a band
    // and not a drag.
    mouse.down({5, 5});
    EXPECT_EQ(editor->getMouseMode(), CurveEditor::rubberBand);
    EXPECT_FALSE(editor->findHandle(3)->selected);
    // The band covers 5 to 45 both ways. Handles 1 at (21, 11) and 2 at (31, 16) lie inside it,
    // handle 3 at (91, 46) outside.
    mouse.drag({45, 45});
    EXPECT_TRUE(editor->findHandle(1)->selected);
    EXPECT_FALSE(editor->findHandle(2)->selected);
    EXPECT_FALSE(editor->findHandle(3)->selected);
    EXPECT_EQ(editor->getRubberBand(), juce::Rectangle<int>(5, 5, 40, 40));
    // The first handle met in map order among 1 and 2 becomes active.
    auto const ids = editor->getHandleIds();
    // Being selectable matters for selection only: handle 2 can become the active one even though
    // the band leaves it unselected.
    int const first = *std::find_if(ids.begin(), ids.end(), [](int id) { return id == 1 || id == 2; });
    EXPECT_EQ(editor->getActiveHandle(), first);
    mouse.up({45, 45});
    EXPECT_EQ(editor->getMouseMode(), CurveEditor::idle);
    EXPECT_TRUE(r.events.contains("L:end " + juce::String(first)));
}

TEST_F(CurveEditorTest, PaintsCurvesEdgeToEdgeAndSkipsSinglePoints)
{
    editor->setSize(40, 21);
    Curve line;
    line.points.add(juce::Point<float>(0.3f, 0.5f),
                    juce::Point<float>(0.7f, 0.5f)); // drawn from the left edge to the right edge
    line.lineColour = juce::Colours::red;
    line.lineThickness = 1.0f;
    editor->setCurve(1, line);
    Curve dot;
    dot.points.add(juce::Point<float>(0.5f, 0.2f));
    dot.lineColour = juce::Colours::lime;
    editor->setCurve(2, dot);

    auto image = blankImage(40, 21);
    {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, false);
    }
    auto const background = theme->findColour(BaseTheme::curveEditorBackgroundColourId);
    EXPECT_EQ(image.getPixelAt(10, 7), background); // below the top shadow
    // The points lie at about x 12.7 and 28.3, so columns 8 and 30 are inked only if the line is
    // extended to the edges. The line's colour is split between two rows, so their red is summed.
    for (int x : {8, 20, 30})                       // y of 0.5 is pixel row 11 (line centre at 11.0: rows 10 and 11)
        EXPECT_GT(image.getPixelAt(x, 10).getRed() + image.getPixelAt(x, 11).getRed(), 200) << x;
    // The dot is the one green item, so a strong green anywhere would mean that it was drawn.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 21; ++y)
            EXPECT_LT(image.getPixelAt(x, y).getGreen(), 200) << "single point drawn at " << x << "," << y;
}

TEST_F(CurveEditorTest, RemovingAnAbsentCurveIsHarmlessAndCurvesMayChangeOffTheMessageThread)
{
    editor->removeCurve(42);
    EXPECT_FALSE(editor->hasCurve(42));

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        Curve c;
        c.lineColour = juce::Colours::white;
        // The writer keeps replacing and removing curves 0 to 2 while this thread paints. At i = 5
        // it sets curve 2 and removes curve 0; at i = 0 it removes curve 1 before that was ever
        // set.
        for (int i = 0; i < 2000 && !stop; ++i)
        {
            c.points.clearQuick();
            for (int k = 0; k < 64; ++k)
                c.points.add(juce::Point<float>(k / 63.0f, float((i + k) % 7) / 7.0f));
            editor->setCurve(i % 3, c);
            if (i % 5 == 0)
                editor->removeCurve((i + 1) % 3);
        }
    });
    auto image = blankImage(101, 51);
    for (int i = 0; i < 50; ++i)
    {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, false);
    }
    // Ends the writer early once painting is done. The join must follow before the test returns,
    // since the thread uses the editor and locals by reference.
    stop = true;
    writer.join();
    // Runs messages still queued while the editor exists, before TearDown destroys it.
    quellum::tools::dispatchPendingMessages();
}

TEST_F(CurveEditorTest, AnAttachedAxisThatIsDeletedNoLongerDrivesTheGrid)
{
    auto axis = std::make_unique<Axis>();
    axis->setSize(100, 40);
    editor->setXAxis(axis.get());
    editor->setVerticalGridLines({0.25f});
    // The editor was given a plain pointer, so painting after this must neither touch the axis nor
    // lose the grid lines set by the list.
    axis.reset();
    auto image = blankImage(101, 51);
    juce::Graphics g(image);
    editor->paintEntireComponent(g, false);
    auto const grid = theme->findColour(BaseTheme::curveEditorGridColourId);
    auto const background = theme->findColour(BaseTheme::curveEditorBackgroundColourId);
    EXPECT_NE(image.getPixelAt(26, 30), background); // the list's line at x 0.25 -> pixel 26
    // Were both colours equal, the pixel check above could not tell a drawn line from none.
    EXPECT_NE(grid, background);
}

TEST(Curve, FromASignalSpreadsChannelZeroAcrossTheWidth)
{
    morvane::audio::Signal32 signal(2, 5, 0.25f);
    // Only channel 0 gets the new last sample; channel 1 stays at 0.25, so a y of 0.75 at the last
    // point shows which channel was read. Sample i of n sits at x i / (n - 1), here 1 / 4 = 0.25
    // for the second.
    signal.getChannel(0)[4] = 0.75f;
    Curve const curve(signal, 0, juce::Colours::red, juce::Colours::blue, 0.0f);
    ASSERT_EQ(curve.points.size(), 5);
    EXPECT_EQ(curve.points[1], juce::Point<float>(0.25f, 0.25f));
    EXPECT_EQ(curve.points[4], juce::Point<float>(1.0f, 0.75f));
    EXPECT_EQ(curve.lineColour, juce::Colours::red);
    EXPECT_EQ(curve.fillColour, juce::Colours::blue);

    // One sample has no spacing: it sits at x 0, not at 0 / 0.
    Curve const single(morvane::audio::Signal32(1, 1, 0.5f), 0, {}, {}, 0.0f);
    ASSERT_EQ(single.points.size(), 1);
    EXPECT_EQ(single.points[0], juce::Point<float>(0.0f, 0.5f));
    EXPECT_TRUE(Curve(morvane::audio::Signal32{}, 0, {}, {}, 0.0f).points.isEmpty());
}
