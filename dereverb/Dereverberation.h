#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/audio/AudioFormat.h"
#include "core/audio/BaseSpectralProcessor.h"
#include "core/audio/BoolProcessorParameter.h"
#include "core/audio/FirFilter.h"
#include "core/audio/Signal.h"
#include "core/audio/SignalQueue.h"
#include "core/audio/TypedProcessorParameter.h"
#include "dereverb/EarlyReflections.h"
#include "dereverb/ReverbTimeEstimator.h"
#include "neural/ControlLayer.h"
#include "neural/NeuralModel.h"
#include "neural/Tensor.h"

namespace morvane::audio
{

namespace testing
{
class EngineProbe;
}

/**
 * The plug-in's dereverberation engine: a spectral processor that estimates, per bin and
 * frame, how much of its input is reverberation and removes it.
 *
 * Two ways of estimating the reverb mask: `Voice` runs the streaming neural network in
 * `neuralModel` (load one with `loadVoiceModel`); `Other` runs a conventional late-reverb
 * model from "Reverb time" and "Input reverb level". Without a loaded model `Voice` mode
 * passes the audio with unit dry gain and the latency of a model without look-ahead.
 *
 * Headless use (tests, offline tools):
 * @code
 *   Dereverberation engine;
 *   engine.setFormat(format, format);                 // plans transforms, builds tables
 *   engine.setParameterValue(Dereverberation::processingModeIndex, 1.0f, nullptr, false);
 *   int latency = engine.getProcessingInfo().latencySamples;
 *   Signal32 out = engine.process(block, false);     // any block length; out may be shorter
 * @endcode
 * The output stream lags the input by at most `latencySamples`; a caller that primes its
 * own output with that many zeros gets a delay of exactly `latencySamples`.
 *
 * Threads: `setFormat`, `reset`, `flush`, `updateChannelFormat` and `loadVoiceModel` on the
 * message thread; `process` on the audio thread. Every entry point holds `processLock`
 * (recursive). Parameter values and changed flags are atomic and may be set from any thread.
 */
class Dereverberation : public BaseSpectralProcessor
{
public:
    /** How the reverb mask is estimated; the value of parameter 0. */
    enum ProcessingMode : int32_t
    {
        Voice = 0, ///< reverb mask from the neural network
        Other = 1  ///< conventional model from reverb time and input reverb level
    };

    /** Early-reflection handling; the value of parameter 4. */
    enum ERCMode : int32_t
    {
        Disabled = 0, ///< no early-reflections filter
        Estimate = 1, ///< the early-reflection magnitudes are being learned
        Enabled = 2   ///< the inverse early-reflections filter is applied
    };

    /** A frame waiting for its reverb mask. */
    struct InputBlock
    {
        /** Magnitudes of the frame's spectrum, channels × bins. */
        Signal32 magnitude;
        /** Phases of the frame's spectrum. Left empty by the engine: it scales `spectrum`,
            which keeps the phase exactly and saves an atan2 and a sincos per bin. */
        Signal32 phase;
        /** The frame's magnitude sum over the previous frame's. */
        float levelRatio = 0.0f;
        /** The frame's complex spectrum, channels × bins. */
        ComplexSignal32 spectrum;
    };

    /** Parameter indices, for `setParameterValue` and friends. */
    enum ParameterIndex : int
    {
        processingModeIndex = 0,
        voiceDetectionSensitivityIndex = 1,
        reverbTimeIndex = 2,
        inputReverbLevelIndex = 3,
        erModeIndex = 4,
        enableErCurveIndex = 5,
        erFilterGainIndex = 6,
        erLowCutFrequencyIndex = 7,
        erHighCutFrequencyIndex = 8,
        estimateReverbTimeIndex = 9,
        enableDrySignalIndex = 10,
        outputDryLevelIndex = 11,
        enableReverbSignalIndex = 12,
        outputReverbLevelIndex = 13,
        enableEmphasisFilterIndex = 14,
        lowShelfFrequencyIndex = 15,
        lowShelfGainIndex = 16,
        lowShelfSlopeIndex = 17,
        lowMidFrequencyIndex = 18,
        lowMidGainIndex = 19,
        lowMidBandwidthIndex = 20,
        highMidFrequencyIndex = 21,
        highMidGainIndex = 22,
        highMidBandwidthIndex = 23,
        highShelfFrequencyIndex = 24,
        highShelfGainIndex = 25,
        highShelfSlopeIndex = 26,
        spectralSmoothingIndex = 27,
        residualModeIndex = 28,
        numParameters = 29
    };

