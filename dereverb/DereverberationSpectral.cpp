// The per-frame spectral core: frame analysis, the two mask estimators, and the pairing of
// frames with their masks. Every loop works on member storage sized by setFormat, so a
// steady-state frame allocates only the nodes of the list it returns (and, in Voice mode,
// whatever the network layers allocate).

#include "dereverb/Dereverberation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#include "dereverb/DereverberationDetail.h"
#include "neural/InputLayer.h"
#include "neural/OutputLayer.h"

namespace morvane::audio {

using detail::channelsOf;
using detail::hasSamples;
using detail::lengthOf;
using detail::prepare;
using detail::samplesOf;

namespace {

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

// Copies a spectrum channel and writes its magnitudes in one pass; returns their sum. A
// magnitude beyond the float range comes out infinite and the caller treats the frame as
// silence.
float copyWithMagnitudes(std::complex<float> const* __restrict spectrum, std::complex<float>* __restrict copy,
                         float* __restrict magnitude, int bins)
{
    float const* in = reinterpret_cast<float const*>(spectrum);
    float* out = reinterpret_cast<float*>(copy);
    __m128 total = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= bins; i += 4)
    {
        __m128 const low = _mm_loadu_ps(in + 2 * i);      // re0 im0 re1 im1
        __m128 const high = _mm_loadu_ps(in + 2 * i + 4); // re2 im2 re3 im3
        _mm_storeu_ps(out + 2 * i, low);
        _mm_storeu_ps(out + 2 * i + 4, high);
        __m128 const re = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 const im = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 const m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
        _mm_storeu_ps(magnitude + i, m);
        total = _mm_add_ps(total, m);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, total);
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < bins; ++i)
    {
        copy[i] = spectrum[i];
        float const re = spectrum[i].real();
        float const im = spectrum[i].imag();
        magnitude[i] = std::sqrt(re * re + im * im);
        sum += magnitude[i];
    }
    return sum;
}

struct ConventionalStep
{
    float attack;
    float release;
    float level;
    float fall;
};

// One frame of the conventional model over one channel: the direct-ratio tracker, the
// reverb envelope with its limit, the slow magnitude and the resulting mask. Written with
// SSE selects: with IEEE trapping semantics the compiler will not if-convert std::max.
template <bool FirstRatio, bool FirstSmoothed>
void conventionalBins(ConventionalStep const step, float const* __restrict mag, float* __restrict ratio,
                      float* __restrict envelope, float* __restrict smooth, float* __restrict out, int bins)
{
    __m128 const zero = _mm_setzero_ps();
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const tiny = _mm_set1_ps(1e-12f);
    __m128 const lowest = _mm_set1_ps(-0.2f);
    __m128 const keep = _mm_set1_ps(0.7f);
    __m128 const take = _mm_set1_ps(0.3f);
    __m128 const attack = _mm_set1_ps(step.attack);
    __m128 const release = _mm_set1_ps(step.release);
    __m128 const level = _mm_set1_ps(step.level);
    __m128 const fall = _mm_set1_ps(step.fall);
    int i = 0;
    for (; i + 4 <= bins; i += 4)
    {
        __m128 const m = _mm_loadu_ps(mag + i);
        __m128 const old = _mm_loadu_ps(envelope + i);
        __m128 const q = _mm_max_ps(_mm_div_ps(_mm_sub_ps(m, old), _mm_add_ps(m, tiny)), lowest);
        __m128 const tracked = FirstRatio ? q : _mm_loadu_ps(ratio + i);
        __m128 const e = _mm_sub_ps(q, tracked);
        __m128 const newRatio = _mm_add_ps(_mm_add_ps(tracked, _mm_mul_ps(_mm_max_ps(e, zero), attack)),
                                           _mm_mul_ps(_mm_min_ps(e, zero), release));
        _mm_storeu_ps(ratio + i, newRatio);

        __m128 const f = _mm_sub_ps(_mm_mul_ps(m, level), old);
        __m128 raised = _mm_add_ps(_mm_add_ps(old, _mm_max_ps(f, zero)), _mm_mul_ps(fall, _mm_min_ps(f, zero)));

        __m128 const previous = FirstSmoothed ? m : _mm_loadu_ps(smooth + i);
        __m128 const slow = _mm_add_ps(_mm_mul_ps(keep, previous), _mm_mul_ps(take, m));
        _mm_storeu_ps(smooth + i, slow);

        raised = _mm_sub_ps(raised, _mm_max_ps(_mm_sub_ps(_mm_mul_ps(keep, raised), slow), zero));
        _mm_storeu_ps(envelope + i, raised);
        _mm_storeu_ps(out + i, _mm_sub_ps(one, _mm_min_ps(_mm_max_ps(newRatio, zero), one)));
    }
    for (; i < bins; ++i)
    {
        float const m = mag[i];
        float const old = envelope[i];
        float const q = std::max((m - old) / (m + 1e-12f), -0.2f);
        float const tracked = FirstRatio ? q : ratio[i];
        float const e = q - tracked;
        float const newRatio = tracked + std::max(e, 0.0f) * step.attack + std::min(e, 0.0f) * step.release;
        ratio[i] = newRatio;

        float const f = m * step.level - old;
        float raised = old + std::max(f, 0.0f) + step.fall * std::min(f, 0.0f);

        float const slow = 0.7f * (FirstSmoothed ? m : smooth[i]) + 0.3f * m;
        smooth[i] = slow;

        raised = raised - std::max(0.7f * raised - slow, 0.0f);
        envelope[i] = raised;
        out[i] = 1.0f - clampUnit(newRatio);
    }
}

} // namespace

