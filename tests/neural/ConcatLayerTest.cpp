/*
 * Checks how a concat layer queues frames per source and joins them along the channel axis. The
 * fixture registers two probe layers as sources and a third as the target. Tests push frames by
 * hand, naming the source by pointer, and read the result from probe.received. Frame values encode
 * source, frame and channel, so a misplaced value shows where it came from.
 */
#include "neural/ConcatLayer.h"

#include "LayerTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvane::neural
{
namespace
{
using testing::makeTensor;
using testing::ProbeLayer;

constexpr int F = 3;

// Frame k of source `id` with C channels: value id * 100 + k * 10 + channel, same for every f.
Tensor<float> sourceFrame(int id, int k, int channels, int frames = 1)
{
    // With id 1, k 0, two channels and three frames, i = 13 lies in frame 13 / 6 = 2, channel 1,
    // and gives 121. Values stay unambiguous only while frame and channel numbers are below 10.
    return makeTensor({frames, F, channels}, [=](int i) {
        const int frame = i / (F * channels);
        return static_cast<float>(id * 100 + (k + frame) * 10 + i % channels);
    });
}

struct ConcatFixture : ::testing::Test
{
    ConcatFixture()
    {
        // Registration order fixes the channel order of the output: a first, then b.
        concat.addSource(a);
        concat.addSource(b);
        concat.targets = {&probe};
    }

    ProbeLayer a, b;
    ProbeLayer probe{true};
    ConcatLayer concat;
};

TEST_F(ConcatFixture, JoinsChannelsInSourceOrderWhateverTheArrivalOrder)
{
    EXPECT_FALSE(concat.push(sourceFrame(2, 0, 3), &b));
    EXPECT_TRUE(probe.received.empty());
    EXPECT_TRUE(concat.push(sourceFrame(1, 0, 2), &a));
    ASSERT_EQ(probe.received.size(), 1u);
    auto const& out = probe.received[0];
    ASSERT_EQ(out.shape, (std::vector<int>{1, F, 5}));
    const float expected[] = {100, 101, 200, 201, 202};
    for (int f = 0; f < F; ++f)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(out.getValues()[f * 5 + c], expected[c]) << "f " << f << " c " << c;
    EXPECT_EQ(a.targets.size(), 1u);
    EXPECT_EQ(b.targets.back(), &concat);
}

TEST_F(ConcatFixture, BacklogsPairTheKthFramesOfEverySource)
{
    // Three frames of a wait. The single frame of b pairs with the first and leaves two, which b's
    // next push of two frames then releases as one output of two frames: 110 beside 210, then 120
    // beside 220.
    concat.push(sourceFrame(1, 0, 2, 3), &a);
    EXPECT_TRUE(probe.received.empty());
    concat.push(sourceFrame(2, 0, 1), &b);
    ASSERT_EQ(probe.received.size(), 1u);
    EXPECT_EQ(concat.getInputQueues()[0].frames.size(), 2);
    concat.push(sourceFrame(2, 1, 1, 2), &b);
    ASSERT_EQ(probe.received.size(), 2u);
    auto const& out = probe.received[1];
    ASSERT_EQ(out.shape, (std::vector<int>{2, F, 3}));
    for (int i = 0; i < 2; ++i)
    {
        const float* row = out.getValues() + i * F * 3;
        EXPECT_EQ(row[0], 100 + (i + 1) * 10);
        EXPECT_EQ(row[2], 200 + (i + 1) * 10);
    }
}

TEST_F(ConcatFixture, ResetDropsFramesButKeepsSources)
{
    concat.push(sourceFrame(1, 0, 2), &a);
    concat.reset();
    // Had a's frame survived the reset, this push would complete a pair and return true.
    EXPECT_FALSE(concat.push(sourceFrame(2, 0, 1), &b));
    EXPECT_TRUE(probe.received.empty());
    EXPECT_EQ(concat.getInputQueues().size(), 2u);
    EXPECT_TRUE(concat.push(sourceFrame(1, 1, 2), &a));
}

TEST_F(ConcatFixture, RefusesPushesThatBreakItsLimits)
{
    ProbeLayer stranger;
    EXPECT_THROW(concat.push(sourceFrame(1, 0, 2), &stranger), std::invalid_argument);
    EXPECT_THROW(concat.push(sourceFrame(1, 0, 2), nullptr), std::invalid_argument);
    // The accepted frame has F frequencies and two channels. The next two pushes each break one of
    // these: F + 1 frequencies from b, then four channels from a.
    concat.push(sourceFrame(1, 0, 2), &a);
    EXPECT_THROW(concat.push(makeTensor({1, F + 1, 1}, [](int) { return 0.0f; }), &b), std::invalid_argument);
    EXPECT_THROW(concat.push(sourceFrame(1, 1, 4), &a), std::invalid_argument);
    EXPECT_THROW(concat.push(makeTensor({F, 1}, [](int) { return 0.0f; }), &b), std::invalid_argument);
    EXPECT_THROW(concat.addSource(a), std::invalid_argument);
}

TEST_F(ConcatFixture, ReplacedSourceFeedsTheQueue)
{
    ProbeLayer spliced;
    EXPECT_EQ(concat.replaceSource(&a, &spliced), 1);
    concat.push(sourceFrame(2, 0, 1), &b);
    EXPECT_TRUE(concat.push(sourceFrame(1, 0, 2), &spliced));
    // After the swap the old source counts as a stranger.
    EXPECT_THROW(concat.push(sourceFrame(1, 0, 2), &a), std::invalid_argument);
}

} // namespace
} // namespace morvane::neural
