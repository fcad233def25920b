#include "dereverb/Dereverberation.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <utility>

#include "core/audio/Butterworth.h"
#include "core/editing/Localization.h"
#include "core/files/RegularFile.h"
#include "core/vo/VectorOperations.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

namespace
{

// At 100 Hz the frame is 100 / 25 = 4 samples, which still leaves a hop of 1. A shorter frame
// would make frameLength / 4 zero in setFormat, which then divides by it.
constexpr double minimumSampleRate = 100.0;
constexpr double maximumSampleRate = 768000.0;
// The spectral frame N is the power of two nearest this share of the sample rate.
constexpr double framesPerSecond = 25.0;
// Order of the high- and low-pass slopes of the early-reflections filter curve.
constexpr float erBandOrder = 12.0f;

bool sameSpeakers(AudioFormat const& a, AudioFormat const& b)
{
    return a.speakers == b.speakers;
}

bool sameFormat(AudioFormat const& a, AudioFormat const& b)
{
    // Rates are compared exactly. A NaN rate never equals itself, so it cannot take the early
    // return in setFormat and is refused by the checks that follow.
    return a.sampleRate == b.sampleRate && sameSpeakers(a, b);
}

// Stores the default as the current value too, so the parameter is usable at once. In the calls
// below, scaleKind is 1 for frequencies in Hz and 0 for everything else.
void setUpFloat(TypedProcessorParameter<float>& parameter, std::string const& name, std::string const& unit,
                float minValue, float maxValue, float defaultValue, int decimals, int scaleKind)
{
    parameter.name = name;
    parameter.unit = unit;
    parameter.minValue = minValue;
    parameter.maxValue = maxValue;
    parameter.defaultValue = defaultValue;
    parameter.value.store(defaultValue);
    parameter.decimals = decimals;
    parameter.scaleKind = scaleKind;
    parameter.discrete = false;
    parameter.meta = false;
    parameter.automatable = true;
}

// Sets the fields that on/off and choice parameters share. Name, choices and default come from the
// initialize call that precedes each use.
template <typename Parameter>
void setUpDiscrete(Parameter& parameter)
{
    parameter.decimals = 0;
    parameter.scaleKind = 0;
    parameter.discrete = true;
    parameter.meta = false;
    parameter.automatable = true;
}

} // namespace

Dereverberation::Dereverberation()
{
    // Only the parameters exist after construction. Tables and queues get their sizes in
    // setFormat, which is why several methods below check for a missing format.
    initializeParameters();
}

Dereverberation::~Dereverberation() = default;

