#include "ui/Curve.h"

Curve::Curve(morvane::audio::Signal32 const& signal, int, juce::Colour line, juce::Colour fill, float)
    : fillColour(fill), lineColour(line)
{
    if (signal.getNumChannels() < 1 || signal.getNumSamples() < 1 || signal.getChannel(0) == nullptr)
        return;
    auto const* samples = signal.getChannel(0);
    int const n = signal.getNumSamples();
    points.ensureStorageAllocated(n);
    // One sample has no spacing to divide by: it sits on the left edge.
    float const step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    for (int i = 0; i < n; ++i)
        points.add({static_cast<float>(i) * step, samples[i]});
}
