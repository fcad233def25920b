/*
 * Compares the filter curves with values worked out by hand and with properties they must keep:
 * boost and cut mirror each other, and extreme corner gains stay finite. A curve function takes a
 * list of frequencies and returns linear gains, one sample per frequency in a single channel.
 * Decibel arguments are therefore converted with dB before they are compared.
 */
#include "core/audio/Butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using morvane::audio::Butterworth;
using morvane::audio::Signal32;

namespace
{

// Pairs a curve with one frequency and the linear gain expected there; the curve takes a list, so
// the test wraps the frequency in one.
struct ReferencePoint
{
    std::string what;
    std::function<Signal32(std::vector<float> const&)> curve;
    float frequency;
    double expected;
};

// Converts decibels to a linear amplitude factor, not the other way round: 20 gives 10, 6 gives
// about 1.995 and 0 gives 1.
double dB(double g)
{
    return std::pow(10.0, g / 20.0);
}

// Reads channel 0 without a range check, so callers must first know that the index exists.
float valueAt(Signal32 const& s, int i)
{
    return s.getChannel(0)[i];
}

} // namespace

TEST(ButterworthTest, CurvesMatchClosedFormAtReferencePoints)
{
    // The low-pass gain is 1 / sqrt(1 + (f/fc)^(2 * order)): an octave up with order 2 gives 1 /
    // sqrt(17), with order 1.5 it gives 1 / sqrt(9). The high-pass inverts the ratio. A shelf
    // boost is 1 + (g - 1) times such a gain, and an extra corner gain adds to the shelf's
    // decibels, so 6 and 3 give dB(9). For the peak, the term under the root vanishes at the
    // centre, leaving the full gain.
    std::vector<ReferencePoint> const points = {
        {"low-pass at cutoff", [](auto const& f) { return Butterworth::evaluateLowPassFilter(f, 1000, 2, 0); }, 1000,
         1 / std::sqrt(2.0)},
        {"low-pass an octave up", [](auto const& f) { return Butterworth::evaluateLowPassFilter(f, 1000, 2, 0); }, 2000,
         1 / std::sqrt(17.0)},
        {"low-pass at 0 Hz", [](auto const& f) { return Butterworth::evaluateLowPassFilter(f, 1000, 2, 0); }, 0, 1.0},
        {"low-pass fractional order",
         [](auto const& f) { return Butterworth::evaluateLowPassFilter(f, 1000, 1.5f, 0); }, 2000, 1 / 3.0},
        {"low-pass raised corner", [](auto const& f) { return Butterworth::evaluateLowPassFilter(f, 1000, 2, 6); },
         1000, dB(6) / std::sqrt(2.0)},
        {"low-pass order 12 far above", [](auto const& f) { return Butterworth::evaluateLowPassFilter(f, 100, 12, 0); },
         200, 1 / std::sqrt(std::pow(2.0, 24) + 1)},
        {"high-pass at cutoff", [](auto const& f) { return Butterworth::evaluateHighPassFilter(f, 1000, 2, 0); }, 1000,
         1 / std::sqrt(2.0)},
        {"high-pass an octave down", [](auto const& f) { return Butterworth::evaluateHighPassFilter(f, 1000, 2, 0); },
         500, 1 / std::sqrt(17.0)},
        {"high-pass at 0 Hz", [](auto const& f) { return Butterworth::evaluateHighPassFilter(f, 1000, 2, 0); }, 0, 0.0},
        {"high-pass lowered corner", [](auto const& f) { return Butterworth::evaluateHighPassFilter(f, 1000, 2, -3); },
         1000, dB(-3) / std::sqrt(2.0)},
        {"low shelf boost far below",
         [](auto const& f) { return Butterworth::evaluateLowShelfFilter(f, 6, 1000, 2, 0); }, 1, dB(6)},
        {"low shelf boost far above",
         [](auto const& f) { return Butterworth::evaluateLowShelfFilter(f, 6, 1000, 2, 0); }, 100000,
         1 + (dB(6) - 1) / std::sqrt(1e8 + 1)},
        {"low shelf boost at corner",
         [](auto const& f) { return Butterworth::evaluateLowShelfFilter(f, 6, 1000, 2, 0); }, 1000,
         1 + (dB(6) - 1) / std::sqrt(2.0)},
        {"low shelf cut far below",
         [](auto const& f) { return Butterworth::evaluateLowShelfFilter(f, -12, 1000, 2, 0); }, 1, dB(-12)},
        {"high shelf boost far above",
         [](auto const& f) { return Butterworth::evaluateHighShelfFilter(f, 9, 1000, 2, 0); }, 100000,
         1 + (dB(9) - 1) / std::sqrt(1e-8 + 1)},
        {"high shelf boost at 0 Hz",
         [](auto const& f) { return Butterworth::evaluateHighShelfFilter(f, 9, 1000, 2, 0); }, 0, 1.0},
        {"high shelf extra dB at corner",
         [](auto const& f) { return Butterworth::evaluateHighShelfFilter(f, 6, 1000, 2, 3); }, 1000,
         1 + (dB(9) - 1) / std::sqrt(2.0)},
        {"peak boost at centre", [](auto const& f) { return Butterworth::evaluatePeakFilter(f, 12, 1000, 1, 2); }, 1000,
         dB(12)},
        {"peak boost far away", [](auto const& f) { return Butterworth::evaluatePeakFilter(f, 12, 1000, 1, 2); }, 1e6f,
         1 + (dB(12) - 1) / std::sqrt(std::pow((1e12 - 1e6) * std::sqrt(2.0) / 1e9, 2) + 1)},
        {"peak cut at centre", [](auto const& f) { return Butterworth::evaluatePeakFilter(f, -12, 1000, 1, 2); }, 1000,
         dB(-12)},
        {"peak flat at 0 dB", [](auto const& f) { return Butterworth::evaluatePeakFilter(f, 0, 1000, 1, 2); }, 1300,
         1.0},
    };
    for (auto const& p : points)
    {
        Signal32 const s = p.curve({p.frequency});
        ASSERT_EQ(s.getNumChannels(), 1) << p.what;
        ASSERT_EQ(s.getNumSamples(), 1) << p.what;
        // The tolerance is relative above 1 and absolute below: 12 dB is about 3.98 and allows
        // 8e-6, while the order 12 value near 0.00024 allows 2e-6.
        EXPECT_NEAR(valueAt(s, 0), p.expected, 2e-6 * std::max(1.0, p.expected)) << p.what;
    }
}