    using BaseSpectralProcessor::process;

    /** Builds the parameters and the pass-through network. No format is set: `setFormat`
        must run before the first block. Message thread; allocates. */
    Dereverberation();

    /** Members in reverse declaration order, then the base. */
    ~Dereverberation() override;

    /**
     * Sets the input and output formats and rebuilds everything format-dependent: frame size
     * N (the power of two nearest sr / 25) with overlap 4, windows, bin tables, the
     * early-reflection frame M (nearest sr / 6.25), kernels, the estimator and the mid/side
     * matrix; plans every transform the audio thread will run, then resets the state.
     * Returns true at once for the current formats (nobody told); false, changing nothing,
     * when input and output differ in channel count or rate, have no channel, or the rate is
     * not within 100 Hz .. 768 kHz. On success listeners hear `formatChanged` twice.
     * Message thread; allocates and plans; locks: processLock.
     */
    bool setFormat(AudioFormat const& input, AudioFormat const& outputSide) override;

    /** `latencySamples` = N + D / K, D = N in `Other` mode and N × (k + 1) in `Voice` mode,
        k being the loaded model's look-ahead (0 without a model). Any thread; allocates
        nothing; reads parameter 0 atomically; locks: processLock (briefly). */
    ProcessingInfo getProcessingInfo() override;

    /** Stores the size and sizes the framing and the returned blocks for host blocks of up
        to that many samples. Message thread; allocates; locks: processLock. */
    void setEstimatedBlockSize(int blockSize) override;

    /** The most input any mode keeps shared between blocks: the framing's frame, the input
        delay of the longer (Voice) latency and a hop, or the early-reflection frame M while
        learning. Message thread; allocates nothing; locks: processLock (briefly). */
    int getRetainedInputSamples() override;

    /** Clears the processing state (framing, masks, envelopes, estimator, waiting frames);
        the learned early-reflection curve and filter survive. Any thread; allocates nothing
        once a format is set; locks: processLock. */
    void reset() override;

    /** Empties the queues, the waiting frames and masks, the network's streaming state and
        the published spectra. Allocates nothing; locks: processLock. */
    void flush() override;

    /** Runs silent blocks of the estimated block size (processed, then bypassed) until
        output has flowed for two hops beyond everything a block may keep, with no parameter
        action taken and nothing learned, then resets: every store and table the blocks use
        is touched, the inverse filter's history is silence, and parameter changes wait for
        the next block as before. Message thread; allocates what the blocks would; locks:
        processLock. */
    void prepareWorkingMemory() override;

    /**
     * Processes one host block (channels × any length, the input format's channel count)
     * and returns the output samples that became available (0 at first, then on average the
     * block length). With `bypass` the result is the input delayed exactly like the
     * processed stream. Non-finite input samples count as 0 and the output is always finite.
     * Each changed parameter flag is taken with one atomic exchange and acted on at the
     * start of the block. A block of another channel count than the format's is returned as
     * it is (non-finite samples as 0), nothing processed and nothing changed, and counted
     * (`getMismatchedBlockCount`).
     * An exception from a parameter action sets the taken flags again, so
     * the actions run at the next block; an exception after that resets the processing
     * state, so bypass and residual output stay aligned with the processed stream.
     * Audio thread. Allocates from the general heap nothing once the stream runs; from the
     * recycling signal pool the returned block, the mid/side or filtered copy of the input
     * and the framing's output; bounded tables after a parameter change that alters them
     * (emphasis curve, smoothing kernel, and the inverse filter unless it is built aside:
     * setErFilterBuiltAside). Nothing grows without bound; no
     * transform is planned. Locks: processLock for the whole call, smoothingMutex briefly per
     * frame with smoothing on.
     */
    Signal32 process(Signal32 const& block, bool bypass) override;

