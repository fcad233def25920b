/*
 * Runs the Dereverberation engine as a stream of blocks and checks what a host relies on: a fixed
 * delay, output that does not depend on block sizes, and parameter changes that take effect. Most
 * tests prepare an engine for 48 kHz, set parameters by index and then feed blocks, either through
 * runStream or by calling process directly. The expected result is the input shifted by the
 * latency, near silence, or the output of a second engine given comparable work. Engines are local
 * to each test or render, because filters, gains and buffered samples carry over from block to
 * block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/dereverb/DereverberationTestSupport.h"

namespace morvane::audio
{
namespace
{

using testing::makeNoise;
using testing::prepareEngine;
using testing::runStream;
using testing::setParameter;

constexpr double rate = 48000.0;
// In samples: five blocks of 512, or 53.3 ms at 48 kHz. Output sample i belongs to input sample i
// - 2560.
constexpr int latency = 2560;

// Noise bursts, so that masks rise and fall while the stream runs.
Signal32 makeBursts(int channels, int samples, unsigned seed)
{
    // Segments last 6000 samples, 125 ms at 48 kHz. Samples 0 to 5999 keep their level, 6000 to
    // 11999 drop by 40 dB, and so on.
    Signal32 signal = makeNoise(channels, samples, 0.2f, seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            if ((i / 6000) % 2 == 1)
                signal.getChannel(c)[i] *= 0.01f;
    return signal;
}

TEST(DereverberationBlock, FirstOutputArrivesAfterTheLatency)
{
    Dereverberation engine;
    prepareEngine(engine, 2, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    Signal32 const block = makeNoise(2, 512, 0.1f, 1);
    for (int i = 0; i < 20; ++i)
    {
        Signal32 const out = engine.process(block, false);
        // Blocks 0 to 4 bring in 2560 samples and give nothing back. From block 5 on, each 512
        // samples in release 512 out, so the lag stays constant. The empty results must still
        // carry two channels.
        EXPECT_EQ(out.getNumSamples(), i < 5 ? 0 : 512) << "block " << i;
        EXPECT_EQ(out.getNumChannels(), 2) << "block " << i;
    }
}

// The parameter is a list of block sizes, handed unchanged to runStream.
class DereverberationBlockSizes : public ::testing::TestWithParam<std::vector<int>>
{};

TEST_P(DereverberationBlockSizes, GiveTheSameOutputAsWholeHops)
{
    Signal32 const input = makeBursts(2, 48000, 7);
    // Builds a new engine on each call, so the reference and the tested pattern start from the
    // same state. Emphasis, smoothing and the reverb mix are all switched on, so a dependence on
    // block edges in any of these stages would show up in the comparison.
    auto render = [&input](std::vector<int> const& sizes) {
        Dereverberation engine;
        prepareEngine(engine, 2, rate);
        setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
        setParameter(engine, Dereverberation::enableEmphasisFilterIndex, 1.0f);
        setParameter(engine, Dereverberation::lowMidGainIndex, 6.0f);
        setParameter(engine, Dereverberation::spectralSmoothingIndex, 50.0f);
        setParameter(engine, Dereverberation::enableReverbSignalIndex, 1.0f);
        setParameter(engine, Dereverberation::outputReverbLevelIndex, -12.0f);
        return runStream(engine, input, sizes);
    };
    Signal32 const reference = render({512});
    Signal32 const output = render(GetParam());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR(output.getChannel(c)[i], reference.getChannel(c)[i], 1e-6f)
                << "channel " << c << " sample " << i;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// hence the joined sizes, such as Blocks_37_1000_3_513.
std::string blockPatternName(::testing::TestParamInfo<std::vector<int>> const& info)
{
    std::string name = "Blocks";
    for (int size : info.param)
    {
        name += '_';
        name += std::to_string(size);
    }
    return name;
}

// Single samples, blocks that span many hops, and a mixed pattern. The mixed sizes add up to 1553,
// which is 17 more than three hops of 512, so its block edges keep moving against the hop grid.
INSTANTIATE_TEST_SUITE_P(Patterns, DereverberationBlockSizes,
                         ::testing::Values(std::vector<int>{1}, std::vector<int>{10000},
                                           std::vector<int>{37, 1000, 3, 513}),
                         blockPatternName);

TEST(DereverberationBlock, BypassIsTheInputDelayedByTheLatencyInEveryErMode)
{
    for (int channels : {1, 2})
        for (int mode : {0, 1, 2})
        {
            SCOPED_TRACE(::testing::Message() << channels << " channels, ER mode " << mode);
            Dereverberation engine;
            prepareEngine(engine, channels, rate);
            setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
            setParameter(engine, Dereverberation::erModeIndex, static_cast<float>(mode));
            Signal32 const input = makeBursts(channels, 30000, 11);
            // 480 does not divide the hop, so the bypass path also has to hold its delay when
            // block and hop edges differ.
            Signal32 const output = runStream(engine, input, {480}, true);
            // Exact equality, unlike the tolerance used for the full mix: bypassed samples may not
            // pick up even rounding error, whatever the ER mode.
            for (int c = 0; c < channels; ++c)
                for (int i = latency; i < input.getNumSamples(); ++i)
                    ASSERT_EQ(output.getChannel(c)[i], input.getChannel(c)[i - latency]) << "sample " << i;
        }
}

TEST(DereverberationBlock, ResidualOfTheFullMixIsSilent)
{
    Dereverberation engine;
    prepareEngine(engine, 2, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    setParameter(engine, Dereverberation::enableReverbSignalIndex, 1.0f);
    setParameter(engine, Dereverberation::residualModeIndex, 1.0f);
    Signal32 const input = makeBursts(2, 40000, 3);
    Signal32 const output = runStream(engine, input, {512});
    for (int c = 0; c < 2; ++c)
    {
        // Both ranges cover 37440 samples. The output range starts at the latency and the input
        // range ends that much earlier, so the two energies belong to the same stretch of signal.
        double const residual = testing::energy(output, c, latency, 40000);
        double const reference = testing::energy(input, c, 0, 40000 - latency);
        EXPECT_LT(testing::decibels(residual / reference), -100.0) << "channel " << c;
    }
}

TEST(DereverberationBlock, FullMixReturnsTheInputDelayed)
{
    Dereverberation engine;
    prepareEngine(engine, 2, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    setParameter(engine, Dereverberation::enableReverbSignalIndex, 1.0f);
    Signal32 const input = makeBursts(2, 40000, 4);
    Signal32 const output = runStream(engine, input, {512});
    // The mix with the reverb signal added back at its default level must restore the input. The
    // tolerance leaves room for float rounding in the processing.
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < 40000; ++i)
            ASSERT_NEAR(output.getChannel(c)[i], input.getChannel(c)[i - latency], 2e-6f) << "sample " << i;
}

TEST(DereverberationBlock, EmphasisChangeRebuildsTheGainsOnceAndClearsItsFlag)
{
    Dereverberation engine;
    prepareEngine(engine, 1, rate);
    setParameter(engine, Dereverberation::enableEmphasisFilterIndex, 1.0f);
    Signal32 const block = makeNoise(1, 512, 0.1f, 2);
    // One block runs first, so that work left over from preparing and enabling the filter is done
    // before the data is recorded for comparison.
    engine.process(block, false);

    auto const before = engine.emphasisGains.getData();
    setParameter(engine, Dereverberation::lowMidGainIndex, 6.0f);
    setParameter(engine, Dereverberation::highShelfGainIndex, -3.0f);
    // Two parameters changed since the last block, and this single call must consume both flags.
    engine.process(block, false);
    auto const rebuilt = engine.emphasisGains.getData();
    EXPECT_NE(rebuilt, before);
    EXPECT_FALSE(engine.lowMidGain.changed.load());
    EXPECT_FALSE(engine.highShelfGain.changed.load());
    // 500 Hz is the low-mid centre: a +6 dB peak there.
    int const bin = static_cast<int>(std::lround(500.0 * 2048 / rate));
    EXPECT_GT(engine.emphasisGains.getChannel(0)[bin], 1.5f);

    engine.process(block, false);
    EXPECT_EQ(engine.emphasisGains.getData(), rebuilt) << "no change, no rebuild";
}

TEST(DereverberationBlock, NonFiniteInputActsAsSilence)
{
    Signal32 const clean = makeBursts(2, 30000, 9);
    Signal32 broken = clean;
    broken.ensureUnique();
    Signal32 silenced = clean;
    // The two signals need separate samples before the loop writes to them. If they shared
    // storage, the later zero would overwrite each special value and the comparison would prove
    // nothing.
    silenced.ensureUnique();
    float const specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (int c = 0; c < 2; ++c)
        for (int i = 10000; i < 10100; ++i)
        {
            // The three values rotate: sample 10000 is +infinity, 10001 is -infinity and 10002 is
            // NaN.
            broken.getChannel(c)[i] = specials[i % 3];
            silenced.getChannel(c)[i] = 0.0f;
        }
    auto render = [](Signal32 const& input, int mode) {
        Dereverberation engine;
        prepareEngine(engine, 2, rate);
        setParameter(engine, Dereverberation::processingModeIndex, static_cast<float>(mode));
        // Reverb time estimation is on because it keeps state across blocks, where one bad value
        // could linger long after the input is finite again.
        setParameter(engine, Dereverberation::estimateReverbTimeIndex, 1.0f);
        return runStream(engine, input, {512});
    };
    for (int mode : {0, 1})
    {
        Signal32 const a = render(broken, mode);
        Signal32 const b = render(silenced, mode);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 30000; ++i)
            {
                ASSERT_TRUE(std::isfinite(a.getChannel(c)[i])) << "mode " << mode << " sample " << i;
                // The whole stream must match exactly, including everything after the bad stretch,
                // so no trace of it may remain in the engine's state.
                ASSERT_EQ(a.getChannel(c)[i], b.getChannel(c)[i]) << "mode " << mode << " sample " << i;
            }
    }
}

TEST(DereverberationBlock, ErModeSwitchesEmptyTheCurveAndRebuildTheFilter)
{
    testing::EngineProbe engine;
    prepareEngine(engine, 2, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    // 4097 bins, the half spectrum of an 8192-point transform. The values swing between 0.6 and
    // 1.4, so the curve stays above zero and can be inverted.
    Signal32 curve(2, 8192 / 2 + 1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < curve.getNumSamples(); ++i)
            curve.getChannel(c)[i] = 1.0f + 0.4f * std::cos(0.0767f * static_cast<float>(i));
    engine.setErEstimate(curve);
    Signal32 const block = makeNoise(2, 1024, 0.1f, 14);

    // The curve was stored before this switch, so the next block can build the filter from it
    // without a learning phase.
    setParameter(engine, Dereverberation::erModeIndex, 2.0f);
    engine.process(block, false);
    ASSERT_NE(engine.erFilter(), nullptr) << "Enabled builds the filter from the stored curve";
    engine.reset();
    engine.process(block, false);
    EXPECT_NE(engine.erFilter(), nullptr) << "a reset keeps the filter";
    EXPECT_EQ(engine.getErEstimate().getNumSamples(), curve.getNumSamples());

    setParameter(engine, Dereverberation::erModeIndex, 1.0f);
    engine.process(block, false);
    EXPECT_EQ(engine.erFilter(), nullptr) << "no inverse filter while learning";
    EXPECT_FALSE(engine.getErEstimate().hasStore()) << "learning starts from nothing";
    // With the block before the loop this makes 41 blocks of 1024, about 0.87 s of noise, by which
    // time an estimate must exist.
    for (int b = 0; b < 40; ++b)
        engine.process(block, false);
    EXPECT_EQ(engine.erFilter(), nullptr);
    ASSERT_EQ(engine.getErEstimate().getNumSamples(), curve.getNumSamples()) << "learned from the stream";

    // Moving from learning to Enabled must keep the learned curve, since the filter is built from
    // it. Only the switch into learning empties it.
    setParameter(engine, Dereverberation::erModeIndex, 2.0f);
    engine.process(block, false);
    EXPECT_NE(engine.erFilter(), nullptr) << "Enabled rebuilds the filter from what was learned";
    setParameter(engine, Dereverberation::erModeIndex, 0.0f);
    engine.process(block, false);
    EXPECT_EQ(engine.erFilter(), nullptr);
}

TEST(DereverberationBlock, ChangesArrivingFromAnotherThreadWhileBlocksRunAreNeverLost)
{
    Dereverberation engine;
    prepareEngine(engine, 1, rate);
    setParameter(engine, Dereverberation::enableEmphasisFilterIndex, 1.0f);
    Signal32 const block = makeNoise(1, 64, 0.1f, 12);
    std::atomic<bool> done{false};
    // Sets the gain while the main thread is inside process. If a block cleared the changed flag
    // after reading the value, a set landing between the two would be lost.
    std::thread host([&engine, &done] {
        for (int k = 0; k < 20000; ++k)
            setParameter(engine, Dereverberation::lowMidGainIndex, k % 2 ? 6.0f : -6.0f);
        setParameter(engine, Dereverberation::lowMidGainIndex, 3.0f);
        // Stored after the final gain, so once the loop sees it, the 3 dB setting is already in
        // place.
        done = true;
    });
    while (!done)
        engine.process(block, false);
    host.join();
    // The last change may arrive after the loop's final block has read its parameters, so one more
    // block is needed to apply it.
    engine.process(block, false);

    // Gets its parameters before it is prepared and is given no blocks here, so its gains come
    // from a single undisturbed setup. Matching all 1025 bins exactly shows that the engine ended
    // on 3 dB and not on an earlier 6 or -6.
    Dereverberation reference;
    setParameter(reference, Dereverberation::enableEmphasisFilterIndex, 1.0f);
    setParameter(reference, Dereverberation::lowMidGainIndex, 3.0f);
    prepareEngine(reference, 1, rate);
    for (int i = 0; i < 1025; ++i)
        ASSERT_EQ(engine.emphasisGains.getChannel(0)[i], reference.emphasisGains.getChannel(0)[i]) << "bin " << i;
}

TEST(DereverberationBlock, WithoutAFormatBlocksPassUnchanged)
{
    // The engine is deliberately left unprepared: with no format it must report no latency and
    // hand blocks straight back, even in the ER modes that would otherwise learn or filter.
    Dereverberation engine;
    EXPECT_EQ(engine.getProcessingInfo().latencySamples, 0);
    for (int mode : {0, 1, 2})
    {
        setParameter(engine, Dereverberation::erModeIndex, static_cast<float>(mode));
        Signal32 const block = makeNoise(2, 300, 0.1f, 13);
        Signal32 const out = engine.process(block, false);
        ASSERT_EQ(out.getNumSamples(), 300) << "ER mode " << mode;
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(out.getChannel(1)[i], block.getChannel(1)[i]) << "ER mode " << mode;
    }
}

TEST(DereverberationBlock, BlockOfAnotherChannelCountPassesAndChangesNothing)
{
    Dereverberation engine;
    Dereverberation reference;
    for (Dereverberation* e : {&engine, &reference})
    {
        prepareEngine(*e, 2, rate);
        setParameter(*e, Dereverberation::processingModeIndex, 1.0f);
    }
    Signal32 const input = makeBursts(2, 20 * 512, 8);
    Signal32 stray = makeNoise(1, 700, 0.1f, 9);
    stray.getChannel(0)[5] = std::numeric_limits<float>::quiet_NaN();

    for (int b = 0; b < 20; ++b)
    {
        Signal32 const block = input.extractSection(b * 512, 512);
        // By block 10 the engine is past its latency and holds buffered audio, so a stray block
        // that leaked into its state would change the blocks that follow.
        if (b == 10)
        {
            Signal32 const passed = engine.process(stray, false);
            ASSERT_EQ(passed.getNumChannels(), 1);
            ASSERT_EQ(passed.getNumSamples(), 700);
            EXPECT_EQ(passed.getChannel(0)[5], 0.0f) << "a non-finite sample comes out as 0";
            for (int i = 6; i < 700; ++i)
                ASSERT_EQ(passed.getChannel(0)[i], stray.getChannel(0)[i]) << "sample " << i;
        }
        // Only engine received the stray block. Equal output before and after it shows that the
        // block was neither queued nor allowed to reset the stream.
        Signal32 const out = engine.process(block, false);
        Signal32 const expected = reference.process(block, false);
        ASSERT_EQ(out.getNumSamples(), expected.getNumSamples()) << "block " << b;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ(out.getChannel(c)[i], expected.getChannel(c)[i]) << "block " << b << " sample " << i;
    }
    EXPECT_EQ(engine.getMismatchedBlockCount(), 1u);
    EXPECT_EQ(reference.getMismatchedBlockCount(), 0u);
}

// Throws from the spectral operation once, at a chosen frame.
class FailingEngine : public Dereverberation
{
public:
    using Dereverberation::process;
    // Overriding one overload hides the others by name, so the using declaration above keeps the
    // block form of process callable on this class.
    std::list<ComplexSignal32> process(ComplexSignal32 const& frameSpectrum, Signal32 const& timeFrame,
                                       bool bypass) override
    {
        // The count rises before the test, so failAt = 20 throws on the 20th frame and not again,
        // and the default of -1 does not match a count that starts at 1.
        if (++frames == failAt)
            throw std::runtime_error("frame failure");
        return Dereverberation::process(frameSpectrum, timeFrame, bypass);
    }
    int frames = 0;
    int failAt = -1;
};

TEST(DereverberationBlock, ExceptionInsideABlockKeepsResidualAligned)
{
    FailingEngine engine;
    prepareEngine(engine, 2, rate);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    setParameter(engine, Dereverberation::enableReverbSignalIndex, 1.0f);
    setParameter(engine, Dereverberation::residualModeIndex, 1.0f);
    engine.failAt = 20;
    Signal32 const input = makeBursts(2, 60000, 6);
    bool thrown = false;
    double residual = 0.0;
    double total = 0.0;
    // Takes whole blocks only: 117 of them, leaving the last 96 samples unused.
    for (int position = 0; position + 512 <= 60000; position += 512)
    {
        Signal32 const block = input.extractSection(position, 512);
        total += testing::energy(block, 0, 0, 512);
        try
        {
            Signal32 const out = engine.process(block, false);
            // The block that throws returns nothing and adds no residual. Later blocks do count,
            // so if the failure shifted the processed signal against the delayed input, they would
            // no longer cancel and the sum would grow.
            residual += testing::energy(out, 0, 0, out.getNumSamples());
        }
        catch (std::runtime_error const&)
        {
            thrown = true;
        }
    }
    // Without this check the test would also pass if frame 20 were never reached.
    ASSERT_TRUE(thrown);
    EXPECT_LT(testing::decibels(residual / total), -100.0);
}

} // namespace
} // namespace morvane::audio