std::list<ComplexSignal32> Dereverberation::process(ComplexSignal32 const& frameSpectrum, Signal32 const&, bool)
{
    std::list<ComplexSignal32> result;
    int const channels = channelsOf(frameSpectrum);
    int const bins = lengthOf(frameSpectrum);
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
    int const channels = channelsOf(frameSpectrum);
    int const bins = lengthOf(frameSpectrum);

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
        sum += copyWithMagnitudes(samplesOf(frameSpectrum, c), samplesOf(block.spectrum, c),
                                  samplesOf(block.magnitude, c), bins);
    }
    if (!std::isfinite(sum))
    {
        // Only an overflowing frame gets here (the block driver zeroes non-finite input);
        // it is treated as silence so that no recursive state turns non-finite.
        for (int c = 0; c < channels; ++c)
        {
            vo::setToZero(samplesOf(block.spectrum, c), bins);
            vo::setToZero(samplesOf(block.magnitude, c), bins);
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
    int const channels = channelsOf(magnitude);
    int const bins = lengthOf(magnitude);
    int const frequencySize = detail::modelFrequencySize(neuralModel);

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
    vo::copy(samplesOf(magnitude, 0), values, used);
    for (int c = 1; c < channels; ++c)
        vo::add(values, samplesOf(magnitude, c), values, used);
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
        if (tensor.shape.size() < 3 || frames <= 0 || positions <= 0 || tensorChannels <= 0 || !masks
            || static_cast<int64_t>(frames) * positions * tensorChannels > tensor.getElementCount())
            continue;
        // Frames are read with the stride the network delivered; the fill rule follows it.
        int const read = std::min(positions, bins);
        for (int t = 0; t < frames; ++t)
        {
            Signal32& mask = takeSpareMask(channels, bins);
            float* m = samplesOf(mask, 0);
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
                vo::copy(m, samplesOf(mask, c), bins);
            lastMask = &mask;
        }
    }
    neuralModel.output->clearQueue();

    if (lastMask)
    {
        prepare(reverbMagnitude, channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::multiply(samplesOf(std::as_const(*lastMask), c), samplesOf(magnitude, c),
                         samplesOf(reverbMagnitude, c), bins);
    }
}

void Dereverberation::estimateConventionalMask(Signal32 const& magnitude, float levelRatio)
{
    int const channels = channelsOf(magnitude);
    int const bins = lengthOf(magnitude);
    int const hops = std::max(1, static_cast<int>(overlap));
    double const sampleRate = inputFormat.sampleRate;

    // Rise and fall coefficients from the frame's level change.
    float const u = clampUnit(levelRatio - 1.0f);
    attackRate = u > attackRate ? u : 0.9f * attackRate + 0.100000024f * u;
    float const v = 0.3f * clampUnit(1.0f - levelRatio);
    float const r = v > decayRate ? v : 0.9f * decayRate + 0.100000024f * v;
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

    ConventionalStep const step{attackRate, decayRate, level, fall};
    for (int c = 0; c < channels; ++c)
    {
        float const* mag = samplesOf(magnitude, c);
        float* ratio = samplesOf(directRatio, c);
        float* envelope = samplesOf(reverbMagnitude, c);
        float* smooth = samplesOf(smoothedMagnitude, c);
        float* out = samplesOf(mask, c);
        // The first frame after a reset seeds the trackers; the branch is kept out of the
        // per-bin loop so that it vectorises.
        if (firstRatio && firstSmoothed)
            conventionalBins<true, true>(step, mag, ratio, envelope, smooth, out, bins);
        else if (firstRatio)
            conventionalBins<true, false>(step, mag, ratio, envelope, smooth, out, bins);
        else if (firstSmoothed)
            conventionalBins<false, true>(step, mag, ratio, envelope, smooth, out, bins);
        else
            conventionalBins<false, false>(step, mag, ratio, envelope, smooth, out, bins);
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

void Dereverberation::releaseFront()
{
    spareMasks.splice(spareMasks.end(), pendingMasks, pendingMasks.begin());
    spareInputBlocks.splice(spareInputBlocks.end(), inputBlocks, inputBlocks.begin());
}

namespace {

// Per channel and bin: the time-smoothed mask follows the new one (rising at once, falling
// by `follow`), is clamped to 0..1 and weights the dry and reverb gains; the frame's
// spectrum is scaled by the gain and its magnitude published. With Follow false the mask
// comes ready (smoothed across bins) in `weights` and `smoothed` is not touched.
struct MixGains
{
    float follow;
    float dry;
    float reverb;
};

template <bool Follow>
void mixBins(MixGains const gains, float const* __restrict incoming, float* __restrict smoothed,
             float const* __restrict weights, float const* __restrict emphasis, float const* __restrict magnitude,
             std::complex<float> const* __restrict in, std::complex<float>* __restrict out,
             float* __restrict published, int bins)
{
    __m128 const zero = _mm_setzero_ps();
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const share = _mm_set1_ps(gains.follow);
    __m128 const dryLevel = _mm_set1_ps(gains.dry);
    __m128 const reverbLevel = _mm_set1_ps(gains.reverb);
    int i = 0;
    for (; i + 4 <= bins; i += 4)
    {
        __m128 weight;
        if constexpr (Follow)
        {
            __m128 const current = _mm_loadu_ps(smoothed + i);
            __m128 const d = _mm_sub_ps(_mm_loadu_ps(incoming + i), current);
            __m128 const updated =
                _mm_add_ps(_mm_add_ps(current, _mm_max_ps(d, zero)), _mm_mul_ps(share, _mm_min_ps(d, zero)));
            _mm_storeu_ps(smoothed + i, updated);
            weight = _mm_min_ps(_mm_max_ps(updated, zero), one);
        }
        else
            weight = _mm_loadu_ps(weights + i);
        __m128 const dry =
            _mm_min_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_loadu_ps(emphasis + i), weight)), zero), one);
        __m128 const gain = _mm_add_ps(_mm_mul_ps(dry, dryLevel), _mm_mul_ps(weight, reverbLevel));
        _mm_storeu_ps(published + i, _mm_mul_ps(_mm_loadu_ps(magnitude + i), gain));
        // Each gain scales the real and imaginary part of its bin.
        float* pairs = reinterpret_cast<float*>(out + i);
        float const* source = reinterpret_cast<float const*>(in + i);
        _mm_storeu_ps(pairs, _mm_mul_ps(_mm_loadu_ps(source), _mm_unpacklo_ps(gain, gain)));
        _mm_storeu_ps(pairs + 4, _mm_mul_ps(_mm_loadu_ps(source + 4), _mm_unpackhi_ps(gain, gain)));
    }
    for (; i < bins; ++i)
    {
        float weight;
        if constexpr (Follow)
        {
            float const d = incoming[i] - smoothed[i];
            float const updated = smoothed[i] + std::max(d, 0.0f) + gains.follow * std::min(d, 0.0f);
            smoothed[i] = updated;
            weight = clampUnit(updated);
        }
        else
            weight = weights[i];
        float const dry = clampUnit(1.0f - emphasis[i] * weight);
        float const gain = dry * gains.dry + weight * gains.reverb;
        published[i] = magnitude[i] * gain;
        out[i] = in[i] * gain;
    }
}

