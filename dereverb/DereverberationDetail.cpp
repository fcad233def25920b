/*
 * Supplies sizing, kernel and file-opening helpers to the dereverberation engine. The one with a
 * real sequence is the centred filtering, which pads the signal into caller-kept storage, runs the
 * filter over it and copies back the part that lines up with the input.
 */
#include "dereverb/DereverberationDetail.h"

#include <cmath>
#include <cstdlib>

#include "core/audio/WindowFunctions.h"
#include "core/files/RegularFile.h"
#include "neural/NeuralModel.h"

namespace morvane::audio::detail
{

int nearestPowerOfTwo(int target)
{
    // For 100, p stops at 128, which is 28 away against 36 for 64, so 128 wins; 96 ties and gives
    // 64. A target of 0 or less gives 0.
    int p = 1;
    while (p < target)
        p *= 2;
    return std::abs(p - target) < std::abs(p / 2 - target) ? p : p / 2;
}

std::vector<float> binCentres(int count, double sampleRate, int frameSize)
{
    std::vector<float> frequencies(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        frequencies[static_cast<size_t>(i)] =
            static_cast<float>(static_cast<double>(i) * sampleRate / static_cast<double>(frameSize));
    return frequencies;
}

Signal32 unitSumHann(int channels, int n)
{
    Signal32 kernel = WindowFunctions::generateHanningWindow(channels, n);
    float total = 0.0f;
    for (int c = 0; c < channels; ++c)
        total += vo::calcSum(std::as_const(kernel).getChannel(c), n);
    // The total spans all channels, which hold the same window, so channels / total is one over a
    // single channel's sum.
    return kernel * (static_cast<float>(channels) / total);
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
        // Repeating the edge samples keeps a unit-sum kernel from sagging towards zero at both
        // ends.
        vo::setToValue(x[0], p, before);
        vo::copy(x, p + before, samples);
        vo::setToValue(x[samples - 1], p + before + samples, after);
    }
    filter.processMultiple(padded, outputs);
    Signal32 const& filtered = outputs.front();
    // With 5 taps, output 0 is filtered[4], computed from x[0], x[0], x[0], x[1], x[2].
    for (int c = 0; c < channels; ++c)
        vo::copy(filtered.getChannel(c) + taps - 1, output.getChannel(c), samples);
}

std::shared_ptr<morvane::files::InputStream> openForReading(std::string const& path, std::string& reason)
{
    return morvane::files::RegularFile::open(path, morvane::neural::NeuralModel::maxFileBytes, reason);
}

} // namespace morvane::audio::detail
