// Shaping of the reverb mask over frequency: the emphasis curve, the cross-bin smoothing
// kernel, and the protection of stationary tones while early reflections are learned.

#include "dereverb/Dereverberation.h"

#include <cmath>

#include "core/audio/Butterworth.h"
#include "core/audio/WindowFunctions.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

using detail::channelsOf;
using detail::lengthOf;
using detail::samplesOf;

namespace
{

constexpr float singlePi = 3.1415927f;
constexpr double twoPi = 6.283185307179586;

// x minus the nearest whole number of turns (ties to even), the turn count found in double.
float wrapPhase(float x)
{
    double const turns = std::nearbyint(static_cast<double>(x) / twoPi);
    return x - static_cast<float>(turns * twoPi);
}

} // namespace

void Dereverberation::updateEmphasisGains()
{
    int const channels = channelsOf(reverbMagnitude);
    int const bins = static_cast<int>(binFrequencies.size());
    if (!enableEmphasisFilter.value.load())
    {
        emphasisGains = Signal32(channels, bins, 1.0f);
        return;
    }

    Signal32 const lowShelf =
        Butterworth::evaluateLowShelfFilter(binFrequencies, lowShelfGain.value.load(), lowShelfFrequency.value.load(),
                                            lowShelfSlope.value.load() / 6.0f, 0.0f);
    Signal32 const lowPeak = Butterworth::evaluatePeakFilter(
        binFrequencies, lowMidGain.value.load(), lowMidFrequency.value.load(), lowMidBandwidth.value.load(), 2.0f);
    Signal32 const highPeak = Butterworth::evaluatePeakFilter(
        binFrequencies, highMidGain.value.load(), highMidFrequency.value.load(), highMidBandwidth.value.load(), 2.0f);
    Signal32 const highShelf =
        Butterworth::evaluateHighShelfFilter(binFrequencies, highShelfGain.value.load(),
                                             highShelfFrequency.value.load(), highShelfSlope.value.load() / 6.0f, 0.0f);
    emphasisGains = (lowShelf * lowPeak * highPeak * highShelf).createMultichannelSignal(channels);
}

void Dereverberation::updateSmoothingFilter()
{
    int const channels = static_cast<int>(inputFormat.speakers.size());
    if (channels < 1 || frameSize < 1)
        return;
    int taps = static_cast<int>(static_cast<float>(frameSize) * spectralSmoothing.value.load()) / 4000;
    if (taps % 2 == 0)
        taps += 1;
    {
        // The kernel depends on nothing else: the same length is the same kernel.
        std::lock_guard<std::mutex> lock(smoothingMutex);
        if (smoothingFilter.getResponseLength() == taps && smoothingFilter.getNumChannels() == channels)
            return;
    }

    Signal32 kernel = WindowFunctions::generateHanningWindow(channels, taps);
    float total = 0.0f;
    for (int c = 0; c < channels; ++c)
        total += vo::calcSum(samplesOf(std::as_const(kernel), c), taps);
    kernel = kernel * (static_cast<float>(channels) / total);

    std::lock_guard<std::mutex> lock(smoothingMutex);
    smoothingFilter.setImpulseResponse(kernel);
}

Signal32 Dereverberation::suppressSpectralPeaks(Signal32 const& ratio, Signal32 const& reference, Signal32 const& phase)
{
    Signal32 result;
    Signal32 corrected;
    suppressSpectralPeaksInto(ratio, reference, phase, result, corrected);
    return result;
}

void Dereverberation::suppressSpectralPeaksInto(Signal32 const& ratio, Signal32 const& reference, Signal32 const& phase,
                                                Signal32& result, Signal32& corrected)
{
    int const channels = channelsOf(ratio);
    int const bins = lengthOf(ratio);
    detail::prepare(result, channels, bins);
    detail::prepare(corrected, channels, bins);
    for (int c = 0; c < channels; ++c)
    {
        vo::copy(samplesOf(ratio, c), samplesOf(result, c), bins);
        float* p = samplesOf(corrected, c);
        vo::copy(samplesOf(phase, c), p, bins);
        // A frame centred in its window alternates the sign of neighbouring bins of one tone.
        if (bins >= 2)
            for (int k = 1; k < bins; k += 2)
                p[k] = wrapPhase(p[k] - singlePi);
        if (bins < 3)
            continue;

        float const* ref = samplesOf(reference, c);
        float* out = samplesOf(result, c);
        for (int k = 1; k + 1 < bins; ++k)
        {
            float const spread = std::fabs(wrapPhase(p[k] - p[k + 1])) + std::fabs(wrapPhase(p[k] - p[k - 1]));
            if (spread < 0.3f)
            {
                out[k - 1] = ref[k - 1];
                out[k] = ref[k];
                out[k + 1] = ref[k + 1];
            }
        }
    }
}

} // namespace morvane::audio
