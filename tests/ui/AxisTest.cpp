/*
 * Exercises a scale component: where its markers fall, how dragging changes its range, and what it
 * paints. Marker tests configure an axis, then read back labels and positions, the latter being
 * fractions of the axis from 0 to 1. Drag tests feed made-up mouse events straight into the axis
 * and compare its range with what a listener recorded. Degenerate sizes and ranges run through the
 * same paths and must end without markers, changes or endless loops, as the case demands. Every
 * test needs the JUCE initialiser alive before its axis is created and until the axis is gone.
 */
#include "ui/Axis.h"
#include "ui/IdentityValueMapping.h"
#include "ui/LogarithmicValueMapping.h"
#include "ui/SteelTheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using morvane::IdentityValueMapping;
using morvane::LogarithmicValueMapping;

// One row of the marker table: the settings for an axis and the markers it must produce. labels
// and positions belong together by index.
struct MarkerCase
{
    std::string name;
    double minimum, maximum;
    bool logarithmic;
    int mode;
    int orientation;
    int width, height;
    std::vector<std::string> labels;
    // Fractions of the axis length, with the minimum at 0 and the maximum at 1, so they do not
    // depend on the pixel size.
    std::vector<float> positions;
};

// GoogleTest finds this overload through the namespace of MarkerCase and prints the name in its
// messages instead of the raw bytes of the struct.
void PrintTo(MarkerCase const& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::string> labelsOf(Axis const& axis)
{
    std::vector<std::string> labels;
    for (auto const& marker : axis.getMarkers())
        labels.push_back(marker.label.toStdString());
    return labels;
}

// The initialiser is a member of the fixture, so it exists before the test body creates its axis
// and is destroyed after that axis is gone.
class AxisMarkers : public testing::TestWithParam<MarkerCase>
{
    juce::ScopedJuceInitialiser_GUI gui;
};

void setUp(Axis& axis, MarkerCase const& c)
{
    // Linear cases keep the mapping a new axis starts with; just the logarithmic ones replace it.
    if (c.logarithmic)
        axis.setValueMapping(std::make_shared<LogarithmicValueMapping>());
    axis.setOrientation(c.orientation);
    axis.setMarkerMode(c.mode);
    axis.setRange(c.minimum, c.maximum);
    axis.setSize(c.width, c.height);
}
} // namespace

TEST_P(AxisMarkers, LabelsAndPositions)
{
    auto const& c = GetParam();
    Axis axis;
    setUp(axis, c);
    EXPECT_EQ(labelsOf(axis), c.labels);
    const auto positions = axis.getCurrentMarkerPositions();
    // An assertion, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(positions.size(), c.positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_NEAR(positions[i], c.positions[i], 1e-3) << "marker " << i;
}

// The minus sign is followed by the UTF-8 bytes of the infinity sign, written as escapes so that
// the encoding of this source file does not matter. It labels amplitude 0, which has no finite
// decibel value.
const std::string minusInfinity = "-\xe2\x88\x9e";