    /** Blocks refused since construction because their channel count was not the format's.
        Any thread; allocates nothing. */
    [[nodiscard]] std::uint64_t getMismatchedBlockCount() const noexcept
    {
        return mismatchedBlocks.load(std::memory_order_relaxed);
    }

    /** "Quellum 3". */
    std::string getName() override;

    /**
     * The per-frame spectral operation, called by the framing once per analysis frame with
     * the windowed frame's spectrum (channels × bins). Returns the output spectra, oldest
     * first: none while a frame waits for a late network mask, several when masks catch up
     * or waiting frames are released by a mode change. Audio thread; locks: processLock
     * (held by caller), smoothingMutex around the cross-bin smoothing; allocates nothing in
     * steady state (the list's nodes come back through recycleSpectra).
     */
    std::list<ComplexSignal32> process(ComplexSignal32 const& frameSpectrum, Signal32 const& timeFrame,
                                       bool bypass) override;

    /** Keeps the nodes of a list the spectral core returned for its next result (bounded).
        Audio thread; allocates nothing; locks: processLock (held by caller). */
    void recycleSpectra(std::list<ComplexSignal32>& spent) noexcept override;

    /** Turns a stereo frame into mid/side (0.70710677 × (L + R), 0.70710677 × (L − R)) as
        the framing cuts it. Audio thread; allocates nothing; locks: processLock (held by
        caller). */
    void prepareFrame(Signal32& frame) noexcept override;

    /** Builds the analysis window (Hann of N × 2/N) and the synthesis window (centred Hann of
        2N/K divided by analysis × N), which overlap-add to unity at hop N/K. Called by
        `setFormat`; allocates; locks: processLock (held by caller). */
    void generateWindows() override;

    /** Gives a learned early-reflection curve the input's channel count (the channel
        average, replicated) and fits its bin count to M/2+1. Called by `setFormat` and after
        a stored curve is installed. Allocates; locks: processLock. */
    void updateChannelFormat();

    /**
     * Loads a model file (the format of `morvane::neural::NeuralModel::loadModel`) into
     * `neuralModel`, and on success creates `controlLayer` (offset from "Voice detection
     * sensitivity"), splices it after the layer "uconv0" and flushes. Returns whether the
     * file loaded; on failure the network and control layer stay as they were. A model
     * without "uconv0" runs as loaded, the control layer outside its graph. Message thread,
     * while audio runs or not: the file is read and the network built outside any lock, then
     * swapped in under processLock (a few pointer moves and a flush), so a block never waits
     * for the file; the previous network is released after the lock. Allocates.
     */
    bool loadVoiceModel(std::string const& path);

    /** As loadVoiceModel, but says nothing on stderr: on failure `reason` tells in one line
        why the file was refused (what the file gate or the model reader found wrong).
        Allocates: the reason. */
    bool loadVoiceModel(std::string const& path, std::string& reason);

    /** Rebuilds `emphasisGains` from parameters 14..26: all 1.0 with the emphasis off, else
        the product of the low shelf, two peaks and high shelf on `binFrequencies`.
        Allocates only the first time for a format (the curve and its scratch rows); locks:
        processLock (held by caller). */
    void updateEmphasisGains();

    /** Rebuilds the cross-bin smoothing kernel from "Spectral smoothing": a unit-sum Hann of
        int(N × p27) / 4000 bins made odd; nothing when that length is the installed one. Runs
        on the audio thread on a change of parameter 27; allocates a kernel of at most N/40 + 1
        taps; locks: smoothingMutex. */
    void updateSmoothingFilter();

    /** EarlyReflections::suppressSpectralPeaks: `ratio` with the three bins around every
        stationary tone taken from `reference`. Allocates the result; no locks. */
    Signal32 suppressSpectralPeaks(Signal32 const& ratio, Signal32 const& reference, Signal32 const& phase);

