#include "core/audio/AudioFormat.h"
#include "plugin/PlatformFolders.h"
#include "plugin/PresetCustomData.h"
#include "plugin/QuellumProcessor.h"
#include "SettingsTestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using morvane::audio::ProcessorDataElement;
using morvane::audio::QuellumProcessor;
using morvane::audio::Signal32;

namespace
{

constexpr int erModeIndex = 4;
constexpr float estimate = 1.0f;
constexpr float enabled = 2.0f;

class QuellumCustomDataTest : public ::testing::Test
{
protected:
    /** A stereo 48 kHz engine for blocks of 512 with "ER mode" at Enabled. */
    static void prepare(QuellumProcessor& p)
    {
        morvane::audio::AudioFormat format;
        format.sampleRate = 48000.0;
        format.createDefaultChannelMapping(2);
        ASSERT_TRUE(p.setFormat(format, format));
        p.setEstimatedBlockSize(512);
        p.setParameterValue(erModeIndex, enabled, nullptr, false);
    }

    /** A learned curve of c channels × n bins with values between 0.3 and 1.8. */
    static Signal32 curve(int channels, int bins, unsigned seed)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> value(0.3f, 1.8f);
        Signal32 s(channels, bins);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < bins; ++i)
                s.getChannel(c)[i] = value(generator);
        return s;
    }

    static Signal32 noise(unsigned seed)
    {
        std::mt19937 generator(seed);
        std::normal_distribution<float> normal(0.0f, 0.1f);
        Signal32 block(2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.getChannel(c)[i] = normal(generator);
        return block;
    }

    static bool sameSamples(Signal32 const& a, Signal32 const& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        if (a.getNumSamples() == 0)
            return true;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp(a.getChannel(c), b.getChannel(c), sizeof(float) * static_cast<size_t>(a.getNumSamples())) !=
                0)
                return false;
        return true;
    }

    morvane::testing::TemporaryRoots roots;
};