// Decibel labels stand at their amplitude 10^(dB/20). On the range -1 to 1, -6 dB is 0.501, so it
// sits at (0.501 + 1) / 2 = 0.7506 and, for the negative side, at 0.2494. In MinimumBetweenSteps
// the range is 90 units long, so -50 lies at 35/90. The closing rows have no room, no width or no
// finite mapped range and must give no markers. The lambda makes the names part of the test names,
// so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, AxisMarkers,
    testing::Values(MarkerCase{"Linear0To100",
                               0,
                               100,
                               false,
                               Axis::automaticMarkers,
                               Axis::left,
                               44,
                               200,
                               {"0", "20", "40", "60", "80", "100"},
                               {0, 0.2f, 0.4f, 0.6f, 0.8f, 1}},
                    // Along x the spacing is 2.5 label widths ("100" is about 20 pixels): 50-unit steps.
                    MarkerCase{"HorizontalSpacingFromLabelWidth",
                               0,
                               100,
                               false,
                               Axis::automaticMarkers,
                               Axis::below,
                               200,
                               40,
                               {"0", "50", "100"},
                               {0, 0.5f, 1}},
                    MarkerCase{"NegativeDecibelLevels",
                               -80,
                               0,
                               false,
                               Axis::automaticMarkers,
                               Axis::right,
                               44,
                               300,
                               {"-80", "-70", "-60", "-50", "-40", "-30", "-20", "-10", "0"},
                               {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1}},
                    // 0.1 steps do not add up exactly; labels must still run evenly.
                    MarkerCase{"FractionalSteps",
                               0,
                               1,
                               false,
                               Axis::automaticMarkers,
                               Axis::left,
                               44,
                               200,
                               {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"},
                               {0, 0.2f, 0.4f, 0.6f, 0.8f, 1}},
                    // The first candidate is the minimum truncated toward zero by the step (-50 of -85).
                    MarkerCase{"MinimumBetweenSteps",
                               -85,
                               5,
                               false,
                               Axis::automaticMarkers,
                               Axis::left,
                               44,
                               100,
                               {"-50", "0"},
                               {35 / 90.f, 85 / 90.f}},
                    MarkerCase{"DecibelAcrossZero",
                               -1,
                               1,
                               false,
                               Axis::decibelMarkers,
                               Axis::left,
                               44,
                               200,
                               {minusInfinity, "-12", "-6", "-2", "-12", "-6", "-2"},
                               {0.5f, 0.3744f, 0.2494f, 0.1028f, 0.6256f, 0.7506f, 0.8972f}},
                    MarkerCase{"DecibelOneSign",
                               0.01,
                               1,
                               false,
                               Axis::decibelMarkers,
                               Axis::left,
                               44,
                               240,
                               {"-40", "-19", "-13", "-9", "-6", "-4", "-2"},
                               {0, 0.1032f, 0.2161f, 0.3483f, 0.4962f, 0.6273f, 0.7919f}},
                    MarkerCase{"ZeroSize", 0, 100, false, Axis::automaticMarkers, Axis::left, 0, 200, {}, {}},
                    MarkerCase{"ZeroSizeDecibel", -1, 1, false, Axis::decibelMarkers, Axis::below, 300, 0, {}, {}},
                    MarkerCase{"ZeroRange", 5, 5, false, Axis::automaticMarkers, Axis::left, 44, 200, {}, {}},
                    MarkerCase{"LogFromZero", 0, 24000, true, Axis::automaticMarkers, Axis::below, 436, 42, {}, {}},
                    MarkerCase{"LogFromNegative", -5, 24000, true, Axis::automaticMarkers, Axis::left, 44, 436, {}, {}},
                    MarkerCase{"InfiniteRange",
                               -std::numeric_limits<double>::infinity(),
                               0,
                               false,
                               Axis::decibelMarkers,
                               Axis::left,
                               44,
                               200,
                               {},
                               {}}),
    [](auto const& testInfo) { return testInfo.param.name; });

TEST(Axis, LogarithmicFrequencyAxisRisesThroughTheDecades)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (int orientation : {Axis::below, Axis::left})
    {
        Axis axis;
        axis.setValueMapping(std::make_shared<LogarithmicValueMapping>());
        axis.setOrientation(orientation);
        axis.setRange(20, 24000);
        // The long side is 436 pixels in both orientations, so the same scale is tested lying and
        // standing.
        axis.setSize(orientation == Axis::below ? 436 : 44, orientation == Axis::below ? 42 : 436);

        const auto labels = labelsOf(axis);
        // Ends the test before front() would be called on an empty list.
        ASSERT_GE(labels.size(), 3u) << orientation;
        EXPECT_EQ(labels.front(), "20");
        const auto positions = axis.getCurrentMarkerPositions();
        double lastValue = 0;
        float lastPosition = -1;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            // The label is read back as a number, so this also requires plain figures without a
            // suffix for thousands.
            const double value = std::stod(labels[i]);
            EXPECT_GT(value, lastValue) << labels[i];
            EXPECT_GT(positions[i], lastPosition) << labels[i];
            // Positions follow the logarithm: the whole range is log10(1200) = 3.079 decades, so
            // 200, one decade above 20, belongs at 1 / 3.079 = 0.325.
            EXPECT_NEAR(positions[i], std::log10(value / 20) / std::log10(24000.0 / 20), 1e-4) << labels[i];
            EXPECT_LE(positions[i], 1.0f);
            lastValue = value;
            lastPosition = positions[i];
        }
        EXPECT_GE(lastValue, 10000) << "the scale reaches the top decade";
    }
}

