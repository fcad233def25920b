/*
 * Checks the curves an equalizer editor computes: the active band's own response, the sums for the
 * channel views, the shading above half the sample rate, and spectra. The tests set bands or
 * fields, then read the points back by curve id. setBand and setFrequencyRange rebuild the curves
 * themselves, while a field written directly needs a call that does so afterwards. Point
 * coordinates are fractions of the plot, so over -10 .. 10 dB a y of 0.5 means 0 dB.
 */
#include "EqualizerTestSupport.h"
#include "GuiTest.h"

#include "core/audio/Butterworth.h"

#include <cmath>

namespace
{

using EQ = EqualizerCurveEditor;
using morvane::audio::Signal32;

// Returns the present sum curves in ascending id order, in which left, right, side and mid follow
// one another; the expected lists below rely on that order.
std::vector<int> sumCurves(EQ const& editor)
{
    std::vector<int> ids;
    for (int id : editor.getCurveIds())
        if (id >= EQ::sumCurveId && id <= EQ::sumCurveId + EQ::midSource)
            ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The fatal assertion leaves this helper at the first bad point, so one call reports one failure;
// the calling test goes on.
void expectFinite(EQ const& editor)
{
    for (int id : editor.getCurveIds())
        for (auto const& p : editor.getCurve(id).points)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "curve " << id;
}

} // namespace

class EqualizerResponseCurvesTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        editor = std::make_unique<TestEqualizer>();
        // The width sets the number of curve points, one per pixel column, hence the 300 expected
        // below.
        editor->setSize(300, 200);
    }
    void TearDown() override
    {
        // Destroyed before the theme, which GuiTest::TearDown removes.
        editor.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<TestEqualizer> editor;
};

TEST_F(EqualizerResponseCurvesTest, SumCurvesExistForTheChannelViewsTheBandsUse)
{
    struct Case
    {
        char const* name;
        std::vector<int> channels;
        std::vector<int> curves;
    };
    int const l = EQ::sumCurveId + EQ::leftSource, r = EQ::sumCurveId + EQ::rightSource,
              s = EQ::sumCurveId + EQ::sideSource, m = EQ::sumCurveId + EQ::midSource;
    // The mid view is present in each case. A side band adds the side view, and a left or right
    // band brings both of those views, even if the other has no band.
    Case const cases[] = {
        {"stereo only", {EQ::stereo, EQ::stereo}, {m}},
        {"a side band", {EQ::stereo, EQ::side}, {s, m}},
        {"a left band", {EQ::left}, {l, r, m}},
        {"a right and a mid band", {EQ::right, EQ::mid}, {l, r, m}},
        {"everything", {EQ::left, EQ::side}, {l, r, s, m}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Bands of the previous case would otherwise still ask for their views.
        editor->clearBands();
        for (size_t i = 0; i < c.channels.size(); ++i)
            editor->setBand(int(i), makeBand(EQ::peak, 100.0f * float(i + 1), 3.0f, c.channels[i]));
        EXPECT_EQ(sumCurves(*editor), c.curves);
        EXPECT_TRUE(editor->hasCurve(EQ::activeBandCurveId));
    }
}

TEST_F(EqualizerResponseCurvesTest, ListeningRemovesTheSumsAndShowsTheIsolatedBandFromTheBottom)
{
    editor->setBand(0, makeBand(EQ::peak, 1000, 6));
    editor->setBand(1, makeBand(EQ::lowShelf, 100, 6, EQ::side));
    ASSERT_EQ(sumCurves(*editor).size(), 2u);
    auto band = *editor->findBand(0);
    // One listening band is enough to drop the sums, including the side view that band 1 brought
    // in.
    band.listen = true;
    editor->setBand(0, band);
    EXPECT_TRUE(sumCurves(*editor).empty());
    auto const active = editor->getCurve(EQ::activeBandCurveId);
    EXPECT_EQ(active.fillLevel, 0.0f);
    // The auditioned peak shows its band pass: 0 dB at the centre, far below it at the edges.
    auto const& points = active.points;
    ASSERT_EQ(points.size(), 300);
    float top = -10;
    for (auto const& p : points)
        top = std::max(top, p.y);
    // 1000 Hz falls at column 169.9, so no point hits the centre exactly and the tolerance covers
    // the gap. The band's own 6 dB gain does not show here.
    EXPECT_NEAR(top, editor->yOfGain(0.0), 0.01);
    EXPECT_LT(points.getFirst().y, editor->yOfGain(-9.0));
}

TEST_F(EqualizerResponseCurvesTest, BypassedBandsLeaveTheSumFlatButKeepTheirPaleActiveCurve)
{
    for (int i = 0; i < 3; ++i)
    {
        auto band = makeBand(i == 1 ? EQ::highShelf : EQ::peak, 200.0f * float(i + 1), 8.0f);
        band.bypass = true;
        editor->setBand(i, band);
    }
    auto const sum = editor->getCurve(EQ::sumCurveId + EQ::midSource);
    ASSERT_EQ(sum.points.size(), 300);
    for (auto const& p : sum.points)
        ASSERT_FLOAT_EQ(p.y, 0.5f); // 0 dB over -10 .. 10 dB
    auto const active = editor->getCurve(EQ::activeBandCurveId);
    juce::Colour line, fill;
    // A bypassed band uses the same half-transparent white as its handle, and the theme derives
    // line and fill from it.
    theme->getActiveBandCurveColours(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x80)), line, fill);
    EXPECT_EQ(active.lineColour, line);
    EXPECT_GT(active.points[150].y, 0.5f); // the band's own boost is still drawn
}