void Dereverberation::initializeParameters()
{
    // Choice labels pass through the translator once, here, while parameter names and units are
    // stored untranslated.
    auto const translate = [](std::string const& text) { return morvane::localization::g_translator(text); };
    processingMode.initialize("Processing mode", "", {translate("Voice"), translate("Other")}, Voice);
    setUpDiscrete(processingMode);
    setUpFloat(voiceDetectionSensitivity, "Voice detection sensitivity", "%", -100.0f, 100.0f, 0.0f, 1, 0);
    setUpFloat(reverbTime, "Reverb time", "s", 0.1f, 12.0f, 1.0f, 2, 0);
    setUpFloat(inputReverbLevel, "Input reverb level", "dB", -48.0f, 0.0f, -12.0f, 1, 0);
    erMode.initialize("ER mode", "", {translate("Disabled"), translate("Estimate"), translate("Enabled")}, Disabled);
    setUpDiscrete(erMode);
    enableErCurve.initialize("Enable ER curve", "", false);
    setUpDiscrete(enableErCurve);
    setUpFloat(erFilterGain, "ER filter gain", "dB", -8.0f, 0.0f, 0.0f, 1, 0);
    setUpFloat(erLowCutFrequency, "ER low cut frequency", "Hz", 20.0f, 1600.0f, 100.0f, 1, 1);
    setUpFloat(erHighCutFrequency, "ER high cut frequency", "Hz", 2000.0f, 24000.0f, 20000.0f, 1, 1);
    estimateReverbTime.initialize("Estimate reverb time", "", false);
    setUpDiscrete(estimateReverbTime);
    enableDrySignal.initialize("Enable dry signal", "", true);
    setUpDiscrete(enableDrySignal);
    setUpFloat(outputDryLevel, "Output dry level", "dB", -48.0f, 12.0f, 0.0f, 1, 0);
    enableReverbSignal.initialize("Enable reverb signal", "", false);
    setUpDiscrete(enableReverbSignal);
    setUpFloat(outputReverbLevel, "Output reverb level", "dB", -48.0f, 12.0f, 0.0f, 1, 0);
    enableEmphasisFilter.initialize("Enable emphasis filter", "", false);
    setUpDiscrete(enableEmphasisFilter);
    setUpFloat(lowShelfFrequency, "Low shelf frequency", "Hz", 20.0f, 20000.0f, 100.0f, 1, 1);
    setUpFloat(lowShelfGain, "Low shelf gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0);
    setUpFloat(lowShelfSlope, "Low shelf slope", "dB/oct.", 3.0f, 96.0f, 12.0f, 1, 0);
    setUpFloat(lowMidFrequency, "Low mid frequency", "Hz", 20.0f, 20000.0f, 500.0f, 1, 1);
    setUpFloat(lowMidGain, "Low mid gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0);
    setUpFloat(lowMidBandwidth, "Low mid bandwidth", "Oct.", 0.1f, 3.0f, 1.0f, 2, 0);
    setUpFloat(highMidFrequency, "High mid frequency", "Hz", 20.0f, 20000.0f, 2000.0f, 1, 1);
    setUpFloat(highMidGain, "High mid gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0);
    setUpFloat(highMidBandwidth, "High mid bandwidth", "Oct.", 0.1f, 3.0f, 1.0f, 2, 0);
    setUpFloat(highShelfFrequency, "High shelf frequency", "Hz", 20.0f, 20000.0f, 8000.0f, 1, 1);
    setUpFloat(highShelfGain, "High shelf gain", "dB", -8.0f, 8.0f, 0.0f, 1, 0);
    setUpFloat(highShelfSlope, "High shelf slope", "dB/oct.", 3.0f, 96.0f, 12.0f, 1, 0);
    setUpFloat(spectralSmoothing, "Spectral smoothing", "%", 0.0f, 100.0f, 0.0f, 1, 0);
    residualMode.initialize("Residual mode", "", false);
    setUpDiscrete(residualMode);

    // The position in this array becomes the index in parameters, so reordering entries renumbers
    // them for anything that addresses them by index. The array is sized by numParameters: an
    // extra entry fails to compile, while a missing one leaves a null pointer that the loop below
    // would dereference.
    ProcessorParameter* const all[numParameters] = {&processingMode,
                                                    &voiceDetectionSensitivity,
                                                    &reverbTime,
                                                    &inputReverbLevel,
                                                    &erMode,
                                                    &enableErCurve,
                                                    &erFilterGain,
                                                    &erLowCutFrequency,
                                                    &erHighCutFrequency,
                                                    &estimateReverbTime,
                                                    &enableDrySignal,
                                                    &outputDryLevel,
                                                    &enableReverbSignal,
                                                    &outputReverbLevel,
                                                    &enableEmphasisFilter,
                                                    &lowShelfFrequency,
                                                    &lowShelfGain,
                                                    &lowShelfSlope,
                                                    &lowMidFrequency,
                                                    &lowMidGain,
                                                    &lowMidBandwidth,
                                                    &highMidFrequency,
                                                    &highMidGain,
                                                    &highMidBandwidth,
                                                    &highShelfFrequency,
                                                    &highShelfGain,
                                                    &highShelfSlope,
                                                    &spectralSmoothing,
                                                    &residualMode};
    parameters.assign(std::begin(all), std::end(all));
    // Clears the change marks so that the defaults just stored do not count as pending edits.
    for (ProcessorParameter* parameter : parameters)
        parameter->changed.store(false);
}

bool Dereverberation::setFormat(AudioFormat const& input, AudioFormat const& outputSide)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);

    if (sameFormat(input, inputFormat) && sameFormat(outputSide, outputFormat))
        return true;
    if (input.speakers.size() != outputSide.speakers.size() || input.sampleRate != outputSide.sampleRate)
        return false;
    // A rate outside this range would give a frame without a hop, or tables sized by a
    // meaningless number; refuse it before anything changes.
    if (input.speakers.empty() || !(input.sampleRate >= minimumSampleRate) || !(input.sampleRate <= maximumSampleRate))
        return false;

    BaseSpectralProcessor::setFormat(input, outputSide);

    double const sampleRate = input.sampleRate;
    int const channels = static_cast<int>(input.speakers.size());
    int const frameLength = detail::nearestPowerOfTwo(static_cast<int>(sampleRate / framesPerSecond));
    frameSize = frameLength;
    overlap = frameLength / (frameLength / 4);
    int const bins = frameLength / 2 + 1;

    generateWindows();

    binFrequencies = detail::binCentres(bins, sampleRate, frameLength);
    unitGains = Signal32(channels, bins, 1.0f);
    reverbMagnitude = Signal32(channels, bins, 0.0f);
    inputSpectrum = Signal32(channels, bins, 0.0f);
    outputSpectrum = Signal32(channels, bins, 0.0f);
    frameMask = Signal32(channels, bins, 0.0f);
    reverbMask = Signal32(channels, bins, 0.0f);
    directRatio = Signal32(channels, bins, 0.0f);
    smoothedMagnitude = Signal32(channels, bins, 0.0f);
    emphasisBands = Signal32(3, bins, 0.0f);
    spareInputBlocks.clear();
    spareMasks.clear();
    inputBlocks.clear();
    pendingMasks.clear();
    outputSpectrumPool.clear();
    reserveListNodes();
    for (CachedValue* cache : {&dryGainCache, &reverbGainCache, &inputLevelCache, &reverbDecayCache, &decayFloorCache})
        cache->valid = false;

    earlyReflections.setFormat(channels, sampleRate);

    prepareSmoothing();
    updateSmoothingFilter();
    updateEmphasisGains();

    reverbTimeEstimator.setFormat(input, bins, frameLength / overlap);

    updateChannelFormat();
    earlyReflections.removeFilter();
    updateErFilter();

    inputDelayQueue.clear();
    outputQueue.clear();

    reserveForSmallBlocks();
    prepareBlockStorage();

    // The state is reset after every table exists, so that reset finds them sized.
    reset();

    notifyFormatChanged(inputFormat, outputFormat);
    return true;
}

void Dereverberation::reserveForSmallBlocks()
{
    // With blocks of a single sample every queue holds one entry per sample: the input delay
    // up to the latency and a hop, the framing's queue a frame and a hop, the learning queue
    // M and its hop. The host's blocks stay alive while a queue shares them, and the framing
    // keeps each block's mid/side or filtered copy until its frame is cut. Growing the queues
    // and the signal pool to that here keeps the first blocks from reaching the system
    // allocator; the pool keeps what it grew for every instance after this one.
    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const hop = getHopSize();
    // With a frame of 2048, an overlap of 4 and a look-ahead of 2 this is 2048 + 2048 * 3 / 4 =
    // 3584 samples. Adding the hop of 512 makes the delay queues 4096 entries long.
    int const latency = frameSize + frameSize * (getLookAheadFrames() + 1) / std::max(1, overlap);
    int const delayed = latency + hop;
    int const framed = frameSize + hop;
    int const learned = earlyReflections.getFrameSize() + earlyReflections.getHopSize();
    Signal32 const sample(channels, 1, 0.0f);
    auto const grow = [&sample](SignalQueue<Signal32>& queue, int entries) {
        for (int i = 0; i < entries; ++i)
            queue.add(sample);
        queue.clear();
    };
    grow(inputDelayQueue, delayed);
    grow(outputQueue, delayed);
    grow(inputQueue, framed);

    // The delay and learning queues share the same blocks, so the longer one counts, not their
    // sum. The framing's copies are separate stores and come on top. The cap limits what one
    // instance reserves.
    int const stores = std::min(std::max(delayed, learned) + framed, maximumReservedStores);
    std::vector<Signal32> alive;
    alive.reserve(static_cast<size_t>(stores));
    // The signals are held together until the end of the function. Creating and dropping them one
    // at a time could reuse a single store and leave the pool no larger.
    for (int i = 0; i < stores; ++i)
        alive.emplace_back(channels, 1);
}

int Dereverberation::getLookAheadFrames() const
{
    // A frequency size of zero or less means that no network is loaded, and then there is no
    // look-ahead.
    if (neuralModel.frequencySize <= 0)
        return 0;
    return std::max(0, neuralModel.lookAheadFrames);
}

ProcessingInfo Dereverberation::getProcessingInfo()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    ProcessingInfo info;
    int const n = frameSize;
    int const k = std::max(1, static_cast<int>(overlap));
    // Only the voice mode waits for the network's look-ahead. With a frame of 2048, an overlap of
    // 4 and a look-ahead of 2, the latency is 2048 + 6144 / 4 = 3584 samples, against 2048 + 512 =
    // 2560 in the other mode.
    int const delay = processingMode.value.load() == Other ? n : n * (getLookAheadFrames() + 1);
    info.reservedInt = 0;
    info.latencySamples = n + delay / k;
    info.extraLatencySamples = 0;
    info.reservedDouble = 1.0;
    info.reservedWord = 0;
    return info;
}