TEST(Axis, CustomMarkersAreThinnedBySpacingAndKeepTheFirst)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Axis axis;
    axis.setSize(44, 200); // spacing 24 / 200 = 0.12
    std::list<Axis::Marker> markers;
    // With a spacing of 0.12, 0.05 and 0.1 are too close to 0. 0.15 stays because distance counts
    // from the last marker kept, not from the dropped 0.1. 0.55 falls to 0.5 in the same way, and
    // the NaN position is left out without disturbing the 1.0 after it.
    for (float p : {0.0f, 0.05f, 0.1f, 0.15f, 0.5f, 0.55f, std::numeric_limits<float>::quiet_NaN(), 1.0f})
        markers.push_back({juce::String(p), p});
    axis.setCustomMarkers(markers);
    // Passing custom markers also switches the mode; the test does not set it.
    EXPECT_EQ(axis.getMarkerMode(), Axis::customMarkers);
    EXPECT_THAT(axis.getCurrentMarkerPositions(), testing::ElementsAre(0.0f, 0.15f, 0.5f, 1.0f));

    // On a tiny axis the spacing exceeds the whole length; the first marker still shows.
    axis.setSize(44, 4);
    EXPECT_THAT(axis.getCurrentMarkerPositions(), testing::ElementsAre(0.0f));
}

TEST(Axis, DegenerateSizesAndRangesEndTheRebuild)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The distance from -huge to huge overflows a double to infinity, so a step derived from it is
    // not finite either.
    const double huge = std::numeric_limits<double>::max();
    struct Case
    {
        double minimum, maximum;
        bool logarithmic;
        int mode;
    };
    // The ranges press on the limits of double: overflow, values near the smallest ones, ends a
    // few rounding steps apart (1 and 1 + 1e-15) and a reversed range. Where a step is smaller
    // than the rounding of the value, adding it changes nothing, and a loop that waits for the
    // maximum would not end.
    for (auto const& c : {Case{0, 100, false, 0}, Case{-huge, huge, false, 0}, Case{1e-300, 2e-300, false, 0},
                          Case{1e300, 1.0000001e300, false, 0}, Case{1e-300, 1e300, true, 0},
                          Case{-huge, huge, false, 1}, Case{1e30, 1e35, false, 1}, Case{-1e-30, 1e-30, false, 1},
                          Case{1, 1 + 1e-15, false, 1}, Case{100, 0, false, 0}})
        for (auto size : {juce::Point<int>(1, 1), juce::Point<int>(1, 100000), juce::Point<int>(44, 200)})
        {
            // A new axis for each of the 30 combinations, so no markers or settings carry over
            // from the one before.
            Axis axis;
            if (c.logarithmic)
                axis.setValueMapping(std::make_shared<LogarithmicValueMapping>());
            axis.setMarkerMode(c.mode);
            axis.setRange(c.minimum, c.maximum);
            axis.setSize(size.x, size.y);
            // A NaN position fails as well, since both comparisons are false for it.
            for (float p : axis.getCurrentMarkerPositions())
                EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << c.minimum << " .. " << c.maximum << ": " << p;
            // Bounds the work and memory of a rebuild, even on the axis 100000 pixels long.
            EXPECT_LE(axis.getMarkers().size(), 10001u);
        }
}

namespace
{
// Keeps one entry for each notification in order of arrival, so a test can check how often
// listeners were called as well as with which range.
struct RangeRecorder : Axis::Listener
{
    void axisRangeChanged(std::pair<double, double> range) override { ranges.push_back(range); }
    void axisDoubleClicked() override { ++doubleClicks; }
    std::vector<std::pair<double, double>> ranges;
    int doubleClicks = 0;
};

// Presses at x (or y on a vertical axis) and drags by the given travel along the axis.
void drag(Axis& axis, juce::Point<float> press, juce::Point<float> travel)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Builds an event whose press point stays fixed while the current point varies, which is how
    // the axis can tell the travel. The axis is both target and origin, so the coordinates are its
    // own.
    const auto event = [&](juce::Point<float> at, bool dragged) {
        return juce::MouseEvent(source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &axis,
                                &axis, now, press, now, 1, dragged);
    };
    axis.mouseDown(event(press, false));
    // The whole travel comes in one step, and the release happens at the same point, so letting go
    // adds no movement.
    axis.mouseDrag(event(press + travel, true));
    axis.mouseUp(event(press + travel, true));
}
} // namespace