// A block arriving while a preset or host state installs a learned curve must not wait for the
// inverse filter to be built: a second thread taking processLock throughout the load waits
// only for the swap, not for most of the load as when the build ran under the lock.
TEST_F(QuellumCustomDataTest, ThreadTakingProcessLockNeverWaitsForTheFilterBuild)
{
    QuellumProcessor p{juce::File()};
    prepare(p);
    int const bins = p.getErFrameSize() / 2 + 1;
    ASSERT_GT(bins, 1);

    // Loads run until this many had a lock attempt begin inside them; the median of their
    // shares decides, so neither a preempted prober nor one that missed a load's lock can.
    constexpr size_t loadsToProbe = 9;
    // Only guards against a hang: a load takes under a millisecond.
    auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto const inTime = [&] { return std::chrono::steady_clock::now() < giveUp; };

    // Odd while a load runs; the prober reports the phase it last began an attempt in, so the
    // main thread knows when it runs and when it has finished with a load.
    std::atomic<unsigned> phase{0};
    std::atomic<unsigned> proberPhase{~0u};
    std::atomic<long long> longestWait{0};
    std::atomic<bool> probed{false};
    std::atomic<bool> finished{false};
    std::thread prober([&] {
        while (!finished.load())
        {
            unsigned const before = phase.load();
            proberPhase.store(before);
            auto const start = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(p.getProcessLock());
            }
            auto const waited =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            // The load may end while this attempt waits for it, so what counts is where it began.
            if (before % 2 == 1)
            {
                probed.store(true);
                long long previous = longestWait.load();
                while (waited > previous && !longestWait.compare_exchange_weak(previous, waited))
                {}
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    auto const waitForProber = [&] {
        while (proberPhase.load() != phase.load() && inTime())
            std::this_thread::yield();
    };
    waitForProber();

    std::vector<double> shares;
    unsigned round = 0;
    for (; shares.size() < loadsToProbe && inTime(); ++round)
    {
        std::vector<ProcessorDataElement> const elements{
            morvane::PresetCustomData::writeEarlyReflectionMagnitudes(curve(2, bins, round))};
        longestWait.store(0);
        probed.store(false);
        phase.fetch_add(1);
        auto const start = std::chrono::steady_clock::now();
        EXPECT_TRUE(p.setCustomDataElements(elements));
        auto const took =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        phase.fetch_add(1);
        // An attempt begun during the load has been counted once the prober begins another.
        waitForProber();
        if (probed.load() && took > 0)
            shares.push_back(static_cast<double>(longestWait.load()) / static_cast<double>(took));
    }
    finished.store(true);
    prober.join();

    ASSERT_EQ(shares.size(), loadsToProbe) << "the prober tried the lock during " << shares.size() << " of " << round
                                           << " loads in a minute";
    std::nth_element(shares.begin(), shares.begin() + loadsToProbe / 2, shares.end());
    EXPECT_LT(shares[loadsToProbe / 2], 0.25) << "median share of a load the other thread waited for the lock";
    EXPECT_TRUE(sameSamples(p.getErEstimate(), curve(2, bins, round - 1)));
}

// The curve fitted and the filter built outside the lock are what the engine's own path
// (install, fit, rebuild under the lock) gives: the same learned curve and the same output,
// sample for sample, for a curve of the current shape, one stored for another channel count
// and rate, and an empty one.
TEST_F(QuellumCustomDataTest, ALoadedCurveFiltersExactlyAsTheEngineInstallsIt)
{
    struct Case
    {
        std::string name;
        int channels;
        int bins; // 0: the current bin count
    };
    for (Case const& c :
         {Case{"current shape", 2, 0}, Case{"mono at another rate", 1, 1025}, Case{"nothing learned", 0, 0}})
    {
        SCOPED_TRACE(c.name);
        QuellumProcessor loaded{juce::File()};
        QuellumProcessor reference{juce::File()};
        prepare(loaded);
        prepare(reference);
        int const bins = c.bins > 0 ? c.bins : loaded.getErFrameSize() / 2 + 1;
        Signal32 const stored = c.channels > 0 ? curve(c.channels, bins, 11) : Signal32();

        // The stream runs before the load.
        for (unsigned b = 0; b < 4; ++b)
        {
            Signal32 const in = noise(b);
            ASSERT_TRUE(sameSamples(loaded.process(in, false), reference.process(in, false)));
        }

        EXPECT_TRUE(loaded.setCustomDataElements({morvane::PresetCustomData::writeEarlyReflectionMagnitudes(stored)}));
        {
            std::lock_guard lock(reference.getProcessLock());
            reference.setErEstimate(stored);
            reference.updateChannelFormat();
            reference.updateErFilter();
        }
        EXPECT_TRUE(sameSamples(loaded.getErEstimate(), reference.getErEstimate()));
        EXPECT_EQ(loaded.getErEstimate().getNumChannels(), c.channels > 0 ? 2 : 0);

        for (unsigned b = 4; b < 40; ++b)
        {
            Signal32 const in = noise(b);
            ASSERT_TRUE(sameSamples(loaded.process(in, false), reference.process(in, false))) << "block " << b;
        }
    }
}

} // namespace

// A snapshot (program change, preset, host state) taken while the audio thread goes on
// learning shares no store with the curve it learns into: once "ER mode" is back at Estimate
// the audio thread writes that curve in place while the element is being read.
TEST_F(QuellumCustomDataTest, SnapshotsWhileAnotherThreadLearnsCopyTheCurveWithoutARace)
{
    QuellumProcessor p{juce::File()};
    prepare(p);
    p.setParameterValue(QuellumProcessor::processingModeIndex, QuellumProcessor::Other, nullptr, false);
    int const bins = p.getErFrameSize() / 2 + 1;
    ASSERT_GT(bins, 1);

    std::atomic<bool> finished{false};
    std::thread audio([&] {
        // Noise that does not repeat within a learning step's hop.
        std::vector<Signal32> blocks;
        for (unsigned seed = 0; seed < 7; ++seed)
            blocks.push_back(noise(seed));
        std::size_t next = 0;
        for (int round = 0; !finished.load(); ++round)
        {
            // Automation on the audio side: learning for a while, then using what was learned.
            p.setParameterValue(erModeIndex, round % 2 == 0 ? estimate : enabled, nullptr, false);
            for (int b = 0; b < (round % 2 == 0 ? 24 : 4) && !finished.load(); ++b)
                p.process(blocks[next++ % blocks.size()], false);
        }
    });

    // Until 20 snapshots found a learned curve, each followed by a short pause in which the
    // audio thread may go on learning.
    for (int snapshots = 0; snapshots < 20;)
    {
        std::vector<ProcessorDataElement> elements;
        if (p.getCustomDataElements(elements))
        {
            ASSERT_EQ(elements.size(), 1u);
            auto const curves = morvane::PresetCustomData::readEarlyReflectionMagnitudes(elements[0]);
            ASSERT_TRUE(curves.has_value()) << "a snapshot that does not read back";
            if (curves->getNumSamples() > 0)
            {
                ++snapshots;
                EXPECT_EQ(curves->getNumSamples(), bins);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    finished.store(true);
    audio.join();
}