TEST_F(EqualizerResponseCurvesTest, BandCurvesMatchTheCoreEvaluatorsAndSumsCombineThem)
{
    // Column 150 of 300 over 20 .. 20000 Hz lies at sqrt(20 * 20000) Hz.
    float const centre = float(20.0 * std::pow(10.0, 0.5 * 3.0));
    editor->setBand(0, makeBand(EQ::peak, centre, 9.0f));
    // The evaluator returns a linear factor, about 2.818 at the centre, which is 9 dB; the plot
    // needs it in dB.
    auto const expected =
        morvane::audio::Butterworth::evaluatePeakFilter({centre}, 9.0f, centre, 1.0f, 2.0f).getChannel(0)[0];
    double const y = editor->yOfGain(20.0 * std::log10(double(expected)));
    EXPECT_NEAR(editor->getCurve(EQ::activeBandCurveId).points[150].y, y, 1e-4);
    EXPECT_NEAR(y, editor->yOfGain(9.0), 1e-4);

    // A second stereo band multiplies in: +9 dB and -4 dB at the same place sum to +5 dB.
    editor->setBand(1, makeBand(EQ::peak, centre, -4.0f));
    // In linear terms 2.818 * 0.631 = 1.778, that is 5 dB.
    EXPECT_NEAR(editor->getCurve(EQ::sumCurveId + EQ::midSource).points[150].y, editor->yOfGain(5.0), 1e-3);
    // A left band enters the mid view by adding half its deviation from unity gain.
    editor->setBand(1, makeBand(EQ::peak, centre, 6.0f, EQ::left));
    // 6 dB is a factor of 1.995, so the mid view gets 2.818 + 0.498 = 3.316, about 10.4 dB.
    double const half = expected + 0.5 * (std::pow(10.0, 6.0 / 20.0) - 1.0);
    EXPECT_NEAR(editor->getCurve(EQ::sumCurveId + EQ::midSource).points[150].y,
                editor->yOfGain(20.0 * std::log10(half)), 1e-3);
}

TEST_F(EqualizerResponseCurvesTest, ShadingAppearsOnlyWhenThePlotReachesAboveHalfTheRate)
{
    struct Case
    {
        double rate;
        float top;
        bool shaded;
    };
    // Half of 44100 is exactly 22050, and a plot ending there has nothing above it to shade. With
    // 32000 the area starts at 16000 Hz. A rate of zero or less gives no shading.
    for (auto c : {Case{44100, 20000, false}, Case{44100, 22050, false}, Case{32000, 20000, true},
                   Case{0, 20000, false}, Case{-1, 20000, false}})
    {
        // Set first, because setFrequencyRange is the call that rebuilds the curves with it.
        editor->sampleRate = c.rate;
        editor->setFrequencyRange({20.0f, c.top});
        ASSERT_EQ(editor->hasCurve(editor->nyquistCurveId), c.shaded) << c.rate << " " << c.top;
        if (c.shaded)
        {
            auto const points = editor->getCurve(editor->nyquistCurveId).points;
            ASSERT_EQ(points.size(), 4);
            EXPECT_NEAR(points[1].x, editor->xOfFrequency(c.rate / 2), 1e-6);
            EXPECT_EQ(points[2].y, 1.0f);
        }
    }
}

