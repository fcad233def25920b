// Early reflections: learning the magnitude pattern of the early reflections from the input,
// and the minimum-phase inverse filter built from it.

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

#include "core/audio/Butterworth.h"
#include "core/vo/VectorOperations.h"
#include "dereverb/Dereverberation.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

namespace
{

constexpr float minimumRatio = 0.3f;
constexpr float maximumRatio = 5.0f;
// The learned curve is limited to ±16 dB before it is inverted.
constexpr float curveFloor = 0.15848932f;
constexpr float curveCeiling = 6.3095737f;
constexpr float logFloor = 1e-10f;
constexpr float bandFilterOrder = 12.0f;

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

void Dereverberation::prepareEarlyReflections()
{
    // The inverse filter has M/2 taps; its partitions transform 2P points for P = 128 .. M/4,
    // and a head partition 2B points for a power-of-two host block B. Planning every size up to
    // 2M once here makes those plans cache lookups when the filter is built on the audio thread.
    for (int n = 256; n <= 2 * erFrameSize; n *= 2)
    {
        FourierTransform warmUp;
        warmUp.allocate(n, false);
    }
}

void Dereverberation::fitErEstimateToFrameSize()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    if (erFrameSize < 2 || !detail::hasSamples(erEstimate))
        return;
    erEstimate = conformCurve(erEstimate, erEstimate.getNumChannels(), erFrameSize / 2 + 1);
}

