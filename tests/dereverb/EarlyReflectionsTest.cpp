/*
 * Tests how the engine learns early reflections and filters them out, using noise with one known
 * echo: half the level, 240 samples late. That echo has an exact magnitude curve, which serves
 * both as the reference for learning and as a ready-made curve to install with setErEstimate. From
 * a curve the engine derives an impulse response of M / 2 taps, direct or inverse, and in Enabled
 * mode the running filter. The usual path is format, Estimate mode, noise, then Enabled mode and
 * more noise, because the change of mode takes effect as blocks are processed. The remaining tests
 * put silence, missing formats and curves of foreign size or with non-finite values into that
 * path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/audio/AudioFormat.h"
#include "core/audio/FourierTransform.h"
#include "core/audio/Signal.h"
#include "dereverb/Dereverberation.h"
#include "tests/dereverb/DereverberationTestSupport.h"

using namespace morvane::audio;

namespace
{

using Engine = morvane::audio::testing::EngineProbe;

AudioFormat formatOf(int channels, double rate)
{
    AudioFormat format;
    format.createDefaultChannelMapping(channels);
    format.sampleRate = rate;
    return format;
}

constexpr double rate = 48000.0;
constexpr int echoDelay = 240; // 5 ms at 48 kHz
constexpr float echoGain = 0.5f;
constexpr int blockSize = 512;

/** Magnitude of direct sound + 0.5 × a 5 ms echo at f Hz. */
double combMagnitude(double f)
{
    // The delay of 240 samples repeats the pattern every 200 Hz. At 200 Hz the echo is in phase
    // and the result is 1.5; at 100 Hz it is opposed and the result is 0.5.
    return std::abs(1.0 +
                    static_cast<double>(echoGain) * std::polar(1.0, -2.0 * std::numbers::pi * f * echoDelay / rate));
}

/** Feeds `seconds` of white noise through the echo into the engine, block by block; the
    channels listed in `silent` stay digitally silent. */
void feedEchoedNoise(Dereverberation& engine, int channels, double seconds, std::uint32_t seed,
                     std::vector<int> const& silent = {})
{
    // The same seed gives the same noise. Silent channels draw no numbers, so they do not alter
    // what the others receive.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    // Starts with 240 zeros, so the first 240 samples of a call have no echo. Nothing is carried
    // over from an earlier call.
    std::vector<std::vector<float>> dry(static_cast<std::size_t>(channels),
                                        std::vector<float>(echoDelay, 0.0f)); // past input for the echo
    // Rounds down to whole blocks: 0.1 s is 4800 samples, which gives 9 blocks or 4608 samples.
    auto const blocks = static_cast<int>(seconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        Signal32 block(channels, blockSize); // the engine keeps queued blocks: a new one each time
        for (int c = 0; c < channels; ++c)
        {
            auto& history = dry[static_cast<std::size_t>(c)];
            bool const isSilent = std::find(silent.begin(), silent.end(), c) != silent.end();
            for (int i = 0; i < blockSize; ++i)
            {
                float const x = isSilent ? 0.0f : noise(random);
                history.push_back(x);
                // The newest sample is at size - 1, so this index lies exactly 240 samples back.
                // On the first sample the size is 241 and the index is 0.
                block.getChannel(c)[i] = x + echoGain * history[history.size() - 1 - echoDelay];
            }
            // Keeps just the last 240 samples, the most the next block can reach back to.
            history.erase(history.begin(), history.end() - echoDelay);
        }
        Signal32 const out = engine.process(block, false);
        // Fatal assertions need a function returning void. A failure leaves only this helper, and
        // the calling test goes on with the failure recorded.
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(out.getChannel(c)[i]))
                    << "block " << b << " channel " << c << " sample " << i;
    }
}

// Pearson correlation. Both lists must have the same non-zero length and neither may be constant,
// or the division is by zero. Scale and offset cancel, so with log curves a different overall gain
// does not count as an error.
double correlation(std::vector<double> const& a, std::vector<double> const& b)
{
    double meanA = 0.0, meanB = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= static_cast<double>(a.size());
    meanB /= static_cast<double>(b.size());
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return ab / std::sqrt(aa * bb);
}