    // Early reflections.

    /** The minimum-phase impulse response of the learned curve (inverse false) or of its
        inverse shaped by the early-reflections filter curve (inverse true); channels × M/2
        samples; the empty signal when nothing is learned. Caller holds processLock.
        Allocates; runs transforms planned by `setFormat`. */
    Signal32 getImpulseResponseEstimate(bool inverse);

    /** One channel of gains, one per frequency (Hz), of the early-reflections filter curve:
        "ER filter gain" × high-pass at "ER low cut frequency" × low-pass at "ER high cut
        frequency" (order 12 each). Any thread; allocates the result. */
    Signal32 getEarlyReflectionsFilter(std::vector<float> const& frequencies);

    /** Rebuilds the inverse early-reflections filter from the learned curve, or removes it
        when nothing is learned; a retired filter is released. Allocates bounded storage;
        plans no transform; locks: processLock. */
    void updateErFilter();

    /** A copy of `erEstimate`, the handle copied under processLock, as the editor's timer
        needs it. Any thread but the audio thread; allocates nothing. */
    [[nodiscard]] Signal32 getErEstimate();

    /** Replaces `erEstimate` under processLock: the empty signal before learning starts, or a
        stored curve, after which the caller runs updateChannelFormat and updateErFilter.
        Allocates nothing. */
    void setErEstimate(Signal32 const& curve);

    /**
     * Installs a stored curve with the outcome of setErEstimate, updateChannelFormat and
     * updateErFilter, while a block never waits for the expensive part: the format is read
     * under processLock, the curve fitted to it and the inverse filter built without the lock,
     * then both are swapped in under processLock (two handle swaps) and the previous ones
     * released after it. Should the format or the prepared block size change meanwhile, the
     * three calls run under the lock instead. The new filter starts from a silent history.
     * Message thread; allocates and plans.
     */
    void installErEstimate(Signal32 const& curve);

    /**
     * Keeps the inverse-filter builds off the audio thread (the plug-in shell sets it, with a
     * message-thread timer calling refreshErFilter). While set, a change of "ER mode", "ER
     * filter gain", "ER low cut frequency" or "ER high cut frequency" only asks for a new
     * filter: the audio thread keeps applying the filter it has until refreshErFilter swaps
     * the new one in, and leaving Enabled retires the filter for refreshErFilter to release.
     * While clear (an engine used alone: tests, the render tool) the block that sees the
     * change rebuilds the filter itself. Any thread; allocates nothing.
     */
    void setErFilterBuiltAside(bool aside) noexcept { erFilterBuiltAside.store(aside); }

    /**
     * When a new inverse filter was asked for (or with `always`), and the installed one was
     * not built for the current curve, "ER filter gain", "ER low cut frequency" and "ER high
     * cut frequency": builds it as installErEstimate does, the curve copied under processLock
     * and the filter built without it, then swapped in under it, unless the curve, the format
     * or "ER mode" (which must be Enabled) changed meanwhile, which asks again. Releases a
     * filter the audio thread retired. Returns whether a filter was swapped in. Message
     * thread (or wherever prepareToPlay runs); allocates and plans; locks: processLock
     * briefly, twice.
     */
    bool refreshErFilter(bool always = false);

    /** M, the early-reflection analysis frame (`erFrameSize`); 0 before a format. Locks:
        processLock. */
    [[nodiscard]] int getErFrameSize();

    /** What the editor draws from one frame: the input and output magnitudes of the frame
        last output and the reverb profile `emphasisGains` × `reverbMagnitude`. */
    struct DisplaySpectra
    {
        Signal32 inputSpectrum;
        Signal32 outputSpectrum;
        Signal32 reverbProfile;
    };

    /** Copies the published spectra under processLock and forms the profile there, so the
        three belong to one frame. Message thread; allocates the profile. */
    [[nodiscard]] DisplaySpectra getDisplaySpectra();