TEST(Axis, DragPansWithinTheLimitsKeepingTheWidth)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Axis axis;
    RangeRecorder recorder;
    axis.addListener(&recorder);
    axis.setOrientation(Axis::below);
    axis.setSize(234, 40); // 200 pixels between the margins
    axis.setRange(20, 40);
    EXPECT_FALSE(axis.hitTest(100, 20)) << "without dragging clicks pass through";
    axis.setDragEnabled(true);
    axis.setDragLimits(0, 100);
    EXPECT_TRUE(axis.hitTest(100, 20));
    // The margins take 17 pixels on each side, so the scale runs from x = 17 to 217. 117 is its
    // middle and pans; 20 and 214 are 3 pixels inside the ends and grab an edge. y = 60 lies below
    // the 40 pixels of height.
    EXPECT_EQ(axis.getDragMode({117, 20}), Axis::panDrag);
    EXPECT_EQ(axis.getDragMode({20, 20}), Axis::startEdgeDrag);
    EXPECT_EQ(axis.getDragMode({214, 20}), Axis::endEdgeDrag);
    EXPECT_EQ(axis.getDragMode({117, 60}), Axis::noDrag);

    struct Case
    {
        float travel;
        double minimum, maximum;
    };
    // 200 pixels span the 20 units of the range: 10 pixels move it by 1.
    for (auto const& c : {Case{50, 25, 45}, Case{-100, 10, 30}, Case{5000, 80, 100}, Case{-5000, 0, 20}})
    {
        axis.setRange(20, 40);
        // Leaves just the notifications of the drag that follows.
        recorder.ranges.clear();
        drag(axis, {117, 20}, {c.travel, 0});
        EXPECT_DOUBLE_EQ(axis.getMinimum(), c.minimum) << c.travel;
        EXPECT_DOUBLE_EQ(axis.getMaximum(), c.maximum) << c.travel;
        // A complete press, drag and release must notify once. The assertion also protects the
        // access to the first entry.
        ASSERT_EQ(recorder.ranges.size(), 1u);
        EXPECT_EQ(recorder.ranges[0], std::make_pair(c.minimum, c.maximum));
        EXPECT_FALSE(axis.getMarkers().empty());
    }

    axis.mouseDoubleClick(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {117, 20}, {}, 1.0f, 0.0f,
                                           0.0f, 0.0f, 0.0f, &axis, &axis, juce::Time(), {117, 20}, juce::Time(), 2,
                                           false));
    EXPECT_EQ(recorder.doubleClicks, 1);

    // An edge drag never leaves less than the minimum span.
    axis.setRange(20, 40);
    axis.setMinimumSpan(5);
    // Pulls the upper edge far past the lower one; it stops at 20 + 5 = 25.
    drag(axis, {214, 20}, {-1000, 0});
    EXPECT_DOUBLE_EQ(axis.getMinimum(), 20);
    EXPECT_DOUBLE_EQ(axis.getMaximum(), 25);
    // Starts from the range 20 to 25 left by the previous drag. That is already the minimum span,
    // so the lower edge cannot move up at all.
    drag(axis, {20, 20}, {1000, 0});
    EXPECT_DOUBLE_EQ(axis.getMinimum(), 20);
    EXPECT_DOUBLE_EQ(axis.getMaximum(), 25);
}

