/*
 * Checks that SignalQueue returns samples in the order they were added, however the sizes of added
 * blocks and reads differ. Blocks come mainly from ramp, whose values encode sample position and
 * channel, so a lost, repeated or swapped sample shows as a wrong number. get and skip move the
 * read position while peek leaves it, and the tests track this through getLength, getReadOffset
 * and getNumBlocks. Other cases fix when the channel count is kept or dropped, and that queued
 * blocks share storage with the adder until one side writes.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/audio/SignalQueue.h"

using morvane::audio::Signal32;
using morvane::audio::SignalQueue;

namespace
{

// Block whose sample i of channel c is start + i + 1000 c.
Signal32 ramp(int channels, int n, float start)
{
    Signal32 s(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            s.getChannel(c)[i] = start + static_cast<float>(i + 1000 * c);
    return s;
}

TEST(SignalQueue, GetConsumesAcrossBlocksAndPeekDoesNot)
{
    SignalQueue<Signal32> queue;
    queue.add(ramp(1, 100, 0.0f));
    queue.add(ramp(1, 50, 100.0f));
    EXPECT_EQ(queue.getLength(), 150);

    Signal32 const first = queue.get(120);
    ASSERT_EQ(first.getNumSamples(), 120);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(first.getChannel(0)[i], static_cast<float>(i)) << i;
    // The read takes all 100 samples of the first block and 20 of the second. The used-up block is
    // dropped, the offset counts within the block now in front, and 50 - 20 = 30 samples remain.
    EXPECT_EQ(queue.getNumBlocks(), 1);
    EXPECT_EQ(queue.getReadOffset(), 20);
    EXPECT_EQ(queue.getLength(), 30);

    Signal32 const peeked = queue.peek(30);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(peeked.getChannel(0)[i], static_cast<float>(120 + i)) << i;
    EXPECT_EQ(queue.getLength(), 30);

    // Skipping more than the 30 samples left just drains the queue.
    queue.skip(1000);
    EXPECT_EQ(queue.getLength(), 0);
    EXPECT_EQ(queue.getReadOffset(), 0);
    EXPECT_EQ(queue.getNumBlocks(), 0);
    // Draining by skip keeps the channel count, whereas clear forgets it.
    EXPECT_EQ(queue.getNumChannels(), 1);
}

TEST(SignalQueue, AddingSharesTheBlockAndIgnoresEmptyBlocks)
{
    SignalQueue<Signal32> queue;
    Signal32 block = ramp(2, 10, 0.0f);
    queue.add(block);
    EXPECT_FALSE(block.isUnique());
    // Neither a block without a store nor one with two channels and no samples may count as a
    // block.
    queue.add(Signal32());
    queue.add(Signal32(2, 0));
    EXPECT_EQ(queue.getLength(), 10);
    EXPECT_EQ(queue.getNumBlocks(), 1);

    block.setToValue(-1.0f); // the writer detaches; the queued samples stay
    Signal32 const out = queue.get(10);
    // Sample 3 of channel 1 was 3 + 1000 = 1003 when it was added.
    EXPECT_EQ(out.getChannel(1)[3], 1003.0f);
}

TEST(SignalQueue, ChannelCountChangeEmptiesTheQueueFirst)
{
    SignalQueue<Signal32> queue;
    queue.add(ramp(1, 40, 0.0f));
    queue.add(ramp(2, 10, 500.0f));
    EXPECT_EQ(queue.getNumChannels(), 2);
    // The 40 mono samples are gone, so the length is 10 and not 50.
    EXPECT_EQ(queue.getLength(), 10);
    Signal32 const out = queue.get(10);
    ASSERT_EQ(out.getNumChannels(), 2);
    EXPECT_EQ(out.getChannel(0)[0], 500.0f);
    // 500 + 9 + 1000 for the last sample of channel 1.
    EXPECT_EQ(out.getChannel(1)[9], 1509.0f);
}

TEST(SignalQueue, QueueWithoutChannelCountReturnsEmptySignals)
{
    SignalQueue<Signal32> queue;
    // Until a first block arrives the queue has no channel count, so it cannot shape a block of
    // zeros and returns a signal without a store.
    EXPECT_FALSE(queue.get(10).hasStore());
    EXPECT_FALSE(queue.peek(10).hasStore());
    queue.add(ramp(1, 5, 0.0f));
    queue.clear();
    EXPECT_EQ(queue.getNumChannels(), -1);
    EXPECT_EQ(queue.getLength(), 0);
    EXPECT_FALSE(queue.get(3).hasStore());
}

TEST(SignalQueue, ShortReadsFillTheRestWithZeros)
{
    SignalQueue<Signal32> queue;
    queue.add(ramp(2, 5, 1.0f));
    // Leaves three samples per channel; channel 0 holds 3, 4 and 5.
    queue.skip(2);

    Signal32 const peeked = queue.peek(8);
    // The fill value 7 exposes any sample that get fails to overwrite.
    Signal32 output(3, 8, 7.0f); // more channels than queued: the extra one is zeroed too
    queue.get(output);
    for (Signal32 const* s : std::vector<Signal32 const*>{&peeked, &output})
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(s->getChannel(c)[i], i < 3 ? 3.0f + static_cast<float>(i + 1000 * c) : 0.0f) << c << " " << i;
    }
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(output.getChannel(2)[i], 0.0f);
    EXPECT_EQ(queue.getLength(), 0);

    Signal32 const fromEmpty = queue.get(4); // channel count kept, nothing queued
    ASSERT_EQ(fromEmpty.getNumChannels(), 2);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(fromEmpty.getChannel(1)[i], 0.0f);
}

TEST(SignalQueue, OutputWithoutChannelsConsumesWithoutCopying)
{
    SignalQueue<Signal32> queue;
    queue.add(ramp(1, 10, 0.0f));
    // The sample count alone decides how much is consumed: 4 of 10 go, so the next value read is
    // 4.
    Signal32 noChannels(0, 4);
    queue.get(noChannels);
    EXPECT_EQ(queue.getLength(), 6);
    EXPECT_EQ(queue.get(1).getChannel(0)[0], 4.0f);
}

TEST(SignalQueue, RandomBlockSizesInAndOutPreserveTheStream)
{
    std::mt19937 random(21);
    std::uniform_int_distribution<int> size(1, 300);
    SignalQueue<Signal32> queue;
    // The running values stay below 500 * 300 = 150000, where float still holds every integer
    // exactly, so equality checks are valid.
    float next = 0.0f;     // next value to add
    float expected = 0.0f; // next value to read
    for (int round = 0; round < 500; ++round)
    {
        int const n = size(random);
        Signal32 block(2, n);
        for (int i = 0; i < n; ++i)
        {
            block.getChannel(0)[i] = next + static_cast<float>(i);
            // Channel 1 mirrors channel 0 with the sign flipped, which exposes swapped channels.
            block.getChannel(1)[i] = -(next + static_cast<float>(i));
        }
        next += static_cast<float>(n);
        queue.add(block);

        // Never asks for more than is queued, since a short read would bring in zeros that are not
        // part of the stream.
        int const want = std::min<int>(size(random), static_cast<int>(queue.getLength()));
        // Every third round skips instead of reading, and the next read must continue after the
        // skipped samples.
        if (round % 3 == 0)
        {
            queue.skip(want);
            expected += static_cast<float>(want);
            continue;
        }
        Signal32 const out = queue.get(want);
        for (int i = 0; i < want; ++i)
        {
            ASSERT_EQ(out.getChannel(0)[i], expected + static_cast<float>(i)) << round;
            ASSERT_EQ(out.getChannel(1)[i], -(expected + static_cast<float>(i))) << round;
        }
        expected += static_cast<float>(want);
        ASSERT_EQ(queue.getLength(), static_cast<std::int64_t>(next - expected));
    }
}

TEST(SignalQueue, ZeroingQueuedSamplesKeepsLengthsAndLeavesTheAddersBlock)
{
    SignalQueue<Signal32> queue;
    Signal32 const block = ramp(1, 10, 1.0f);
    queue.add(block);
    queue.skip(3);
    queue.zeroQueuedSamples();
    EXPECT_EQ(queue.getLength(), 7);
    EXPECT_EQ(queue.getReadOffset(), 3);
    // Checks the last of the seven remaining samples; the read offset of 3 still applies to the
    // zeroed block.
    EXPECT_EQ(queue.peek(7).getChannel(0)[6], 0.0f);
    // Zeroing must detach from the store shared with the adder, whose last sample stays 1 + 9 =
    // 10.
    EXPECT_EQ(block.getChannel(0)[9], 10.0f);
}

} // namespace
