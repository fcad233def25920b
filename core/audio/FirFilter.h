#pragma once

#include <memory>
#include <vector>

#include "core/audio/CircularBuffer.h"
#include "core/audio/FourierTransform.h"
#include "core/audio/Signal.h"
#include "core/audio/SignalQueue.h"

namespace morvane::audio
{

/**
    Zero-latency multichannel FIR filter: channel c of each impulse response
    filters channel c of the input.

    The first taps (up to 128) are applied directly; a power-of-two block of
    128 samples or more replaces that direct part by one FFT block of the
    block's length (the head partition). The remaining taps are split into FFT
    partitions whose sizes double with their offsets (128 at 128, 256 at 256,
    ...); each partition runs overlap-save on whole blocks of its own size as
    soon as the input allows and waits in its output queues until the output
    time reaches it, so every part lines up with the input and the sum equals
    direct convolution to within float rounding.

    The input history lives in a ring that always covers the end of the last
    partition plus the largest block so far; it only grows, so its history is
    never scrambled. setImpulseResponse with the same channel and response
    counts keeps that history: from the next block on the output is the new
    response applied to the real past input. A change of either count starts
    again from silence.

    Threads: one thread at a time, under the owner's lock. setImpulseResponse
    plans the FFTs and allocates. processMultiple allocates (and plans) only
    when a block is longer than any before (the ring grows), when the block
    length becomes a power of two other than the last two head partition
    sizes, or when the caller still holds the previous outputs; a history
    that is longer than the new response needs stays as it is (the ring
    never shrinks).
*/
class FirFilter
{
public:
    /**
        One FFT partition: the taps [offset, offset + size) of every response,
        applied by overlap-save with a transform of 2 × size points. Its output
        queues hold computed output samples, aligned with the block start, that
        were not yet taken.
    */
    class Partition
    {
    public:
        /**
            @param numChannels   channels of the responses and the input
            @param numResponses  responses filtered at once
            @param offset        first tap covered
            @param size          taps covered, P (transform of 2P points)
            Message or audio thread; allocates and plans the transform.
        */
        Partition(int numChannels, int numResponses, int offset, int size);

        /**
            Computes each response's spectrum of taps [offset, offset + P),
            pre-scaled by 1 / (2P) for the unscaled transform pair, and drops
            queued outputs that the previous responses computed. A response
            shorter than the offset gives a silent partition; responses beyond
            the partition's count are ignored. Allocates: the spectra.
        */
        void setImpulseResponses(std::vector<Signal32> const& responses);

        /**
            Computes what whole blocks of P input samples now allow and writes this partition's contribution for the current
            block into outputs[j] (each numChannels × block length, overwritten).
            inputRing holds the current block at its block start and at least
            offset + P samples of history before it.
            Audio thread; allocates nothing in steady state (accumulators are
            reused once the queue has released them).
        */
        void process(CircularBuffer<Signal32> const& inputRing, std::vector<Signal32>& outputs);

        /** Drops every queued output sample. Allocates nothing. */
        void clearOutputQueues() noexcept;

        /** Gives each response enough accumulators, and its output queue enough slots, for
            blocks of up to maximumBlockLength samples, so that process reuses them. Allocates. */
        void reserveForBlocks(int maximumBlockLength);

        /** First tap covered. */
        [[nodiscard]] int getOffset() const noexcept { return offset; }
        /** Taps covered (P). */
        [[nodiscard]] int getSize() const noexcept { return fftSize / 2; }
        /** Whether processMultiple uses this partition for the current block length. */
        [[nodiscard]] bool isActive() const noexcept { return active; }
        /** Sets the flag; a change drops the queued outputs. Allocates nothing. */
        void setActive(bool shouldBeActive) noexcept;
        /** Samples waiting in the first output queue. */
        [[nodiscard]] int getQueuedSamples() const noexcept;

    private:
        Signal32& takeAccumulator(int response, int samples);

        int numChannels;
        int fftSize;
        int numResponses;
        bool active = true;
        int offset;
        FourierTransform fourierTransform;
        std::vector<ComplexSignal32> responseSpectra;
        std::vector<SignalQueue32> outputQueues;
        Signal32 inputSegment;
        ComplexSignal32 inputSpectrum;
        ComplexSignal32 productSpectrum;
        Signal32 inverseResult;
        // Per response: accumulator signals, reused once their queue let go.
        std::vector<std::vector<Signal32>> accumulators;
        std::vector<Signal32*> accumulatorsInUse;
    };

    /** Placement of one FFT partition, for inspection. */
    struct PartitionLayout
    {
        int offset;
        int size;
        bool active;
    };

    /** Taps applied directly per response (at most). */
    static constexpr int maxDirectTaps = 128;

