/*
 * Implements a multichannel ring with separate write and read positions. Writing copies a block in
 * at the write position and moves it on, while peeking reads relative to the block start and moves
 * nothing; the owner advances the block start itself. Copies are split into runs that end at the
 * capacity, which may be less than the length of the store after a shrink.
 */
#pragma once

#include <algorithm>

#include "core/vo/VectorOperations.h"

namespace morvane::audio
{

template <typename SignalType>
int CircularBuffer<SignalType>::wrap(std::int64_t position) const noexcept
{
    if (capacity < 1)
        return 0;
    // The remainder takes the sign of the position, so negative results are shifted up: with
    // capacity 4096, position -100 gives -100 and then 3996. The 64-bit argument lets callers add
    // two ints without overflow.
    std::int64_t const r = position % capacity;
    return static_cast<int>(r < 0 ? r + capacity : r);
}

template <typename SignalType>
void CircularBuffer<SignalType>::resize(int newCapacity)
{
    if (newCapacity > capacity && numChannels > 0)
    {
        SignalType grown(numChannels, newCapacity);
        grown.setToZero();
        if (ring.hasStore() && ring.getNumSamples() > 0 && capacity > 0)
        {
            int const channels = std::min(numChannels, ring.getNumChannels());
            // The tail holds the oldest samples. Growing 8 to 12 with writeIndex 3 keeps 0 to 2,
            // moves 3 to 7 onto 7 to 11 and leaves 3 to 6 zero, so stepping back from index 0
            // still meets the old index 7, now at 11.
            int const tail = capacity - writeIndex;
            for (int c = 0; c < channels; ++c)
            {
                vo::copy(ring.getChannel(c), grown.getChannel(c), writeIndex);
                vo::copy(ring.getChannel(c) + writeIndex, grown.getChannel(c) + newCapacity - tail, tail);
            }
        }
        ring = std::move(grown);
    }
    if (newCapacity > 0)
    {
        writeIndex = static_cast<std::int32_t>(writeIndex % newCapacity);
        blockStart = static_cast<std::int32_t>(blockStart % newCapacity);
    }
    // Set last, because the copying above measures the tail with the old capacity.
    capacity = newCapacity;
}

template <typename SignalType>
void CircularBuffer<SignalType>::ensureStore()
{
    if (ring.hasStore() || numChannels <= 0 || capacity <= 0)
        return;
    ring = SignalType(numChannels, capacity);
    ring.setToZero();
}

template <typename SignalType>
void CircularBuffer<SignalType>::write(SignalType const& block)
{
    // Has to precede ensureStore, which makes nothing while the channel count is unset.
    if (numChannels < 0)
        numChannels = block.getNumChannels();
    ensureStore();
    int const n = block.getNumSamples();
    if (!ring.hasStore() || !block.hasStore() || n <= 0 || capacity <= 0)
        return;
    ring.ensureUnique();
    int const channels = std::min(block.getNumChannels(), ring.getNumChannels());
    // Only the last `capacity` samples of a longer block survive the wrap.
    int const skipped = n > capacity ? n - capacity : 0;
    // Skipped samples still count towards the position. With capacity 8, writeIndex 6 and a block
    // of 20, 12 are skipped and copying starts at 18 mod 8 = 2, in runs of 6 and 2.
    int position = wrap(static_cast<std::int64_t>(writeIndex) + skipped);
    int done = skipped;
    while (done < n)
    {
        int const run = std::min(n - done, capacity - position);
        for (int c = 0; c < channels; ++c)
            vo::copy(block.getChannel(c) + done, ring.getChannel(c) + position, run);
        done += run;
        position = wrap(static_cast<std::int64_t>(position) + run);
    }
    // Advances by the full length, skipped samples included; in the example above 26 mod 8 = 2,
    // one whole lap after the starting position.
    writeIndex = wrap(static_cast<std::int64_t>(writeIndex) + n);
}

template <typename SignalType>
void CircularBuffer<SignalType>::peek(int offset, SignalType& output) const
{
    int const wanted = output.getNumSamples();
    int const outChannels = output.getNumChannels();
    if (!output.hasStore() || wanted <= 0 || outChannels <= 0)
        return;
    output.ensureUnique();
    int const channels = (ring.hasStore() && capacity > 0) ? std::min(outChannels, ring.getNumChannels()) : 0;
    if (channels > 0)
    {
        int position = wrap(static_cast<std::int64_t>(blockStart) + offset);
        int done = 0;
        // An output longer than the capacity goes round again and repeats the ring's contents.
        while (done < wanted)
        {
            int const run = std::min(wanted - done, capacity - position);
            for (int c = 0; c < channels; ++c)
                vo::copy(ring.getChannel(c) + position, output.getChannel(c) + done, run);
            done += run;
            position = wrap(static_cast<std::int64_t>(position) + run);
        }
    }
    for (int c = channels; c < outChannels; ++c)
        vo::setToZero(output.getChannel(c), wanted);
}

template <typename SignalType>
void CircularBuffer<SignalType>::advance(int n) noexcept
{
    blockStart = capacity < 1 ? 0 : wrap(static_cast<std::int64_t>(blockStart) + n);
}

template <typename SignalType>
void CircularBuffer<SignalType>::fillWithZeros()
{
    if (ring.hasStore())
        ring.setToZero();
}

// Unsetting the channel count lets the next write adopt its block's layout, and the kept capacity
// means the new store has the size reached by earlier resizing.
template <typename SignalType>
void CircularBuffer<SignalType>::reset() noexcept
{
    ring = SignalType{};
    writeIndex = 0;
    blockStart = 0;
    numChannels = -1;
}

} // namespace morvane::audio