void Dereverberation::setEstimatedBlockSize(int blockSize)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    // The base call comes first because prepareBlockStorage reads the size back through
    // getEstimatedBlockSize.
    BaseSpectralProcessor::setEstimatedBlockSize(blockSize);
    prepareBlockStorage();
}

void Dereverberation::prepareBlockStorage()
{
    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const hop = getHopSize();
    // Before a format is set there is neither a channel count nor a hop to size by. setFormat
    // calls this method again once both exist.
    if (channels < 1 || hop < 1)
        return;
    // A block returns at most the hops its frames completed, and a few more when frames
    // waiting for the network are released.
    int const block = std::max(getEstimatedBlockSize(), 1);
    // Rounds the block up to whole hops and adds the look-ahead and four spare hops. A block of
    // 700 with a hop of 512 and a look-ahead of 2 gives (2 + 2 + 4) * 512 = 4096 samples.
    int const samples = ((block + hop - 1) / hop + getLookAheadFrames() + 4) * hop;
    for (Signal32* buffer : {&blockResult, &delayedInput, &queuedOutput})
    {
        // A buffer is replaced only when its store is shared or too small. A larger one is kept,
        // so lowering the block size does not allocate.
        if (!buffer->isUnique() || buffer->getData()->numChannels < channels || buffer->getData()->numSamples < samples)
            *buffer = Signal32(channels, samples);
        buffer->ensureDimensions(channels, 0);
    }
    noOutput = Signal32(channels, 0);
    // The framing's queue keeps up to a frame of the filtered blocks.
    earlyReflections.prepareForBlocks(getEstimatedBlockSize(), BaseSpectralProcessor::getRetainedInputSamples());
}

