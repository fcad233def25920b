// The audio thread's contract: once warmed up, a block allocates nothing from the general
// heap, takes nothing from the system through the signal pool, and never waits for a model
// that another thread loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/vo/AlignedMemory.h"
#include "tests/dereverb/DereverberationTestSupport.h"
#include "HeapAllocationCounter.h"

namespace morvane::audio
{
namespace
{

using testing::makeNoise;
using testing::prepareEngine;
using testing::setParameter;

constexpr double sampleRate = 48000.0;

std::string shippedModel()
{
    return std::string(QUELLUM_SOURCE_DIR) + "/resources/models/QuellumDialogue.rna";
}

enum class Setting
{
    Other,
    Voice,
    Smoothing,
    ErEstimate,
    ErEnabled
};

char const* nameOf(Setting setting)
{
    switch (setting)
    {
        case Setting::Other:
            return "Other";
        case Setting::Voice:
            return "Voice";
        case Setting::Smoothing:
            return "Smoothing";
        case Setting::ErEstimate:
            return "ErEstimate";
        case Setting::ErEnabled:
            return "ErEnabled";
    }
    return "Unknown";
}

/** A learned curve with some colour, as the plug-in restores one from its state. */
Signal32 colouredCurve(int channels, int bins)
{
    Signal32 curve(channels, bins);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < bins; ++k)
            curve.getChannel(c)[k] = 1.0f + 0.5f * static_cast<float>((k * 7 + c) % 5) / 5.0f;
    return curve;
}

/** Sets the engine up for one setting, as the shell would before audio runs. */
void configure(testing::EngineProbe& engine, Setting setting, int channels)
{
    prepareEngine(engine, channels, sampleRate);
    switch (setting)
    {
        case Setting::Other:
            setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
            break;
        case Setting::Voice:
            ASSERT_TRUE(engine.loadVoiceModel(shippedModel()));
            break;
        case Setting::Smoothing:
            setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
            setParameter(engine, Dereverberation::spectralSmoothingIndex, 100.0f);
            break;
        case Setting::ErEstimate:
            setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
            setParameter(engine, Dereverberation::erModeIndex, 1.0f);
            break;
        case Setting::ErEnabled:
        {
            setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
            std::lock_guard<std::recursive_mutex> lock(engine.getProcessLock());
            engine.setErEstimate(colouredCurve(channels, engine.getErFrameSize() / 2 + 1));
            engine.updateChannelFormat();
            engine.updateErFilter();
            setParameter(engine, Dereverberation::erModeIndex, 2.0f);
            break;
        }
    }
}

struct ContractCase
{
    Setting setting;
    int channels;
    int blockSize;
};

void PrintTo(ContractCase const& c, std::ostream* os)
{
    *os << nameOf(c.setting) << ", " << c.channels << " channels, blocks of " << c.blockSize;
}

std::string caseName(::testing::TestParamInfo<ContractCase> const& info)
{
    return std::string(nameOf(info.param.setting)) + "_" + std::to_string(info.param.channels) + "ch_" +
           std::to_string(info.param.blockSize);
}

std::vector<ContractCase> allCases()
{
    std::vector<ContractCase> cases;
    for (Setting setting :
         {Setting::Other, Setting::Voice, Setting::Smoothing, Setting::ErEstimate, Setting::ErEnabled})
        for (int channels : {1, 2, 6})
            for (int blockSize : {64, 512, 4096})
                cases.push_back({setting, channels, blockSize});
    return cases;
}

class DereverberationRealTime : public ::testing::TestWithParam<ContractCase>
{};

TEST_P(DereverberationRealTime, SteadyBlocksAllocateNothing)
{
    ContractCase const c = GetParam();
    testing::EngineProbe engine;
    configure(engine, c.setting, c.channels);
    if (::testing::Test::HasFatalFailure())
        return;

    // The blocks cycle through a few stores, as a host's buffers do; fresh noise each time
    // would make the test measure the noise generator.
    std::vector<Signal32> blocks;
    for (unsigned seed = 0; seed < 4; ++seed)
        blocks.push_back(makeNoise(c.channels, c.blockSize, 0.1f, 17 + seed));

    // Warm-up: a second of audio and at least a few blocks, enough for every queue, pool
    // and the learning loop to reach their working size.
    int const warmUpBlocks = std::max(8, static_cast<int>(sampleRate) / c.blockSize);
    int const measuredBlocks = std::max(8, static_cast<int>(2 * sampleRate) / c.blockSize);
    for (int b = 0; b < warmUpBlocks; ++b)
        (void)engine.process(blocks[static_cast<size_t>(b) % blocks.size()], false);

    std::uint64_t const newBefore = morvane::testing::heapAllocationsOnThisThread();
    std::uint64_t const mallocBefore = morvane::testing::mallocCallsOnThisThread();
    vo::AllocationCounters const poolBefore = vo::getThreadAllocationCounters();
    std::int64_t produced = 0;
    for (int b = 0; b < measuredBlocks; ++b)
    {
        Signal32 const out = engine.process(blocks[static_cast<size_t>(b) % blocks.size()], false);
        produced += out.getNumSamples();
    }
    std::uint64_t const newCalls = morvane::testing::heapAllocationsOnThisThread() - newBefore;
    std::uint64_t const mallocCalls = morvane::testing::mallocCallsOnThisThread() - mallocBefore;
    std::uint64_t const fallThrough =
        vo::getThreadAllocationCounters().systemAllocations - poolBefore.systemAllocations;

    EXPECT_EQ(newCalls, 0u) << "operator new in " << measuredBlocks << " blocks";
    EXPECT_EQ(mallocCalls, 0u) << "C allocator calls in " << measuredBlocks << " blocks";
    EXPECT_EQ(fallThrough, 0u) << "signal pool reached the system in " << measuredBlocks << " blocks";
    // The framing returns whole hops of N/4 samples.
    EXPECT_NEAR(static_cast<double>(produced), static_cast<double>(measuredBlocks) * c.blockSize, 512.0)
        << "the stream kept flowing";
}

INSTANTIATE_TEST_SUITE_P(Settings, DereverberationRealTime, ::testing::ValuesIn(allCases()), caseName);

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(DereverberationModelLoad, LoadsOnAnotherThreadNeverHoldUpABlock)
{
    testing::EngineProbe engine;
    prepareEngine(engine, 2, sampleRate);
    ASSERT_TRUE(engine.loadVoiceModel(shippedModel()));
    constexpr int blockSize = 512;
    constexpr int minimumBlocks = 300;
    constexpr int minimumLoads = 20;
    Signal32 const block = makeNoise(2, blockSize, 0.1f, 3);

    std::vector<double> loadSeconds;
    std::atomic<bool> blocksDone{false};
    std::atomic<int> loadsDone{0};
    bool allLoaded = true;
    std::thread loader([&] {
        while (!blocksDone || loadsDone < minimumLoads)
        {
            auto const start = std::chrono::steady_clock::now();
            allLoaded = engine.loadVoiceModel(shippedModel()) && allLoaded;
            loadSeconds.push_back(secondsSince(start));
            ++loadsDone;
        }
    });

    // The block takes the engine's lock the way process does (it is recursive), so the time
    // to get it is exactly what the block would wait for a load.
    std::vector<double> waitSeconds;
    double longestBlock = 0.0;
    while (static_cast<int>(waitSeconds.size()) < minimumBlocks || loadsDone < minimumLoads)
    {
        auto const start = std::chrono::steady_clock::now();
        std::unique_lock<std::recursive_mutex> lock(engine.getProcessLock());
        waitSeconds.push_back(secondsSince(start));
        (void)engine.process(block, false);
        lock.unlock();
        longestBlock = std::max(longestBlock, secondsSince(start));
        // A host leaves time between blocks; a loop without it would never let the loader in.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (static_cast<int>(waitSeconds.size()) >= minimumBlocks)
            blocksDone = true;
    }
    blocksDone = true;
    loader.join();
    ASSERT_TRUE(allLoaded);

    // A block that waited for a load would wait for a good part of it, as often as not; a
    // scheduler's hiccup on a busy machine makes the odd wait long, not every other one.
    std::sort(loadSeconds.begin(), loadSeconds.end());
    double const medianLoad = loadSeconds[loadSeconds.size() / 2];
    auto const longWaits = std::count_if(waitSeconds.begin(), waitSeconds.end(),
                                         [medianLoad](double seconds) { return seconds > 0.25 * medianLoad; });
    double const longestWait = *std::max_element(waitSeconds.begin(), waitSeconds.end());
    EXPECT_LE(longWaits, static_cast<long>(waitSeconds.size() / 20))
        << waitSeconds.size() << " blocks during " << loadSeconds.size() << " loads of a median " << medianLoad * 1e3
        << " ms; longest wait " << longestWait * 1e3 << " ms, longest block " << longestBlock * 1e3
        << " ms, a block lasts " << 1e3 * blockSize / sampleRate << " ms";
}

// The shell's preparation runs silent blocks through the engine to touch its stores; what
// follows must be what follows a plain reset, parameter changes made before it included.
TEST(DereverberationWorkingMemory, PreparedEngineProcessesAsAResetOne)
{
    struct Case
    {
        char const* name;
        Setting setting;
        float erMode;
    };
    for (Case const& c : {Case{"Voice", Setting::Voice, 0.0f}, Case{"Other", Setting::Other, 0.0f},
                          Case{"ER Estimate", Setting::Other, 1.0f}, Case{"ER Enabled", Setting::ErEnabled, 2.0f}})
    {
        SCOPED_TRACE(c.name);
        testing::EngineProbe prepared;
        testing::EngineProbe plain;
        for (testing::EngineProbe* engine : {&prepared, &plain})
        {
            configure(*engine, c.setting, 2);
            if (::testing::Test::HasFatalFailure())
                return;
            engine->setEstimatedBlockSize(256);
            setParameter(*engine, Dereverberation::erModeIndex, c.erMode);
            setParameter(*engine, Dereverberation::reverbTimeIndex, 2.5f);
        }
        prepared.prepareWorkingMemory();
        for (unsigned b = 0; b < 200; ++b)
        {
            Signal32 const block = makeNoise(2, 256, 0.1f, 40 + b);
            Signal32 const ours = prepared.process(block, false);
            Signal32 const reference = plain.process(block, false);
            ASSERT_EQ(ours.getNumSamples(), reference.getNumSamples()) << "block " << b;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < ours.getNumSamples(); ++i)
                    ASSERT_EQ(ours.getChannel(ch)[i], reference.getChannel(ch)[i]) << "block " << b;
        }
        Signal32 const learned = prepared.getErEstimate();
        Signal32 const expected = plain.getErEstimate();
        ASSERT_EQ(learned.getNumSamples(), expected.getNumSamples());
        for (int ch = 0; ch < learned.getNumChannels(); ++ch)
            for (int k = 0; k < learned.getNumSamples(); ++k)
                ASSERT_EQ(learned.getChannel(ch)[k], expected.getChannel(ch)[k]) << "learned bin " << k;
    }
}

