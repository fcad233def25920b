#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "core/audio/AudioFormat.h"
#include "core/audio/FourierTransform.h"
#include "core/audio/Signal.h"
#include "core/audio/TypedProcessorParameter.h"
#include "core/audio/WindowFunctions.h"
#include "dereverb/ReverbTimeEstimator.h"

using namespace morvane::audio;

namespace
{

constexpr double rate = 48000.0;
constexpr int frameSize = 2048;
constexpr int hop = 512;
constexpr int bins = frameSize / 2 + 1;

AudioFormat stereoFormat(double sampleRate)
{
    AudioFormat format;
    format.createDefaultChannelMapping(2);
    format.sampleRate = sampleRate;
    return format;
}

/** Cuts a stereo signal into the engine's frames (Hann × 2/N, hop N/4) and hands each
    frame's magnitudes to `onFrame`. */
void forEachFrame(std::vector<std::vector<float>> const& channels, std::function<void(Signal32 const&)> const& onFrame)
{
    Signal32 const window = WindowFunctions::generateHanningWindow(1, frameSize) * (2.0f / frameSize);
    FourierTransform transform;
    transform.allocate(frameSize);
    auto const length = static_cast<int>(channels[0].size());
    Signal32 frame(2, frameSize);
    ComplexSignal32 spectrum(2, bins);
    for (int start = 0; start + frameSize <= length; start += hop)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frameSize; ++i)
                frame.getChannel(c)[i] = channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(start + i)] *
                                         window.getChannel(0)[i];
        transform.forwardReal(frame, spectrum);
        onFrame(spectrum.getMagnitudeSignal());
    }
}

/** Interrupted noise: bursts of stereo white noise, each followed by an exponential decay
    of the given T60 down to −100 dB and a short silence. */
std::vector<std::vector<float>> decayTrain(double t60, int bursts, float sigma, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    std::vector<std::vector<float>> out(2);
    auto const burst = static_cast<int>(0.4 * rate);
    auto const tail = static_cast<int>(t60 * 100.0 / 60.0 * rate);
    auto const gap = static_cast<int>(0.2 * rate);
    for (int b = 0; b < bursts; ++b)
        for (int i = 0; i < burst + tail + gap; ++i)
        {
            double envelope = 1.0;
            if (i >= burst + tail)
                envelope = 0.0;
            else if (i >= burst)
                envelope = std::pow(10.0, -3.0 * (i - burst) / rate / t60);
            for (auto& channel : out)
                channel.push_back(static_cast<float>(envelope) * noise(random));
        }
    return out;
}

float estimateOf(std::vector<std::vector<float>> const& signal)
{
    ReverbTimeEstimator estimator;
    estimator.setFormat(stereoFormat(rate), bins, hop);
    float estimate = 0.0f;
    forEachFrame(signal, [&](Signal32 const& magnitude) { estimate = estimator.process(magnitude); });
    return estimate;
}

} // namespace

TEST(ReverbTimeEstimator, SetUpDerivesHistoryAndBandFromTheFormat)
{
    struct Case
    {
        double rate;
        int frameSize;
        int history;
        int bandStart;
        int bandEnd;
    };
    // 32 kHz: 0.1f × 32000 / 256 is a little above 12.5 in double and rounds to 13. At 19.2 kHz the 10 kHz limit lies
    // above Nyquist and is held to the bin count.
    Case const cases[] = {
        {19200.0, 512, 30, 27, 257},
        {32000.0, 1024, 26, 32, 320},
        {48000.0, 2048, 18, 43, 427},
        {96000.0, 4096, 18, 43, 427},
    };
    for (auto const& c : cases)
    {
        ReverbTimeEstimator estimator;
        estimator.setFormat(stereoFormat(c.rate), c.frameSize / 2 + 1, c.frameSize / 4);
        EXPECT_EQ(estimator.getHistoryLength(), c.history) << "rate " << c.rate;
        EXPECT_EQ(estimator.getBandStart(), c.bandStart) << "rate " << c.rate;
        EXPECT_EQ(estimator.getBandEnd(), c.bandEnd) << "rate " << c.rate;
    }
}

TEST(ReverbTimeEstimator, WithoutUsableFormatNothingHappens)
{
    ReverbTimeEstimator estimator;
    estimator.reset();
    Signal32 const magnitude(2, bins, 1.0f);
    EXPECT_FLOAT_EQ(estimator.process(magnitude), 0.1f);
    EXPECT_EQ(estimator.getHistoryLength(), 0);

    estimator.setFormat(AudioFormat(), bins, hop);
    EXPECT_FLOAT_EQ(estimator.process(magnitude), 0.1f);
    EXPECT_EQ(estimator.getHistoryLength(), 0);
}

TEST(ReverbTimeEstimator, SilenceStoresATenthOfASecondAtOnce)
{
    ReverbTimeEstimator estimator;
    estimator.setFormat(stereoFormat(rate), bins, hop);
    TypedProcessorParameter<float> reverbTime;
    reverbTime.minValue = 0.1f;
    reverbTime.maxValue = 12.0f;
    reverbTime.value = 5.0f;

    Signal32 const silence(2, bins, 0.0f);
    for (int frame = 0; frame < 100; ++frame)
    {
        reverbTime.changed = false;
        EXPECT_FLOAT_EQ(estimator.process(silence, reverbTime), 0.1f) << "frame " << frame;
        EXPECT_FLOAT_EQ(reverbTime.value.load(), 0.1f) << "frame " << frame;
        EXPECT_TRUE(reverbTime.changed.load()) << "frame " << frame;
    }
}

