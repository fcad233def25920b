/*
 * Turns gains, impulse responses and frequencies into normalised positions a plot can draw, and
 * positions back into values. The forward conversions work in double and end in finitePosition, so
 * silence, NaN or a value far outside the range still yields a drawable number. The inverse
 * conversions, linearValue and logarithmicValue, do not clamp their position. The functions keep
 * no state between calls, so their order does not matter.
 */
#include "editor/QuellumDisplayCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::audio::displays
{

namespace
{

// 20 / ln(10): decibels of a natural logarithm.
constexpr double decibelsPerNeper = 8.685889;

// NaN is tested first because std::clamp, whose comparisons are all false for NaN, would hand it
// back unchanged.
float limited(float value, types::Range<float> range) noexcept
{
    if (std::isnan(value))
        return range.min;
    // std::clamp is undefined when the upper bound is below the lower one. Raising the upper bound
    // makes a reversed range such as 10 .. 5 yield 10 for every value.
    return std::clamp(value, range.min, std::max(range.min, range.max));
}

} // namespace

float finitePosition(double v) noexcept
{
    if (std::isnan(v))
        return belowPlot;
    // Clamping happens in double, before the cast, so minus infinity from a logarithm of 0 becomes
    // -2.
    return static_cast<float>(std::clamp(v, static_cast<double>(belowPlot), static_cast<double>(abovePlot)));
}

Signal32 impulseResponseEnvelope(Signal32 const& response, int width, float rangeDb)
{
    int const channels = response.getNumChannels();
    std::int64_t const n = response.getNumSamples();
    if (!response.hasStore() || channels <= 0 || n <= 0 || width <= 0)
        return Signal32();

    // With fewer samples than columns the step stays 1 and neighbours share a sample: 100 samples
    // over 200 columns put columns 0 and 1 both on sample 0.
    std::int64_t const step = std::max<std::int64_t>(1, n / width);
    double const range = rangeDb > 0.0f ? static_cast<double>(rangeDb) : 1.0;
    Signal32 envelope(1, width);
    float* out = envelope.getChannel(0);
    for (int x = 0; x < width; ++x)
    {
        std::int64_t const start = std::min(static_cast<std::int64_t>(x) * n / width, n - 1);
        std::int64_t const end = std::min(start + step, n);
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            float const* samples = response.getChannel(c);
            for (std::int64_t i = start; i < end; ++i)
                peak = std::max(peak, std::abs(samples[i])); // a NaN sample is passed over
        }
        // With a range of 60 dB, a peak of 0.001 is -60 dB and gives 0, and a peak of 1 gives 1.
        out[x] = finitePosition((20.0 * std::log10(static_cast<double>(peak)) + range) / range);
    }
    return envelope;
}

std::vector<float> columnFrequencies(types::Range<float> range, int width)
{
    std::vector<float> frequencies;
    if (width <= 0)
        return frequencies;
    frequencies.reserve(static_cast<std::size_t>(width));
    // The last column stops one step short of range.max: 20 .. 20000 Hz over 3 columns gives 20,
    // 200 and 2000.
    for (int x = 0; x < width; ++x)
        frequencies.push_back(logarithmicValue(static_cast<float>(static_cast<double>(x) / width), range));
    return frequencies;
}

Signal32 normalisedDecibels(Signal32 const& gains, types::Range<float> range)
{
    int const n = gains.getNumSamples();
    if (!gains.hasStore() || gains.getNumChannels() <= 0 || n <= 0)
        return Signal32();
    double const span = static_cast<double>(range.max) - range.min;
    Signal32 result(1, n);
    float const* in = gains.getChannel(0);
    float* out = result.getChannel(0);
    for (int i = 0; i < n; ++i)
    {
        // A gain of 0.5 is about -6.02 dB, which lands near 0.375 in a range of -24 .. 24. A
        // negative gain gives NaN and so falls below the plot.
        double const db = decibelsPerNeper * std::log(static_cast<double>(in[i]));
        out[i] = span > 0.0 ? finitePosition((db - range.min) / span) : belowPlot;
    }
    return result;
}

float linearPosition(float value, types::Range<float> range) noexcept
{
    double const span = static_cast<double>(range.max) - range.min;
    if (!(span > 0.0))
        return 0.0f;
    return finitePosition((static_cast<double>(value) - range.min) / span);
}

float linearValue(float position, types::Range<float> range) noexcept
{
    return range.min + position * (range.max - range.min);
}

float logarithmicPosition(float hz, types::Range<float> range) noexcept
{
    // A minimum of 0 makes this infinite or NaN; the test that follows rejects both.
    double const decades = std::log10(static_cast<double>(range.max) / range.min);
    if (!(range.min > 0.0f) || !std::isfinite(decades) || !(decades > 0.0))
        return 0.0f;
    return finitePosition(std::log10(static_cast<double>(hz) / range.min) / decades);
}

float logarithmicValue(float position, types::Range<float> range) noexcept
{
    double const decades = std::log10(static_cast<double>(range.max) / range.min);
    if (!(range.min > 0.0f) || !std::isfinite(decades) || !(decades > 0.0))
        return range.min;
    return static_cast<float>(range.min * std::pow(10.0, static_cast<double>(position) * decades));
}

double impulseResponseSpanMs(int frameSize, double sampleRate) noexcept
{
    // A frame of 2048 at 48000 Hz gives 1024 × 1000 / 48000, about 21.33 ms. A frame of 1 halves
    // to 0 and takes the fallback.
    int const half = frameSize / 2;
    if (half <= 0 || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 1.0;
    return half * 1000.0 / sampleRate;
}

void clampBand(EqualizerCurveEditor::BandDefinition& band, BandLimits const& limits) noexcept
{
    band.frequency = limited(band.frequency, limits.frequency);
    band.gain = limited(band.gain, limits.gain);
    band.slope = limited(band.slope, limits.slope);
    band.bandwidth = limited(band.bandwidth, limits.bandwidth);
}

} // namespace morvane::audio::displays
