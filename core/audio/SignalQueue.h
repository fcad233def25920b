#pragma once

#include <cstdint>
#include <vector>

#include "core/audio/Signal.h"
#include "core/vo/AlignedMemory.h"

namespace morvane::audio
{

/** First-in-first-out queue of signal blocks read by sample count; used with
    SignalType = Signal32.

    Adding shares the block's store (no samples copied; the queue never writes
    into a queued block except through zeroQueuedSamples, which copies a shared
    store first). Reads copy. Reading more samples than are queued copies what
    there is and fills the rest of the output with zeros: a read never yields
    uninitialised samples.

    Not locked: used under its owner's lock or by one thread. Steady-state use
    allocates nothing except the result signals of peek(int)/get(int) (from the
    pool) and, rarely, growth of the block slot array when more blocks are
    queued than ever before. */
template <typename SignalType>
class SignalQueue
{
public:
    /** Empty queue, channel count unset. Allocates nothing. */
    SignalQueue() = default;

    /** Appends a block (sharing its store). A block without store or samples
        is ignored. The first block sets the channel count; a block of another
        channel count first empties the queue and sets the new count. */
    void add(SignalType const& block);

    /** Copies output.getNumSamples() samples from the front of the queue into
        each of the output's channels (channel i from channel i of each block)
        without consuming. The output is made unique first. Samples past the end
        of the queue, and output channels beyond the queue's channel count, are
        set to zero. An output without store or samples is left untouched. */
    void peek(SignalType& output) const;

    /** New signal of the queue's channels and n samples filled as by
        peek(SignalType&); the empty signal while the channel count is unset.
        Allocates: the result. */
    [[nodiscard]] SignalType peek(int n) const;

    /** Like peek(SignalType&) but consumes output.getNumSamples() samples
        (at most getLength()). An output of no channels consumes without
        copying. */
    void get(SignalType& output);

    /** New signal of the queue's channels and n samples filled as by
        get(SignalType&); the empty signal and nothing consumed while the
        channel count is unset. Allocates: the result. */
    [[nodiscard]] SignalType get(int n);

    /** Drops n samples from the front; n >= getLength() empties the queue
        (the channel count stays). n <= 0 does nothing. */
    void skip(int n);

    /** Drops every block and unsets the channel count. Allocates nothing. */
    void clear() noexcept;

    /** Sets every queued sample to zero, keeping lengths and positions.
        Allocates: private copies of blocks whose stores are shared. */
    void zeroQueuedSamples();

    /** Samples queued and not yet consumed. */
    [[nodiscard]] std::int64_t getLength() const noexcept { return length; }
    /** Channel count of the queued blocks; −1 while unset. */
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    /** Samples already consumed from the front block. */
    [[nodiscard]] int getReadOffset() const noexcept { return readOffset; }
    /** Number of blocks held. */
    [[nodiscard]] int getNumBlocks() const noexcept { return count; }

private:
    void copyOut(SignalType& output) const;
    void consume(std::int64_t n) noexcept;
    void dropAll() noexcept;
    SignalType& slot(int i) noexcept { return slots[static_cast<std::size_t>((head + i) % capacityOfSlots())]; }
    SignalType const& slot(int i) const noexcept
    {
        return slots[static_cast<std::size_t>((head + i) % capacityOfSlots())];
    }
    int capacityOfSlots() const noexcept { return static_cast<int>(slots.size()); }

    std::int64_t length = 0;
    std::vector<SignalType, vo::AlignedAllocator<SignalType>> slots; // ring of queued blocks
    int head = 0;
    int count = 0;
    std::int32_t readOffset = 0;
    std::int32_t numChannels = -1;
};

/** The queue type every processor uses. */
using SignalQueue32 = SignalQueue<Signal32>;

} // namespace morvane::audio

#include "core/audio/SignalQueueImpl.h"