// Tells how many input samples may still be held by some queue. The holders share the same blocks,
// so the largest need decides. The voice latency is used whatever the mode, so the answer also
// covers a later switch to voice.
int Dereverberation::getRetainedInputSamples()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    if (frameSize < 1)
        return 0;
    int const k = std::max(1, static_cast<int>(overlap));
    int const voiceLatency = frameSize + frameSize * (getLookAheadFrames() + 1) / k;
    return std::max({BaseSpectralProcessor::getRetainedInputSamples(), voiceLatency + getHopSize(),
                     earlyReflections.getFrameSize()});
}

// Returns the running analysis to its starting state and then flushes the queued audio. Unlike
// flush, it also clears the reverb magnitude, the smoothing state and the reverb time estimator.
void Dereverberation::reset()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    BaseSpectralProcessor::reset();

    // Emptied signals keep their stores, so the first frame after a reset reuses them.
    detail::makeEmpty(reverbMask);
    detail::makeEmpty(directRatio);
    detail::makeEmpty(smoothedMagnitude);
    earlyReflections.resetAnalysis();

    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const bins = frameSize > 0 ? frameSize / 2 + 1 : 0;
    // Zeroed at full size and not emptied like the signals above, so its dimensions still match
    // the bins. Without a format it gets no bins.
    detail::fill(reverbMagnitude, channels, bins, 0.0f);

    previousMagnitudeSum = 0.0f;
    attackRate = 0.0f;
    decayRate = 0.0f;
    reverbTimeEstimator.reset();

    flush();
}