TEST(ButterworthTest, BoostAndCutOfEqualGainMirrorInDecibels)
{
    std::vector<float> frequencies;
    // Multiplying by a constant ratio spaces the points evenly on a logarithmic axis, on both
    // sides of the 800 Hz corner.
    for (float f = 10; f < 24000; f *= 1.31f)
        frequencies.push_back(f);

    using Curve = std::function<Signal32(float gain)>;
    std::vector<std::pair<std::string, Curve>> const curves = {
        {"low shelf", [&](float g) { return Butterworth::evaluateLowShelfFilter(frequencies, g, 800, 1.5f, 2); }},
        {"high shelf", [&](float g) { return Butterworth::evaluateHighShelfFilter(frequencies, g, 800, 3, -1); }},
        {"peak", [&](float g) { return Butterworth::evaluatePeakFilter(frequencies, g, 800, 0.7f, 2); }},
    };
    for (auto const& [name, curve] : curves)
    {
        Signal32 const boost = curve(6);
        Signal32 const cut = curve(-6);
        Signal32 const flat = curve(0);
        for (int i = 0; i < boost.getNumSamples(); ++i)
        {
            // A cut has to be the reciprocal of the boost. Putting g < 1 into the boost formula
            // would not do: at a plain corner, 6 dB gives 1.704 and -6 dB would give 0.647, whose
            // product is 1.10.
            EXPECT_NEAR(valueAt(boost, i) * valueAt(cut, i), 1.0f, 1e-6f) << name << " at index " << i;
            EXPECT_GE(valueAt(boost, i), 1.0f) << name << " at index " << i;
            // With no gain the curve stays at 1, even though the shelves are given an extra corner
            // gain of 2 or -1.
            EXPECT_FLOAT_EQ(valueAt(flat, i), 1.0f) << name << " at index " << i;
        }
    }
}

TEST(ButterworthTest, ShelfWithCornerCancellingTheGainStaysFinite)
{
    // An extra corner gain of -|G| or below leaves nothing to take the log of.
    std::vector<float> const frequencies = {0, 1, 50, 1000, 5000, 20000};
    // Added to the gain of 6, these leave 0, -0.5 and -24 dB, which covers the exact limit and
    // both sides of a small and a large overshoot.
    for (float extra : {-6.0f, -6.5f, -30.0f})
    {
        for (auto const& curve : {Butterworth::evaluateLowShelfFilter(frequencies, 6, 1000, 2, extra),
                                  Butterworth::evaluateHighShelfFilter(frequencies, 6, 1000, 2, extra),
                                  Butterworth::evaluateLowShelfFilter(frequencies, -6, 1000, 2, extra)})
        {
            for (int i = 0; i < curve.getNumSamples(); ++i)
            {
                float const g = valueAt(curve, i);
                ASSERT_TRUE(std::isfinite(g)) << "extra " << extra << " index " << i;
                // One pair of bounds serves boosts and cuts: the gain stays between -6 and 6 dB,
                // about 0.501 to 1.995, with a little room for float rounding.
                EXPECT_GE(g, dB(-6) - 1e-6) << "extra " << extra << " index " << i;
                EXPECT_LE(g, dB(6) + 1e-6) << "extra " << extra << " index " << i;
            }
        }
    }
}

TEST(ButterworthTest, EmptyFrequencyListGivesOneChannelWithoutSamples)
{
    // An empty list is valid input: the result keeps its one channel, so code that reads the
    // channel count needs no special case.
    Signal32 const s = Butterworth::evaluatePeakFilter({}, 6, 1000, 1, 2);
    EXPECT_EQ(s.getNumChannels(), 1);
    EXPECT_EQ(s.getNumSamples(), 0);
}