    /** getDisplaySpectra into the caller's own stores: the spectra are copied sample by
        sample under processLock and the profile is formed there, so the audio thread never
        finds a published spectrum shared with the editor (which would make its next frame
        copy it). A spectrum without samples leaves its signal without samples. Message
        thread; allocates only when a store is missing or too small. */
    void copyDisplaySpectra(DisplaySpectra& into);

    /** The learned early-reflection curve as the editor needs it to draw the impulse
        response away from the audio thread. */
    struct LearnedEstimate
    {
        /** channels × bins; no samples when nothing is learned. */
        Signal32 curve;
        /** The stage's channel count and M when the curve was copied. */
        int channels = 0;
        int frameSize = 0;
    };

    /** Copies `erEstimate` sample by sample into `into.curve` (its own store) under
        processLock, with the stage's channels and M. Message thread; allocates only when the
        store is missing or too small. */
    void copyLearnedEstimate(LearnedEstimate& into);

    /** What getImpulseResponseEstimate(false) returns for that copy, computed without any
        lock on the caller's `transform`. Allocates; plans `transform` for its length. */
    [[nodiscard]] static Signal32 impulseResponseOf(LearnedEstimate const& estimate, FourierTransform& transform);

    // Parameters, registered at their index.

    TypedProcessorParameter<ProcessingMode> processingMode;
    TypedProcessorParameter<float> voiceDetectionSensitivity;
    TypedProcessorParameter<float> reverbTime;
    TypedProcessorParameter<float> inputReverbLevel;
    TypedProcessorParameter<ERCMode> erMode;
    BoolProcessorParameter enableErCurve;
    TypedProcessorParameter<float> erFilterGain;
    TypedProcessorParameter<float> erLowCutFrequency;
    TypedProcessorParameter<float> erHighCutFrequency;
    BoolProcessorParameter estimateReverbTime;
    BoolProcessorParameter enableDrySignal;
    TypedProcessorParameter<float> outputDryLevel;
    BoolProcessorParameter enableReverbSignal;
    TypedProcessorParameter<float> outputReverbLevel;
    BoolProcessorParameter enableEmphasisFilter;
    TypedProcessorParameter<float> lowShelfFrequency;
    TypedProcessorParameter<float> lowShelfGain;
    TypedProcessorParameter<float> lowShelfSlope;
    TypedProcessorParameter<float> lowMidFrequency;
    TypedProcessorParameter<float> lowMidGain;
    TypedProcessorParameter<float> lowMidBandwidth;
    TypedProcessorParameter<float> highMidFrequency;
    TypedProcessorParameter<float> highMidGain;
    TypedProcessorParameter<float> highMidBandwidth;
    TypedProcessorParameter<float> highShelfFrequency;
    TypedProcessorParameter<float> highShelfGain;
    TypedProcessorParameter<float> highShelfSlope;
    TypedProcessorParameter<float> spectralSmoothing;
    BoolProcessorParameter residualMode;

    // Published for the editor and the plug-in, read under processLock.

    /** Milliseconds; floor time constant of the conventional model's fall rate. */
    float minDecayTime = 100.0f;
    /** The spliced sensitivity control layer; null without a model. Set under processLock. */
    std::shared_ptr<morvane::neural::ControlLayer> controlLayer;
    /** Estimated reverberant magnitude per bin, channels × bins. */
    Signal32 reverbMagnitude;
    /** Per-bin emphasis weights of the reverb mask, channels × bins. */
    Signal32 emphasisGains;
    /** Magnitude of the frame last output; no samples after a flush. */
    Signal32 inputSpectrum;
    /** Processed magnitude of the frame last output. */
    Signal32 outputSpectrum;
    /** The network of `Voice` mode; the pass-through graph until a model is loaded. Replaced
        by loadVoiceModel under processLock. */
    morvane::neural::NeuralModel neuralModel;
    /** The learned early-reflection magnitudes, channels × (M/2+1); empty until something is
        learned. The early-reflection stage learns into it on the audio thread; read and
        replace it under processLock (getErEstimate and setErEstimate do that). */
    Signal32 erEstimate;

private:
    friend class testing::EngineProbe;

