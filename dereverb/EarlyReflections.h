#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/audio/FirFilter.h"
#include "core/audio/FourierTransform.h"
#include "core/audio/Signal.h"
#include "core/audio/SignalQueue.h"

namespace morvane::audio
{

/**
 * The engine's early-reflection stage. While "ER mode" is `Estimate` it learns from the input
 * the colouring that early reflections give it: a magnitude curve per channel, channels ×
 * (M/2+1), the level-weighted mean over all analysis frames of the fine structure of the
 * frame-to-frame magnitude change, with stationary tones masked out. While the mode is
 * `Enabled` its inverse filter, a minimum-phase FIR of M/2 taps built from the curve, is
 * applied to the input ahead of the spectral processing. M is the power of two nearest
 * sr / 6.25; learning runs one M-point transform every M/8 input samples.
 *
 * The curve itself belongs to the owner, which publishes it; the stage works on it.
 *
 * Threads: one thread at a time, under the owning engine's processLock. Learning and the
 * filter run on the audio thread; the format, the curve and the filter are also set on the
 * message thread.
 */
class EarlyReflections
{
public:
    /** The stage learns into, and builds its filter from, `learnedCurve`: a signal its owner
        keeps and publishes (the engine's `erEstimate`), which must outlive the stage. */
    explicit EarlyReflections(Signal32& learnedCurve);
    ~EarlyReflections();
    EarlyReflections(EarlyReflections const&) = delete;
    EarlyReflections& operator=(EarlyReflections const&) = delete;

    /**
     * Sets M from the sample rate (the power of two nearest int(sr / 6.25)), the hop M/8, the
     * Hann window and the 256-tap unit-sum smoothing kernel per channel and the bin
     * frequencies; plans every transform that learning and the inverse filter will run and
     * sizes the learning storage. The learned curve and the filter are left to the caller
     * (`adaptEstimate`, `updateFilter`). Message thread; allocates and plans.
     */
    void setFormat(int channels, double sampleRate);

    /**
     * Appends the block to the input queue and runs a learning step for every M queued
     * samples, dropping M/8 after each. Does nothing before a format is set or for a block of
     * another channel count. Audio thread; allocates nothing once the learning storage has the
     * format's size (the curve is copied first when someone else shares it).
     */
    void learn(Signal32 const& block);

    /** Lets go of the input waiting for analysis (the host's blocks it shares), for when
        learning stops. Allocates nothing. */
    void dropQueuedInput() noexcept { inputQueue.clear(); }

    /** Empties the learned curve: learning starts again from nothing. Allocates nothing. */
    void forgetEstimate() noexcept;

    /** The next learning frame has no predecessor (its change is its magnitude). The curve,
        its weight and the queued input stay. Allocates nothing. */
    void resetAnalysis() noexcept;

    /** The learned curve, channels × (M/2+1); empty until something is learned. */
    [[nodiscard]] Signal32 const& getEstimate() const noexcept { return estimate; }

    /** Installs a curve (for instance one stored with the plug-in's state), shared. */
    void setEstimate(Signal32 const& curve);

    /**
     * Brings the learned curve to `channels` channels (the channel average, replicated) when
     * it has another count and `channels` is at least 1, and to M/2+1 bins: bins keep their
     * index (their frequency, for a curve learned at a rate a power of two away), bins it does
     * not reach are flat, non-finite values become 1. Allocates only for a curve that does not
     * fit.
     */
    void adaptEstimate(int channels);

    /**
     * The minimum-phase impulse response, channels × M/2 samples, of the learned curve
     * (inverse false) or of its inverse (inverse true), the curve limited to ±16 dB first.
     * With inverse set and `bandCurve` holding M/2+1 gains F, the response is E⁻¹ × F + 1 − F:
     * the inverse applies fully where F is 1 and not at all where it is 0. The empty signal
     * when nothing is learned or before a format. Allocates; runs transforms planned by
     * setFormat.
     */
    [[nodiscard]] Signal32 getImpulseResponse(bool inverse, Signal32 const& bandCurve);

    /** getImpulseResponse for a copy of a learned curve, taken from a stage of `channels`
        channels and frame M = `frameSize`, computed on the caller's `transform`: it touches
        no stage, so it needs no lock. Allocates; plans `transform` for its length. */
    [[nodiscard]] static Signal32 impulseResponseOf(Signal32 const& curve, int channels, int frameSize, bool inverse,
                                                    Signal32 const& bandCurve, FourierTransform& transform);

    /** What adaptEstimate(channels) makes of `curve` on a stage of frame M = `stageFrameSize`,
        computed without touching any stage, so it needs no lock. Allocates only for a curve
        that does not fit. */
    [[nodiscard]] static Signal32 adaptedCurve(Signal32 const& curve, int channels, int stageFrameSize);

    /** The inverse filter updateFilter would build for a copy of a learned curve on a stage of
        `channels` channels and frame M = `frameSize`, prepared for blocks of `preparedBlock`
        samples (prepareForBlocks; 0: none announced), built on the caller's `transform`;
        null when nothing is learned. Touches no stage, so it needs no lock; its history is
        silence. Allocates and plans. */
    [[nodiscard]] static std::unique_ptr<FirFilter> buildFilter(Signal32 const& curve, int channels, int frameSize,
                                                                Signal32 const& bandCurve, int preparedBlock,
                                                                FourierTransform& transform);

