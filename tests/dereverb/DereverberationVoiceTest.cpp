/*
 * Tests the engine's Voice mode with tiny generated models whose answer is known in advance: one 1
 * × 1 convolution giving weight × input + bias as the direct fraction of each bin. Some tests pass
 * single spectra straight to the frame-level process call, which exposes gains and frame pairing
 * without windowing. Others stream 512-sample blocks and count or compare the samples that come
 * out. Look-ahead links the two views: a model that answers two frames late holds two frames back,
 * which is 1024 samples at the hop of 512.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <deque>
#include <random>

#include "tests/dereverb/DereverberationTestSupport.h"

namespace morvane::audio
{
namespace
{

using testing::EngineProbe;
using testing::ModelFileWriter;
using testing::prepareEngine;
using testing::setParameter;

// At this rate N is 2048, and 2048 / 2 + 1 gives the 1025 bins.
constexpr double rate = 48000.0;
constexpr int bins = 1025;

ComplexSignal32 randomSpectrum(int channels, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1e-3f, 1e-3f);
    ComplexSignal32 spectrum(channels, bins);
    // The braces fix the order of the two draws, real part first, so a seed gives the same
    // spectrum with any compiler.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < bins; ++i)
            spectrum.getChannel(c)[i] = {uniform(generator), uniform(generator)};
    return spectrum;
}

// The look-ahead goes in twice, as the value the header declares and as the number of leading
// frames the network holds back, so the two agree.
std::string writeModel(std::string const& name, int frequencySize, int lookAhead, float weight, float bias)
{
    return ModelFileWriter::writeFile(
        ModelFileWriter::singleConvolution(frequencySize, lookAhead, weight, bias, lookAhead), name);
}

// With weight 0 the network answers 0.75 for any input, so the output shows only which input frame
// the mask was applied to. Frame 2 must come out as frame 0 times 0.75.
TEST(DereverberationVoice, ConstantDirectFractionPairsWithTheFrameTwoOlder)
{
    Dereverberation engine;
    ASSERT_TRUE(engine.loadVoiceModel(writeModel("voice-constant.rna", bins, 2, 0.0f, 0.75f)));
    prepareEngine(engine, 2, rate);
    EXPECT_EQ(engine.getProcessingInfo().latencySamples, 3584);

    std::vector<ComplexSignal32> inputs;
    Signal32 const unusedFrame(2, 2048, 0.0f);
    for (int t = 0; t < 8; ++t)
    {
        // Each frame has its own seed; with equal frames a pairing that is off by one would go
        // unnoticed.
        inputs.push_back(randomSpectrum(2, 100 + t));
        std::list<ComplexSignal32> const out = engine.process(inputs.back(), unusedFrame, false);
        if (t < 2)
        {
            EXPECT_TRUE(out.empty()) << "frame " << t;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << "frame " << t;
        // Direct fraction 0.75: the reverb mask is 0.25 and the dry gain 0.75.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < bins; ++i)
            {
                std::complex<float> const expected = inputs[t - 2].getChannel(c)[i] * 0.75f;
                ASSERT_NEAR(std::abs(out.front().getChannel(c)[i] - expected), 0.0f, 1e-9f)
                    << "frame " << t << " channel " << c << " bin " << i;
            }
    }
}

// The model covers bins 0 to 255 of 1025. Bins from 256 up must all take the mean of the model's
// last four answers.
TEST(DereverberationVoice, NarrowModelFillsTheUpperBinsWithTheMeanOfItsLastBins)
{
    Dereverberation engine;
    ASSERT_TRUE(engine.loadVoiceModel(writeModel("voice-narrow.rna", 256, 0, 1.0f, 0.1f)));
    prepareEngine(engine, 1, rate);

    ComplexSignal32 spectrum(1, bins);
    std::vector<float> direct(bins);
    for (int i = 0; i < bins; ++i)
    {
        // The magnitude cycles through seven values from 1e-4 to 7e-4. It is never zero, so the
        // division below is valid, and the answers stay between 0.2024 and 0.8168, inside the
        // range of a fraction.
        float const magnitude = 1e-4f * static_cast<float>(i % 7 + 1);
        spectrum.getChannel(0)[i] = {magnitude, 0.0f};
        // The network sees magnitude × N / 2 and answers weight × that + bias.
        direct[i] = magnitude * 1024.0f + 0.1f;
    }
    // Bins 252 to 255 answer 0.2024, 0.3048, 0.4072 and 0.5096, so the fill is 0.356. Bin 256
    // would have 0.612 by its own magnitude, which makes the two cases easy to tell apart.
    float const fill = (direct[252] + direct[253] + direct[254] + direct[255]) / 4.0f;
    std::list<ComplexSignal32> const out = engine.process(spectrum, Signal32(1, 2048, 0.0f), false);
    ASSERT_EQ(out.size(), 1u);
    for (int i = 0; i < bins; ++i)
    {
        float const gain = out.front().getChannel(0)[i].real() / spectrum.getChannel(0)[i].real();
        ASSERT_NEAR(gain, i < 256 ? direct[i] : fill, 1e-5f) << "bin " << i;
    }
}

// The offset is minus the sensitivity divided by 50: -100 % gives 2 and 50 % gives -1. Each check
// comes after a processed block.
TEST(DereverberationVoice, SensitivitySetsTheControlOffsetAtTheNextBlock)
{
    Dereverberation engine;
    Signal32 const block(1, 512, 0.0f);
    prepareEngine(engine, 1, rate);
    setParameter(engine, Dereverberation::voiceDetectionSensitivityIndex, 50.0f);
    engine.process(block, false);
    EXPECT_EQ(engine.controlLayer, nullptr) << "no model, nothing to steer";

    ASSERT_TRUE(engine.loadVoiceModel(writeModel("voice-control.rna", bins, 0, 0.0f, 0.5f)));
    ASSERT_NE(engine.controlLayer, nullptr);
    setParameter(engine, Dereverberation::voiceDetectionSensitivityIndex, -100.0f);
    engine.process(block, false);
    EXPECT_FLOAT_EQ(engine.controlLayer->getOffset(), 2.0f);
    setParameter(engine, Dereverberation::voiceDetectionSensitivityIndex, 50.0f);
    engine.process(block, false);
    EXPECT_FLOAT_EQ(engine.controlLayer->getOffset(), -1.0f);
}

TEST(DereverberationVoice, UnreadableModelLeavesThePassThroughNetwork)
{
    Dereverberation engine;
    EXPECT_FALSE(engine.loadVoiceModel(std::string(QUELLUM_BINARY_DIR) + "/no-such-model.rna"));
    std::vector<uint8_t> broken = ModelFileWriter::singleConvolution(bins, 2, 0.0f, 0.75f, 2);
    // The bytes come off the end, so the header with its look-ahead of 2 is still intact. Loading
    // must fail as a whole and not adopt that look-ahead, which the latency of 2560 instead of
    // 3584 confirms below.
    broken.resize(broken.size() - 5);
    EXPECT_FALSE(engine.loadVoiceModel(ModelFileWriter::writeFile(broken, "voice-truncated.rna")));
    EXPECT_EQ(engine.controlLayer, nullptr);
    prepareEngine(engine, 1, rate);
    EXPECT_EQ(engine.getProcessingInfo().latencySamples, 2560);
}

// Output samples delivered so far, for a stream of whole 512-sample blocks.
int64_t feed(Dereverberation& engine, int blocks, Signal32 const& block)
{
    int64_t delivered = 0;
    for (int i = 0; i < blocks; ++i)
        delivered += engine.process(block, false).getNumSamples();
    return delivered;
}

// Counts samples across two mode switches. The first 20 blocks give 6656 samples; the next 20 give
// 11264, which is 1024 more than went in, because the two waiting frames are let go. Back in Voice
// mode only 9216 come out, as two frames are held back again.
TEST(DereverberationVoice, ModeSwitchReleasesTheWaitingFrames)
{
    Dereverberation engine;
    ASSERT_TRUE(engine.loadVoiceModel(writeModel("voice-switch.rna", bins, 2, 0.0f, 0.75f)));
    prepareEngine(engine, 2, rate);
    Signal32 const block = testing::makeNoise(2, 512, 0.1f, 8);

    int64_t delivered = feed(engine, 20, block);
    EXPECT_EQ(delivered, 20 * 512 - 3584);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    delivered += feed(engine, 20, block);
    EXPECT_EQ(delivered, 40 * 512 - 2560) << "Other mode's lag, not the network's";
    setParameter(engine, Dereverberation::processingModeIndex, 0.0f);
    delivered += feed(engine, 20, block);
    EXPECT_EQ(delivered, 60 * 512 - 3584);
}

// Streams 5625 blocks, one minute of sound. Every block's size and all queue bounds are checked,
// while the samples are compared on one block in 97 to save time.
TEST(DereverberationVoice, WithoutAModelAudioPassesAndMemoryStaysFlat)
{
    EngineProbe engine;
    prepareEngine(engine, 2, rate);
    int constexpr blockSize = 512;
    int constexpr delayBlocks = 2560 / blockSize;
    int const blocks = static_cast<int>(60 * rate) / blockSize;
    std::deque<Signal32> history;
    for (int b = 0; b < blocks; ++b)
    {
        Signal32 const block = testing::makeNoise(2, blockSize, 0.1f, 1000u + static_cast<unsigned>(b));
        history.push_back(block);
        Signal32 const out = engine.process(block, false);
        if (b < delayBlocks)
        {
            ASSERT_EQ(out.getNumSamples(), 0) << "block " << b;
            continue;
        }
        ASSERT_EQ(out.getNumSamples(), blockSize) << "block " << b;
        // The queue holds the blocks not yet returned, so its front is the input from five blocks
        // ago, matching the latency of 2560.
        Signal32 const& expected = history.front();
        if (b % 97 == 0)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_NEAR(out.getChannel(c)[i], expected.getChannel(c)[i], 2e-6f) << "block " << b;
        }
        // Must follow the comparison, since expected refers to the element removed here.
        history.pop_front();
        // Fixed limits, whatever the block number: a queue or pool that grew by even one entry now
        // and then would exceed them within the minute.
        ASSERT_LE(engine.inputBlocks.size(), 2u) << "block " << b;
        ASSERT_LE(engine.pendingMasks.size(), 2u) << "block " << b;
        ASSERT_LE(engine.spareInputBlocks.size() + engine.spareMasks.size(), 8u) << "block " << b;
        ASSERT_LE(engine.outputSpectrumPool.size(), 4u) << "block " << b;
    }
}

} // namespace
} // namespace morvane::audio