// Drops audio and frames in transit but leaves the running reverb estimate alone, so that it can
// continue after the gap.
void Dereverberation::flush()
{
    BaseSpectralProcessor::flush();
    std::lock_guard<std::recursive_mutex> lock(processLock);

    inputDelayQueue.clear();
    outputQueue.clear();
    // Splicing moves the list nodes with their stores into the spare lists, so nothing is
    // allocated or freed and the next frames can reuse them. The source lists are empty
    // afterwards.
    spareInputBlocks.splice(spareInputBlocks.end(), inputBlocks);
    spareMasks.splice(spareMasks.end(), pendingMasks);
    releaseWaitingFrames = false;
    neuralModel.reset();
    detail::makeEmpty(inputSpectrum);
    detail::makeEmpty(outputSpectrum);
}

void Dereverberation::prepareWorkingMemory()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const hop = getHopSize();
    if (frameSize < 1 || channels < 1 || hop < 1)
        return;
    int const block = std::max(getEstimatedBlockSize(), 1);
    // Everything a block may keep (the longest latency with its hop, the framing's frame,
    // the learning frame), then two hops of output, so every rotating store has been used.
    int const total = getRetainedInputSamples() + getProcessingInfo().latencySamples + 2 * hop;
    Signal32 const silence(channels, block, 0.0f);
    warmingUp = true;
    try
    {
        for (int done = 0; done < total; done += block)
            (void)runBlock(silence, false);
        for (int done = 0; done < 2 * hop; done += block)
            (void)runBlock(silence, true);
    }
    catch (...)
    {
        warmingUp = false;
        reset();
        throw;
    }
    warmingUp = false;
    reset();
}

void Dereverberation::updateChannelFormat()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    ++erCurveGeneration;
    bool const usable = !inputFormat.speakers.empty() && inputFormat.sampleRate > 0.0;
    earlyReflections.adaptEstimate(usable ? static_cast<int>(inputFormat.speakers.size()) : 0);
}

Signal32 Dereverberation::getEarlyReflectionsFilter(std::vector<float> const& frequencies)
{
    return erBandCurveOf(frequencies, {erFilterGain.value.load(), erLowCutFrequency.value.load(),
                                       erHighCutFrequency.value.load(), 0});
}

Signal32 Dereverberation::erBandCurveOf(std::vector<float> const& frequencies, ErFilterKey const& key)
{
    float const gain = std::pow(10.0f, key.gain / 20.0f);
    Signal32 const highPass = Butterworth::evaluateHighPassFilter(frequencies, key.lowCut, erBandOrder, 0.0f);
    Signal32 const lowPass = Butterworth::evaluateLowPassFilter(frequencies, key.highCut, erBandOrder, 0.0f);
    return highPass * gain * lowPass;
}

Dereverberation::ErFilterKey Dereverberation::currentErFilterKey() const noexcept
{
    return {erFilterGain.value.load(), erLowCutFrequency.value.load(), erHighCutFrequency.value.load(),
            erCurveGeneration};
}

