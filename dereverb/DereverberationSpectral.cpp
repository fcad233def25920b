// The per-frame spectral core: frame analysis, the two mask estimators, and the pairing of
// frames with their masks. Every loop works on member storage sized by setFormat, so a
// steady-state frame allocates only the nodes of the list it returns (and, in Voice mode,
// whatever the network layers allocate).

#include "dereverb/Dereverberation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dereverb/DereverberationDetail.h"
#include "dereverb/DereverberationKernels.h"
#include "neural/InputLayer.h"
#include "neural/OutputLayer.h"

namespace morvane::audio
{

using detail::hasSamples;
using detail::prepare;

namespace
{

// The conventional model's rise and fall coefficients keep this share of their last value
// when they do not jump; the rest comes from the frame (1 − 0.9 in single precision).
constexpr float rateMemory = 0.9f;
constexpr float rateUpdate = 1.0f - rateMemory;
static_assert(rateUpdate == 0.100000024f, "the update share is 1 - 0.9 as single precision gives it");

float clampUnit(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

float decibelsToGain(float decibels)
{
    return std::pow(10.0f, decibels / 20.0f);
}

template <typename Cache, typename Compute>
float cached(Cache& cache, float argument, Compute compute)
{
    if (!cache.valid || cache.argument != argument)
    {
        cache.result = compute(argument);
        cache.argument = argument;
        cache.valid = true;
    }
    return cache.result;
}

} // namespace

void Dereverberation::reserveListNodes()
{
    // Nodes, and stores of the format's size, for as many frames as may wait or be in flight
    // at once, so that the first frames take them instead of allocating.
    size_t const wanted = static_cast<size_t>(getLookAheadFrames()) + 4;
    int const channels = static_cast<int>(inputFormat.speakers.size());
    int const bins = frameSize > 0 ? frameSize / 2 + 1 : 0;
    bool const sized = channels > 0 && bins > 0;
    while (spareInputBlocks.size() + inputBlocks.size() < wanted)
    {
        InputBlock& block = spareInputBlocks.emplace_back();
        if (sized)
        {
            detail::prepare(block.spectrum, channels, bins);
            detail::prepare(block.magnitude, channels, bins);
        }
    }
    while (spareMasks.size() + pendingMasks.size() < wanted)
    {
        Signal32& mask = spareMasks.emplace_back();
        if (sized)
            detail::prepare(mask, channels, bins);
    }
    while (spareSpectra.size() < wanted)
        spareSpectra.emplace_back();
    outputSpectrumPool.reserve(maximumSpareNodes);
    if (sized)
        while (outputSpectrumPool.size() < wanted)
            outputSpectrumPool.emplace_back(channels, bins);
}

std::list<ComplexSignal32> Dereverberation::process(ComplexSignal32 const& frameSpectrum, Signal32 const&, bool)
{
    std::list<ComplexSignal32> result;
    int const channels = frameSpectrum.getNumChannels();
    int const bins = frameSpectrum.getNumSamples();
    if (channels <= 0 || bins <= 0 || !frameSpectrum.hasStore())
        return result;

    float const dryGain =
        enableDrySignal.value.load() ? cached(dryGainCache, outputDryLevel.value.load(), decibelsToGain) : 0.0f;
    float const reverbGain = enableReverbSignal.value.load()
                                 ? cached(reverbGainCache, outputReverbLevel.value.load(), decibelsToGain)
                                 : 0.0f;

    if (releaseWaitingFrames)
    {
        // After a mode change the frames still waiting for the other estimator's masks go
        // out at once (unit dry gain where no mask came), so the new mode starts with its
        // own lag instead of inheriting the old backlog.
        while (pendingMasks.size() < inputBlocks.size())
            detail::fill(takeSpareMask(channels, bins), channels, bins, 0.0f);
        pairAndMix(result, dryGain, reverbGain);
        spareMasks.splice(spareMasks.end(), pendingMasks);
        neuralModel.reset();
        releaseWaitingFrames = false;
    }

    analyseFrame(frameSpectrum);
    InputBlock& block = inputBlocks.back();

    if (estimateReverbTime.value.load())
        reverbTimeEstimator.process(block.magnitude, reverbTime);

    if (processingMode.value.load() == Voice)
        estimateVoiceMasks(block.magnitude);
    else
        estimateConventionalMask(block.magnitude, block.levelRatio);

    pairAndMix(result, dryGain, reverbGain);

    // Bound the waiting lists: a network that falls behind its declared look-ahead gets the
    // oldest frames released with unit dry gain, and surplus masks are dropped.
    size_t const bound = static_cast<size_t>(getLookAheadFrames()) + 2;
    while (inputBlocks.size() > bound)
    {
        detail::fill(takeSpareMask(channels, bins), channels, bins, 0.0f);
        pairAndMix(result, dryGain, reverbGain);
    }
    while (pendingMasks.size() > bound)
        spareMasks.splice(spareMasks.end(), pendingMasks, pendingMasks.begin());
    return result;
}

void Dereverberation::analyseFrame(ComplexSignal32 const& frameSpectrum)
{
    int const channels = frameSpectrum.getNumChannels();
    int const bins = frameSpectrum.getNumSamples();

    if (spareInputBlocks.empty())
        inputBlocks.emplace_back();
    else
        inputBlocks.splice(inputBlocks.end(), spareInputBlocks, spareInputBlocks.begin());
    InputBlock& block = inputBlocks.back();

    prepare(block.spectrum, channels, bins);
    prepare(block.magnitude, channels, bins);
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        sum += kernels::copyWithMagnitudes(reinterpret_cast<float const*>(frameSpectrum.getChannel(c)),
                                           reinterpret_cast<float*>(block.spectrum.getChannel(c)),
                                           block.magnitude.getChannel(c), bins);
    }
    if (!std::isfinite(sum))
    {
        // Only an overflowing frame gets here (the block driver zeroes non-finite input);
        // it is treated as silence so that no recursive state turns non-finite.
        for (int c = 0; c < channels; ++c)
        {
            vo::setToZero(block.spectrum.getChannel(c), bins);
            vo::setToZero(block.magnitude.getChannel(c), bins);
        }
        sum = 0.0f;
    }
    block.levelRatio = sum / (previousMagnitudeSum + 1e-12f);
    previousMagnitudeSum = sum;
}

Signal32& Dereverberation::takeSpareMask(int channels, int bins)
{
    if (spareMasks.empty())
        pendingMasks.emplace_back();
    else
        pendingMasks.splice(pendingMasks.end(), spareMasks, spareMasks.begin());
    Signal32& mask = pendingMasks.back();
    prepare(mask, channels, bins);
    return mask;
}

void Dereverberation::estimateVoiceMasks(Signal32 const& magnitude)
{
    int const channels = magnitude.getNumChannels();
    int const bins = magnitude.getNumSamples();
    int const frequencySize = neuralModel.frequencySize;

    if (frequencySize <= 0 || !neuralModel.input || !neuralModel.output)
    {
        // No model: the frame pairs at once with a mask of 0 (unit dry gain).
        detail::fill(takeSpareMask(channels, bins), channels, bins, 0.0f);
        detail::fill(reverbMagnitude, channels, bins, 0.0f);
        return;
    }

    // The network sees the channel average of an unscaled Hann-windowed transform.
    int const used = std::min(frequencySize, bins);
    float const scale = static_cast<float>(frameSize) / static_cast<float>(2 * channels);
    networkInput.ensureShape(1, frequencySize, 1);
    networkInput.ensureUnique();
    float* values = networkInput.getValues();
    vo::copy(magnitude.getChannel(0), values, used);
    for (int c = 1; c < channels; ++c)
        vo::add(values, magnitude.getChannel(c), values, used);
    vo::constantMultiply(values, scale, values, used);
    vo::setToZero(values + used, frequencySize - used);

    neuralModel.input->push(networkInput, nullptr);

    Signal32* lastMask = nullptr;
    for (auto const& tensor : neuralModel.output->queue)
    {
        int const frames = tensor.getDimension(0);
        int const positions = tensor.getDimension(1);
        int const tensorChannels = tensor.getDimension(2);
        float const* masks = tensor.getValues();
        if (tensor.shape.size() < 3 || frames <= 0 || positions <= 0 || tensorChannels <= 0 || !masks ||
            static_cast<int64_t>(frames) * positions * tensorChannels > tensor.getElementCount())
            continue;
        // Frames are read with the stride the network delivered; the fill rule follows it.
        int const read = std::min(positions, bins);
        for (int t = 0; t < frames; ++t)
        {
            Signal32& mask = takeSpareMask(channels, bins);
            float* m = mask.getChannel(0);
            float const* direct = masks + static_cast<size_t>(t) * positions * tensorChannels;
            for (int f = 0; f < read; ++f)
                m[f] = direct[static_cast<size_t>(f) * tensorChannels];
            if (positions < bins)
            {
                int const width = std::max(positions / 64, 1);
                float const mean = vo::calcSum(m + positions - width, width) / static_cast<float>(width);
                vo::setToValue(mean, m + positions, bins - positions);
            }
            // The network yields the direct fraction; the reverb mask is its complement.
            vo::subtractFromConstant(m, 1.0f, m, bins);
            for (int c = 1; c < channels; ++c)
                vo::copy(m, mask.getChannel(c), bins);
            lastMask = &mask;
        }
    }
    neuralModel.output->clearQueue();

    if (lastMask)
    {
        prepare(reverbMagnitude, channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::multiply(std::as_const(*lastMask).getChannel(c), magnitude.getChannel(c), reverbMagnitude.getChannel(c),
                         bins);
    }
}

void Dereverberation::estimateConventionalMask(Signal32 const& magnitude, float levelRatio)
{
    int const channels = magnitude.getNumChannels();
    int const bins = magnitude.getNumSamples();
    int const hops = std::max(1, static_cast<int>(overlap));
    double const sampleRate = inputFormat.sampleRate;

    // Rise and fall coefficients from the frame's level change.
    float const u = clampUnit(levelRatio - 1.0f);
    attackRate = u > attackRate ? u : rateMemory * attackRate + rateUpdate * u;
    float const v = 0.3f * clampUnit(1.0f - levelRatio);
    float const r = v > decayRate ? v : rateMemory * decayRate + rateUpdate * v;
    float const decayTime = (minDecayTime / -1000.0f) * static_cast<float>(hops);
    int const frameLength = frameSize;
    float const floorRate = cached(decayFloorCache, decayTime, [frameLength, sampleRate](float seconds) {
        return static_cast<float>(
            1.0 - std::pow(2.0, static_cast<double>(frameLength) / (static_cast<double>(seconds) * sampleRate)));
    });
    decayRate = r > floorRate ? r : floorRate;

    // Reverb envelope: per-hop decay reaching -60 dB after the reverb time.
    float const reverbSeconds = reverbTime.value.load() * static_cast<float>(hops);
    float const fall = cached(reverbDecayCache, reverbSeconds, [frameLength, sampleRate](float seconds) {
        double const decay =
            std::pow(0.001, static_cast<double>(frameLength) / (static_cast<double>(seconds) * sampleRate));
        return static_cast<float>(1.0 - decay);
    });
    float const level = cached(inputLevelCache, inputReverbLevel.value.load(), decibelsToGain);

    bool const firstRatio = !hasSamples(directRatio);
    bool const firstSmoothed = !hasSamples(smoothedMagnitude);
    prepare(directRatio, channels, bins);
    prepare(smoothedMagnitude, channels, bins);
    prepare(reverbMagnitude, channels, bins);
    Signal32& mask = takeSpareMask(channels, bins);

    kernels::ConventionalStep const step{attackRate, decayRate, level, fall};
    for (int c = 0; c < channels; ++c)
    {
        float const* mag = magnitude.getChannel(c);
        float* ratio = directRatio.getChannel(c);
        float* envelope = reverbMagnitude.getChannel(c);
        float* smooth = smoothedMagnitude.getChannel(c);
        float* out = mask.getChannel(c);
        // The first frame after a reset seeds the trackers.
        kernels::conventionalBins(step, firstRatio, firstSmoothed, mag, ratio, envelope, smooth, out, bins);
    }
}

void Dereverberation::pairAndMix(std::list<ComplexSignal32>& result, float dryGain, float reverbGain)
{
    while (!pendingMasks.empty() && !inputBlocks.empty())
    {
        emitFrame(inputBlocks.front(), pendingMasks.front(), result, dryGain, reverbGain);
        releaseFront();
    }
}

void Dereverberation::smoothAcrossBins(Signal32& mask)
{
    if (smoothingFilter.getNumResponses() == 0)
        return;
    // The filter reads its own padded copy of the mask, so the result may overwrite it.
    detail::applyCentred(smoothingFilter, mask, mask, smoothingInput, smoothingOutputs);
}

void Dereverberation::releaseFront()
{
    spareMasks.splice(spareMasks.end(), pendingMasks, pendingMasks.begin());
    spareInputBlocks.splice(spareInputBlocks.end(), inputBlocks, inputBlocks.begin());
}

void Dereverberation::emitFrame(InputBlock const& block, Signal32 const& mask, std::list<ComplexSignal32>& result,
                                float dryGain, float reverbGain)
{
    int const channels = block.magnitude.getNumChannels();
    int const bins = block.magnitude.getNumSamples();

    if (!hasSamples(reverbMask))
    {
        prepare(reverbMask, channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::copy(mask.getChannel(c), reverbMask.getChannel(c), bins);
    }
    prepare(reverbMask, channels, bins);

    // The mask rises at once and falls only while the frame's level holds up.
    kernels::MixGains const gains{clampUnit(block.levelRatio - 0.8f), dryGain, reverbGain};
    bool const acrossBins = spectralSmoothing.value.load() >= 1.0f;
    if (acrossBins)
    {
        prepare(frameMask, channels, bins);
        for (int c = 0; c < channels; ++c)
            kernels::followBins(gains.follow, mask.getChannel(c), reverbMask.getChannel(c), frameMask.getChannel(c),
                                bins);
        std::lock_guard<std::mutex> lock(smoothingMutex);
        smoothAcrossBins(frameMask);
    }

    ComplexSignal32* emitted = nullptr;
    for (auto& candidate : outputSpectrumPool)
        if (!candidate.hasStore() || candidate.isUnique())
        {
            emitted = &candidate;
            break;
        }
    if (!emitted)
        emitted = &outputSpectrumPool.emplace_back();
    prepare(*emitted, channels, bins);
    prepare(inputSpectrum, channels, bins);
    prepare(outputSpectrum, channels, bins);

    for (int c = 0; c < channels; ++c)
    {
        float const* emphasis = std::as_const(emphasisGains).getChannel(c);
        float const* magnitude = block.magnitude.getChannel(c);
        kernels::mixBins(gains, !acrossBins, mask.getChannel(c), reverbMask.getChannel(c),
                         acrossBins ? std::as_const(frameMask).getChannel(c) : nullptr, emphasis, magnitude,
                         reinterpret_cast<float const*>(block.spectrum.getChannel(c)),
                         reinterpret_cast<float*>((*emitted).getChannel(c)), outputSpectrum.getChannel(c), bins);
        vo::copy(magnitude, inputSpectrum.getChannel(c), bins);
    }
    if (spareSpectra.empty())
        result.push_back(*emitted);
    else
    {
        result.splice(result.end(), spareSpectra, spareSpectra.begin());
        result.back() = *emitted;
    }
}

void Dereverberation::recycleSpectra(std::list<ComplexSignal32>& spent) noexcept
{
    // The spectra go (their stores return to outputSpectrumPool's sole ownership); the nodes
    // stay for the next frame's result. More than a frame ever returns at once are let go.
    for (ComplexSignal32& spectrum : spent)
        spectrum = ComplexSignal32();
    spareSpectra.splice(spareSpectra.end(), spent);
    while (spareSpectra.size() > maximumSpareNodes)
        spareSpectra.pop_front();
}

} // namespace morvane::audio
