/*
 * Holds the arithmetic that turns one channel's spectrum into magnitudes, a reverb mask and a
 * scaled output. Each body runs whole vectors first and then a scalar tail that repeats the same
 * formulas for the leftover bins, so a change to one loop must be made in the other. The ratio,
 * envelope, smooth and smoothed arrays belong to the caller and carry state from one frame to the
 * next. The dispatch templates turn run-time flags into template arguments, which keeps those
 * decisions out of the loops.
 */
#pragma once

// Bodies of the spectral-core kernels, written once over a vector policy V (load, store,
// arithmetic, max/min, and the two interleaved-complex steps). Included only by the two
// kernel translation units, each with its own policy and instruction set; everything here
// has internal linkage, so the AVX2 unit's code can never stand in for the baseline's.

#include <immintrin.h>

namespace morvane::audio::kernels
{
namespace
{

// Written out here rather than taken from a standard header, which would bring external inline
// functions into the AVX2 unit.
inline float scalarMax(float a, float b)
{
    return a < b ? b : a;
}
inline float scalarMin(float a, float b)
{
    return b < a ? b : a;
}
// Limits to 0..1: -0.2 becomes 0 and 1.3 becomes 1.
inline float scalarClamp(float x)
{
    return scalarMin(scalarMax(x, 0.0f), 1.0f);
}
// Uses the single-lane intrinsic for the same reason, avoiding the maths header; the tail gets the
// same correctly rounded root as the vector loop.
inline float scalarSqrt(float x)
{
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x)));
}

// Both complex arrays hold 2 * bins floats, while magnitude holds bins. With no bins nothing is
// written and the sum is zero.
template <typename V>
float copyWithMagnitudesBody(float const* __restrict in, float* __restrict out, float* __restrict magnitude, int bins)
{
    typename V::Type total = V::zero();
    int i = 0;
    // Stops before a partial vector. With 513 bins and width 4, 128 steps cover bins 0 to 511 and
    // the tail handles bin 512.
    for (; i + V::width <= bins; i += V::width)
    {
        typename V::Type const m = V::magnitudes(in + 2 * i, out + 2 * i);
        V::store(magnitude + i, m);
        total = V::add(total, m);
    }
    // Lanes are folded together once, after the loop, and the tail then adds its bins to that
    // total.
    float sum = V::sum(total);
    for (; i < bins; ++i)
    {
        float const re = in[2 * i];
        float const im = in[2 * i + 1];
        out[2 * i] = re;
        out[2 * i + 1] = im;
        magnitude[i] = scalarSqrt(re * re + im * im);
        sum += magnitude[i];
    }
    return sum;
}