Signal32 Dereverberation::getErBandCurve()
{
    std::vector<float> const& frequencies = earlyReflections.getBinFrequencies();
    return frequencies.empty() ? Signal32() : erBandCurveOf(frequencies, currentErFilterKey());
}

Signal32 Dereverberation::getImpulseResponseEstimate(bool inverse)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    // The band curve shapes just the inverse response. The forward one gets an empty signal, which
    // also saves evaluating the slopes.
    return earlyReflections.getImpulseResponse(inverse, inverse ? getErBandCurve() : Signal32());
}

void Dereverberation::updateErFilter()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    // Nothing learned gives no filter whatever the band curve; "Enabled" asks for the filter at
    // every block while there is none, which then costs no curve evaluation.
    retiredErFilter.reset();
    if (!detail::hasSamples(erEstimate))
    {
        earlyReflections.removeFilter();
        return;
    }
    builtErFilterKey = currentErFilterKey();
    std::vector<float> const& frequencies = earlyReflections.getBinFrequencies();
    earlyReflections.updateFilter(frequencies.empty() ? Signal32() : erBandCurveOf(frequencies, builtErFilterKey));
}

void Dereverberation::retireErFilter() noexcept
{
    if (earlyReflections.getFilter() == nullptr)
        return;
    // Every filter swapped in empties the slot first, so it is free unless a filter was put
    // in by updateErFilter on the message thread after the last retirement: then this one
    // goes here.
    if (retiredErFilter)
        earlyReflections.removeFilter();
    else
        earlyReflections.swapFilter(retiredErFilter);
    erFilterRequested.store(true);
}

bool Dereverberation::refreshErFilter(bool always)
{
    if (!erFilterRequested.exchange(false) && !always)
        return false;

    std::unique_ptr<FirFilter> released;
    Signal32 curve;
    ErFilterKey key;
    int channels = 0;
    int frame = 0;
    int block = 0;
    std::vector<float> frequencies;
    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        released = std::move(retiredErFilter);
        key = currentErFilterKey();
        if (erMode.value.load() != Enabled || !detail::hasSamples(erEstimate) ||
            (earlyReflections.getFilter() != nullptr && builtErFilterKey == key))
            return false;
        // A copy of its own: the audio thread may learn into the engine's store later.
        curve = Signal32(erEstimate.getNumChannels(), erEstimate.getNumSamples());
        for (int c = 0; c < curve.getNumChannels(); ++c)
            vo::copy(erEstimate.getChannel(c), curve.getChannel(c), curve.getNumSamples());
        channels = earlyReflections.getChannels();
        frame = earlyReflections.getFrameSize();
        block = earlyReflections.getPreparedBlock();
        frequencies = earlyReflections.getBinFrequencies();
    }

    Signal32 const band = frequencies.empty() ? Signal32() : erBandCurveOf(frequencies, key);
    FourierTransform transform;
    std::unique_ptr<FirFilter> filter =
        EarlyReflections::buildFilter(curve, channels, frame, band, block, transform);

    bool swapped = false;
    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        bool const current = erCurveGeneration == key.curveGeneration && erMode.value.load() == Enabled &&
                             earlyReflections.getChannels() == channels &&
                             earlyReflections.getFrameSize() == frame &&
                             earlyReflections.getPreparedBlock() == block;
        if (current && filter)
        {
            if (retiredErFilter)
                released = std::move(retiredErFilter);
            // The new taps go on over the real past input, as a rebuild in place would.
            if (FirFilter* previous = earlyReflections.getFilter())
                filter->takeHistoryFrom(*previous);
            earlyReflections.swapFilter(filter);
            builtErFilterKey = key;
            swapped = true;
        }
        else if (!current)
        {
            erFilterRequested.store(true);
        }
    }
    // The previous filter and a retired one are released here, outside the lock.
    return swapped;
}