// With the inverse filter built aside (as in the plug-in), the block that sees a change of
// the filter's parameters builds nothing and keeps the filter it has; the message thread's
// refreshErFilter brings the filter the next block would have built itself.
struct AsideCase
{
    char const* name;
    int parameter;
    float before;
    float after;
};

void PrintTo(AsideCase const& c, std::ostream* os)
{
    *os << c.name;
}

class ErFilterBuiltAside : public ::testing::TestWithParam<AsideCase>
{};

TEST_P(ErFilterBuiltAside, TheBlockKeepsItsFilterUntilTheMessageThreadSwapsTheNewOneIn)
{
    AsideCase const c = GetParam();
    constexpr int channels = 2;
    constexpr int blockSize = 512;
    constexpr int blocks = 40;
    constexpr int changedAt = 20;
    auto const setUp = [&](testing::EngineProbe& engine, bool aside) {
        prepareEngine(engine, channels, sampleRate);
        engine.setErFilterBuiltAside(aside);
        setParameter(engine, Dereverberation::processingModeIndex, 1.0f);
        setParameter(engine, c.parameter, c.before);
        engine.installErEstimate(colouredCurve(channels, engine.getErFrameSize() / 2 + 1));
        if (c.parameter != Dereverberation::erModeIndex)
            setParameter(engine, Dereverberation::erModeIndex, 2.0f);
    };
    // aside: changed before block changedAt, the message thread's turn after that block.
    // inline: changed one block later, built by that block. unchanged: never changed.
    testing::EngineProbe aside;
    testing::EngineProbe inlineBuilt;
    testing::EngineProbe unchanged;
    setUp(aside, true);
    setUp(inlineBuilt, false);
    setUp(unchanged, true);

    for (int b = 0; b < blocks; ++b)
    {
        Signal32 const block = makeNoise(channels, blockSize, 0.1f, 100 + static_cast<unsigned>(b));
        if (b == changedAt)
            setParameter(aside, c.parameter, c.after);
        if (b == changedAt + 1)
            setParameter(inlineBuilt, c.parameter, c.after);

        std::uint64_t const poolBefore = vo::getThreadAllocationCounters().allocations;
        std::uint64_t const heapBefore = morvane::testing::mallocCallsOnThisThread();
        Signal32 const ours = aside.process(block, false);
        std::uint64_t const pooled = vo::getThreadAllocationCounters().allocations - poolBefore;
        std::uint64_t const heap = morvane::testing::mallocCallsOnThisThread() - heapBefore;
        Signal32 const reference = inlineBuilt.process(block, false);
        std::uint64_t const steadyBefore = vo::getThreadAllocationCounters().allocations;
        Signal32 const steady = unchanged.process(block, false);
        std::uint64_t const steadyPooled = vo::getThreadAllocationCounters().allocations - steadyBefore;
        if (b == changedAt)
        {
            // No more from the pool than the engine whose parameter stays, nothing from the heap.
            EXPECT_EQ(heap, 0u) << c.name;
            EXPECT_EQ(pooled, steadyPooled) << c.name << ": stores the block that saw the change took from the pool";
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < ours.getNumSamples(); ++i)
                    ASSERT_EQ(ours.getChannel(ch)[i], steady.getChannel(ch)[i])
                        << c.name << ": the block that saw the change kept the old filter";
            aside.refreshErFilter();
        }
        ASSERT_EQ(ours.getNumSamples(), reference.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < ours.getNumSamples(); ++i)
                ASSERT_EQ(ours.getChannel(ch)[i], reference.getChannel(ch)[i]) << c.name << ", block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFilterParameter, ErFilterBuiltAside,
    ::testing::Values(AsideCase{"gain", Dereverberation::erFilterGainIndex, 0.0f, -6.0f},
                      AsideCase{"lowCut", Dereverberation::erLowCutFrequencyIndex, 100.0f, 800.0f},
                      AsideCase{"highCut", Dereverberation::erHighCutFrequencyIndex, 20000.0f, 4000.0f},
                      AsideCase{"enteringEnabled", Dereverberation::erModeIndex, 0.0f, 2.0f}),
    [](auto const& caseInfo) { return std::string(caseInfo.param.name); });