TEST(Axis, DragOnALogarithmicAxisMovesInDecades)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Axis axis;
    axis.setValueMapping(std::make_shared<LogarithmicValueMapping>());
    axis.setOrientation(Axis::below);
    axis.setSize(234, 40);
    axis.setRange(10, 1000);
    axis.setDragEnabled(true);
    axis.setDragLimits(1, 100000);
    // The range 10 to 1000 covers two decades on 200 pixels, so 100 pixels multiply both ends by
    // 10. The limits are wide enough not to interfere.
    drag(axis, {117, 20}, {100, 0}); // half the axis: one decade
    // A tolerance is needed here because the ends pass through a logarithm and back, which rounds.
    EXPECT_NEAR(axis.getMinimum(), 100, 1e-9);
    EXPECT_NEAR(axis.getMaximum(), 10000, 1e-7);
}

TEST(Axis, DragOnADegenerateAxisChangesNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Declared before the axes that refer to it, so it outlives them, and shared so that one check
    // at the end covers all three.
    RangeRecorder recorder;
    // With 34 pixels of margins, the widths leave -14 and 0 pixels for the scale. Neither can
    // serve as the divisor that turns travel into units.
    for (auto size : {juce::Point<int>(20, 40), juce::Point<int>(34, 40)}) // no room between the margins
    {
        Axis axis;
        axis.addListener(&recorder);
        axis.setOrientation(Axis::below);
        axis.setSize(size.x, size.y);
        axis.setRange(20, 40);
        axis.setDragEnabled(true);
        drag(axis, {10, 20}, {30, 0});
        EXPECT_EQ(axis.getMinimum(), 20);
        EXPECT_EQ(axis.getMaximum(), 40);
    }
    // A log axis from 0 has no finite mapped range to move.
    Axis axis;
    axis.addListener(&recorder);
    axis.setValueMapping(std::make_shared<LogarithmicValueMapping>());
    axis.setOrientation(Axis::below);
    axis.setSize(234, 40);
    // The logarithm of 0 is minus infinity, so a shift in mapped units would turn the ends into
    // infinities or NaN.
    axis.setRange(0, 1000);
    axis.setDragEnabled(true);
    drag(axis, {117, 20}, {30, 0});
    EXPECT_EQ(axis.getMinimum(), 0);
    EXPECT_EQ(axis.getMaximum(), 1000);
    // The recorder is attached before setRange() on each axis, so this also requires that setting
    // a range from code does not notify listeners.
    EXPECT_TRUE(recorder.ranges.empty());
}

TEST(Axis, PaintsTicksAtTheMarkerPixelsAndNothingForAnEmptyRange)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SteelTheme theme; // black ticks and labels
    Axis axis;
    // The theme is declared before the axis and so outlives it.
    axis.setLookAndFeel(&theme);
    axis.setSize(44, 200);
    axis.setTitle("Level");
    const auto paint = [&] {
        // The image starts fully transparent, so an alpha above 0 means that something was painted
        // at that pixel.
        juce::Image image(juce::Image::ARGB, 44, 200, true);
        juce::Graphics g(image);
        axis.paint(g);
        return image;
    };
    // Left axis: ticks run from the right edge inwards; 0 sits 17 pixels above the bottom.
    auto image = paint();
    // Between the margins of 17 pixels the scale is 166 pixels long. y = 183 is its start, 17 its
    // end, and 83 the marker at 0.6 (183 - 99.6 = 83.4). y = 130 lies between the markers at 0.2
    // (about 150) and 0.4 (about 117).
    for (int y : {183, 17, 83})
        EXPECT_GT(image.getPixelAt(41, y).getAlpha(), 0) << y;
    EXPECT_EQ(image.getPixelAt(41, 130).getAlpha(), 0) << "between markers";
    // Any painted pixel in the strip of 12 columns at the left, around the middle of the height,
    // counts. The exact shape depends on the font and is not tested.
    bool title = false;
    for (int y = 80; y < 120; ++y)
        for (int x = 0; x < 12; ++x)
            title = title || image.getPixelAt(x, y).getAlpha() > 0;
    EXPECT_TRUE(title) << "the title reads upwards along the left edge";

    // A reversed range counts as empty. The scan covers the whole image, so the title must vanish
    // along with the ticks.
    axis.setRange(100, 0);
    image = paint();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 44; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
    // Detaches the theme while both objects still exist, as JUCE expects before a look-and-feel is
    // destroyed.
    axis.setLookAndFeel(nullptr);
}
