// The early-reflection stage: learning the colouring of the early reflections from the input,
// and the minimum-phase inverse filter built from it.

#include "dereverb/EarlyReflections.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "core/audio/WindowFunctions.h"
#include "core/vo/VectorOperations.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

namespace
{

// The learning frame M is the power of two nearest this share of the sample rate.
constexpr double framesPerSecond = 6.25;
constexpr int hopsPerFrame = 8;
constexpr int smoothingTaps = 256;
constexpr float minimumRatio = 0.3f;
constexpr float maximumRatio = 5.0f;
// The learned curve is limited to ±16 dB before it is inverted.
constexpr float curveFloor = 0.15848932f;
constexpr float curveCeiling = 6.3095737f;
constexpr float logFloor = 1e-10f;
// Three neighbouring bins whose phases differ by less than this (radians, summed) are a tone.
constexpr float stationarySpread = 0.3f;
constexpr float singlePi = 3.1415927f;
constexpr double twoPi = 6.283185307179586;

// x minus the nearest whole number of turns (ties to even), the turn count found in double.
float wrapPhase(float x)
{
    double const turns = std::nearbyint(static_cast<double>(x) / twoPi);
    return x - static_cast<float>(turns * twoPi);
}

bool isFinite(float const* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

/**
 * `curve` with `channels` channels of `bins` bins. A curve that already has that shape and
 * only finite values is returned as it is (shared, nothing allocated). Otherwise a new curve:
 * with another channel count every channel is the channel average; with another bin count
 * the bins keep their index, which keeps their frequency whenever the curve was learned at a
 * rate a power of two away (M follows the rate, so the bin spacing is the same), and bins the
 * curve does not reach are flat (1.0); non-finite values become 1.0. Allocates only then.
 */
Signal32 conformCurve(Signal32 const& curve, int channels, int bins)
{
    int const oldChannels = curve.getNumChannels();
    int const oldBins = curve.getNumSamples();
    if (!detail::hasSamples(curve) || channels < 1 || bins < 1)
        return Signal32();

    bool fits = oldChannels == channels && oldBins == bins;
    for (int c = 0; fits && c < channels; ++c)
        fits = isFinite(curve.getChannel(c), bins);
    if (fits)
        return curve;

    int const kept = std::min(oldBins, bins);
    Signal32 result(channels, bins, 1.0f);
    if (oldChannels == channels)
    {
        for (int c = 0; c < channels; ++c)
            vo::copy(curve.getChannel(c), result.getChannel(c), kept);
    }
    else
    {
        float* row = result.getChannel(0);
        vo::setToZero(row, kept);
        for (int c = 0; c < oldChannels; ++c)
            vo::add(curve.getChannel(c), row, row, kept);
        vo::constantMultiply(row, 1.0f / static_cast<float>(oldChannels), row, kept);
        for (int c = 1; c < channels; ++c)
            vo::copy(row, result.getChannel(c), bins);
    }
    for (int c = 0; c < channels; ++c)
    {
        float* row = result.getChannel(c);
        for (int k = 0; k < bins; ++k)
            if (!std::isfinite(row[k]))
                row[k] = 1.0f;
    }
    return result;
}

} // namespace

EarlyReflections::EarlyReflections(Signal32& learnedCurve) : estimate(learnedCurve) {}
EarlyReflections::~EarlyReflections() = default;

void EarlyReflections::setFormat(int channelCount, double sampleRate)
{
    channels = channelCount;
    frameSize = detail::nearestPowerOfTwo(static_cast<int>(sampleRate / framesPerSecond));
    hopSize = frameSize / hopsPerFrame;
    window = WindowFunctions::generateHanningWindow(channels, frameSize);
    binFrequencies = detail::binCentres(frameSize / 2 + 1, sampleRate, frameSize);
    fourierTransform.allocate(frameSize, false);
    smoothingFilter.setImpulseResponse(detail::unitSumHann(channels, smoothingTaps));

    // The inverse filter has M/2 taps; its partitions transform 2P points for P = 128 .. M/4,
    // and a head partition 2B points for a power-of-two host block B. Planning every size up to
    // 2M once here makes those plans cache lookups when the filter is built on the audio thread.
    for (int n = 256; n <= 2 * frameSize; n *= 2)
    {
        FourierTransform warmUp;
        warmUp.allocate(n, false);
    }

    // Blocks of one sample take one queue entry each.
    if (inputQueue.getLength() == 0)
    {
        Signal32 const sample(channels, 1, 0.0f);
        for (int i = 0; i < frameSize + hopSize; ++i)
            inputQueue.add(sample);
        inputQueue.clear();
    }

    // One silent step through the learning storage sizes it, and the smoothing filter's own.
    int const bins = frameSize / 2 + 1;
    using detail::prepare;
    prepare(storage.frame, channels, frameSize);
    prepare(storage.spectrum, channels, bins);
    // Every store is written once here, so the first learning step faults no page in.
    storage.frame.setToZero();
    storage.spectrum.setToZero();
    for (Signal32* row : {&storage.magnitude, &storage.flux, &storage.smoothed, &storage.ratio, &storage.ones,
                          &storage.phase, &storage.correctedPhase, &storage.learned})
    {
        prepare(*row, channels, bins);
        row->setToZero();
    }
    detail::applyCentred(smoothingFilter, storage.flux, storage.smoothed, storage.smoothingInput,
                         storage.smoothingOutputs);
    prepare(previousMagnitude, channels, bins);
    detail::makeEmpty(previousMagnitude);
    // A store for the first curve learned, unless one is already there.
    if (!estimate.hasStore())
    {
        prepare(estimate, channels, bins);
        detail::makeEmpty(estimate);
    }
}

void EarlyReflections::forgetEstimate() noexcept
{
    // An estimate nobody else shares keeps its store for the next curve learned into it.
    if (estimate.isUnique())
        detail::makeEmpty(estimate);
    else
        estimate = Signal32();
}

void EarlyReflections::resetAnalysis() noexcept
{
    detail::makeEmpty(previousMagnitude);
}

void EarlyReflections::setEstimate(Signal32 const& curve)
{
    estimate = curve;
}

void EarlyReflections::adaptEstimate(int channelCount)
{
    estimate = adaptedCurve(estimate, channelCount, frameSize);
}

Signal32 EarlyReflections::adaptedCurve(Signal32 const& curve, int channelCount, int stageFrameSize)
{
    Signal32 result = curve;
    int const oldChannels = result.getNumChannels();
    int const bins = result.getNumSamples();
    if (channelCount >= 1 && result.hasStore() && bins >= 1 && oldChannels >= 1 && oldChannels != channelCount)
    {
        Signal32 average = Signal32::sumChannels(result) * (1.0f / static_cast<float>(oldChannels));
        Signal32 adapted(channelCount, bins);
        for (int c = 0; c < channelCount; ++c)
            vo::copy(std::as_const(average).getChannel(0), adapted.getChannel(c), bins);
        result = adapted;
    }
    if (stageFrameSize < 2 || !detail::hasSamples(result))
        return result;
    return conformCurve(result, result.getNumChannels(), stageFrameSize / 2 + 1);
}

void EarlyReflections::learn(Signal32 const& block)
{
    // Before a format is set (M = 0) there is nothing to learn with, and a queue that is never
    // consumed would grow with every block.
    if (frameSize < 2 || hopSize < 1 || channels < 1 || block.getNumChannels() != channels ||
        window.getNumChannels() < channels || window.getNumSamples() != frameSize)
        return;
    inputQueue.add(block);
    while (inputQueue.getLength() >= frameSize)
        learnFrame();
}

void EarlyReflections::learnFrame()
{
    using detail::prepare;
    int const points = frameSize;
    int const hop = hopSize;
    int const bins = points / 2 + 1;
    // Every step works in storage kept from step to step.
    prepare(storage.frame, channels, points);
    inputQueue.peek(storage.frame);
    inputQueue.skip(hop);

    for (int c = 0; c < channels; ++c)
        vo::multiply(std::as_const(storage.frame).getChannel(c), window.getChannel(c), storage.frame.getChannel(c),
                     points);
    prepare(storage.spectrum, channels, bins);
    fourierTransform.forwardReal(storage.frame, storage.spectrum);
    prepare(storage.magnitude, channels, bins);
    prepare(storage.flux, channels, bins);
    bool const hasPrevious =
        previousMagnitude.getNumChannels() == channels && previousMagnitude.getNumSamples() == bins;
    for (int c = 0; c < channels; ++c)
    {
        float* magnitude = storage.magnitude.getChannel(c);
        float* flux = storage.flux.getChannel(c);
        vo::calcMagnitudes(std::as_const(storage.spectrum).getChannel(c), magnitude, bins);
        if (hasPrevious)
        {
            vo::subtract(std::as_const(previousMagnitude).getChannel(c), magnitude, flux, bins);
            vo::abs(flux, flux, bins);
        }
        else
        {
            vo::copy(magnitude, flux, bins);
        }
    }
    prepare(previousMagnitude, channels, bins);
    for (int c = 0; c < channels; ++c)
        vo::copy(std::as_const(storage.magnitude).getChannel(c), previousMagnitude.getChannel(c), bins);

    // A channel whose change is zero (or not finite) carries no signal: it teaches nothing
    // and leaves its part of the curve as it is.
    Signal32 const& flux = storage.flux;
    auto const channelLevel = [&](int c) {
        auto const rms = static_cast<double>(vo::calcRms(flux.getChannel(c), bins));
        return std::isfinite(rms) ? rms : 0.0;
    };
    double sumOfSquares = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double const rms = channelLevel(c);
        sumOfSquares += rms * rms;
    }
    double const level = std::sqrt(static_cast<double>(channels) * sumOfSquares);
    if (!(level > 0.0) || !std::isfinite(level))
        return;

