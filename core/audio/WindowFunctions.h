#pragma once

#include "core/audio/Signal.h"

namespace morvane::audio
{

/** Analysis and smoothing windows. */
class WindowFunctions
{
public:
    /** Periodic Hann window of period n sampled half a sample late:
        w[i] = 0.5 − 0.5 cos(2π (i + 0.5) / n), computed in double and stored as
        float, in `channels` identical channels of n samples. It is symmetric,
        never exactly 0, and copies shifted by n/2 sum to 1. n <= 0 gives
        channels of no samples; negative channel counts give none.
        Allocates: the result. Any thread. */
    static Signal32 generateHanningWindow(int channels, int n);

    /** The same window written into every channel of `window` over its sample count (the
        signal must be its store's sole owner). Allocates nothing. Any thread. */
    static void fillHanningWindow(Signal32& window);
};

} // namespace morvane::audio