// Divides by the full count and subtracts the mean, so for values in dB only the ripple is
// measured and not the level. An empty list would divide by zero.
double standardDeviation(std::vector<double> const& values)
{
    double mean = 0.0;
    for (double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    double sum = 0.0;
    for (double v : values)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(values.size()));
}

// An empty signal counts as finite, so callers check the size separately where emptiness would be
// an error.
bool allFinite(Signal32 const& signal)
{
    for (int c = 0; c < signal.getNumChannels(); ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            if (!std::isfinite(signal.getChannel(c)[i]))
                return false;
    return true;
}

/** Magnitude in dB of the echo followed by `inverse` (one channel), on a fine grid. */
std::vector<double> equalisedResponseDb(Signal32 const& inverse, double low, double high)
{
    // Bins are about 1.46 Hz apart, four times finer than the learned curve, so ripple between its
    // bins is seen too. The inverse plus 240 samples must fit in n; 4096 taps end at index 4335.
    int const n = 32768;
    Signal32 combined(1, n, 0.0f);
    for (int i = 0; i < inverse.getNumSamples(); ++i)
    {
        // Adding the inverse and a half-level copy 240 samples later is the convolution of the
        // inverse with the echo.
        combined.getChannel(0)[i] += inverse.getChannel(0)[i];
        combined.getChannel(0)[i + echoDelay] += echoGain * inverse.getChannel(0)[i];
    }
    FourierTransform transform;
    transform.allocate(n);
    ComplexSignal32 spectrum(1, n / 2 + 1);
    transform.forwardReal(combined, spectrum);
    std::vector<double> db;
    for (int k = 0; k <= n / 2; ++k)
    {
        double const f = k * rate / n;
        if (f >= low && f <= high)
            db.push_back(20.0 * std::log10(std::abs(spectrum.getChannel(0)[k])));
    }
    return db;
}

} // namespace

// The learned curve is judged by its shape against the comb, and the inverse by how flat it leaves
// the echo.
TEST(EarlyReflections, LearnsTheCombOfAnEchoAndItsInverseFlattensIt)
{
    Engine engine;
    ASSERT_TRUE(engine.setFormat(formatOf(1, rate), formatOf(1, rate)));
    engine.setParameterValue(Dereverberation::processingModeIndex, Dereverberation::Other, nullptr, false);
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Estimate, nullptr, false);
    feedEchoedNoise(engine, 1, 12.0, 5);

    ASSERT_EQ(engine.getErEstimate().getNumChannels(), 1);
    ASSERT_EQ(engine.getErEstimate().getNumSamples(), 4097);
    EXPECT_GT(engine.stage().getWeight(), 0.0);
    EXPECT_FALSE(engine.erFilter()) << "no inverse filter while learning";

    // Compared over the default band of the filter curve, away from its corners.
    double const low = 200.0, high = 16000.0;
    std::vector<double> learned, comb;
    // Bins are 48000 / 8192 = 5.86 Hz apart, so the band runs from bin 35 at 205 Hz to bin 2730 at
    // 15996 Hz.
    for (int k = 0; k < 4097; ++k)
    {
        double const f = k * rate / 8192.0;
        if (f < low || f > high)
            continue;
        // In logarithms an overall gain becomes a constant offset, which the correlation ignores.
        learned.push_back(std::log(static_cast<double>(engine.getErEstimate().getChannel(0)[k])));
        comb.push_back(std::log(combMagnitude(f)));
    }
    double const r = correlation(learned, comb);
    RecordProperty("LogCurveCorrelation", std::to_string(r));
    std::printf("learned log curve vs comb: correlation %.4f\n", r);
    EXPECT_GE(r, 0.9);

    Signal32 const inverse = engine.getImpulseResponseEstimate(true);
    ASSERT_EQ(inverse.getNumChannels(), 1);
    ASSERT_EQ(inverse.getNumSamples(), 4096);
    ASSERT_TRUE(allFinite(inverse));
    // A single sample of 1 leaves the echo as it is, so this measures the ripple of the untreated
    // comb, between about -6.0 and +3.5 dB.
    Signal32 unit(1, 1, 1.0f);
    double const before = standardDeviation(equalisedResponseDb(unit, low, high));
    double const after = standardDeviation(equalisedResponseDb(inverse, low, high));
    RecordProperty("RippleStdBeforeDb", std::to_string(before));
    RecordProperty("RippleStdAfterDb", std::to_string(after));
    std::printf("comb ripple std %.2f dB, after the inverse filter %.2f dB\n", before, after);
    EXPECT_LE(after, 1.0);

    // Switching to Enabled builds the filter from the learned curve at the next block.
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Enabled, nullptr, false);
    feedEchoedNoise(engine, 1, 0.1, 6);
    ASSERT_TRUE(engine.erFilter());
    EXPECT_EQ(engine.erFilter()->getResponseLength(), 4096);
}