    prepare(storage.smoothed, channels, bins);
    detail::applyCentred(smoothingFilter, flux, storage.smoothed, storage.smoothingInput, storage.smoothingOutputs);
    prepare(storage.ratio, channels, bins);
    for (int c = 0; c < channels; ++c)
    {
        float const* change = flux.getChannel(c);
        float const* smoothed = std::as_const(storage.smoothed).getChannel(c);
        float* out = storage.ratio.getChannel(c);
        // Where the smoothed change is 0 the change is 0 too: no colouring, ratio 1.
        for (int k = 0; k < bins; ++k)
            out[k] = smoothed[k] > 0.0f ? change[k] / smoothed[k] : 1.0f;
        vo::bound(out, out, minimumRatio, maximumRatio, bins);
    }

    bool const first = !detail::hasSamples(estimate);
    if (!first && (estimate.getNumChannels() != channels || estimate.getNumSamples() != bins))
        estimate = conformCurve(estimate, channels, bins);
    if (first)
        detail::fill(storage.ones, channels, bins, 1.0f);
    Signal32 const& reference = first ? storage.ones : estimate;

    prepare(storage.phase, channels, bins);
    for (int c = 0; c < channels; ++c)
        vo::calcPhases(std::as_const(storage.spectrum).getChannel(c), storage.phase.getChannel(c), bins);
    Signal32& learned = storage.learned;
    suppressSpectralPeaks(storage.ratio, reference, storage.phase, learned, storage.correctedPhase);
    for (int c = 0; c < channels; ++c)
        if (!(channelLevel(c) > 0.0))
            vo::copy(reference.getChannel(c), learned.getChannel(c), bins);