    /** No response, empty history. Allocates nothing. */
    FirFilter();
    ~FirFilter();
    FirFilter(FirFilter&&) noexcept;
    FirFilter& operator=(FirFilter&&) noexcept;
    FirFilter(FirFilter const&) = delete;
    FirFilter& operator=(FirFilter const&) = delete;

    /**
        Installs one impulse response of C channels and L taps. Keeps the
        history when C is unchanged (the next block is filtered with the new
        response over the real past input); another C starts from silence. A
        response without store, channels or samples removes the response
        (processMultiple then returns no output and applyDirectly its input).
        Message thread or the owner's thread under its lock; allocates and
        plans the partitions' transforms.
    */
    void setImpulseResponse(Signal32 const& response);

    /**
        Filters one block; returns one output per response, each with the
        responses' channel count and the block's length, without latency. Input
        channels beyond the responses' are ignored and missing ones count as
        silence. No response: an empty vector.
        Audio thread; allocates the returned vector and signals (see the
        in-place form for a reusing variant).
    */
    [[nodiscard]] std::vector<Signal32> processMultiple(Signal32 const& block);

    /**
        As processMultiple(block), writing into outputs (resized to the number
        of responses). Each output signal is reused when the caller no longer
        shares its store, so steady-state calls allocate nothing.
        Audio thread.
    */
    void processMultiple(Signal32 const& block, std::vector<Signal32>& outputs);

    /**
        Zero-phase filtering of a whole signal with the first response: the
        history becomes silence, the signal is padded at both ends by repeating
        its edge samples ((L − 1) / 2 before, the rest after), filtered as one
        block, and the centred part of the signal's length is returned. For an
        odd-length symmetric response this is the response applied around each
        sample. Input channels are handled as by processMultiple. Without a
        response the signal itself is returned.
        Thread of the owner under its lock; allocates the result (and scratch
        only when the signal is longer than any before).
    */
    [[nodiscard]] Signal32 applyDirectly(Signal32 const& signal);

    /**
        Prepares for blocks of up to maximumBlockLength samples: the history ring, the
        direct part's window, the accumulators and queues of every partition, and for a power-of-two length of 128
        or more the head partition of that length (kept aside until such a block comes).
        A steady stream of such blocks then allocates nothing and plans no transform.
        Message thread, or wherever the response was set; allocates and may plan.
    */
    void reserveForBlocks(int maximumBlockLength);

    /**
        Exchanges input histories with `previous`, a filter of the same channel count whose
        ring is at least as long as this one's (a filter built for the same response length
        and blocks): from the next block on this filter applies its own response to the real
        past input, as setImpulseResponse on `previous` would have. Otherwise, and for a
        filter without a response, nothing changes (the history stays silence). Allocates
        nothing.
    */
    void takeHistoryFrom(FirFilter& previous) noexcept;

    /**
        Sets the history to silence: ring and queued partition outputs.
        Positions stay. Allocates nothing.
    */
    void silenceHistory();

    /** Channel count of the responses; 0 without a response. */
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    /** Number of responses; 0 without a response. */
    [[nodiscard]] int getNumResponses() const noexcept { return numResponses; }
    /** Taps of the first response; 0 without a response. */
    [[nodiscard]] int getResponseLength() const noexcept;
    /** Size of the head partition; −1 when the direct part is used. */
    [[nodiscard]] int getHeadSize() const noexcept { return headSize; }
    /** Taps covered by the direct part and the partitions (end of the last partition). */
    [[nodiscard]] int getCoveredLength() const noexcept { return coveredLength; }
    /** Ring length in samples. */
    [[nodiscard]] int getHistoryCapacity() const noexcept { return ring.getCapacity(); }
    /** The FFT partitions in order of offset. Allocates: the vector. */
    [[nodiscard]] std::vector<PartitionLayout> getPartitionLayout() const;

private:
    void resetState();
    void updatePartitionActivity() noexcept;
    void ensureHistoryFor(int blockLength);
    void prepareOutputs(int blockLength, std::vector<Signal32>& outputs);
    void applyDirectPart(int blockLength, std::vector<Signal32>& outputs);
    Signal32 const& conformInput(Signal32 const& block);

    CircularBuffer<Signal32> ring;
    std::vector<Signal32> responses;
    std::vector<std::unique_ptr<Partition>> partitions;
    std::unique_ptr<Partition> headPartition;
    std::unique_ptr<Partition> spareHeadPartition;
    std::vector<Signal32> partitionOutputs;
    int numChannels = 0;
    int numResponses = 0;
    int lastBlockSize = -1;
    int headSize = -1;
    int coveredLength = 0;
    std::vector<Signal32> directTaps;
    Signal32 history;
    std::vector<int> partitionSizes;
    Signal32 conformedInput;
    Signal32 padded;
    std::vector<Signal32> directOutputs;
};

} // namespace morvane::audio