Signal32 Dereverberation::getErEstimate()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    return earlyReflections.getEstimate();
}

void Dereverberation::setErEstimate(Signal32 const& curve)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    ++erCurveGeneration;
    earlyReflections.setEstimate(curve);
}

void Dereverberation::installErEstimate(Signal32 const& curve)
{
    // What the fitting and the filter depend on, read together.
    struct Layout
    {
        int formatChannels = 0;
        int stageChannels = 0;
        int frameSize = 0;
        int preparedBlock = 0;
        bool operator==(Layout const&) const = default;
    };
    auto const currentLayout = [this] {
        bool const usable = !inputFormat.speakers.empty() && inputFormat.sampleRate > 0.0;
        return Layout{usable ? static_cast<int>(inputFormat.speakers.size()) : 0, earlyReflections.getChannels(),
                      earlyReflections.getFrameSize(), earlyReflections.getPreparedBlock()};
    };
    Layout layout;
    std::vector<float> frequencies;
    ErFilterKey key;
    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        layout = currentLayout();
        frequencies = earlyReflections.getBinFrequencies();
        key = currentErFilterKey();
    }

    Signal32 fitted = EarlyReflections::adaptedCurve(curve, layout.formatChannels, layout.frameSize);
    std::unique_ptr<FirFilter> filter;
    if (detail::hasSamples(fitted))
    {
        Signal32 const band = frequencies.empty() ? Signal32() : erBandCurveOf(frequencies, key);
        FourierTransform transform;
        filter = EarlyReflections::buildFilter(fitted, layout.stageChannels, layout.frameSize, band,
                                               layout.preparedBlock, transform);
    }

    std::unique_ptr<FirFilter> retired;
    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        if (currentLayout() == layout)
        {
            std::swap(erEstimate, fitted);
            earlyReflections.swapFilter(filter);
            retired = std::move(retiredErFilter);
            key.curveGeneration = ++erCurveGeneration;
            builtErFilterKey = key;
        }
        else
        {
            setErEstimate(curve);
            updateChannelFormat();
            updateErFilter();
        }
    }
    // The previous curve and filter are released here, outside the lock.
}

int Dereverberation::getErFrameSize()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    return earlyReflections.getFrameSize();
}

Signal32 Dereverberation::suppressSpectralPeaks(Signal32 const& ratio, Signal32 const& reference, Signal32 const& phase)
{
    return EarlyReflections::suppressSpectralPeaks(ratio, reference, phase);
}

Dereverberation::DisplaySpectra Dereverberation::getDisplaySpectra()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    DisplaySpectra spectra{inputSpectrum, outputSpectrum, Signal32()};
    // The profile stays empty unless gains and magnitudes exist with equal dimensions, which the
    // bin-by-bin product needs.
    if (detail::hasSamples(emphasisGains) && detail::hasSamples(reverbMagnitude) &&
        emphasisGains.getNumChannels() == reverbMagnitude.getNumChannels() &&
        emphasisGains.getNumSamples() == reverbMagnitude.getNumSamples())
        spectra.reverbProfile = emphasisGains * reverbMagnitude;
    return spectra;
}

namespace
{

// `into` := `source`, sample by sample into into's own store.
void copySamples(Signal32 const& source, Signal32& into)
{
    // An empty source empties the destination, so a reader never mistakes earlier samples for
    // current ones.
    if (!detail::hasSamples(source))
    {
        detail::makeEmpty(into);
        return;
    }
    detail::prepare(into, source.getNumChannels(), source.getNumSamples());
    // Samples are copied rather than the signal assigned, so the destination keeps its own store
    // and can be read after the lock is released.
    for (int c = 0; c < source.getNumChannels(); ++c)
        vo::copy(source.getChannel(c), into.getChannel(c), source.getNumSamples());
}

} // namespace