    if (first)
    {
        prepare(estimate, channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::copy(std::as_const(learned).getChannel(c), estimate.getChannel(c), bins);
        weight = level;
    }
    else
    {
        float const oldWeight = static_cast<float>(weight);
        float const newWeight = static_cast<float>(level);
        float const total = static_cast<float>(weight + level);
        estimate.ensureUnique();
        for (int c = 0; c < channels; ++c)
        {
            if (!(channelLevel(c) > 0.0))
                return;
            float* row = estimate.getChannel(c);
            vo::constantMultiply(row, oldWeight, row, bins);
            vo::constantMultiplyAndAdd(std::as_const(learned).getChannel(c), newWeight, row, bins);
            vo::constantDivide(row, total, row, bins);
        }
        weight += level;
    }
}

Signal32 EarlyReflections::getImpulseResponse(bool inverse, Signal32 const& bandCurve)
{
    return impulseResponseOf(estimate, channels, frameSize, inverse, bandCurve, fourierTransform);
}

Signal32 EarlyReflections::impulseResponseOf(Signal32 const& learned, int stageChannels, int stageFrameSize,
                                             bool inverse, Signal32 const& bandCurve, FourierTransform& transform)
{
    int const points = stageFrameSize;
    if (!detail::hasSamples(learned) || points < 2 || stageChannels < 1)
        return Signal32();

    int const bins = points / 2 + 1;
    Signal32 curve = Signal32::bound(conformCurve(learned, stageChannels, bins), curveFloor, curveCeiling);

    if (inverse)
    {
        for (int c = 0; c < stageChannels; ++c)
        {
            float* row = curve.getChannel(c);
            for (int k = 0; k < bins; ++k)
                row[k] = 1.0f / row[k];
        }
        if (bandCurve.hasStore() && bandCurve.getNumChannels() >= 1 && bandCurve.getNumSamples() == bins)
        {
            // Where the band curve is 1 the inverse applies fully, where it is 0 the response
            // is flat; the gain parameter scales how much of the inverse applies.
            float const* band = bandCurve.getChannel(0);
            for (int c = 0; c < stageChannels; ++c)
            {
                float* row = curve.getChannel(c);
                for (int k = 0; k < bins; ++k)
                    row[k] = row[k] * band[k] + (1.0f - band[k]);
            }
        }
    }

    int const n = 2 * bins - 2;
    int const half = points / 2;
    float const scale = 1.0f / static_cast<float>(n);

    // Real cepstrum of the even-extended log magnitude, turned into the minimum phase.
    Signal32 logMagnitude(stageChannels, n);
    for (int c = 0; c < stageChannels; ++c)
    {
        float const* magnitude = curve.getChannel(c);
        float* x = logMagnitude.getChannel(c);
        for (int k = 0; k < bins; ++k)
            x[k] = std::log(std::max(magnitude[k] * scale, logFloor));
        for (int k = 1; k <= bins - 2; ++k)
            x[n - k] = x[k];
    }
    ComplexSignal32 cepstrum(stageChannels, bins);
    transform.forwardReal(logMagnitude, cepstrum);
    for (int c = 0; c < stageChannels; ++c)
    {
        std::complex<float>* y = cepstrum.getChannel(c);
        for (int k = 0; k < bins; ++k)
            y[k] = std::complex<float>(-y[k].imag() * scale, y[k].real() * scale);
        y[0] = std::complex<float>(0.0f, 0.0f);
    }
    Signal32 phase(stageChannels, n);
    transform.inverseReal(cepstrum, phase);

    ComplexSignal32 const response(curve, phase);
    Signal32 impulse(stageChannels, n);
    transform.inverseReal(response, impulse);

    // Half-cosine taper from 1 towards 0 over the first M/2 taps, with the 1/n of the
    // unscaled inverse transform folded in.
    Signal32 result(stageChannels, half);
    for (int c = 0; c < stageChannels; ++c)
    {
        float const* r = impulse.getChannel(c);
        float* out = result.getChannel(c);
        for (int i = 0; i < half && i < n; ++i)
        {
            auto const tone =
                static_cast<float>(0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / half + std::numbers::pi));
            out[i] = r[i] * ((0.5f - tone) * scale);
        }
    }
    return result;
}