    /** The per-frame exponentials for the last argument they saw, so that steady
        parameters cost no pow per frame; cleared by setFormat. */
    struct CachedValue
    {
        float argument = 0.0f;
        float result = 0.0f;
        bool valid = false;
    };

    /** Most spare nodes kept per list: more than a frame ever needs with the longest
        look-ahead a model may declare. */
    static constexpr size_t maximumSpareNodes = 2 * morvane::neural::NeuralModel::maxLookAheadFrames + 8;
    /** Most one-sample stores setFormat grows the signal pool by (about 5 MB). */
    static constexpr int maximumReservedStores = 16384;

    void initializeParameters();
    /** The model's look-ahead k as the engine uses it: 0 without a usable model. */
    int getLookAheadFrames() const;
    /** Tops the spare lists and the output spectra up to what the current look-ahead needs,
        so that the first frames allocate nothing either. Message thread, under processLock. */
    void reserveListNodes();
    /** Installs the unit-sum Hann kernel of `taps` bins in `smoothingFilter` (nothing when
        it is the installed length); allocates nothing once prepareSmoothing ran. Locks:
        smoothingMutex. */
    void installSmoothingKernel(int channels, int taps);
    /** Sizes the kernel stores and the smoothing storage for the longest kernel. Message
        thread, under processLock; allocates. */
    void prepareSmoothing();
    /** Sizes the blocks process returns for the estimated block size. Message thread,
        under processLock; allocates. */
    void prepareBlockStorage();
    /** Grows the queues and the signal pool to what blocks of one sample need. Called by
        setFormat; message thread, under processLock; allocates. */
    void reserveForSmallBlocks();
    /** The early-reflections filter curve on the stage's bin frequencies. */
    Signal32 getErBandCurve();

    /** What an inverse filter is built from besides the format: the three band parameters
        and the curve's generation. */
    struct ErFilterKey
    {
        float gain = 0.0f;
        float lowCut = 0.0f;
        float highCut = 0.0f;
        std::uint64_t curveGeneration = 0;
        bool operator==(ErFilterKey const&) const = default;
    };
    /** The key of the current parameter values and curve. Caller holds processLock. */
    ErFilterKey currentErFilterKey() const noexcept;
    /** getEarlyReflectionsFilter for given band values. */
    static Signal32 erBandCurveOf(std::vector<float> const& frequencies, ErFilterKey const& key);
    /** The audio thread's way of dropping the filter while builds are aside: it goes to
        `retiredErFilter` for the message thread to release. Caller holds processLock. */
    void retireErFilter() noexcept;

    // Block driver steps.
    void applyParameterActions(std::array<bool, numParameters> const& changed);
    Signal32 runBlock(Signal32 const& block, bool bypass);

    // Spectral core steps.
    void analyseFrame(ComplexSignal32 const& frameSpectrum);
    void estimateVoiceMasks(Signal32 const& magnitude);
    void estimateConventionalMask(Signal32 const& magnitude, float levelRatio);
    void pairAndMix(std::list<ComplexSignal32>& result, float dryGain, float reverbGain);
    void emitFrame(InputBlock const& block, Signal32 const& mask, std::list<ComplexSignal32>& result, float dryGain,
                   float reverbGain);
    Signal32& takeSpareMask(int channels, int bins);
    void releaseFront();
    /** Smooths the mask across bins with `smoothingFilter`, in place. Caller holds
        smoothingMutex; allocates nothing once the storage has the frame's size. */
    void smoothAcrossBins(Signal32& mask);

    /** Every input block, read in step with the processed output (bypass and residual). */
    SignalQueue<Signal32> inputDelayQueue;
    /** Processed samples returned by the framing. */
    SignalQueue<Signal32> outputQueue;
    /** The blocks process returns, reused once the caller let go of the previous one:
        the converted or residual result, the delayed input (bypass and residual), the
        queued output, and a block of no samples. Sized by setFormat and
        setEstimatedBlockSize for the largest block the host announced. */
    Signal32 blockResult;
    Signal32 delayedInput;
    Signal32 queuedOutput;
    Signal32 noOutput;

    // State of the spectral core.

