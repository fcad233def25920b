#pragma once

#include <list>
#include <mutex>
#include <vector>

#include "core/audio/BaseAudioProcessor.h"
#include "core/audio/FourierTransform.h"
#include "core/audio/Signal.h"
#include "core/audio/SignalQueue.h"

namespace morvane::audio
{

/**
    Base of processors that work on overlapping windowed spectra.

    Blocks of any length go into an input queue; every frame of frameSize (N)
    samples, hop N / overlap (K) apart, is multiplied by the analysis window,
    transformed (unscaled, N/2 + 1 bins per channel) and handed to the
    per-frame operation. Each spectrum that the operation returns is inverse
    transformed, multiplied by the synthesis window and overlap-added; a call
    returns every hop block that all K of its frames have covered. Before the
    first frame after construction or reset, K - 1 priming frames stand for the
    frames that would have started before the stream (holding its first
    samples unless noPrimeCopy is set), so with an identity operation the
    output stream equals the input stream; the shell's priming of
    getProcessingInfo().latencySamples = N + N / K zero samples makes the total
    delay exactly that.

    A subclass sets frameSize and overlap (under processLock, after the base
    setFormat stored the new input format), then calls generateWindows() and
    reset(). It keeps K >= 1 and N >= K; outside that range K is clamped to
    [1, N], so the hop is never 0. With K = 1 the base windows are flat (frames
    do not overlap).

    Threads: process on the audio thread, everything else on the message
    thread, all under processLock (recursive, so a subclass may hold it around
    its own work and call these). The editor takes it through getProcessLock()
    to copy analysis data.

    Allocation: process reuses its frame, spectrum and synthesis buffers; it
    allocates only on the first frame after the windows changed (when the
    subclass did not call prepareFraming), when a caller or the operation
    still holds a buffer of the previous frame, for the returned block, and
    when more frames are pending than ever before. The nodes of the lists the
    operation returns go back to it through recycleSpectra.
*/
class BaseSpectralProcessor : public BaseAudioProcessor
{
public:
    BaseSpectralProcessor();
    ~BaseSpectralProcessor() override;

    using BaseAudioProcessor::process;

    /**
        (block, bypass) -> the output samples that became complete, as many
        channels as the input format has speakers (the frames' count while no
        format is set) and a multiple of the hop in length, possibly 0. With
        frameSize below 1 the block itself is returned (sharing its store).
        bypass is only passed on to the per-frame operation.
        Audio thread; locks processLock. Exceptions from the transform or the
        operation propagate; frames already produced stay pending and samples
        already taken from the queue are lost.
    */
    Signal32 process(Signal32 const& block, bool bypass) override;

    /** latencySamples = N + N / K (0 while framing is disabled); other fields
        as the base. Any thread; locks processLock; allocates nothing. */
    ProcessingInfo getProcessingInfo() override;
    /** Stores the size and sizes the frame buffers and the output block for blocks of up
        to that many samples (prepareFraming). Message thread; allocates; locks
        processLock. */
    void setEstimatedBlockSize(int blockSize) override;
    /** N: the input queue keeps at most one frame of the caller's blocks between calls
        (0 while framing is disabled). Locks processLock; allocates nothing. */
    int getRetainedInputSamples() override;

    /** Empties the input queue (channel count unset) and the pending frames
        and makes the next frame the first (priming frames precede it).
        Locks processLock; allocates nothing. */
    void reset() override;

    /** Same as reset(). */
    void flush() override;

    /**
        The per-frame operation: (spectrum of one frame, N/2 + 1 bins per
        channel; the windowed frame, or the raw frame when passWindowedFrame is
        clear; bypass) -> zero or more spectra of N/2 + 1 bins to synthesise,
        oldest first. Returning none for a frame delays the output by one more
        hop; returning two catches up by one. The arguments are only valid
        during the call (copies share stores and stay intact).
        Audio thread; called with processLock held.
    */
    virtual std::list<ComplexSignal32> process(ComplexSignal32 const& spectrum, Signal32 const& frame, bool bypass) = 0;

    /**
        Receives the list the per-frame operation returned, once its spectra
        are synthesised, so that the operation can keep the list's nodes for
        its next result instead of allocating new ones. The default lets the
        list go. Audio thread; called with processLock held; must not throw.
    */
    virtual void recycleSpectra(std::list<ComplexSignal32>& spent) noexcept;