void EarlyReflections::updateFilter(Signal32 const& bandCurve)
{
    Signal32 const response = getImpulseResponse(true, bandCurve);
    if (!detail::hasSamples(response))
    {
        filter.reset();
        return;
    }
    if (!filter)
        filter = std::make_unique<FirFilter>();
    filter->setImpulseResponse(response);
    if (preparedBlock > 0)
        filter->reserveForBlocks(preparedBlock);
}

std::unique_ptr<FirFilter> EarlyReflections::buildFilter(Signal32 const& curve, int stageChannels, int stageFrameSize,
                                                         Signal32 const& bandCurve, int preparedBlock,
                                                         FourierTransform& transform)
{
    Signal32 const response = impulseResponseOf(curve, stageChannels, stageFrameSize, true, bandCurve, transform);
    if (!detail::hasSamples(response))
        return nullptr;
    auto built = std::make_unique<FirFilter>();
    built->setImpulseResponse(response);
    if (preparedBlock > 0)
        built->reserveForBlocks(preparedBlock);
    return built;
}

void EarlyReflections::prepareForBlocks(int maximumBlock, int heldSamples)
{
    // Without an announced block size one set is kept, reused whenever the caller let go.
    preparedBlock = std::max(maximumBlock, 0);
    auto const sets =
        preparedBlock == 0
            ? std::size_t{1}
            : static_cast<std::size_t>((std::max(heldSamples, 0) + preparedBlock - 1) / preparedBlock + 2);
    filterOutputs.resize(sets);
    for (auto& outputs : filterOutputs)
    {
        outputs.resize(1);
        Signal32& out = outputs.front();
        if (preparedBlock > 0 && channels >= 1 &&
            (!out.isUnique() || out.getData()->numChannels < channels || out.getData()->numSamples < preparedBlock))
            out = Signal32(channels, preparedBlock);
    }
    nextFilterOutputs = 0;
    if (filter && preparedBlock > 0)
        filter->reserveForBlocks(preparedBlock);
}

