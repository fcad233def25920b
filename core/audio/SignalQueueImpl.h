/*
 * Keeps sample blocks in a ring of slots and reads them by sample count, across block borders. New
 * blocks go in behind the last one; copyOut reads from the front without changing the queue, and
 * consume then advances the read position and releases finished blocks. A get is a copyOut
 * followed by a consume. Throughout, length equals the samples of all held blocks minus
 * readOffset, which applies to the front block only.
 */
#pragma once

#include <algorithm>
#include <utility>

#include "core/vo/VectorOperations.h"

namespace morvane::audio
{

template <typename SignalType>
void SignalQueue<SignalType>::add(SignalType const& block)
{
    if (!block.hasStore() || block.getNumSamples() <= 0)
        return;
    if (numChannels != block.getNumChannels())
    {
        if (numChannels >= 0)
            dropAll();
        numChannels = block.getNumChannels();
    }
    // Must run before slot(count) below, since slot takes a remainder by the slot count, which is
    // 0 at first. The array grows from 0 to 8, then 16, 32 and so on.
    if (count == capacityOfSlots())
    {
        std::vector<SignalType, vo::AlignedAllocator<SignalType>> grown(
            static_cast<std::size_t>(std::max(8, 2 * capacityOfSlots())));
        // Moves the blocks in queue order, which unwraps the ring; that is why head restarts at 0.
        // slot still has to see the old array here.
        for (int i = 0; i < count; ++i)
            grown[static_cast<std::size_t>(i)] = std::move(slot(i));
        slots = std::move(grown);
        head = 0;
    }
    slot(count) = block;
    ++count;
    length += block.getNumSamples();
}

template <typename SignalType>
void SignalQueue<SignalType>::copyOut(SignalType& output) const
{
    int const wanted = output.getNumSamples();
    int const outChannels = output.getNumChannels();
    if (!output.hasStore() || wanted <= 0 || outChannels <= 0)
        return;
    output.ensureUnique();
    // An unset channel count is -1 and is treated as 0, so every output channel is then zeroed.
    int const channels = std::min(outChannels, std::max(numChannels, 0));
    int written = 0;
    int offset = readOffset;
    for (int b = 0; b < count && written < wanted; ++b)
    {
        SignalType const& block = slot(b);
        int const take = std::min(block.getNumSamples() - offset, wanted - written);
        for (int c = 0; c < channels; ++c)
            vo::copy(block.getChannel(c) + offset, output.getChannel(c) + written, take);
        written += take;
        // Only the front block can be partly consumed; later ones are read from their start.
        offset = 0;
    }
    // Pads what the queue could not supply: a request for 512 samples with 300 queued gets 212
    // zeros.
    for (int c = 0; c < channels; ++c)
        vo::setToZero(output.getChannel(c) + written, wanted - written);
    for (int c = channels; c < outChannels; ++c)
        vo::setToZero(output.getChannel(c), wanted);
}

template <typename SignalType>
void SignalQueue<SignalType>::peek(SignalType& output) const
{
    copyOut(output);
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::peek(int n) const
{
    if (numChannels < 1)
        return SignalType{};
    SignalType result(numChannels, std::max(n, 0));
    copyOut(result);
    return result;
}

template <typename SignalType>
void SignalQueue<SignalType>::get(SignalType& output)
{
    if (output.getNumChannels() > 0)
        copyOut(output);
    consume(output.getNumSamples());
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::get(int n)
{
    // A count of 0 passes here, unlike in peek(int): the result has no channels, but its samples
    // are still consumed.
    if (numChannels < 0)
        return SignalType{};
    SignalType result(numChannels, std::max(n, 0));
    get(result);
    return result;
}

template <typename SignalType>
void SignalQueue<SignalType>::skip(int n)
{
    if (n >= length)
    {
        dropAll();
        return;
    }
    if (n > 0)
        consume(n);
}

template <typename SignalType>
void SignalQueue<SignalType>::clear() noexcept
{
    dropAll();
    numChannels = -1;
}

template <typename SignalType>
void SignalQueue<SignalType>::zeroQueuedSamples()
{
    for (int b = 0; b < count; ++b)
        slot(b).setToZero();
}

template <typename SignalType>
void SignalQueue<SignalType>::consume(std::int64_t n) noexcept
{
    if (n <= 0)
        return;
    // Taking the whole queue is handled first, so the loop below ends before it runs out of
    // blocks.
    if (n >= length)
    {
        dropAll();
        return;
    }
    length -= n;
    // With 100 samples of a 256-sample block already read, consuming 200 uses up its remaining 156
    // and leaves readOffset at 44 in the next block.
    while (n > 0)
    {
        SignalType& front = slot(0);
        std::int64_t const remaining = front.getNumSamples() - readOffset;
        if (n < remaining)
        {
            readOffset += static_cast<std::int32_t>(n);
            return;
        }
        n -= remaining;
        // Releases the block's store now instead of when the slot is next reused.
        front = SignalType{};
        head = (head + 1) % capacityOfSlots();
        --count;
        readOffset = 0;
    }
}

template <typename SignalType>
void SignalQueue<SignalType>::dropAll() noexcept
{
    // Has to run before head and count are reset, because they determine which slots are occupied.
    // The slot array keeps its size for later blocks.
    for (int b = 0; b < count; ++b)
        slot(b) = SignalType{};
    head = 0;
    count = 0;
    length = 0;
    readOffset = 0;
}

} // namespace morvane::audio