// A curve of ones has no reflections to model or remove, so the direct and the inverse response
// must both be a single 1 at tap 0.
TEST(EarlyReflections, FlatCurveGivesAUnitImpulse)
{
    struct Case
    {
        double rate;
        // Half of M at the given rate; the matching curve has one bin more, such as 4097 bins for
        // 4096 taps.
        int taps;
    };
    Case const cases[] = {{32000.0, 2048}, {48000.0, 4096}, {96000.0, 8192}};
    for (auto const& c : cases)
    {
        Engine engine;
        ASSERT_TRUE(engine.setFormat(formatOf(2, c.rate), formatOf(2, c.rate)));
        engine.setErEstimate(Signal32(2, c.taps + 1, 1.0f));
        for (bool inverse : {false, true})
        {
            Signal32 const ir = engine.getImpulseResponseEstimate(inverse);
            ASSERT_EQ(ir.getNumChannels(), 2) << c.rate;
            ASSERT_EQ(ir.getNumSamples(), c.taps) << c.rate;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.taps; ++i)
                    ASSERT_NEAR(ir.getChannel(ch)[i], i == 0 ? 1.0f : 0.0f, 1e-4f)
                        << "rate " << c.rate << " inverse " << inverse << " channel " << ch << " tap " << i;
        }
    }
}

TEST(EarlyReflections, MinimumPhaseResponseOfAnEchoCurveIsTheEcho)
{
    // Direct sound + 0.5 × an echo is minimum phase, so the minimum-phase response of its exact
    // magnitude is the echo itself, shaped only by the half-cosine taper over M/2 taps.
    Engine engine;
    ASSERT_TRUE(engine.setFormat(formatOf(1, rate), formatOf(1, rate)));
    Signal32 curve(1, 4097);
    for (int k = 0; k < 4097; ++k)
        curve.getChannel(0)[k] = static_cast<float>(combMagnitude(k * rate / 8192.0));
    engine.setErEstimate(curve);
    Signal32 const ir = engine.getImpulseResponseEstimate(false);
    ASSERT_EQ(ir.getNumSamples(), 4096);
    // At tap 240 the taper is about 0.9916, so the echo is expected at 0.4958 and not 0.5. The gap
    // of 0.0042 exceeds the tolerance, so a missing taper would fail.
    double const taper = 0.5 + 0.5 * std::cos(std::numbers::pi * echoDelay / 4096.0);
    for (int i = 0; i < 4096; ++i)
    {
        double const expected = i == 0 ? 1.0 : (i == echoDelay ? echoGain * taper : 0.0);
        ASSERT_NEAR(ir.getChannel(0)[i], expected, 1e-3) << "tap " << i;
    }
}

// Enabled mode without a curve must run without a filter: both the response and the filter pointer
// stay empty, even after blocks have passed.
TEST(EarlyReflections, NothingLearnedMeansNoFilter)
{
    Engine engine;
    ASSERT_TRUE(engine.setFormat(formatOf(1, rate), formatOf(1, rate)));
    EXPECT_EQ(engine.getImpulseResponseEstimate(false).getNumSamples(), 0);
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Enabled, nullptr, false);
    feedEchoedNoise(engine, 1, 0.1, 1);
    EXPECT_FALSE(engine.erFilter());
}