TEST(ReverbTimeEstimator, SyntheticDecaysReadTheirReverbTime)
{
    struct Case
    {
        double t60;
        double reads;
        double tolerance;
    };
    // Decays steeper than about 0.6 s drop so far within 0.1 s that the shape test (the log
    // spectra of the halves, each divided by its own RMS level) takes them for changing
    // spectra and only their onsets vote, so they read long: those rows hold what the
    // estimator gives for them, so that a change to it shows. Long decays are where unequal
    // halves used to read high (4 s read about 5.3 s).
    Case const cases[] = {{0.3, 1.094, 0.06}, {0.5, 0.867, 0.05}, {1.0, 1.0, 0.25}, {2.0, 2.0, 0.5}, {4.0, 4.0, 1.0}};
    for (auto const& c : cases)
    {
        float const estimate = estimateOf(decayTrain(c.t60, 5, 0.1f, 7));
        RecordProperty("T60_" + std::to_string(c.t60), std::to_string(estimate));
        EXPECT_NEAR(estimate, c.reads, c.tolerance) << "T60 " << c.t60;
    }
}

TEST(ReverbTimeEstimator, ANewerHalfWithoutBandEnergyCastsNoVote)
{
    // An audible low tone whose faint leakage into the 1–10 kHz band (below the −98 dB floor
    // of the shape test, so both halves look alike) stops: the newer half has no band energy
    // at all. That is no measurable decay; it must not vote for 0 s.
    ReverbTimeEstimator estimator;
    estimator.setFormat(stereoFormat(rate), bins, hop);
    Signal32 leaking(2, bins, 0.0f);
    Signal32 clean(2, bins, 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 20; ++k)
            leaking.getChannel(c)[k] = clean.getChannel(c)[k] = 0.01f;
        for (int k = 43; k < 427; ++k)
            leaking.getChannel(c)[k] = 1e-6f;
    }
    for (int frame = 0; frame < 40; ++frame)
        estimator.process(leaking);
    for (int frame = 0; frame < 12; ++frame)
        EXPECT_TRUE(std::isfinite(estimator.process(clean))) << "frame " << frame;
    EXPECT_EQ(estimator.getNewerBandEnergy(), 0.0);
    EXPECT_GT(estimator.getOlderBandEnergy(), 0.0);
    EXPECT_EQ(estimator.getHistogram()[0], 0.0f);
}

TEST(ReverbTimeEstimator, DisturbancesBeforeTheDecaysLeaveNoTrace)
{
    std::vector<std::vector<float>> const decays = decayTrain(1.0, 5, 0.1f, 11);
    struct Case
    {
        char const* name;
        std::function<std::vector<std::vector<float>>()> prefix;
        bool poisonFirstFrame;
    };
    auto loudThenSilent = [] {
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 1000.0f);
        std::vector<std::vector<float>> out(2);
        for (auto& channel : out)
        {
            for (int i = 0; i < static_cast<int>(rate); ++i)
                channel.push_back(noise(random));
            channel.resize(channel.size() + static_cast<std::size_t>(rate), 0.0f);
        }
        return out;
    };
    Case const cases[] = {
        {"nothing", [] { return std::vector<std::vector<float>>(2); }, false},
        {"a loud passage", loudThenSilent, false},
        {"a non-finite frame", [] { return std::vector<std::vector<float>>(2); }, true},
    };
    for (auto const& c : cases)
    {
        auto signal = c.prefix();
        for (int ch = 0; ch < 2; ++ch)
            signal[static_cast<std::size_t>(ch)].insert(signal[static_cast<std::size_t>(ch)].end(),
                                                        decays[static_cast<std::size_t>(ch)].begin(),
                                                        decays[static_cast<std::size_t>(ch)].end());
        ReverbTimeEstimator estimator;
        estimator.setFormat(stereoFormat(rate), bins, hop);
        bool first = true;
        bool energiesSound = true;
        bool silentStretchExact = c.prefix()[0].empty();
        int frame = 0;
        forEachFrame(signal, [&](Signal32 const& magnitude) {
            if (first && c.poisonFirstFrame)
            {
                Signal32 poisoned(2, bins, std::numeric_limits<float>::quiet_NaN());
                poisoned.getChannel(1)[100] = std::numeric_limits<float>::infinity();
                estimator.process(poisoned);
            }
            else
            {
                estimator.process(magnitude);
            }
            first = false;
            double const newer = estimator.getNewerBandEnergy();
            double const older = estimator.getOlderBandEnergy();
            energiesSound =
                energiesSound && std::isfinite(newer) && std::isfinite(older) && newer >= 0.0 && older >= 0.0;
            // The last frames of the second of silence after the loud passage: the ring holds
            // only silence, so its sums must be exactly zero again.
            int const lastSilentFrame = (2 * static_cast<int>(rate) - frameSize) / hop;
            if (!silentStretchExact && frame == lastSilentFrame)
                silentStretchExact = newer == 0.0 && older == 0.0;
            ++frame;
        });
        EXPECT_TRUE(energiesSound) << c.name;
        EXPECT_TRUE(silentStretchExact) << c.name;
        EXPECT_NEAR(estimator.getEstimate(), 1.0f, 0.25f) << c.name;
    }
}
