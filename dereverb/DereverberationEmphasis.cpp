// Shaping of the reverb mask over frequency: the emphasis curve and the cross-bin smoothing
// kernel.

#include "dereverb/Dereverberation.h"

#include <cmath>

#include "core/audio/Butterworth.h"
#include "core/audio/WindowFunctions.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

void Dereverberation::updateEmphasisGains()
{
    int const channels = reverbMagnitude.getNumChannels();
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
        total += vo::calcSum(std::as_const(kernel).getChannel(c), taps);
    kernel = kernel * (static_cast<float>(channels) / total);

    std::lock_guard<std::mutex> lock(smoothingMutex);
    smoothingFilter.setImpulseResponse(kernel);
}

} // namespace morvane::audio
