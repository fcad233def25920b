#include "dereverb/Dereverberation.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <utility>

#include "core/audio/WindowFunctions.h"
#include "core/files/FileStream.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

namespace
{

constexpr double minimumSampleRate = 100.0;
constexpr double maximumSampleRate = 768000.0;

// The first power of two not below t, or half of it when that is nearer (a tie goes to the
// smaller).
int nearestPowerOfTwo(int target)
{
    int p = 1;
    while (p < target)
        p *= 2;
    return std::abs(p - target) < std::abs(p / 2 - target) ? p : p / 2;
}

bool sameSpeakers(AudioFormat const& a, AudioFormat const& b)
{
    return a.speakers == b.speakers;
}

bool sameFormat(AudioFormat const& a, AudioFormat const& b)
{
    return a.sampleRate == b.sampleRate && sameSpeakers(a, b);
}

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

template <typename Parameter>
void setUpDiscrete(Parameter& parameter)
{
    parameter.decimals = 0;
    parameter.scaleKind = 0;
    parameter.discrete = true;
    parameter.meta = false;
    parameter.automatable = true;
}

std::vector<float> binCentres(int count, double sampleRate, int frameSize)
{
    std::vector<float> frequencies(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        frequencies[static_cast<size_t>(i)] =
            static_cast<float>(static_cast<double>(i) * sampleRate / static_cast<double>(frameSize));
    return frequencies;
}

// A Hann window of n samples per channel, scaled so that each channel sums to 1.
Signal32 unitSumHann(int channels, int n)
{
    Signal32 kernel = WindowFunctions::generateHanningWindow(channels, n);
    float total = 0.0f;
    for (int c = 0; c < channels; ++c)
        total += vo::calcSum(detail::samplesOf(kernel, c), n);
    return kernel * (static_cast<float>(channels) / total);
}

} // namespace

namespace detail
{

std::shared_ptr<morvane::files::InputStream> openForReading(std::string const& path)
{
    auto stream = std::make_shared<morvane::files::FileStream>(path, "rb");
    if (!stream->isOpen())
        return nullptr;
    return stream;
}

void applyCentred(FirFilter& filter, Signal32 const& signal, Signal32& output, Signal32& padded,
                  std::vector<Signal32>& outputs)
{
    int const taps = filter.getResponseLength();
    int const channels = signal.getNumChannels();
    int const samples = signal.getNumSamples();
    if (channels < 1 || samples < 1)
        return;
    if (filter.getNumResponses() == 0 || taps < 1)
    {
        if (&output != &signal)
            for (int c = 0; c < channels; ++c)
                vo::copy(signal.getChannel(c), output.getChannel(c), samples);
        return;
    }
    int const before = (taps - 1) / 2;
    int const after = taps - 1 - before;
    filter.silenceHistory();
    prepare(padded, channels, samples + taps - 1);
    for (int c = 0; c < channels; ++c)
    {
        float const* x = signal.getChannel(c);
        float* p = padded.getChannel(c);
        vo::setToValue(x[0], p, before);
        vo::copy(x, p + before, samples);
        vo::setToValue(x[samples - 1], p + before + samples, after);
    }
    filter.processMultiple(padded, outputs);
    Signal32 const& filtered = outputs.front();
    for (int c = 0; c < channels; ++c)
        vo::copy(filtered.getChannel(c) + taps - 1, output.getChannel(c), samples);
}

} // namespace detail

Dereverberation::Dereverberation()
{
    initializeParameters();
}

Dereverberation::~Dereverberation() = default;

void Dereverberation::initializeParameters()
{
    processingMode.initialize("Processing mode", "", {detail::translate("Voice"), detail::translate("Other")}, Voice);
    setUpDiscrete(processingMode);
    setUpFloat(voiceDetectionSensitivity, "Voice detection sensitivity", "%", -100.0f, 100.0f, 0.0f, 1, 0);
    setUpFloat(reverbTime, "Reverb time", "s", 0.1f, 12.0f, 1.0f, 2, 0);
    setUpFloat(inputReverbLevel, "Input reverb level", "dB", -48.0f, 0.0f, -12.0f, 1, 0);
    erMode.initialize("ER mode", "",
                      {detail::translate("Disabled"), detail::translate("Estimate"), detail::translate("Enabled")},
                      Disabled);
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
    int const frameLength = nearestPowerOfTwo(static_cast<int>(sampleRate / 25.0));
    frameSize = frameLength;
    overlap = frameLength / (frameLength / 4);
    int const bins = frameLength / 2 + 1;

    generateWindows();

    binFrequencies = binCentres(bins, sampleRate, frameLength);
    unitGains = Signal32(channels, bins, 1.0f);
    reverbMagnitude = Signal32(channels, bins, 0.0f);
    inputSpectrum = Signal32(channels, bins, 0.0f);
    outputSpectrum = Signal32(channels, bins, 0.0f);
    frameMask = Signal32(channels, bins, 0.0f);
    reverbMask = Signal32(channels, bins, 0.0f);
    directRatio = Signal32(channels, bins, 0.0f);
    smoothedMagnitude = Signal32(channels, bins, 0.0f);
    spareInputBlocks.clear();
    spareMasks.clear();
    inputBlocks.clear();
    pendingMasks.clear();
    reserveListNodes();
    // Stores of the output spectra for as many frames as may be in flight at once.
    outputSpectrumPool.clear();
    outputSpectrumPool.reserve(maximumSpareNodes);
    while (outputSpectrumPool.size() < static_cast<size_t>(getLookAheadFrames()) + 4)
        outputSpectrumPool.emplace_back(channels, bins);
    for (CachedValue* cache : {&dryGainCache, &reverbGainCache, &inputLevelCache, &reverbDecayCache, &decayFloorCache})
        cache->valid = false;

    int const erFrame = nearestPowerOfTwo(static_cast<int>(sampleRate / 6.25));
    erFrameSize = erFrame;
    erHopSize = erFrame / 8;
    erWindow = WindowFunctions::generateHanningWindow(channels, erFrame);
    erBinFrequencies = binCentres(erFrame / 2 + 1, sampleRate, erFrame);
    erFourierTransform.allocate(erFrame, false);
    prepareEarlyReflections();

    updateSmoothingFilter();
    updateEmphasisGains();

    reverbTimeEstimator.setFormat(input, bins, frameLength / overlap);

    updateChannelFormat();
    erFilter.reset();
    updateErFilter();

    erSmoothingFilter.setImpulseResponse(unitSumHann(channels, 256));

    detail::emptyQueue(inputDelayQueue);
    detail::emptyQueue(outputQueue);

    if (channels == 2)
    {
        midSideConversion.setFormat(input, outputSide);
        float const s = 0.70710677f;
        Signal32 matrix(2, 2);
        detail::samplesOf(matrix, 0)[0] = s;
        detail::samplesOf(matrix, 0)[1] = s;
        detail::samplesOf(matrix, 1)[0] = s;
        detail::samplesOf(matrix, 1)[1] = -s;
        detail::setMixMatrix(midSideConversion, matrix);
    }

    reserveForSmallBlocks();

    // The state is reset after every table exists, so that reset finds them sized.
    reset();

    notifyFormatChanged(inputFormat, outputFormat);
    return true;
}

void Dereverberation::reserveForSmallBlocks()
{
    // With blocks of a single sample the queues hold one entry per sample (up to the latency
    // and a frame, or the learning frame M), and the framing keeps each block's mid/side or
    // filtered copy until its frame is cut. Growing the queues and the signal pool to that
    // once here keeps the first blocks from reaching the system allocator.
    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const held = 2 * frameSize + getHopSize() * (getLookAheadFrames() + 2);
    Signal32 const sample(channels, 1, 0.0f);
    for (SignalQueue<Signal32>* queue : {&inputDelayQueue, &outputQueue, &inputQueue})
    {
        for (int i = 0; i < held; ++i)
            queue->add(sample);
        queue->clear();
    }
    if (erInputQueue.getLength() == 0)
    {
        for (int i = 0; i < erFrameSize + erHopSize; ++i)
            erInputQueue.add(sample);
        erInputQueue.clear();
    }
    std::vector<Signal32> copies;
    copies.reserve(static_cast<size_t>(frameSize + getHopSize()));
    for (int i = 0; i < frameSize + getHopSize(); ++i)
        copies.emplace_back(channels, 1);
}

int Dereverberation::getLookAheadFrames() const
{
    if (detail::modelFrequencySize(neuralModel) <= 0)
        return 0;
    return std::max(0, detail::modelLookAheadFrames(neuralModel));
}

ProcessingInfo Dereverberation::getProcessingInfo()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    ProcessingInfo info;
    int const n = frameSize;
    int const k = std::max(1, static_cast<int>(overlap));
    int const delay = processingMode.value.load() == Other ? n : n * (getLookAheadFrames() + 1);
    info.reservedInt = 0;
    info.latencySamples = n + delay / k;
    info.extraLatencySamples = 0;
    info.reservedDouble = 1.0;
    info.reservedWord = 0;
    return info;
}