// Gives the same three spectra as getDisplaySpectra but writes into storage the caller keeps, so
// repeated calls can reuse it instead of building new signals.
void Dereverberation::copyDisplaySpectra(DisplaySpectra& into)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    copySamples(inputSpectrum, into.inputSpectrum);
    copySamples(outputSpectrum, into.outputSpectrum);
    int const channels = reverbMagnitude.getNumChannels();
    int const bins = reverbMagnitude.getNumSamples();
    if (!detail::hasSamples(emphasisGains) || !detail::hasSamples(reverbMagnitude) ||
        emphasisGains.getNumChannels() != channels || emphasisGains.getNumSamples() != bins)
    {
        // Clears a profile left by an earlier call when no matching one can be computed now.
        detail::makeEmpty(into.reverbProfile);
        return;
    }
    detail::prepare(into.reverbProfile, channels, bins);
    for (int c = 0; c < channels; ++c)
        vo::multiply(std::as_const(emphasisGains).getChannel(c), std::as_const(reverbMagnitude).getChannel(c),
                     into.reverbProfile.getChannel(c), bins);
}

void Dereverberation::copyLearnedEstimate(LearnedEstimate& into)
{
    // Curve, channel count and frame size are read under one lock so that they belong together.
    // impulseResponseOf needs all three to agree.
    std::lock_guard<std::recursive_mutex> lock(processLock);
    copySamples(earlyReflections.getEstimate(), into.curve);
    into.channels = earlyReflections.getChannels();
    into.frameSize = earlyReflections.getFrameSize();
}

// Works purely on the copied estimate and the caller's transform, so it needs no lock and can run
// beside the audio. The result is the forward response, without a band curve.
Signal32 Dereverberation::impulseResponseOf(LearnedEstimate const& estimate, FourierTransform& transform)
{
    return EarlyReflections::impulseResponseOf(estimate.curve, estimate.channels, estimate.frameSize, false, Signal32(),
                                               transform);
}

std::string Dereverberation::getName()
{
    return "Quellum 3";
}

bool Dereverberation::loadVoiceModel(std::string const& path)
{
    std::string reason;
    if (loadVoiceModel(path, reason))
        return true;
    // A file that is there but is no regular file of a model's size is named, as every file
    // the gate refuses; what the reader found wrong is for a caller that asks for the reason.
    auto const problem = morvane::files::RegularFile::problem(path, morvane::neural::NeuralModel::maxFileBytes);
    if (problem && !morvane::files::RegularFile::isMissing(*problem))
        morvane::files::RegularFile::reportSkipped("model file", path, *problem);
    return false;
}

bool Dereverberation::loadVoiceModel(std::string const& path, std::string& reason)
{
    // Reading, checking and building the network happen aside, so a block never waits for
    // the file; the lock is held only to swap the finished network in.
    auto stream = detail::openForReading(path, reason);
    if (!stream)
        return false;
    auto incoming = std::make_unique<morvane::neural::NeuralModel>();
    if (!incoming->loadModel(stream, reason))
        return false;
    auto control = std::make_shared<morvane::neural::ControlLayer>();
    // Without a layer "uconv0" the model runs as loaded and the control layer stays outside.
    incoming->insertControlLayer(control, "uconv0");
    // A few silent frames make the layers create their rings and queues here rather than in
    // the first blocks; the reset keeps them.
    int const positions = std::max(1, incoming->frequencySize);
    morvane::neural::Tensor<float> frame(std::vector<int>{1, positions, 1});
    frame.setToZero();
    for (int t = 0; t < std::max(0, incoming->lookAheadFrames) + 8; ++t)
    {
        incoming->input->push(frame, nullptr);
        incoming->output->clearQueue();
    }
    incoming->reset();

    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        std::swap(neuralModel, *incoming);
        std::swap(networkInput, frame);
        controlLayer.swap(control);
        controlLayer->setOffset(voiceDetectionSensitivity.value.load() * -0.02f);
        flush();
        // List nodes and their stores for the new look-ahead (a few, from the signal pool).
        reserveListNodes();
    }
    // The previous network and control layer go here, outside the lock.
    return true;
}

} // namespace morvane::audio