// The follow step alone, for the path that smooths the clamped mask across bins before mixing.
void followBins(float follow, float const* __restrict incoming, float* __restrict smoothed,
                float* __restrict clamped, int bins)
{
    __m128 const zero = _mm_setzero_ps();
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const share = _mm_set1_ps(follow);
    int i = 0;
    for (; i + 4 <= bins; i += 4)
    {
        __m128 const current = _mm_loadu_ps(smoothed + i);
        __m128 const d = _mm_sub_ps(_mm_loadu_ps(incoming + i), current);
        __m128 const updated =
            _mm_add_ps(_mm_add_ps(current, _mm_max_ps(d, zero)), _mm_mul_ps(share, _mm_min_ps(d, zero)));
        _mm_storeu_ps(smoothed + i, updated);
        _mm_storeu_ps(clamped + i, _mm_min_ps(_mm_max_ps(updated, zero), one));
    }
    for (; i < bins; ++i)
    {
        float const d = incoming[i] - smoothed[i];
        float const updated = smoothed[i] + std::max(d, 0.0f) + follow * std::min(d, 0.0f);
        smoothed[i] = updated;
        clamped[i] = clampUnit(updated);
    }
}

} // namespace

void Dereverberation::emitFrame(InputBlock const& block, Signal32 const& mask, std::list<ComplexSignal32>& result,
                                float dryGain, float reverbGain)
{
    int const channels = channelsOf(block.magnitude);
    int const bins = lengthOf(block.magnitude);

    if (!hasSamples(reverbMask))
    {
        prepare(reverbMask, channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::copy(samplesOf(mask, c), samplesOf(reverbMask, c), bins);
    }
    prepare(reverbMask, channels, bins);

    // The mask rises at once and falls only while the frame's level holds up.
    MixGains const gains{clampUnit(block.levelRatio - 0.8f), dryGain, reverbGain};
    bool const acrossBins = spectralSmoothing.value.load() >= 1.0f;
    if (acrossBins)
    {
        prepare(frameMask, channels, bins);
        for (int c = 0; c < channels; ++c)
            followBins(gains.follow, samplesOf(mask, c), samplesOf(reverbMask, c), samplesOf(frameMask, c), bins);
        std::lock_guard<std::mutex> lock(smoothingMutex);
        frameMask = smoothingFilter.applyDirectly(frameMask);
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
        float const* emphasis = samplesOf(std::as_const(emphasisGains), c);
        float const* magnitude = samplesOf(block.magnitude, c);
        if (acrossBins)
            mixBins<false>(gains, nullptr, nullptr, samplesOf(std::as_const(frameMask), c), emphasis, magnitude,
                           samplesOf(block.spectrum, c), samplesOf(*emitted, c), samplesOf(outputSpectrum, c), bins);
        else
            mixBins<true>(gains, samplesOf(mask, c), samplesOf(reverbMask, c), nullptr, emphasis, magnitude,
                          samplesOf(block.spectrum, c), samplesOf(*emitted, c), samplesOf(outputSpectrum, c), bins);
        vo::copy(magnitude, samplesOf(inputSpectrum, c), bins);
    }
    result.push_back(*emitted);
}

} // namespace morvane::audio
