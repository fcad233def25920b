#pragma once

#include "core/audio/Signal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

namespace morvane
{

/**
 * The storage of the wrapper's block path: the input stores a block is copied into before
 * the processor sees it, and the output queue that delays the processed samples by the
 * processor's latency. prepare sizes both for the host's largest block; the block calls then
 * allocate nothing except where their comments say so.
 *
 * Not thread-safe: the host never prepares while a block runs, so one thread at a time uses
 * an instance (prepare on the message thread, the rest on the audio thread). Takes no lock.
 */
class BlockStores
{
public:
    /**
     * Sizes the stores for blocks of up to blockSize samples (at least 1): input stores of
     * inputChannels for every block the processor may still share (retainedSamples of
     * input, see BaseAudioProcessor::getRetainedInputSamples) plus the one being filled, and
     * an output queue of outputChannels for two blocks beside twice the longer of
     * latencySamples and retainedSamples (a mode change may lengthen the latency while
     * running). Writes every store once, so the first blocks fault no memory in, and leaves
     * the queue empty. Message thread; allocates.
     */
    void prepare(int inputChannels, int outputChannels, int blockSize, int retainedSamples, int latencySamples);

    /** The largest block the stores take: prepare's blockSize (at least 1); 0 before
        prepare. Allocates nothing. */
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }

    /** A private input signal of (channels, samples) from the prepared stores, taken round
        robin; a store the processor still shares is never handed out. Audio thread;
        allocates only when every prepared store is still shared or does not fit (a host
        block beyond its announced maximum, or many blocks far below it). */
    audio::Signal32& inputBlockFor(int channels, int samples);

    /** How many samples the output queue holds. Audio thread; allocates nothing. */
    [[nodiscard]] int getQueuedSamples() const noexcept { return queueLength; }

    /** Empties the output queue. Audio thread; allocates nothing. */
    void clearQueue() noexcept;

    /** Appends samples zero samples of channels channels to the output queue; nothing for
        samples or channels of 0 or less. hostBlockSize is the host's largest block (at
        least 1). Audio thread; allocates only when the queue does not have these channels
        or cannot hold the samples and a host block beside them (a latency beyond what
        prepare saw), and then empties the queue first. */
    void primeQueue(int samples, int channels, int hostBlockSize);

    /** Appends the processed block's samples from firstSample on to the output queue by
        copying them (channels beyond the queue's are left out, missing ones are zero), so
        the processor can reuse the block's store at the next block. Samples beyond the
        queue's room, which only a processor returning more than it was given produces, are
        dropped. Audio thread; allocates nothing. */
    void pushToQueue(audio::Signal32 const& processed, int firstSample = 0) noexcept;

    /** Moves the n oldest queued samples into output's channels; what the queue lacks
        (samples, or channels beyond its own) is zero. Audio thread; allocates nothing. */
    void popFromQueue(juce::AudioBuffer<float>& output, int n) noexcept;

private:
    /** Makes the queue's ring hold at least samples samples of channels channels, emptying
        it when it has to grow. Allocates only then. */
    void ensureQueueCapacity(int channels, int samples);

    int blockSize = 0;

    /** Input stores for the blocks the processor may still share, used round robin. */
    std::vector<audio::Signal32> inputBlocks;
    std::size_t nextInputBlock = 0;
    /** The store of a block no prepared store takes. */
    audio::Signal32 spareInputBlock;

    /** Processed samples waiting to be handed to the host: a ring of queueLength samples
        from queueRead on. */
    audio::Signal32 queue;
    int queueRead = 0;
    int queueLength = 0;
};

} // namespace morvane
