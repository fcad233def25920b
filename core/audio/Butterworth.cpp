/*
 * Computes low-pass, high-pass, shelf and peak gain curves in plain arithmetic, with no state
 * between calls. The pass curves share one gain formula whose middle term sets the height at the
 * corner. A shelf first writes a pass curve into the caller's array and then turns it into the
 * shelf in place, so those two steps can't be swapped. The overloads that return a signal allocate
 * one channel and let the pointer versions fill it.
 */
#include "core/audio/Butterworth.h"

#include <algorithm>
#include <cmath>

namespace morvane::audio
{
namespace
{

// The corner term of a shelf's inner pass filter is kept inside this range: at
// the limits the corner is already 48 dB off, and outside it the term overflows
// (a shelf gain cancelled by the extra gain would otherwise take log10 of 0 or
// of a negative value).
constexpr float cornerLimitDb = 48.0f;

Signal32 makeCurve(std::vector<float> const& frequencies)
{
    return Signal32(1, static_cast<int>(frequencies.size()));
}

// At r = 1 the result is 1 / sqrt(2 + e). The root stays real for r >= 0 while e > -2, since the
// sum is then above (r^n - 1)^2.
float passGain(float ratio, double order, double e)
{
    double const r = ratio;
    double const rn = std::pow(r, order);
    return static_cast<float>(1.0 / std::sqrt(rn * rn + e * rn + 1.0));
}

// 0 dB gives 0, and about 3.01 dB gives -1, which makes the gain at the corner 1. Large values
// approach -2, where the corner gain would grow without bound.
double cornerTerm(float cornerDb)
{
    return 2.0 / std::pow(10.0, cornerDb / 10.0) - 2.0;
}

float shelfCornerDb(float absGainDb, float b, float extraDb)
{
    // A 0 dB shelf has b = 0, which would divide by zero below; the negated test also catches NaN.
    if (!(b > 0.0f))
        return 0.0f;
    // For a 6 dB shelf with -3 dB extra this is 0.4125 / 0.9953 = 0.414, so the inner corner
    // becomes about -7.65 dB.
    float const argument = (std::pow(10.0f, (absGainDb + extraDb) / 20.0f) - 1.0f) / b;
    if (!(argument > 0.0f))
        return -cornerLimitDb;
    return std::clamp(20.0f * std::log10(argument), -cornerLimitDb, cornerLimitDb);
}

void shelf(float* g, std::size_t n, float gainDb, float b)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        // g[i] still holds the pass gain here. With b and g[i] not negative, boost is at least 1,
        // so the reciprocal is finite.
        float const boost = 1.0f + b * g[i];
        g[i] = gainDb > 0.0f ? boost : 1.0f / boost;
    }
}

} // namespace

void Butterworth::evaluateLowPassFilter(std::vector<float> const& frequencies, float cutoff, float order,
                                        float cornerDb, float* out)
{
    double const e = cornerTerm(cornerDb);
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        out[i] = passGain(frequencies[i] / cutoff, order, e);
}

void Butterworth::evaluateHighPassFilter(std::vector<float> const& frequencies, float cutoff, float order,
                                         float cornerDb, float* out)
{
    double const e = cornerTerm(cornerDb);
    // Without the test, 0 Hz would give an infinite ratio and the sum in passGain could become
    // NaN.
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        out[i] = frequencies[i] <= 0.0f ? 0.0f : passGain(cutoff / frequencies[i], order, e);
}

void Butterworth::evaluateLowShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner,
                                         float order, float extraDb, float* out)
{
    float const absGain = std::fabs(gainDb);
    float const b = std::pow(10.0f, absGain / 20.0f) - 1.0f;
    // Only the gain's size goes in, so a boost and a cut share one inner curve; the sign matters
    // only in shelf.
    float const inner = shelfCornerDb(absGain, b, extraDb);
    evaluateLowPassFilter(frequencies, corner, order, inner, out);
    shelf(out, frequencies.size(), gainDb, b);
}

void Butterworth::evaluateHighShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner,
                                          float order, float extraDb, float* out)
{
    float const absGain = std::fabs(gainDb);
    float const b = std::pow(10.0f, absGain / 20.0f) - 1.0f;
    float const inner = shelfCornerDb(absGain, b, extraDb);
    evaluateHighPassFilter(frequencies, corner, order, inner, out);
    shelf(out, frequencies.size(), gainDb, b);
}

void Butterworth::evaluatePeakFilter(std::vector<float> const& frequencies, float gainDb, float centre,
                                     float bandwidth, float order, float* out)
{
    float const d = std::pow(10.0f, std::fabs(gainDb) / 20.0f) - 1.0f;
    float const c = std::pow(2.0f, bandwidth);
    float const q = std::sqrt(c) / (c - 1.0f);
    for (std::size_t i = 0; i < frequencies.size(); ++i)
    {
        float const f = frequencies[i];
        // x is 0 at the centre, giving the full gain, and infinite at 0 Hz, giving a gain of 1 for
        // a positive order. With a bandwidth of 1 octave, q = 1.414 and x = 1 at centre / 1.414
        // and centre x 1.414, where a 6 dB peak has fallen to about 4.6 dB.
        float const x = std::fabs(centre * centre - f * f) * q / (f * centre);
        float const p = d / std::sqrt(std::pow(x, order) + 1.0f) + 1.0f;
        out[i] = gainDb > 0.0f ? p : 1.0f / p;
    }
}

Signal32 Butterworth::evaluateLowPassFilter(std::vector<float> const& frequencies, float cutoff, float order,
                                            float cornerDb)
{
    Signal32 result = makeCurve(frequencies);
    evaluateLowPassFilter(frequencies, cutoff, order, cornerDb, result.getChannel(0));
    return result;
}

Signal32 Butterworth::evaluateHighPassFilter(std::vector<float> const& frequencies, float cutoff, float order,
                                             float cornerDb)
{
    Signal32 result = makeCurve(frequencies);
    evaluateHighPassFilter(frequencies, cutoff, order, cornerDb, result.getChannel(0));
    return result;
}

Signal32 Butterworth::evaluateLowShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner,
                                             float order, float extraDb)
{
    Signal32 result = makeCurve(frequencies);
    evaluateLowShelfFilter(frequencies, gainDb, corner, order, extraDb, result.getChannel(0));
    return result;
}

Signal32 Butterworth::evaluateHighShelfFilter(std::vector<float> const& frequencies, float gainDb, float corner,
                                              float order, float extraDb)
{
    Signal32 result = makeCurve(frequencies);
    evaluateHighShelfFilter(frequencies, gainDb, corner, order, extraDb, result.getChannel(0));
    return result;
}

Signal32 Butterworth::evaluatePeakFilter(std::vector<float> const& frequencies, float gainDb, float centre,
                                         float bandwidth, float order)
{
    Signal32 result = makeCurve(frequencies);
    evaluatePeakFilter(frequencies, gainDb, centre, bandwidth, order, result.getChannel(0));
    return result;
}

} // namespace morvane::audio
