// Shaping of the reverb mask over frequency: the emphasis curve and the cross-bin smoothing
// kernel.

#include "dereverb/Dereverberation.h"

#include <cmath>
#include <utility>

#include "core/audio/Butterworth.h"
#include "core/audio/WindowFunctions.h"
#include "dereverb/DereverberationDetail.h"

namespace morvane::audio
{

void Dereverberation::updateEmphasisGains()
{
    int const channels = reverbMagnitude.getNumChannels();
    int const bins = static_cast<int>(binFrequencies.size());
    // The curve goes into the engine's own store when nobody else holds it.
    if (!emphasisGains.isUnique() || emphasisGains.getData()->numChannels < channels ||
        emphasisGains.getData()->numSamples < bins)
        emphasisGains = Signal32(channels, bins);
    emphasisGains.ensureDimensions(channels, bins);
    if (channels < 1 || bins < 1)
        return;
    if (!enableEmphasisFilter.value.load())
    {
        for (int c = 0; c < channels; ++c)
            vo::setToValue(1.0f, emphasisGains.getChannel(c), bins);
        return;
    }

    // The four band curves go into the engine's own scratch rows, sized by setFormat.
    if (!emphasisBands.isUnique() || emphasisBands.getData()->numChannels < 3 ||
        emphasisBands.getData()->numSamples < bins)
        emphasisBands = Signal32(3, bins);
    emphasisBands.ensureDimensions(3, bins);
    float* curve = emphasisGains.getChannel(0);
    float* lowPeak = emphasisBands.getChannel(0);
    float* highPeak = emphasisBands.getChannel(1);
    float* highShelf = emphasisBands.getChannel(2);
    Butterworth::evaluateLowShelfFilter(binFrequencies, lowShelfGain.value.load(), lowShelfFrequency.value.load(),
                                        lowShelfSlope.value.load() / 6.0f, 0.0f, curve);
    Butterworth::evaluatePeakFilter(binFrequencies, lowMidGain.value.load(), lowMidFrequency.value.load(),
                                    lowMidBandwidth.value.load(), 2.0f, lowPeak);
    Butterworth::evaluatePeakFilter(binFrequencies, highMidGain.value.load(), highMidFrequency.value.load(),
                                    highMidBandwidth.value.load(), 2.0f, highPeak);
    Butterworth::evaluateHighShelfFilter(binFrequencies, highShelfGain.value.load(), highShelfFrequency.value.load(),
                                         highShelfSlope.value.load() / 6.0f, 0.0f, highShelf);
    // ((low shelf × low peak) × high peak) × high shelf, into the first channel, then copied.
    vo::multiply(curve, lowPeak, curve, bins);
    vo::multiply(curve, highPeak, curve, bins);
    vo::multiply(curve, highShelf, curve, bins);
    for (int c = 1; c < channels; ++c)
        vo::copy(std::as_const(emphasisGains).getChannel(0), emphasisGains.getChannel(c), bins);
}

void Dereverberation::updateSmoothingFilter()
{
    int const channels = static_cast<int>(inputFormat.speakers.size());
    if (channels < 1 || frameSize < 1)
        return;
    int taps = static_cast<int>(static_cast<float>(frameSize) * spectralSmoothing.value.load()) / 4000;
    if (taps % 2 == 0)
        taps += 1;
    installSmoothingKernel(channels, taps);
}

void Dereverberation::installSmoothingKernel(int channels, int taps)
{
    {
        // The kernel depends on nothing else: the same length is the same kernel.
        std::lock_guard<std::mutex> lock(smoothingMutex);
        if (smoothingFilter.getResponseLength() == taps && smoothingFilter.getNumChannels() == channels)
            return;
    }

    // Built in whichever of the two kernel stores the filter does not hold, so a change while
    // the stream runs allocates nothing once setFormat sized them for the longest kernel.
    Signal32& kernel =
        smoothingKernels[0].isUnique() || !smoothingKernels[0].hasStore() ? smoothingKernels[0] : smoothingKernels[1];
    if (!kernel.isUnique() || kernel.getData()->numChannels < channels || kernel.getData()->numSamples < taps)
        kernel = Signal32(channels, taps);
    kernel.ensureDimensions(channels, taps);
    WindowFunctions::fillHanningWindow(kernel);
    float total = 0.0f;
    for (int c = 0; c < channels; ++c)
        total += vo::calcSum(std::as_const(kernel).getChannel(c), taps);
    float const scale = static_cast<float>(channels) / total;
    for (int c = 0; c < channels; ++c)
        vo::constantMultiply(std::as_const(kernel).getChannel(c), scale, kernel.getChannel(c), taps);

    std::lock_guard<std::mutex> lock(smoothingMutex);
    smoothingFilter.setImpulseResponse(kernel);
}

void Dereverberation::prepareSmoothing()
{
    // The longest kernel (N/40 + 1 bins) once through a silent mask sizes the filter's
    // history and outputs and the padded copy, so every shorter kernel reuses them.
    int const channels = static_cast<int>(inputFormat.speakers.size());
    if (channels < 1 || frameSize < 1)
        return;
    int longest = frameSize / 40;
    if (longest % 2 == 0)
        longest += 1;
    for (Signal32& kernel : smoothingKernels)
        kernel = Signal32(channels, longest + 2);
    installSmoothingKernel(channels, longest);
    int const bins = frameSize / 2 + 1;
    Signal32 silence(channels, bins, 0.0f);
    std::lock_guard<std::mutex> lock(smoothingMutex);
    smoothAcrossBins(silence);
}

} // namespace morvane::audio
