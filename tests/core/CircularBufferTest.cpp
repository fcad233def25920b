/*
 * Checks a ring buffer for audio blocks, mostly with ramps whose values reveal where a sample
 * ended up. A write goes in at the write index, advance moves the block start, and peek reads from
 * an offset relative to that block start. A test that skips advance keeps the block start at 0, so
 * its peek offsets are plain store positions. Some checks read the raw store instead, to pin down
 * its layout after a resize or a zero fill.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/audio/CircularBuffer.h"

using morvane::audio::CircularBuffer;
using morvane::audio::Signal32;

namespace
{

// Sample i of channel c is start + i + 100 * c, so a mixed-up channel shows as an error of 100.
Signal32 ramp(int channels, int n, float start)
{
    Signal32 s(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            s.getChannel(c)[i] = start + static_cast<float>(i + 100 * c);
    return s;
}

// Returns the samples in store position order, not in time order. The ring must have a store.
std::vector<float> contents(CircularBuffer<Signal32> const& ring, int channel)
{
    float const* row = ring.getRing().getChannel(channel);
    return {row, row + ring.getCapacity()};
}

TEST(CircularBuffer, StartsWithoutStoreAndDefaultSizes)
{
    CircularBuffer<Signal32> ring;
    EXPECT_FALSE(ring.hasStore());
    EXPECT_EQ(ring.getCapacity(), 4096);
    EXPECT_EQ(ring.getHeadroom(), 4096);
    EXPECT_EQ(ring.getNumChannels(), -1);
    Signal32 out(2, 5, 3.0f);
    ring.peek(-2, out); // no store yet: zeros, not uninitialised memory
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out.getChannel(1)[i], 0.0f);
}

TEST(CircularBuffer, GrowingKeepsChronologicalOrderAroundTheWritePosition)
{
    CircularBuffer<Signal32> ring;
    ring.setNumChannels(1);
    ring.resize(8); // smaller: only lowers the capacity
    ring.ensureStore();
    ring.write(ramp(1, 8, 1.0f));  // positions 0..7 = 1..8
    ring.write(ramp(1, 3, 11.0f)); // positions 0..2 = 11..13, writeIndex 3
    ASSERT_EQ(ring.getWriteIndex(), 3);

    ring.resize(12);
    EXPECT_EQ(ring.getCapacity(), 12);
    // Positions 3..7 held the oldest samples, 4..8. They move to the new end, 7..11, and the gap
    // at 3..6 becomes zeros, so reading on from the write index still meets the older samples
    // before 11..13.
    EXPECT_EQ(contents(ring, 0), (std::vector<float>{11, 12, 13, 0, 0, 0, 0, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ring.getWriteIndex(), 3);
}

TEST(CircularBuffer, GrowingWithoutStoreGivesZeros)
{
    CircularBuffer<Signal32> ring;
    ring.setNumChannels(2);
    ring.resize(5000);
    ASSERT_TRUE(ring.hasStore());
    EXPECT_EQ(ring.getRing().getNumSamples(), 5000);
    for (float v : contents(ring, 1))
        ASSERT_EQ(v, 0.0f);
}

TEST(CircularBuffer, WritesAndReadsWrapAroundTheEnd)
{
    CircularBuffer<Signal32> ring;
    ring.resize(10);
    ring.write(ramp(2, 7, 0.0f)); // takes the block's channel count
    EXPECT_EQ(ring.getNumChannels(), 2);
    ring.advance(7);
    ring.write(ramp(2, 6, 7.0f)); // wraps: positions 7, 8, 9, 0, 1, 2
    EXPECT_EQ(ring.getWriteIndex(), 3);
    EXPECT_EQ(ring.getBlockStart(), 7);

    Signal32 out(2, 9);
    // The read starts at position 7 - 3 = 4, runs to 9 and goes on at 0..2, which gives the values
    // 4..12 in channel 0.
    ring.peek(-3, out); // from three samples before the block through the block
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(out.getChannel(c)[i], static_cast<float>(4 + i + 100 * c)) << c << " " << i;

    ring.advance(6);
    EXPECT_EQ(ring.getBlockStart(), 3);
}

TEST(CircularBuffer, OffsetsBeyondTheCapacityUseATrueModulo)
{
    CircularBuffer<Signal32> ring;
    ring.resize(8);
    ring.write(ramp(1, 8, 0.0f));
    Signal32 out(1, 3);
    // For -8 the peek offset is -6, which must land on position 2, whereas the C++ % operator
    // alone would leave it at -6.
    for (int offset : {-8, -16, -800, 8, 24})
    {
        ring.peek(offset + 2, out);
        EXPECT_EQ(out.getChannel(0)[0], 2.0f) << offset;
        EXPECT_EQ(out.getChannel(0)[2], 4.0f) << offset;
    }
    Signal32 longer(1, 20); // longer than the ring: wraps repeatedly
    ring.peek(0, longer);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(longer.getChannel(0)[i], static_cast<float>(i % 8)) << i;
}

TEST(CircularBuffer, BlockLongerThanTheRingKeepsItsLastSamples)
{
    CircularBuffer<Signal32> ring;
    ring.resize(4);
    ring.write(ramp(1, 10, 0.0f));
    EXPECT_EQ(ring.getWriteIndex(), 2);
    Signal32 out(1, 4);
    // Ten samples in four places leave the write index at 10 % 4 = 2. The oldest kept sample, 6,
    // sits there, and 7, 8 and 9 follow at positions 3, 0 and 1.
    ring.peek(ring.getWriteIndex() - ring.getBlockStart(), out); // oldest sample first
    EXPECT_EQ(out.getChannel(0)[0], 6.0f);
    EXPECT_EQ(out.getChannel(0)[3], 9.0f);
}

TEST(CircularBuffer, ZeroFillAndResetKeepWhatTheyPromise)
{
    CircularBuffer<Signal32> ring;
    ring.resize(6);
    ring.write(ramp(1, 4, 1.0f));
    ring.advance(4);
    ring.fillWithZeros();
    EXPECT_EQ(ring.getWriteIndex(), 4);
    EXPECT_EQ(ring.getBlockStart(), 4);
    for (float v : contents(ring, 0))
        ASSERT_EQ(v, 0.0f);

    ring.setHeadroom(512);
    ring.reset();
    EXPECT_FALSE(ring.hasStore());
    EXPECT_EQ(ring.getWriteIndex(), 0);
    EXPECT_EQ(ring.getBlockStart(), 0);
    EXPECT_EQ(ring.getNumChannels(), -1);
    EXPECT_EQ(ring.getCapacity(), 6);
    EXPECT_EQ(ring.getHeadroom(), 512);
}

TEST(CircularBuffer, PeekIntoSharedOutputLeavesTheOtherOwnerAlone)
{
    CircularBuffer<Signal32> ring;
    ring.resize(8);
    ring.write(ramp(1, 8, 1.0f));
    Signal32 out(1, 4, -1.0f);
    // A second owner of the same samples: peek has to give out a store of its own, or the -1 here
    // would change too.
    Signal32 const otherOwner = out;
    ring.peek(0, out);
    EXPECT_EQ(out.getChannel(0)[0], 1.0f);
    EXPECT_EQ(otherOwner.getChannel(0)[0], -1.0f);
}

} // namespace
