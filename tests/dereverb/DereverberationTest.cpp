/*
 * Checks what the engine shows to the outside: its parameter table, the frame sizes and latency
 * that follow from the sample rate, how it accepts or refuses formats, and the spectra it hands to
 * a display. Each test builds its own engine, so no state passes from one to the next. Where sizes
 * or audio are read, a format is set first, then parameters, then blocks are streamed. EngineProbe
 * stands in for the plain engine where windows, frame sizes or internal stores are read. At 48 kHz
 * the numbers tie together as N = 2048, hop 512 and latency 2048 + 512 = 2560.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tests/dereverb/DereverberationTestSupport.h"

namespace morvane::audio
{
namespace
{

using testing::EngineProbe;
using testing::makeFormat;
using testing::prepareEngine;
using testing::setParameter;

// Expected description of one parameter. In the table below scaleKind is 1 for the rows in Hz and
// 0 for all others, and the discrete rows have no unit and no decimals.
struct ParameterRow
{
    int index;
    char const* name;
    char const* unit;
    float minValue;
    float maxValue;
    float defaultValue;
    int decimals;
    int scaleKind;
    bool discrete;
};

TEST(DereverberationParameters, TableMatchesThePlugIns)
{
    // clang-format off
    ParameterRow const rows[] = {
        {0, "Processing mode", "", 0, 1, 0, 0, 0, true},
        {1, "Voice detection sensitivity", "%", -100, 100, 0, 1, 0, false},
        {2, "Reverb time", "s", 0.1f, 12, 1.0f, 2, 0, false},
        {3, "Input reverb level", "dB", -48, 0, -12, 1, 0, false},
        {4, "ER mode", "", 0, 2, 0, 0, 0, true},
        {5, "Enable ER curve", "", 0, 1, 0, 0, 0, true},
        {6, "ER filter gain", "dB", -8, 0, 0, 1, 0, false},
        {7, "ER low cut frequency", "Hz", 20, 1600, 100, 1, 1, false},
        {8, "ER high cut frequency", "Hz", 2000, 24000, 20000, 1, 1, false},
        {9, "Estimate reverb time", "", 0, 1, 0, 0, 0, true},
        {10, "Enable dry signal", "", 0, 1, 1, 0, 0, true},
        {11, "Output dry level", "dB", -48, 12, 0, 1, 0, false},
        {12, "Enable reverb signal", "", 0, 1, 0, 0, 0, true},
        {13, "Output reverb level", "dB", -48, 12, 0, 1, 0, false},
        {14, "Enable emphasis filter", "", 0, 1, 0, 0, 0, true},
        {15, "Low shelf frequency", "Hz", 20, 20000, 100, 1, 1, false},
        {16, "Low shelf gain", "dB", -8, 8, 0, 1, 0, false},
        {17, "Low shelf slope", "dB/oct.", 3, 96, 12, 1, 0, false},
        {18, "Low mid frequency", "Hz", 20, 20000, 500, 1, 1, false},
        {19, "Low mid gain", "dB", -8, 8, 0, 1, 0, false},
        {20, "Low mid bandwidth", "Oct.", 0.1f, 3, 1.0f, 2, 0, false},
        {21, "High mid frequency", "Hz", 20, 20000, 2000, 1, 1, false},
        {22, "High mid gain", "dB", -8, 8, 0, 1, 0, false},
        {23, "High mid bandwidth", "Oct.", 0.1f, 3, 1.0f, 2, 0, false},
        {24, "High shelf frequency", "Hz", 20, 20000, 8000, 1, 1, false},
        {25, "High shelf gain", "dB", -8, 8, 0, 1, 0, false},
        {26, "High shelf slope", "dB/oct.", 3, 96, 12, 1, 0, false},
        {27, "Spectral smoothing", "%", 0, 100, 0, 1, 0, false},
        {28, "Residual mode", "", 0, 1, 0, 0, 0, true},
    };
    // clang-format on
    Dereverberation engine;
    // The loop visits only indices 0 to 28, so a parameter added to the engine without a row here
    // is caught by this count alone.
    ASSERT_EQ(engine.getNumOfParameters(), 29);
    for (ParameterRow const& row : rows)
    {
        SCOPED_TRACE(row.index);
        ParameterDescription const d = engine.getParameterDescription(row.index);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.name, row.name);
        EXPECT_EQ(d.unit, row.unit);
        EXPECT_FLOAT_EQ(d.minValue, row.minValue);
        EXPECT_FLOAT_EQ(d.maxValue, row.maxValue);
        EXPECT_FLOAT_EQ(d.defaultValue, row.defaultValue);
        // Nothing has been set on this engine, so its current values must already be the defaults.
        EXPECT_FLOAT_EQ(engine.getParameterValue(row.index), row.defaultValue);
        EXPECT_EQ(d.decimals, row.decimals);
        EXPECT_EQ(d.scaleKind, row.scaleKind);
        EXPECT_EQ(d.discrete, row.discrete);
        EXPECT_TRUE(d.automatable);
        EXPECT_FALSE(d.meta);
    }
    // Discrete values are shown as words, continuous ones with their decimals and unit: -12 with
    // one decimal in dB gives "-12.0 dB".
    EXPECT_EQ(engine.formatParameterValue(0, 0.0f), "Voice");
    EXPECT_EQ(engine.formatParameterValue(0, 1.0f), "Other");
    EXPECT_EQ(engine.formatParameterValue(4, 2.0f), "Enabled");
    EXPECT_EQ(engine.formatParameterValue(10, 1.0f), "On");
    EXPECT_EQ(engine.formatParameterValue(3, -12.0f), "-12.0 dB");
    EXPECT_EQ(engine.getName(), "Quellum 3");
}

struct FrameSizeRow
{
    double sampleRate;
    int frameSize;
    int erFrameSize;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages;
// without it the row would be printed as raw bytes.
void PrintTo(FrameSizeRow const& row, std::ostream* os)
{
    *os << row.sampleRate << " Hz: N " << row.frameSize << ", M " << row.erFrameSize;
}

// Test names may hold only letters, digits and underscores. The cast drops the fraction, so
// 48000.0 gives "48000Hz" and not a name with a decimal point; rates that differ only in the
// fraction would clash.
std::string rateName(::testing::TestParamInfo<FrameSizeRow> const& info)
{
    return std::to_string(static_cast<int>(info.param.sampleRate)) + "Hz";
}

class DereverberationFrameSizes : public ::testing::TestWithParam<FrameSizeRow>
{};

// In every row M is four times N, so the hop of M / 8 equals N / 2: at 48 kHz M = 8192 and the hop
// is 1024.
TEST_P(DereverberationFrameSizes, FollowTheNearestPowerOfTwo)
{
    EngineProbe engine;
    prepareEngine(engine, 2, GetParam().sampleRate);
    EXPECT_EQ(engine.frameSize, GetParam().frameSize);
    EXPECT_EQ(engine.overlap, 4);
    EXPECT_EQ(engine.getErFrameSize(), GetParam().erFrameSize);
    EXPECT_EQ(engine.stage().getHopSize(), GetParam().erFrameSize / 8);
    // Must stop the test on failure, because back() on an empty container is undefined. A real
    // transform of N = 2048 has 1025 bins, the last one at half the sample rate, 24000 Hz.
    ASSERT_EQ(engine.binFrequencies.size(), static_cast<size_t>(GetParam().frameSize / 2 + 1));
    EXPECT_FLOAT_EQ(engine.binFrequencies.back(), static_cast<float>(GetParam().sampleRate / 2));
}

// 44.1 and 48 kHz share N = 2048, which lasts about 46 ms at the first rate and 43 ms at the
// second. Doubling 48 kHz to 96 kHz doubles N, so the duration stays the same.
INSTANTIATE_TEST_SUITE_P(Rates, DereverberationFrameSizes,
                         ::testing::Values(FrameSizeRow{19200, 512, 2048}, FrameSizeRow{32000, 1024, 4096},
                                           FrameSizeRow{44100, 2048, 8192}, FrameSizeRow{48000, 2048, 8192},
                                           FrameSizeRow{96000, 4096, 16384}),
                         rateName);

TEST(DereverberationFormat, LatencyFollowsTheMode)
{
    Dereverberation engine;
    prepareEngine(engine, 2, 48000);
    EXPECT_EQ(engine.getProcessingInfo().latencySamples, 2560) << "Voice without a model";

    // A model that answers two frames late adds two hops of N in Voice mode only.
    std::string const model = testing::ModelFileWriter::writeFile(
        testing::ModelFileWriter::singleConvolution(1025, 2, 0.0f, 0.5f, 2), "latency-look-ahead.rna");
    // The format is already set, so loading must update the latency by itself. Two hops of 512 on
    // top of 2560 make 3584.
    ASSERT_TRUE(engine.loadVoiceModel(model));
    EXPECT_EQ(engine.getProcessingInfo().latencySamples, 2048 + 2048 * 3 / 4) << "Voice, look-ahead 2";
    // No block is processed between the switches: the reported latency has to follow the parameter
    // at once, in both directions.
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
    EXPECT_EQ(engine.getProcessingInfo().latencySamples, 2560) << "Other, look-ahead 2";
    setParameter(engine, Dereverberation::processingModeIndex, 0.0f);
    EXPECT_EQ(engine.getProcessingInfo().latencySamples, 3584) << "back to Voice";
    EXPECT_EQ(engine.getProcessingInfo().extraLatencySamples, 0);
}

TEST(DereverberationFormat, RefusedFormatsLeaveTheOldOneWorking)
{
    Dereverberation engine;
    prepareEngine(engine, 2, 48000);
    setParameter(engine, Dereverberation::processingModeIndex, 1.0f);

    struct Case
    {
        AudioFormat input;
        AudioFormat output;
    };
    // In order: different channel counts, different rates, a rate far too low, no channels, and a
    // rate that is not a number.
    Case const refused[] = {
        {makeFormat(2, 48000), makeFormat(1, 48000)},
        {makeFormat(2, 44100), makeFormat(2, 48000)},
        {makeFormat(2, 50), makeFormat(2, 50)},
        {makeFormat(0, 48000), makeFormat(0, 48000)},
        {makeFormat(2, std::nan("")), makeFormat(2, std::nan(""))},
    };
    for (size_t i = 0; i < std::size(refused); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(engine.setFormat(refused[i].input, refused[i].output));
        // 2560 belongs to the 48 kHz format set at the start, so a refused call must not have
        // changed any part of it.
        EXPECT_EQ(engine.getProcessingInfo().latencySamples, 2560);
    }

    Signal32 const input = testing::makeNoise(2, 512 * 8, 0.1f, 5);
    Signal32 const output = testing::runStream(engine, input, {512});
    // runStream pads the first 2560 samples with zeros, so only the 1536 samples from there to
    // 4096 can prove that the engine still produces sound.
    EXPECT_GT(testing::energy(output, 0, 2560, 512 * 8), 0.0);
}

class FormatCounter : public BaseAudioProcessor::Listener
{
public:
    void formatChanged(AudioFormat const&, AudioFormat const&) override { ++count; }
    int count = 0;
};

// Each accepted change raises the count by two, giving 2 after stereo and 4 after mono. Setting
// the same format again succeeds but must stay silent.
TEST(DereverberationFormat, ListenersHearANewFormatTwiceAndTheSameOneNever)
{
    Dereverberation engine;
    FormatCounter counter;
    engine.addListener(&counter);
    AudioFormat const stereo = makeFormat(2, 48000);
    EXPECT_TRUE(engine.setFormat(stereo, stereo));
    EXPECT_EQ(counter.count, 2);
    EXPECT_TRUE(engine.setFormat(stereo, stereo));
    EXPECT_EQ(counter.count, 2);
    AudioFormat const mono = makeFormat(1, 44100);
    EXPECT_TRUE(engine.setFormat(mono, mono));
    EXPECT_EQ(counter.count, 4);
    // The counter is declared after the engine and so is destroyed first; removing it keeps the
    // engine from holding a pointer to a dead listener.
    engine.removeListener(&counter);
}

// Going from two channels to one averages the curves, and going back copies the average to both.
// The original stereo difference is therefore lost for good.
TEST(DereverberationFormat, LearnedCurveFollowsTheChannelCountAndSurvivesReset)
{
    Dereverberation engine;
    prepareEngine(engine, 2, 48000);
    int const bins = 8192 / 2 + 1;
    Signal32 curve(2, bins);
    for (int i = 0; i < bins; ++i)
    {
        // The two channels get different shapes, so their mean cannot be mistaken for either one
        // of them.
        curve.getChannel(0)[i] = 1.0f + 0.5f * std::sin(0.01f * i);
        curve.getChannel(1)[i] = 1.0f - 0.25f * std::cos(0.02f * i);
    }
    engine.setErEstimate(curve);
    engine.reset();
    ASSERT_EQ(engine.getErEstimate().getNumChannels(), 2) << "a reset keeps what was learned";

    prepareEngine(engine, 1, 48000);
    ASSERT_EQ(engine.getErEstimate().getNumChannels(), 1);
    ASSERT_EQ(engine.getErEstimate().getNumSamples(), bins);
    for (int i = 0; i < bins; i += 97)
        EXPECT_NEAR(engine.getErEstimate().getChannel(0)[i], 0.5f * (curve.getChannel(0)[i] + curve.getChannel(1)[i]),
                    1e-6f)
            << i;

    prepareEngine(engine, 2, 48000);
    ASSERT_EQ(engine.getErEstimate().getNumChannels(), 2);
    // Exact equality is right here, since both channels come from the same mono curve with no
    // arithmetic in between.
    for (int i = 0; i < bins; i += 97)
        EXPECT_EQ(engine.getErEstimate().getChannel(0)[i], engine.getErEstimate().getChannel(1)[i]) << i;
}

// The analysis window carries a factor of 1 / N, which the multiplication by n undoes. The window
// products of overlapping frames must then add up to 1, or the output level would ripple at the
// hop rate.
TEST(DereverberationFormat, WindowsOverlapToUnity)
{
    EngineProbe engine;
    prepareEngine(engine, 1, 48000);
    int const n = engine.frameSize;
    int const hop = n / engine.overlap;
    // One hop covers every case because the sum repeats with it. For i = 0 the four frames
    // contribute positions 0, 512, 1024 and 1536.
    for (int i = 0; i < hop; ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < engine.overlap; ++k)
        {
            int const j = i + k * hop;
            sum += double(engine.analysisWindow.getChannel(0)[j]) * n * engine.synthesisWindow.getChannel(0)[j];
        }
        ASSERT_NEAR(sum, 1.0, 1e-5) << i;
    }
}

} // namespace
} // namespace morvane::audio

namespace morvane::audio
{
namespace
{

TEST(DereverberationDisplay, CopiedSpectraMatchThePublishedOnesAndShareNoStore)
{
    testing::EngineProbe engine;
    testing::prepareEngine(engine, 2, 48000);
    testing::setParameter(engine, Dereverberation::processingModeIndex, Dereverberation::Other);
    testing::setParameter(engine, Dereverberation::enableEmphasisFilterIndex, 1.0f);
    testing::setParameter(engine, Dereverberation::lowShelfGainIndex, 6.0f);

    Dereverberation::DisplaySpectra copy;
    testing::runStream(engine, testing::makeNoise(2, 48000, 0.1f, 5), {512});
    engine.copyDisplaySpectra(copy);
    // Ownership is checked before getDisplaySpectra is called, because a result sharing the stores
    // would make the engine's spectra non-unique whatever the copy did.
    EXPECT_TRUE(engine.inputSpectrum.isUnique());
    EXPECT_TRUE(engine.outputSpectrum.isUnique());
    auto const published = engine.getDisplaySpectra();
    // Holds references only, so copy and published must outlive the loop.
    struct Pair
    {
        char const* name;
        Signal32 const& copied;
        Signal32 const& expected;
    };
    for (auto const& [name, copied, expected] : {Pair{"input", copy.inputSpectrum, published.inputSpectrum},
                                                 Pair{"output", copy.outputSpectrum, published.outputSpectrum},
                                                 Pair{"profile", copy.reverbProfile, published.reverbProfile}})
    {
        ASSERT_EQ(copied.getNumChannels(), 2) << name;
        // Without this an empty spectrum would pass, as the loops below would compare nothing.
        ASSERT_GT(expected.getNumSamples(), 0) << name;
        ASSERT_EQ(copied.getNumSamples(), expected.getNumSamples()) << name;
        // Equal contents at different addresses show a real copy, which later blocks cannot
        // change.
        EXPECT_NE(copied.getData(), expected.getData()) << name;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < expected.getNumSamples(); ++k)
                ASSERT_EQ(copied.getChannel(c)[k], expected.getChannel(c)[k])
                    << name << " channel " << c << " bin " << k;
    }
}

} // namespace
} // namespace morvane::audio
