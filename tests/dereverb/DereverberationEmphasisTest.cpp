/*
 * Checks the weights and the smoothing kernel that the dereverberation engine derives from its
 * parameters, and how it picks between two spectra by phase. The weight and kernel tests set
 * parameters first, then call prepareEngine, and read the result straight from the engine's
 * members. The phase test skips preparation and hands its own spectra to suppressSpectralPeaks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/dereverb/DereverberationTestSupport.h"

namespace morvane::audio
{
namespace
{

using testing::EngineProbe;
using testing::prepareEngine;
using testing::setParameter;

TEST(DereverberationEmphasis, OffOrFlatBandsGiveUnitWeights)
{
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled);
        Dereverberation engine;
        setParameter(engine, Dereverberation::enableEmphasisFilterIndex, enabled ? 1.0f : 0.0f);
        // The disabled case gets bands of +8 and -8 dB, so unit weights there show that the switch
        // overrides the gains. The enabled case leaves the bands untouched and shows that their
        // starting values are flat.
        if (!enabled)
        {
            setParameter(engine, Dereverberation::lowShelfGainIndex, 8.0f);
            setParameter(engine, Dereverberation::highMidGainIndex, -8.0f);
        }
        prepareEngine(engine, 2, 48000);
        ASSERT_EQ(engine.emphasisGains.getNumChannels(), 2);
        ASSERT_EQ(engine.emphasisGains.getNumSamples(), 1025);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1025; ++i)
                ASSERT_NEAR(engine.emphasisGains.getChannel(c)[i], 1.0f, 1e-6f) << "bin " << i;
    }
}

TEST(DereverberationEmphasis, BandGainsShapeTheWeights)
{
    Dereverberation engine;
    setParameter(engine, Dereverberation::enableEmphasisFilterIndex, 1.0f);
    setParameter(engine, Dereverberation::lowShelfGainIndex, 8.0f);
    setParameter(engine, Dereverberation::highShelfGainIndex, -8.0f);
    prepareEngine(engine, 1, 48000);
    // With 1025 bins at 48 kHz the spacing is 24000 / 1024 = 23.4 Hz, so bin 43 lies near 1008 Hz.
    // A gain of 8 dB becomes 10^(8/20) = 2.51, and -8 dB becomes 0.40.
    float const* gains = engine.emphasisGains.getChannel(0);
    EXPECT_NEAR(gains[1], std::pow(10.0f, 8.0f / 20.0f), 0.05f) << "23 Hz: the full low shelf";
    EXPECT_NEAR(gains[1000], std::pow(10.0f, -8.0f / 20.0f), 0.05f) << "23 kHz: the full high shelf cut";
    EXPECT_NEAR(gains[43], 1.0f, 0.02f) << "1 kHz: between the shelves";
}

struct KernelRow
{
    double sampleRate;
    float smoothing;
    int taps;
};

TEST(DereverberationEmphasis, SmoothingKernelLengthFollowsTheFrameAndThePercentage)
{
    KernelRow const rows[] = {
        {48000, 0.0f, 1}, {48000, 50.0f, 25}, {48000, 49.9f, 25}, {48000, 100.0f, 51}, {96000, 50.0f, 51}};
    for (KernelRow const& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.sampleRate << " Hz, " << row.smoothing << " %");
        EngineProbe engine;
        setParameter(engine, Dereverberation::spectralSmoothingIndex, row.smoothing);
        prepareEngine(engine, 1, row.sampleRate);
        EXPECT_EQ(engine.smoothingFilter.getResponseLength(), row.taps);
        // The longest kernel, 51 taps, reaches 25 samples either side of 150, so the whole
        // response fits in 301 samples and the sum loses nothing at the edges.
        Signal32 impulse(1, 301, 0.0f);
        impulse.getChannel(0)[150] = 1.0f;
        Signal32 const spread = engine.smoothingFilter.applyDirectly(impulse);
        double sum = 0.0;
        for (int i = 0; i < 301; ++i)
            sum += spread.getChannel(0)[i];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "unit sum";
        EXPECT_NEAR(spread.getChannel(0)[150 + row.taps / 2 + 1], 0.0f, 1e-7f) << "no wider than the kernel";
    }
}

TEST(DereverberationEmphasis, StationaryPhasesTakeTheReference)
{
    Dereverberation engine;
    int const bins = 64;
    Signal32 ratio(1, bins);
    Signal32 reference(1, bins, 1.0f);
    Signal32 phase(1, bins);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> uniform(-3.0f, 3.0f);
    for (int i = 0; i < bins; ++i)
    {
        // The ratios start at 2 and never equal the reference of 1, so an exact comparison tells
        // which input a bin came from.
        ratio.getChannel(0)[i] = 2.0f + 0.01f * i;
        // A half-frame delay: equal phases once odd bins are turned by pi.
        phase.getChannel(0)[i] = i % 2 == 1 ? 0.4f + 3.1415927f : 0.4f;
    }
    Signal32 const stationary = engine.suppressSpectralPeaks(ratio, reference, phase);
    for (int i = 0; i < bins; ++i)
        ASSERT_EQ(stationary.getChannel(0)[i], 1.0f) << "bin " << i;

    for (int i = 0; i < bins; ++i)
        phase.getChannel(0)[i] = uniform(generator);
    Signal32 const noisy = engine.suppressSpectralPeaks(ratio, reference, phase);
    int kept = 0;
    for (int i = 0; i < bins; ++i)
        kept += noisy.getChannel(0)[i] == ratio.getChannel(0)[i];
    // Random phases can line up by chance, so up to 6 of the 64 bins may lose their ratio.
    EXPECT_GE(kept, bins - 6);
}

} // namespace
} // namespace morvane::audio
