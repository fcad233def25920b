#pragma once

#include "core/audio/Signal.h"

#include <vector>

namespace morvane::audio
{

/**
    Magnitude responses of Butterworth-type filters evaluated on a list of
    frequencies. Nothing is filtered: each evaluator returns one linear gain
    per frequency, in the order of the list, as a one-channel signal, for use
    as per-bin gains or for drawing.

    The order n is a real number (callers pass the slope in dB per octave
    divided by 6), so fractional orders are allowed. Every evaluator is
    stateless and may run on any thread; each allocates its result signal.
*/
class Butterworth
{
public:
    Butterworth() = delete;

    /**
        Low-pass magnitude 1 / sqrt(r^2n + e r^n + 1), r = f / cutoff,
        e = 2 / 10^(cornerDb / 10) - 2. With cornerDb = 0 this is the plain
        Butterworth response (-3.01 dB at the cutoff); in general the gain at
        the cutoff is 10^(cornerDb / 20) / sqrt(2) while the asymptotes stay.
        The powers are evaluated in double precision from the float ratio.

        @param frequencies  Hz
        @param cutoff       Hz, above 0
        @param order        filter order (slope / 6 dB per octave)
        @param cornerDb     corner raise in dB
        Any thread; allocates the result.
    */
    static Signal32 evaluateLowPassFilter(std::vector<float> const& frequencies, float cutoff, float order,
                                          float cornerDb);

    /**
        High-pass magnitude: the low-pass with r = cutoff / f, and 0 for
        frequencies of 0 Hz or less. Arguments as evaluateLowPassFilter.
        Any thread; allocates the result.
    */
    static Signal32 evaluateHighPassFilter(std::vector<float> const& frequencies, float cutoff, float order,
                                           float cornerDb);

    /**
        Low shelf: with b = 10^(|gainDb| / 20) - 1 and L the low-pass at the
        corner with the corner term g', the gain is 1 + b L for a boost and
        its exact reciprocal for a cut, so boost and cut mirror each other in
        dB. g' = 20 log10((10^((|gainDb| + extraDb) / 20) - 1) / b), limited to
        [-48, 48] dB (a non-positive argument gives the lower limit), and 0
        when gainDb is 0.

        @param gainDb    shelf gain in dB (positive boosts)
        @param corner    Hz
        @param order     filter order
        @param extraDb   extra dB at the corner
        Any thread; allocates the result.
    */
    static Signal32 evaluateLowShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner,
                                           float order, float extraDb);

    /**
        High shelf: as evaluateLowShelfFilter with the high-pass in place of
        the low-pass. Any thread; allocates the result.
    */
    static Signal32 evaluateHighShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner,
                                            float order, float extraDb);

    /**
        Peak: d = 10^(|gainDb| / 20) - 1, c = 2^bandwidth, Q = sqrt(c) / (c - 1),
        x = |centre^2 - f^2| Q / (f centre), p = d / sqrt(x^n + 1) + 1; the gain
        is p for a boost and 1 / p for a cut. gainDb = 0 is flat. With n = 2 the
        shape is a second-order resonance of the given bandwidth. Evaluated in
        single precision.

        @param gainDb     gain at the centre in dB
        @param centre     Hz
        @param bandwidth  octaves, above 0
        @param order      filter order
        Any thread; allocates the result.
    */
    static Signal32 evaluatePeakFilter(std::vector<float> const& frequencies, float gainDb, float centre,
                                       float bandwidth, float order);

    /** The same five curves into the caller's `out`, one value per frequency (room for
        frequencies.size() values). Any thread; allocate nothing. */
    static void evaluateLowPassFilter(std::vector<float> const& frequencies, float cutoff, float order, float cornerDb,
                                      float* out);
    static void evaluateHighPassFilter(std::vector<float> const& frequencies, float cutoff, float order,
                                       float cornerDb, float* out);
    static void evaluateLowShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner, float order,
                                       float extraDb, float* out);
    static void evaluateHighShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner,
                                        float order, float extraDb, float* out);
    static void evaluatePeakFilter(std::vector<float> const& frequencies, float gainDb, float centre, float bandwidth,
                                   float order, float* out);
};

} // namespace morvane::audio