// A channel of zeros offers nothing to divide by, so learning from it could easily bring in NaN or
// infinity. Its curve must stay at exactly 1 while the live channel beside it learns.
TEST(EarlyReflections, SilentChannelBesideALiveOneKeepsEverythingFinite)
{
    Engine engine;
    ASSERT_TRUE(engine.setFormat(formatOf(2, rate), formatOf(2, rate)));
    engine.setParameterValue(Dereverberation::processingModeIndex, Dereverberation::Other, nullptr, false);
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Estimate, nullptr, false);
    feedEchoedNoise(engine, 2, 3.0, 9, {1});

    ASSERT_EQ(engine.getErEstimate().getNumChannels(), 2);
    ASSERT_TRUE(allFinite(engine.getErEstimate()));
    EXPECT_TRUE(std::isfinite(engine.stage().getWeight()));
    for (int k = 0; k < engine.getErEstimate().getNumSamples(); ++k)
        ASSERT_EQ(engine.getErEstimate().getChannel(1)[k], 1.0f) << "the silent channel learned something at bin " << k;

    // The flat curve of the silent channel now becomes part of the filter, which must work for
    // both channels.
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Enabled, nullptr, false);
    feedEchoedNoise(engine, 2, 1.0, 10, {1}); // asserts every output sample finite
    ASSERT_TRUE(engine.erFilter());
    EXPECT_TRUE(allFinite(engine.getImpulseResponseEstimate(true)));
}

TEST(EarlyReflections, CurveOfAnotherBinCountIsBroughtToTheFrameSize)
{
    // Curves as a stored state may hold them: learned at 96 kHz (16385 bins, the same 5.86 Hz
    // spacing as 48 kHz), at 24 kHz (2049 bins), a tiny one, and one with non-finite values.
    struct Case
    {
        char const* name;
        int channels;
        int bins;
        bool poisoned;
    };
    Case const cases[] = {
        {"96 kHz curve", 2, 16385, false},
        {"24 kHz curve", 1, 2049, false},
        {"three bins", 2, 3, false},
        {"non-finite values", 2, 4097, true},
    };
    for (auto const& c : cases)
    {
        Engine engine;
        ASSERT_TRUE(engine.setFormat(formatOf(2, rate), formatOf(2, rate)));
        Signal32 stored(c.channels, c.bins);
        // Every case is filled at the 5.86 Hz spacing of the 8192 frame, so bins can be carried
        // over by index without any resampling.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 0; k < c.bins; ++k)
                stored.getChannel(ch)[k] = static_cast<float>(combMagnitude(k * rate / 8192.0));
        if (c.poisoned)
        {
            // Writing to channel 1 and bin 20 is valid because the only poisoned case has two
            // channels and 4097 bins.
            stored.getChannel(0)[10] = std::numeric_limits<float>::quiet_NaN();
            stored.getChannel(1)[20] = std::numeric_limits<float>::infinity();
        }
        // What the plug-in does after loading a stored curve.
        engine.setErEstimate(stored);
        // The curve is brought to the channel count and bin count of the format before the filter
        // is built from it.
        engine.updateChannelFormat();
        engine.updateErFilter();

        ASSERT_EQ(engine.getErEstimate().getNumChannels(), 2) << c.name;
        ASSERT_EQ(engine.getErEstimate().getNumSamples(), 4097) << c.name;
        ASSERT_TRUE(allFinite(engine.getErEstimate())) << c.name;
        for (int k = 0; k < 4097; ++k)
        {
            // Bins beyond the stored curve become 1, which means no change. The 2049-bin curve
            // thus ends at bin 2048, and the three-bin one supplies only bins 0 to 2; extra bins
            // of the long curve are dropped.
            float const expected = k < c.bins ? static_cast<float>(combMagnitude(k * rate / 8192.0)) : 1.0f;
            // Which values replace the non-finite ones is left open; the check above only demands
            // that they are finite.
            bool const replaced = c.poisoned && (k == 10 || k == 20);
            if (!replaced)
            {
                ASSERT_FLOAT_EQ(engine.getErEstimate().getChannel(0)[k], expected) << c.name << " bin " << k;
            }
        }
        // No ER mode is set and no block has run yet, so the filter must come from the calls above
        // alone.
        ASSERT_TRUE(engine.erFilter()) << c.name;
        Signal32 const ir = engine.getImpulseResponseEstimate(true);
        EXPECT_EQ(ir.getNumSamples(), 4096) << c.name;
        EXPECT_TRUE(allFinite(ir)) << c.name;
        feedEchoedNoise(engine, 2, 0.2, 3); // the filter runs, output finite
    }
}