    /**
        Receives each frame of N input samples as it is cut from the queue, and each
        stand-in frame for the frames before the stream (silence, then the stream's first
        hops), before the analysis window, to change in place (for instance a channel
        matrix that would otherwise need a converted copy of every block); it must act
        sample by sample and keep silence silent. The frame is the processor's own buffer.
        The default leaves it. Audio thread; called with processLock held; must not
        allocate or throw.
    */
    virtual void prepareFrame(Signal32& frame) noexcept;

    /**
        Builds both windows from frameSize, overlap and the input speaker count:
        a periodic sine window of L = 2N / K samples (half-sample shifted)
        centred in N zeros, scaled so that analysis x N x synthesis summed over
        the K overlapping frames is 1; one channel per input speaker (one for
        fewer than two). Then prepareFraming(). A subclass may replace it.
        Message thread under processLock; allocates.
    */
    virtual void generateWindows();

    /**
        One frame through analysis, the per-frame operation and synthesis:
        returns the synthesised frames (N samples each) in order; none when
        framing is disabled or the frame is shorter than N.
        Audio thread; locks processLock; allocates the results.
        Throws std::invalid_argument when the operation returns a spectrum of
        another bin count than N/2 + 1.
    */
    std::vector<Signal32> processBlock(Signal32 const& frame, bool bypass);

    /** The recursive lock held by process, reset and flush; the editor takes
        it to copy analysis data. */
    std::recursive_mutex& getProcessLock() noexcept { return processLock; }

    /** N / K with K clamped to [1, N]; 0 while framing is disabled. */
    [[nodiscard]] int getHopSize() const noexcept;

protected:
    /**
        Plans the transform for frameSize and sizes the frame buffers and the
        output block for blocks of up to getEstimatedBlockSize() samples, so that
        the audio thread neither plans nor allocates on the first frame. The
        base generateWindows calls it; a replacement should too.
        Message thread under processLock; allocates.
    */
    void prepareFraming();

    /** K clamped to [1, N] (1 while framing is disabled). */
    [[nodiscard]] int getEffectiveOverlap() const noexcept;

    /** The next frame cut is the first since construction, reset or flush. */
    bool firstBlock = true;
    /** When set, priming frames stay all zero. */
    bool noPrimeCopy = false;
    /** The per-frame operation receives the windowed frame (else the raw one). */
    bool passWindowedFrame = true;
    /** N: samples per frame and points of the transform; below 1 disables framing. */
    int frameSize = 0;
    /** K: frames per frame length; the hop is N / K. */
    int overlap = 1;
    /** Multiplied into each frame before the forward transform; one channel per
        input channel (channel c uses min(c, channels - 1)). */
    Signal32 analysisWindow;
    /** Multiplied into each inverse-transformed frame; channels as above. */
    Signal32 synthesisWindow;
    /** Planned for N points by prepareFraming (or on the first frame). */
    FourierTransform fourierTransform;
    /** Synthesised frames of N samples, oldest first, waiting for overlap-add. */
    std::vector<Signal32> pendingFrames;
    /** Input samples not yet consumed by framing. */
    SignalQueue32 inputQueue;
    /** Held by process, reset and flush; subclasses hold it in their own entry points. */
    std::recursive_mutex processLock;

private:
    void analyseAndSynthesise(Signal32 const& frame, bool bypass, std::vector<Signal32>& destination, bool pooled);
    void ensureWindows();
    Signal32 takeFrameBuffer(int channels);
    void recycleFrames(std::size_t count);
    void clearFraming();

    Signal32 frameBuffer;
    Signal32 primingBuffer;
    /** The first hops of the stream, for a stand-in frame. */
    Signal32 primingInput;
    /** Stand-in frames analysed since construction, reset or flush (at most K - 1). */
    int primedFrames = 0;
    Signal32 windowedBuffer;
    ComplexSignal32 spectrumBuffer;
    Signal32 outputBuffer;
    std::vector<Signal32> framePool;
    // Frame size and overlap that the queue and the pending frames belong to.
    int framedSize = 0;
    int framedOverlap = 0;
};

} // namespace morvane::audio
