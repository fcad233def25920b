#pragma once

#include <cstdint>

#include "core/audio/Signal.h"

namespace morvane::audio
{

/** Multichannel ring holding the input history of a block filter; used with
    SignalType = Signal32.

    Positions are ring indices in [0, capacity). Reads address samples
    relative to blockStart (the first sample of the block being processed);
    negative offsets reach back into the history, and every index is reduced
    with a true modulo, so any offset is valid.

    The ring may hold no store (after construction or reset); it is made of
    zeros by ensureStore (and by write). Its channel count is −1 until set.
    Not locked: used by one thread under its owner's lock. Only resize and
    ensureStore allocate. */
template <typename SignalType>
class CircularBuffer
{
public:
    /** No store, headroom 4096, capacity 4096, positions 0, channels unset. */
    CircularBuffer() = default;

    /** Grows the ring to newCapacity samples when that exceeds the capacity
        and the channel count is set: samples [0, writeIndex) keep their
        positions, samples [writeIndex, old capacity) move to the end of the new
        ring, and the gap opening at writeIndex is zero, so offsets relative to
        blockStart keep addressing the same history. Without a store the new
        ring is all zeros. writeIndex and blockStart are then reduced modulo the
        new capacity. A smaller value only lowers the capacity (the store
        stays). Allocates: the new ring. */
    void resize(int newCapacity);

    /** Makes the store, all zeros, of channels × capacity when there is none
        and the channel count is set. Allocates: the ring. */
    void ensureStore();

    /** Copies the block's samples into each ring channel starting at
        writeIndex, wrapping at the capacity, then advances writeIndex by the
        block's length (mod capacity). An unset channel count takes the
        block's; a missing store is made first (zeros). Channels beyond the
        ring's or the block's count are not touched. Allocates only when it
        has to make the store. */
    void write(SignalType const& block);

    /** Copies output.getNumSamples() samples of each of the output's channels
        from the ring, starting at (blockStart + offset) mod capacity and
        wrapping. Output channels beyond the ring's, and every channel when
        the ring has no store, are set to zero. The output is made unique
        first. Allocates nothing for a sole-owner output. */
    void peek(int offset, SignalType& output) const;

    /** blockStart = (blockStart + n) mod capacity (0 when capacity < 1). */
    void advance(int n) noexcept;

    /** Sets every ring sample to zero; positions stay. */
    void fillWithZeros();

    /** Drops the store, sets writeIndex and blockStart to 0 and unsets the
        channel count; capacity and headroom stay. Allocates nothing. */
    void reset() noexcept;

    /** Ring length in samples. */
    [[nodiscard]] int getCapacity() const noexcept { return capacity; }
    /** Room kept for the largest block written so far. */
    [[nodiscard]] int getHeadroom() const noexcept { return headroom; }
    /** Sets the headroom (the owner grows the ring to match). */
    void setHeadroom(int newHeadroom) noexcept { headroom = newHeadroom; }
    /** Ring position of the next write. */
    [[nodiscard]] int getWriteIndex() const noexcept { return writeIndex; }
    /** Ring position of the first sample of the current block. */
    [[nodiscard]] int getBlockStart() const noexcept { return blockStart; }
    /** Channel count; −1 while unset. */
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    /** Sets the channel count (used before the store exists). */
    void setNumChannels(int channels) noexcept { numChannels = channels; }
    /** True when the ring has a store. */
    [[nodiscard]] bool hasStore() const noexcept { return ring.hasStore(); }
    /** The ring signal itself (channels × at least capacity samples). */
    [[nodiscard]] SignalType const& getRing() const noexcept { return ring; }

private:
    int wrap(std::int64_t position) const noexcept;

    SignalType ring;
    std::int32_t headroom = 4096;
    std::int32_t capacity = 4096;
    std::int32_t writeIndex = 0;
    std::int32_t blockStart = 0;
    std::int32_t numChannels = -1;
};

} // namespace morvane::audio

#include "core/audio/CircularBufferImpl.h"