// The short curve arrives in the middle of learning. Later steps work on 4097 bins, so the curve
// has to be extended before they reach past its 2049 entries.
TEST(EarlyReflections, LearningGoesOnWithACurveOfAnotherBinCount)
{
    Engine engine;
    ASSERT_TRUE(engine.setFormat(formatOf(2, rate), formatOf(2, rate)));
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Estimate, nullptr, false);
    feedEchoedNoise(engine, 2, 0.5, 2);
    engine.setErEstimate(Signal32(2, 2049, 1.0f)); // installed while learning runs, shorter than M/2+1
    feedEchoedNoise(engine, 2, 1.0, 4);
    EXPECT_EQ(engine.getErEstimate().getNumSamples(), 4097);
    EXPECT_TRUE(allFinite(engine.getErEstimate()));
}

// Without a format the frame size is 0. A hundred blocks must then neither pile up in the queue
// nor create a curve.
TEST(EarlyReflections, LearningDoesNothingBeforeAFormatIsSet)
{
    Engine engine;
    Signal32 const block(1, blockSize, 0.25f);
    for (int i = 0; i < 100; ++i)
        engine.stage().learn(block);
    EXPECT_EQ(engine.stage().getQueuedSamples(), 0);
    EXPECT_EQ(engine.getErEstimate().getNumSamples(), 0);
    EXPECT_EQ(engine.getErFrameSize(), 0);
}

TEST(EarlyReflections, ResponseOfACopiedCurveIsTheLockedOneAndSharesNothing)
{
    // The editor copies the learned curve under the lock and builds the response outside it:
    // the result must be the one the engine builds, and the copy must leave the engine the
    // sole owner of its curve, or the next learning step would have to copy it.
    Engine engine;
    ASSERT_TRUE(engine.setFormat(formatOf(2, rate), formatOf(2, rate)));
    engine.setParameterValue(Dereverberation::processingModeIndex, Dereverberation::Other, nullptr, false);
    engine.setParameterValue(Dereverberation::erModeIndex, Dereverberation::Estimate, nullptr, false);

    Dereverberation::LearnedEstimate copy;
    engine.copyLearnedEstimate(copy);
    FourierTransform transform;
    EXPECT_EQ(Dereverberation::impulseResponseOf(copy, transform).getNumSamples(), 0) << "nothing learned yet";

    feedEchoedNoise(engine, 2, 1.0, 21);
    engine.copyLearnedEstimate(copy);
    // Checked while copy is still alive, as only then would shared storage show.
    EXPECT_TRUE(engine.erEstimate.isUnique());
    EXPECT_EQ(copy.channels, 2);
    EXPECT_EQ(copy.frameSize, 8192);
    Signal32 const expected = engine.getImpulseResponseEstimate(false);
    Signal32 const actual = Dereverberation::impulseResponseOf(copy, transform);
    ASSERT_EQ(actual.getNumChannels(), 2);
    ASSERT_EQ(actual.getNumSamples(), 4096);
    // Exact equality is intended: both ways must run the same arithmetic on the same curve, so no
    // tolerance is needed.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(actual.getChannel(c)[i], expected.getChannel(c)[i]) << "channel " << c << " tap " << i;

    feedEchoedNoise(engine, 2, 0.2, 22); // learning goes on while the old copy is still held
    // Keeps the earlier curve while copy is filled again. If the refill wrote into storage that
    // held still uses, both would read the same value and the check below would fail.
    Signal32 const held = copy.curve;
    engine.copyLearnedEstimate(copy);
    EXPECT_NE(held.getChannel(0)[100], copy.curve.getChannel(0)[100]) << "the copy follows the learning";
}