// A set flag means the matching stored array is not read, only written, so its old contents don't
// matter on that frame. The envelope has no such flag: it is read on every call and must hold
// valid values beforehand.
template <typename V, bool FirstRatio, bool FirstSmoothed>
void conventionalBody(ConventionalStep const step, float const* __restrict mag, float* __restrict ratio,
                      float* __restrict envelope, float* __restrict smooth, float* __restrict out, int bins)
{
    using T = typename V::Type;
    T const zero = V::zero();
    T const one = V::set(1.0f);
    T const tiny = V::set(1e-12f);
    T const lowest = V::set(-0.2f);
    T const keep = V::set(0.7f);
    T const take = V::set(0.3f);
    T const attack = V::set(step.attack);
    T const release = V::set(step.release);
    T const level = V::set(step.level);
    T const fall = V::set(step.fall);
    int i = 0;
    for (; i + V::width <= bins; i += V::width)
    {
        T const m = V::load(mag + i);
        T const old = V::load(envelope + i);
        // Share of the magnitude not explained by the previous frame's envelope. With m = 1 and
        // old = 0.25 it is 0.75; with m = 0.1 and old = 0.5 it would be -4 and is held at -0.2.
        // The tiny term turns 0/0 on a silent bin into 0.
        T const q = V::max(V::div(V::sub(m, old), V::add(m, tiny)), lowest);
        T const tracked = FirstRatio ? q : V::load(ratio + i);
        T const e = V::sub(q, tracked);
        // One of the two terms is zero, so the sign of e picks attack or release without a branch.
        // From 0.5 towards 0.75 with attack 0.4 the result is 0.6. When seeded, e is zero and the
        // ratio is simply q.
        T const newRatio = V::add(V::add(tracked, V::mul(V::max(e, zero), attack)), V::mul(V::min(e, zero), release));
        V::store(ratio + i, newRatio);

        T const f = V::sub(V::mul(m, level), old);
        // The envelope jumps up to m * level at once but covers just the fall share of a drop:
        // from 1 towards 0.2 with fall 0.1 it reaches 0.92.
        T raised = V::add(V::add(old, V::max(f, zero)), V::mul(fall, V::min(f, zero)));

        T const previous = FirstSmoothed ? m : V::load(smooth + i);
        // Must come before the limit below, which compares against this frame's slow value.
        T const slow = V::add(V::mul(keep, previous), V::mul(take, m));
        V::store(smooth + i, slow);

        // Pulls the envelope down when 0.7 of it exceeds the slow magnitude. With raised = 1 and
        // slow = 0.5 the excess is 0.2, leaving 0.8.
        raised = V::sub(raised, V::max(V::sub(V::mul(keep, raised), slow), zero));
        V::store(envelope + i, raised);
        // Only the mask is clamped; the stored ratio keeps its negative values. A ratio of 0.75
        // gives a mask of 0.25, and one of -0.2 gives 1.
        V::store(out + i, V::sub(one, V::min(V::max(newRatio, zero), one)));
    }
    for (; i < bins; ++i)
    {
        float const m = mag[i];
        float const old = envelope[i];
        float const q = scalarMax((m - old) / (m + 1e-12f), -0.2f);
        float const tracked = FirstRatio ? q : ratio[i];
        float const e = q - tracked;
        float const newRatio = tracked + scalarMax(e, 0.0f) * step.attack + scalarMin(e, 0.0f) * step.release;
        ratio[i] = newRatio;

        float const f = m * step.level - old;
        float raised = old + scalarMax(f, 0.0f) + step.fall * scalarMin(f, 0.0f);

        float const slow = 0.7f * (FirstSmoothed ? m : smooth[i]) + 0.3f * m;
        smooth[i] = slow;

        raised = raised - scalarMax(0.7f * raised - slow, 0.0f);
        envelope[i] = raised;
        out[i] = 1.0f - scalarClamp(newRatio);
    }
}

// The two seeds are independent, so each of the four combinations has its own instantiation.
template <typename V>
void conventionalDispatch(ConventionalStep step, bool firstRatio, bool firstSmoothed, float const* magnitude,
                          float* ratio, float* envelope, float* smooth, float* mask, int bins)
{
    if (firstRatio && firstSmoothed)
        conventionalBody<V, true, true>(step, magnitude, ratio, envelope, smooth, mask, bins);
    else if (firstRatio)
        conventionalBody<V, true, false>(step, magnitude, ratio, envelope, smooth, mask, bins);
    else if (firstSmoothed)
        conventionalBody<V, false, true>(step, magnitude, ratio, envelope, smooth, mask, bins);
    else
        conventionalBody<V, false, false>(step, magnitude, ratio, envelope, smooth, mask, bins);
}