TEST_F(EqualizerResponseCurvesTest, NoCurvePointIsEverNonFinite)
{
    // Degenerate bands: default frequency 0, zero bandwidth and slope, a huge gain, every type.
    for (int type = 0; type <= 9; ++type)
    {
        auto band = makeBand(type, 0.0f, 200.0f, type % 5);
        band.bandwidth = 0.0f;
        band.slope = 0.0f;
        band.resonance = 100.0f;
        band.listen = type == 3;
        editor->setBand(type, band);
        // Makes this band the active one, so its own curve is computed too.
        editor->handleFocusChanged(type);
        expectFinite(*editor);
        // Bands pile up over the rounds, so later checks run with many extreme settings at once.
        editor->setBand(20 + type, makeBand(type, 1000.0f, -300.0f, EQ::side));
        expectFinite(*editor);
    }
    // In a plain mapping from gain to y, a range of zero width would divide by zero.
    editor->gainRange = {0.0f, 0.0f}; // an empty range
    editor->updateCurves();
    expectFinite(*editor);

    // Spectra with zero bins, bins beyond the last one and a level range of no width.
    Signal32 spectrum(2, 64, 0.0f);
    editor->sampleRate = 48000;
    editor->setMagnitudesCurve(7, spectrum, {-90.0f, 0.0f}, 48000, juce::Colours::white, {});
    // At a rate of 1000 the spectrum ends at 500 Hz, so columns further right have no bin to read.
    editor->setMagnitudesCurve(8, Signal32(1, 8, 1.0f), {-90.0f, 0.0f}, 1000, juce::Colours::white, {});
    editor->setMagnitudesCurve(9, Signal32(1, 8, 1.0f), {0.0f, 0.0f}, 0.0, juce::Colours::white, {});
    expectFinite(*editor);
}

TEST_F(EqualizerResponseCurvesTest, SpectrumCurveTakesThePeakOfTheBinsEachColumnCovers)
{
    // 1024 bins over 0 .. 24000 Hz; bin b holds b / 1024 in the first channel and 0 in the
    // second, so each channel mean is b / 2048.
    Signal32 spectrum(2, 1024, 0.0f);
    for (int b = 0; b < 1024; ++b)
        spectrum.getChannel(0)[b] = float(b) / 1024.0f;
    editor->setMagnitudesCurve(3, spectrum, {-90.0f, 0.0f}, 48000.0, juce::Colours::white, {});
    auto const curve = editor->getCurve(3);
    ASSERT_GT(curve.points.size(), 10);
    EXPECT_LT(curve.points.size(), 300); // low columns share bins and add no point
    EXPECT_EQ(curve.points[0].x, 0.0f);
    // Every point's level is that of the highest bin below its column's bin.
    auto const& last = curve.points.getLast();
    // Undoes the logarithmic x scale. For the last column, x = 299 / 300, f is 19545 Hz and k is
    // 834, so bin 833 counts: 833 / 2048 is -7.8 dB, or a y of 0.913.
    double const f = 20.0 * std::pow(10.0, double(last.x) * 3.0);
    int const k = juce::roundToInt(f / 24001.0 * 1024.0);
    double const v = double(k - 1) / 2048.0;
    EXPECT_NEAR(last.y, (20.0 * std::log10(v) + 90.0) / 90.0, 1e-4);
    for (int i = 1; i < curve.points.size(); ++i)
        EXPECT_GT(curve.points[i].x, curve.points[i - 1].x);

    // Above half a 32 kHz rate every column lies beyond the last bin and sits below the plot.
    editor->setMagnitudesCurve(3, spectrum, {-90.0f, 0.0f}, 32000.0, juce::Colours::white, {});
    int beyond = 0;
    for (auto const& p : editor->getCurve(3).points)
        if (20.0 * std::pow(10.0, double(p.x) * 3.0) > 16001.0 * 1023.5 / 1024.0)
        {
            ++beyond;
            EXPECT_EQ(p.y, -2.0f);
        }
    // Counts the columns whose rounded bin is 1024 or more, one past the last. That starts at
    // about 15993 Hz, so columns 291 to 299 qualify.
    int columns = 0;
    for (int i = 0; i < 300; ++i)
        columns += 20.0 * std::pow(10.0, 3.0 * i / 300.0) / 16001.0 * 1024.0 >= 1023.5;
    EXPECT_EQ(beyond, columns);
    // Keeps the comparison above from passing with no such column at all.
    EXPECT_GT(columns, 5);

    // An empty signal removes the curve set before under the same id.
    editor->setMagnitudesCurve(3, Signal32{}, {-90.0f, 0.0f}, 48000.0, juce::Colours::white, {});
    EXPECT_FALSE(editor->hasCurve(3));
}