    /** Swaps `incoming` in as the inverse filter (null: none); the previous one leaves through
        `incoming`, for the caller to release outside any lock. Allocates nothing. */
    void swapFilter(std::unique_ptr<FirFilter>& incoming) noexcept { filter.swap(incoming); }

    /** The block size prepareForBlocks last prepared for; 0 when none was announced. */
    [[nodiscard]] int getPreparedBlock() const noexcept { return preparedBlock; }

    /** Rebuilds the inverse filter from the curve (see getImpulseResponse with inverse set),
        or removes it when nothing is learned. Allocates bounded storage; plans nothing. */
    void updateFilter(Signal32 const& bandCurve);

    /** Prepares the inverse filter's storage for host blocks of up to maximumBlock samples,
        `heldSamples` of which the caller may still share after the block (the framing's
        queue): filtered outputs for every such block, the filter's partitions and head.
        Kept for filters built later; a block size of 0 or less (none announced) keeps one
        set of outputs and prepares nothing. Message thread; allocates. */
    void prepareForBlocks(int maximumBlock, int heldSamples);
    /** Removes the inverse filter. */
    void removeFilter() noexcept;

    /** The inverse filter; null when none applies. */
    [[nodiscard]] FirFilter* getFilter() noexcept { return filter.get(); }

    /** Filters one block with the inverse filter into `filtered` (which then shares the
        filter's reused output). Returns false, leaving `filtered` alone, without a filter or
        for an empty block. Audio thread; allocates nothing while the caller no longer holds
        the previous output. */
    bool applyFilter(Signal32 const& block, Signal32& filtered);

    /**
     * Returns a copy of `ratio` in which the three bins around every stationary tone (three
     * neighbours of nearly equal phase once the alternating sign of a centred frame is
     * removed) carry the `reference` values. All three arguments have the same channels and
     * bins. Allocates the result and a phase copy.
     */
    [[nodiscard]] static Signal32 suppressSpectralPeaks(Signal32 const& ratio, Signal32 const& reference,
                                                        Signal32 const& phase);

    /** The same into `result`, with `correctedPhase` as the phase scratch; both are reused
        when they are the caller's own and large enough. */
    static void suppressSpectralPeaks(Signal32 const& ratio, Signal32 const& reference, Signal32 const& phase,
                                      Signal32& result, Signal32& correctedPhase);

    /** The channel count of the format; 0 before a format. */
    [[nodiscard]] int getChannels() const noexcept { return channels; }
    /** M, the analysis frame; 0 before a format. */
    [[nodiscard]] int getFrameSize() const noexcept { return frameSize; }
    /** M / 8. */
    [[nodiscard]] int getHopSize() const noexcept { return hopSize; }
    /** i × sr / M for i = 0 .. M/2. */
    [[nodiscard]] std::vector<float> const& getBinFrequencies() const noexcept { return binFrequencies; }
    /** Accumulated weight of the learned curve (the sum of the levels of the frames that
        taught it). */
    [[nodiscard]] double getWeight() const noexcept { return weight; }
    /** Input samples waiting for analysis. */
    [[nodiscard]] std::int64_t getQueuedSamples() const noexcept { return inputQueue.getLength(); }

private:
    /** Storage of the learning steps, kept from step to step. */
    struct LearningStorage
    {
        Signal32 frame;
        ComplexSignal32 spectrum;
        Signal32 magnitude;
        Signal32 flux;
        Signal32 smoothed;
        Signal32 ratio;
        Signal32 ones;
        Signal32 phase;
        Signal32 correctedPhase;
        Signal32 learned;
        Signal32 smoothingInput;
        std::vector<Signal32> smoothingOutputs;
    };

    void learnFrame();

    int channels = 0;
    int frameSize = 0;
    int hopSize = 0;
    /** Input awaiting analysis; survives resets (a block of another channel count and
        dropQueuedInput empty it). */
    SignalQueue<Signal32> inputQueue;
    /** Planned for M points: the learning steps and the impulse-response construction. */
    FourierTransform fourierTransform;
    /** Hann window of M samples, one channel per input channel. */
    Signal32 window;
    std::vector<float> binFrequencies;
    /** The learned curve (the owner's) and its accumulated weight. */
    Signal32& estimate;
    double weight = 0.0;
    /** Magnitude of the previous analysis frame; no samples after resetAnalysis. */
    Signal32 previousMagnitude;
    /** 256-tap unit-sum Hann kernel that smooths the change across bins. */
    FirFilter smoothingFilter;
    /** The inverse filter and its reused outputs. */
    std::unique_ptr<FirFilter> filter;
    /** Filtered outputs, one set per block the caller may still share, used in turn. */
    std::vector<std::vector<Signal32>> filterOutputs;
    std::size_t nextFilterOutputs = 0;
    int preparedBlock = 0;
    LearningStorage storage;
};

} // namespace morvane::audio