void Dereverberation::learnEarlyReflections(Signal32 const& block)
{
    int const points = erFrameSize;
    int const hop = erHopSize;
    int const channels = static_cast<int>(inputFormat.speakers.size());
    // Before a format is set (M = 0) there is nothing to learn with, and a queue that is never
    // consumed would grow with every block.
    if (points < 2 || hop < 1 || channels < 1 || block.getNumChannels() != channels ||
        erWindow.getNumChannels() < channels || erWindow.getNumSamples() != points)
        return;

    using detail::prepare;
    int const bins = points / 2 + 1;
    erInputQueue.add(block);
    while (erInputQueue.getLength() >= points)
    {
        // Every step works in storage kept from step to step.
        prepare(erScratch.frame, channels, points);
        erInputQueue.peek(erScratch.frame);
        erInputQueue.skip(hop);

        for (int c = 0; c < channels; ++c)
            vo::multiply(std::as_const(erScratch.frame).getChannel(c), erWindow.getChannel(c),
                         erScratch.frame.getChannel(c), points);
        prepare(erScratch.spectrum, channels, bins);
        erFourierTransform.forwardReal(erScratch.frame, erScratch.spectrum);
        prepare(erScratch.magnitude, channels, bins);
        prepare(erScratch.flux, channels, bins);
        bool const hasPrevious =
            erPreviousMagnitude.getNumChannels() == channels && erPreviousMagnitude.getNumSamples() == bins;
        for (int c = 0; c < channels; ++c)
        {
            float* magnitude = erScratch.magnitude.getChannel(c);
            float* flux = erScratch.flux.getChannel(c);
            vo::calcMagnitudes(std::as_const(erScratch.spectrum).getChannel(c), magnitude, bins);
            if (hasPrevious)
            {
                vo::subtract(std::as_const(erPreviousMagnitude).getChannel(c), magnitude, flux, bins);
                vo::abs(flux, flux, bins);
            }
            else
            {
                vo::copy(magnitude, flux, bins);
            }
        }
        prepare(erPreviousMagnitude, channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::copy(std::as_const(erScratch.magnitude).getChannel(c), erPreviousMagnitude.getChannel(c), bins);

        // A channel whose change is zero (or not finite) carries no signal: it teaches nothing
        // and leaves its part of the curve as it is.
        Signal32 const& flux = erScratch.flux;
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
            continue;

        prepare(erScratch.smoothed, channels, bins);
        detail::applyCentred(erSmoothingFilter, flux, erScratch.smoothed, erScratch.smoothingInput,
                             erScratch.smoothingOutputs);
        prepare(erScratch.ratio, channels, bins);
        for (int c = 0; c < channels; ++c)
        {
            float const* change = flux.getChannel(c);
            float const* smoothed = std::as_const(erScratch.smoothed).getChannel(c);
            float* out = erScratch.ratio.getChannel(c);
            // Where the smoothed change is 0 the change is 0 too: no colouring, ratio 1.
            for (int k = 0; k < bins; ++k)
                out[k] = smoothed[k] > 0.0f ? change[k] / smoothed[k] : 1.0f;
            vo::bound(out, out, minimumRatio, maximumRatio, bins);
        }

        bool const first = !detail::hasSamples(erEstimate);
        if (!first && (erEstimate.getNumChannels() != channels || erEstimate.getNumSamples() != bins))
            erEstimate = conformCurve(erEstimate, channels, bins);
        if (first)
            detail::fill(erScratch.ones, channels, bins, 1.0f);
        Signal32 const& reference = first ? erScratch.ones : erEstimate;

        prepare(erScratch.phase, channels, bins);
        for (int c = 0; c < channels; ++c)
            vo::calcPhases(std::as_const(erScratch.spectrum).getChannel(c), erScratch.phase.getChannel(c), bins);
        Signal32& estimate = erScratch.learned;
        suppressSpectralPeaksInto(erScratch.ratio, reference, erScratch.phase, estimate, erScratch.correctedPhase);
        for (int c = 0; c < channels; ++c)
            if (!(channelLevel(c) > 0.0))
                vo::copy(reference.getChannel(c), estimate.getChannel(c), bins);

        if (first)
        {
            prepare(erEstimate, channels, bins);
            for (int c = 0; c < channels; ++c)
                vo::copy(std::as_const(estimate).getChannel(c), erEstimate.getChannel(c), bins);
            erWeight = level;
        }
        else
        {
            float const oldWeight = static_cast<float>(erWeight);
            float const newWeight = static_cast<float>(level);
            float const total = static_cast<float>(erWeight + level);
            erEstimate.ensureUnique();
            for (int c = 0; c < channels; ++c)
            {
                if (!(channelLevel(c) > 0.0))
                    continue;
                float* row = erEstimate.getChannel(c);
                vo::constantMultiply(row, oldWeight, row, bins);
                vo::constantMultiplyAndAdd(std::as_const(estimate).getChannel(c), newWeight, row, bins);
                vo::constantDivide(row, total, row, bins);
            }
            erWeight += level;
        }
    }
}

Signal32 Dereverberation::getEarlyReflectionsFilter(std::vector<float> const& frequencies)
{
    float const gain = std::pow(10.0f, erFilterGain.value.load() / 20.0f);
    Signal32 const highPass =
        Butterworth::evaluateHighPassFilter(frequencies, erLowCutFrequency.value.load(), bandFilterOrder, 0.0f);
    Signal32 const lowPass =
        Butterworth::evaluateLowPassFilter(frequencies, erHighCutFrequency.value.load(), bandFilterOrder, 0.0f);
    return highPass * gain * lowPass;
}

Signal32 Dereverberation::getImpulseResponseEstimate(bool inverse)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    int const points = erFrameSize;
    if (!detail::hasSamples(erEstimate) || points < 2)
        return Signal32();

    int const bins = points / 2 + 1;
    int const formatChannels = static_cast<int>(inputFormat.speakers.size());
    int const channels = formatChannels >= 1 ? formatChannels : erEstimate.getNumChannels();
    Signal32 curve = Signal32::bound(conformCurve(erEstimate, channels, bins), curveFloor, curveCeiling);

    if (inverse)
    {
        for (int c = 0; c < channels; ++c)
        {
            float* row = curve.getChannel(c);
            for (int k = 0; k < bins; ++k)
                row[k] = 1.0f / row[k];
        }
        if (static_cast<int>(erBinFrequencies.size()) == bins)
        {
            // Where the band curve is 1 the inverse applies fully, where it is 0 the response
            // is flat; the gain parameter scales how much of the inverse applies.
            Signal32 const band = getEarlyReflectionsFilter(erBinFrequencies);
            float const* weight = band.getChannel(0);
            for (int c = 0; c < channels; ++c)
            {
                float* row = curve.getChannel(c);
                for (int k = 0; k < bins; ++k)
                    row[k] = row[k] * weight[k] + (1.0f - weight[k]);
            }
        }
    }

    int const n = 2 * bins - 2;
    int const half = points / 2;
    float const scale = 1.0f / static_cast<float>(n);

    // Real cepstrum of the even-extended log magnitude, turned into the minimum phase.
    Signal32 logMagnitude(channels, n);
    for (int c = 0; c < channels; ++c)
    {
        float const* magnitude = curve.getChannel(c);
        float* x = logMagnitude.getChannel(c);
        for (int k = 0; k < bins; ++k)
            x[k] = std::log(std::max(magnitude[k] * scale, logFloor));
        for (int k = 1; k <= bins - 2; ++k)
            x[n - k] = x[k];
    }
    ComplexSignal32 cepstrum(channels, bins);
    erFourierTransform.forwardReal(logMagnitude, cepstrum);
    for (int c = 0; c < channels; ++c)
    {
        std::complex<float>* y = cepstrum.getChannel(c);
        for (int k = 0; k < bins; ++k)
            y[k] = std::complex<float>(-y[k].imag() * scale, y[k].real() * scale);
        y[0] = std::complex<float>(0.0f, 0.0f);
    }
    Signal32 phase(channels, n);
    erFourierTransform.inverseReal(cepstrum, phase);

    ComplexSignal32 const response(curve, phase);
    Signal32 impulse(channels, n);
    erFourierTransform.inverseReal(response, impulse);

    // Half-cosine taper from 1 towards 0 over the first M/2 taps, with the 1/n of the
    // unscaled inverse transform folded in.
    Signal32 result(channels, half);
    for (int c = 0; c < channels; ++c)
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

void Dereverberation::updateErFilter()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    Signal32 const response = getImpulseResponseEstimate(true);
    if (!detail::hasSamples(response))
    {
        erFilter.reset();
        return;
    }
    if (!erFilter)
        erFilter = std::make_unique<FirFilter>();
    erFilter->setImpulseResponse(response);
}

} // namespace morvane::audio
