/*
 * Computes the window once, in channel 0, and copies it to the others, so every channel is
 * bit-identical; the allocating form only clamps its sizes and hands over to the filling one.
 */
#include "core/audio/WindowFunctions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/vo/VectorOperations.h"

namespace morvane::audio
{

Signal32 WindowFunctions::generateHanningWindow(int channels, int n)
{
    channels = std::max(channels, 0);
    n = std::max(n, 0);
    Signal32 window(channels, n);
    fillHanningWindow(window);
    return window;
}

void WindowFunctions::fillHanningWindow(Signal32& window)
{
    int const channels = window.getNumChannels();
    int const n = window.getNumSamples();
    if (channels <= 0 || n <= 0)
        return;
    float* first = window.getChannel(0);
    // For n = 4 the samples are about 0.146, 0.854, 0.854, 0.146.
    for (int i = 0; i < n; ++i)
        first[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / n));
    for (int c = 1; c < channels; ++c)
        vo::copy(first, window.getChannel(c), n);
}

} // namespace morvane::audio