void Dereverberation::reset()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    BaseSpectralProcessor::reset();

    // Emptied signals keep their stores, so the first frame after a reset reuses them.
    detail::makeEmpty(reverbMask);
    detail::makeEmpty(directRatio);
    detail::makeEmpty(smoothedMagnitude);
    detail::makeEmpty(erPreviousMagnitude);

    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const bins = frameSize > 0 ? frameSize / 2 + 1 : 0;
    detail::fill(reverbMagnitude, channels, bins, 0.0f);

    previousMagnitudeSum = 0.0f;
    attackRate = 0.0f;
    decayRate = 0.0f;
    reverbTimeEstimator.reset();

    flush();
}

void Dereverberation::flush()
{
    BaseSpectralProcessor::flush();
    std::lock_guard<std::recursive_mutex> lock(processLock);

    detail::emptyQueue(inputDelayQueue);
    detail::emptyQueue(outputQueue);
    spareInputBlocks.splice(spareInputBlocks.end(), inputBlocks);
    spareMasks.splice(spareMasks.end(), pendingMasks);
    releaseWaitingFrames = false;
    neuralModel.reset();
    detail::makeEmpty(inputSpectrum);
    detail::makeEmpty(outputSpectrum);
}

void Dereverberation::updateChannelFormat()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const oldChannels = detail::channelsOf(erEstimate);
    int const bins = detail::lengthOf(erEstimate);
    if (channels >= 1 && inputFormat.sampleRate > 0.0 && detail::hasData(erEstimate) && bins >= 1 && oldChannels >= 1 &&
        oldChannels != channels)
    {
        Signal32 average = Signal32::sumChannels(erEstimate) * (1.0f / static_cast<float>(oldChannels));
        Signal32 adapted(channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::copy(detail::samplesOf(std::as_const(average), 0), detail::samplesOf(adapted, c), bins);
        erEstimate = adapted;
    }
    fitErEstimateToFrameSize();
}