template <typename V>
void followBody(float follow, float const* __restrict incoming, float* __restrict smoothed, float* __restrict clamped,
                int bins)
{
    using T = typename V::Type;
    T const zero = V::zero();
    T const one = V::set(1.0f);
    T const share = V::set(follow);
    int i = 0;
    for (; i + V::width <= bins; i += V::width)
    {
        T const current = V::load(smoothed + i);
        T const d = V::sub(V::load(incoming + i), current);
        // With share 0.2, a mask falling from 0.8 towards 0.3 moves to 0.7, while a rise is taken
        // whole.
        T const updated = V::add(V::add(current, V::max(d, zero)), V::mul(share, V::min(d, zero)));
        V::store(smoothed + i, updated);
        // The clamp goes to the separate output; the next frame continues from the unclamped
        // value.
        V::store(clamped + i, V::min(V::max(updated, zero), one));
    }
    for (; i < bins; ++i)
    {
        float const d = incoming[i] - smoothed[i];
        float const updated = smoothed[i] + scalarMax(d, 0.0f) + follow * scalarMin(d, 0.0f);
        smoothed[i] = updated;
        clamped[i] = scalarClamp(updated);
    }
}

// With Follow, weights is not read; without it, incoming and smoothed are left untouched.
template <typename V, bool Follow>
void mixBody(MixGains const gains, float const* __restrict incoming, float* __restrict smoothed,
             float const* __restrict weights, float const* __restrict emphasis, float const* __restrict magnitude,
             float const* __restrict in, float* __restrict out, float* __restrict published, int bins)
{
    using T = typename V::Type;
    T const zero = V::zero();
    T const one = V::set(1.0f);
    T const share = V::set(gains.follow);
    T const dryLevel = V::set(gains.dry);
    T const reverbLevel = V::set(gains.reverb);
    int i = 0;
    for (; i + V::width <= bins; i += V::width)
    {
        T weight;
        if constexpr (Follow)
        {
            T const current = V::load(smoothed + i);
            T const d = V::sub(V::load(incoming + i), current);
            T const updated = V::add(V::add(current, V::max(d, zero)), V::mul(share, V::min(d, zero)));
            V::store(smoothed + i, updated);
            weight = V::min(V::max(updated, zero), one);
        }
        else
            weight = V::load(weights + i);
        // Emphasis alters the dry share alone. Emphasis 0.5 with weight 0.6 leaves 0.7; emphasis 2
        // would give -0.2, and the clamp stops that from inverting the signal.
        T const dry = V::min(V::max(V::sub(one, V::mul(V::load(emphasis + i), weight)), zero), one);
        // With dry 0.7, weight 0.6, dry level 1 and reverb level 0.25, the gain is 0.7 + 0.15 =
        // 0.85.
        T const gain = V::add(V::mul(dry, dryLevel), V::mul(weight, reverbLevel));
        V::store(published + i, V::mul(V::load(magnitude + i), gain));
        V::scalePairs(in + 2 * i, out + 2 * i, gain);
    }
    for (; i < bins; ++i)
    {
        float weight;
        if constexpr (Follow)
        {
            float const d = incoming[i] - smoothed[i];
            float const updated = smoothed[i] + scalarMax(d, 0.0f) + gains.follow * scalarMin(d, 0.0f);
            smoothed[i] = updated;
            weight = scalarClamp(updated);
        }
        else
            weight = weights[i];
        // Same order as in the vector loop: the mask state is updated first, then the gain is
        // formed from the clamped weight.
        float const dry = scalarClamp(1.0f - emphasis[i] * weight);
        float const gain = dry * gains.dry + weight * gains.reverb;
        published[i] = magnitude[i] * gain;
        out[2 * i] = in[2 * i] * gain;
        out[2 * i + 1] = in[2 * i + 1] * gain;
    }
}

template <typename V>
void mixDispatch(MixGains gains, bool follow, float const* incoming, float* smoothed, float const* weights,
                 float const* emphasis, float const* magnitude, float const* in, float* out, float* published, int bins)
{
    if (follow)
        mixBody<V, true>(gains, incoming, smoothed, weights, emphasis, magnitude, in, out, published, bins);
    else
        mixBody<V, false>(gains, incoming, smoothed, weights, emphasis, magnitude, in, out, published, bins);
}

} // namespace
} // namespace morvane::audio::kernels