void EarlyReflections::removeFilter() noexcept
{
    filter.reset();
}

bool EarlyReflections::applyFilter(Signal32 const& block, Signal32& filtered)
{
    if (!filter || block.getNumSamples() <= 0)
        return false;
    // The set whose output nobody shares any more, oldest first.
    if (filterOutputs.empty())
        filterOutputs.resize(1);
    std::size_t const sets = filterOutputs.size();
    std::size_t chosen = nextFilterOutputs % sets;
    for (std::size_t i = 0; i < sets; ++i)
    {
        auto const& candidate = filterOutputs[(nextFilterOutputs + i) % sets];
        if (candidate.empty() || !candidate.front().hasStore() || candidate.front().isUnique())
        {
            chosen = (nextFilterOutputs + i) % sets;
            break;
        }
    }
    nextFilterOutputs = (chosen + 1) % sets;
    auto& outputs = filterOutputs[chosen];
    filter->processMultiple(block, outputs);
    if (outputs.empty())
        return false;
    filtered = outputs.front();
    return true;
}

Signal32 EarlyReflections::suppressSpectralPeaks(Signal32 const& ratio, Signal32 const& reference,
                                                 Signal32 const& phase)
{
    Signal32 result;
    Signal32 corrected;
    suppressSpectralPeaks(ratio, reference, phase, result, corrected);
    return result;
}

void EarlyReflections::suppressSpectralPeaks(Signal32 const& ratio, Signal32 const& reference, Signal32 const& phase,
                                             Signal32& result, Signal32& corrected)
{
    int const channelCount = ratio.getNumChannels();
    int const bins = ratio.getNumSamples();
    detail::prepare(result, channelCount, bins);
    detail::prepare(corrected, channelCount, bins);
    for (int c = 0; c < channelCount; ++c)
    {
        vo::copy(ratio.getChannel(c), result.getChannel(c), bins);
        float* p = corrected.getChannel(c);
        vo::copy(phase.getChannel(c), p, bins);
        // A frame centred in its window alternates the sign of neighbouring bins of one tone.
        if (bins >= 2)
            for (int k = 1; k < bins; k += 2)
                p[k] = wrapPhase(p[k] - singlePi);
        if (bins < 3)
            continue;

        float const* ref = reference.getChannel(c);
        float* out = result.getChannel(c);
        for (int k = 1; k + 1 < bins; ++k)
        {
            float const spread = std::fabs(wrapPhase(p[k] - p[k + 1])) + std::fabs(wrapPhase(p[k] - p[k - 1]));
            if (spread < stationarySpread)
            {
                out[k - 1] = ref[k - 1];
                out[k] = ref[k];
                out[k + 1] = ref[k + 1];
            }
        }
    }
}

} // namespace morvane::audio