std::string Dereverberation::getName()
{
    return "Quellum 3";
}

bool Dereverberation::loadVoiceModel(std::string const& path)
{
    // Reading, checking and building the network happen aside, so a block never waits for
    // the file; the lock is held only to swap the finished network in.
    auto stream = detail::openForReading(path);
    if (!stream)
        return false;
    auto incoming = std::make_unique<morvane::neural::NeuralModel>();
    if (!incoming->loadModel(stream))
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
    size_t const wanted = static_cast<size_t>(std::max(0, incoming->lookAheadFrames)) + 4;
    std::list<InputBlock> blocks(wanted);
    std::list<Signal32> masks(wanted);
    std::list<ComplexSignal32> spectra(wanted);

    {
        std::lock_guard<std::recursive_mutex> lock(processLock);
        std::swap(neuralModel, *incoming);
        std::swap(networkInput, frame);
        controlLayer.swap(control);
        controlLayer->setOffset(voiceDetectionSensitivity.value.load() * -0.02f);
        if (spareInputBlocks.size() < wanted)
            spareInputBlocks.splice(spareInputBlocks.end(), blocks);
        if (spareMasks.size() < wanted)
            spareMasks.splice(spareMasks.end(), masks);
        if (spareSpectra.size() < wanted)
            spareSpectra.splice(spareSpectra.end(), spectra);
        flush();
    }
    // The previous network and control layer go here, outside the lock.
    return true;
}

} // namespace morvane::audio