    /** Time-smoothed reverb mask, channels × bins; no samples until the first pairing. */
    Signal32 reverbMask;
    /** Conventional model: tracked direct-to-total ratio. */
    Signal32 directRatio;
    /** Sum of all magnitudes of the previous frame. */
    float previousMagnitudeSum = 0.0f;
    /** Conventional model: onset-driven rise coefficient. */
    float attackRate = 0.0f;
    /** Conventional model: decay-driven fall coefficient. */
    float decayRate = 0.0f;
    /** Conventional model: slowly smoothed magnitude. */
    Signal32 smoothedMagnitude;
    /** All ones, channels × bins. */
    Signal32 unitGains;
    /** Frames waiting for their mask, oldest first; at most k + 2. */
    std::list<InputBlock> inputBlocks;
    /** Masks waiting for their frame, oldest first; at most k + 2. */
    std::list<Signal32> pendingMasks;
    /** Smooths the reverb mask across bins; guarded by smoothingMutex. */
    FirFilter smoothingFilter;
    /** The kernel stores, used in turn: the filter shares the one it was given. */
    std::array<Signal32, 2> smoothingKernels;
    /** Guards `smoothingFilter` and its storage. */
    std::mutex smoothingMutex;
    /** Centre frequency of bin i, i × sr / N, for i = 0 .. N/2. */
    std::vector<float> binFrequencies;
    /** Automatic reverb-time estimate. */
    ReverbTimeEstimator reverbTimeEstimator;
    /** Learning and inverse filter of the early reflections, working on `erEstimate`. */
    EarlyReflections earlyReflections{erEstimate};

    // Working storage of the audio path, sized by setFormat so that steady-state frames
    // reuse it instead of allocating.

    /** Frames, masks and list nodes already consumed, kept for reuse. */
    std::list<InputBlock> spareInputBlocks;
    std::list<Signal32> spareMasks;
    std::list<ComplexSignal32> spareSpectra;
    /** Rotating pool of output spectra handed to the framing; a store is free again once
        the framing has synthesised it. */
    std::vector<ComplexSignal32> outputSpectrumPool;
    /** The emphasis curve's low peak, high peak and high shelf, one row each, while
        updateEmphasisGains multiplies them in. */
    Signal32 emphasisBands;
    /** Per-frame mask after clamping and smoothing. */
    Signal32 frameMask;
    /** The mask with its edges extended and the filter's outputs, for the cross-bin
        smoothing; guarded by smoothingMutex with `smoothingFilter`. */
    Signal32 smoothingInput;
    std::vector<Signal32> smoothingOutputs;
    /** The network's input frame. */
    morvane::neural::Tensor<float> networkInput;
    CachedValue dryGainCache;
    CachedValue reverbGainCache;
    CachedValue inputLevelCache;
    CachedValue reverbDecayCache;
    CachedValue decayFloorCache;
    /** Counts every replacement of `erEstimate` (learning, a stored curve, a format), so a
        filter built aside is never swapped in for a curve that changed meanwhile. Guarded
        by processLock. */
    std::uint64_t erCurveGeneration = 0;
    /** What the installed inverse filter was built for. Guarded by processLock. */
    ErFilterKey builtErFilterKey;
    /** See setErFilterBuiltAside. */
    std::atomic<bool> erFilterBuiltAside{false};
    /** Set by the audio thread when a new inverse filter, or the release of a retired one, is
        wanted; taken by refreshErFilter. */
    std::atomic<bool> erFilterRequested{false};
    /** The filter the audio thread stopped using while builds are aside; released by the
        message thread. Guarded by processLock. */
    std::unique_ptr<FirFilter> retiredErFilter;
    /** Set while prepareWorkingMemory runs blocks: nothing is learned. */
    bool warmingUp = false;
    /** Set when parameter 0 changed: the next frame releases every waiting frame. */
    bool releaseWaitingFrames = false;
    /** Blocks of the wrong channel count, passed through untouched. */
    std::atomic<std::uint64_t> mismatchedBlocks{0};
};

} // namespace morvane::audio
