#pragma once

#include "core/audio/FourierTransform.h"
#include "core/audio/Signal.h"
#include "dereverb/Dereverberation.h"
#include "ui/EqualizerCurveEditor.h"
#include "ui/Range.h"

#include <vector>

/**
 * The computations behind the product editor's displays, apart from any component: the
 * impulse-response envelope of the learning view, the early-reflections filter curve, the
 * positions of the filter handles and the limits of the emphasis bands. Every normalised value
 * they return is finite: what has no place on the plot (the level of silence, a gain of 0, a
 * NaN) lies below it, at the curve editor's lowest drawable position.
 */
namespace morvane::audio::displays
{

/** Where a value without a finite place on the plot is drawn: the lowest normalised
    position the curve editor draws (its pixel mapping clamps at -2). */
inline constexpr float belowPlot = -2.0f;
/** The highest normalised position the curve editor draws. */
inline constexpr float abovePlot = 2.0f;

/** v limited to belowPlot .. abovePlot; NaN goes below the plot. */
[[nodiscard]] float finitePosition(double v) noexcept;

/**
 * The envelope of an impulse response over `width` pixel columns: one channel of `width`
 * values, column x the peak magnitude (over every channel) of the `max(1, n / width)` samples
 * from x·n / width on (positions in 64 bits), in dB normalised so that -rangeDb is 0 and 0 dB
 * is 1. A section whose peak is 0 (or NaN) lies below the plot. The empty signal when the
 * response has no samples or the width is not positive. Allocates the result.
 */
[[nodiscard]] Signal32 impulseResponseEnvelope(Signal32 const& response, int width, float rangeDb);

/** `width` frequencies, column x at range.min × 10^(x / width × log10(range.max / range.min));
    none when the width is not positive; all range.min for a range without decades. Allocates. */
[[nodiscard]] std::vector<float> columnFrequencies(types::Range<float> range, int width);

/** Channel 0 of linear `gains` in dB (natural log × 8.685889), normalised over the dB range
    `range`: one channel; a gain of 0 lies below the plot. The empty signal for no samples.
    Allocates. */
[[nodiscard]] Signal32 normalisedDecibels(Signal32 const& gains, types::Range<float> range);

/** (value - min) / (max - min), finite; 0 for an empty or reversed range. */
[[nodiscard]] float linearPosition(float value, types::Range<float> range) noexcept;
/** min + position × (max - min). */
[[nodiscard]] float linearValue(float position, types::Range<float> range) noexcept;
/** log10(hz / min) / log10(max / min), finite; 0 for a range without decades. */
[[nodiscard]] float logarithmicPosition(float hz, types::Range<float> range) noexcept;
/** min × 10^(position × log10(max / min)); min for a range without decades. */
[[nodiscard]] float logarithmicValue(float position, types::Range<float> range) noexcept;

/** The end of the learning view's time axis in milliseconds: (frameSize / 2) × 1000 / sampleRate
    (integer half of the frame). Before a format (no frame, or no rate) 1 ms, so the axis
    always has a range to mark. */
[[nodiscard]] double impulseResponseSpanMs(int frameSize, double sampleRate) noexcept;

/** The ranges a band edit is held to; the same for every band. */
struct BandLimits
{
    types::Range<float> frequency;
    types::Range<float> gain;
    types::Range<float> slope;
    types::Range<float> bandwidth;
};

/** Clamps frequency, gain, slope and bandwidth of `band` into `limits` in place; a NaN field
    goes to the lower limit. */
void clampBand(EqualizerCurveEditor::BandDefinition& band, BandLimits const& limits) noexcept;

/** What the editor's displays and handle drags keep from call to call: the stores the timer
    copies the processor's signals into (reused, so a tick allocates under the processor's lock
    only when a shape changes), the transform of the impulse response, and the gestures a drag
    opened, which its release closes. Message thread only. */
struct DisplayState
{
    Dereverberation::DisplaySpectra spectra;
    Dereverberation::LearnedEstimate learnedEstimate;
    FourierTransform transform;
    std::vector<int> dragGestures;
};

} // namespace morvane::audio::displays