// The plug-in's two threads on one engine: blocks with the filter's parameters and the mode
// moving, and the message thread building and swapping filters meanwhile (ThreadSanitizer
// checks what they share).
TEST(ErFilterBuiltAsideThreads, BlocksAndConcurrentRefreshesShareTheEngineSafely)
{
    testing::EngineProbe engine;
    prepareEngine(engine, 2, sampleRate);
    engine.setErFilterBuiltAside(true);
    engine.installErEstimate(colouredCurve(2, engine.getErFrameSize() / 2 + 1));
    setParameter(engine, Dereverberation::erModeIndex, 2.0f);

    std::atomic<bool> finished{false};
    std::thread message([&] {
        while (!finished.load())
            (void)engine.refreshErFilter();
    });
    Signal32 const block = makeNoise(2, 256, 0.1f, 9);
    bool finite = true;
    for (int b = 0; b < 1500; ++b)
    {
        setParameter(engine, Dereverberation::erFilterGainIndex, -0.01f * static_cast<float>(b % 800));
        if (b % 300 == 150)
            setParameter(engine, Dereverberation::erModeIndex, 0.0f);
        if (b % 300 == 160)
            setParameter(engine, Dereverberation::erModeIndex, 2.0f);
        Signal32 const out = engine.process(block, false);
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite(out.getChannel(c)[i]);
    }
    finished.store(true);
    message.join();
    EXPECT_TRUE(finite);
    // The last change is built once the message thread has its turn.
    (void)engine.process(block, false);
    (void)engine.refreshErFilter(true);
    EXPECT_FALSE(engine.refreshErFilter(true)) << "the filter is up to date";
}

} // namespace
} // namespace morvane::audio
