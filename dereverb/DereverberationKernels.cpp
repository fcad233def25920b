/*
 * Binds the shared kernel bodies to a four-lane SSE policy and routes each public call to that
 * build or to the AVX2 one. A single flag, filled when the program loads, makes the choice, so the
 * four public functions agree on which form they use. The wrappers in the sse namespace skip the
 * flag and can be called directly on any x86-64 processor. Calls into avx2 must stay behind the
 * flag, because a processor without those instructions would fault on them.
 */
#include "dereverb/DereverberationKernels.h"

#include "dereverb/DereverberationKernelsImpl.h"

namespace morvane::audio::kernels
{

namespace
{

// Four lanes of SSE, the x86-64 baseline.
struct Sse
{
    using Type = __m128;
    // Bins handled per vector step; the shared loops advance by this and leave up to three bins to
    // their scalar tail.
    static constexpr int width = 4;
    static Type zero() { return _mm_setzero_ps(); }
    static Type set(float x) { return _mm_set1_ps(x); }
    // Unaligned loads and stores, so callers may pass arrays at any float address.
    static Type load(float const* p) { return _mm_loadu_ps(p); }
    static void store(float* p, Type v) { _mm_storeu_ps(p, v); }
    static Type add(Type a, Type b) { return _mm_add_ps(a, b); }
    static Type sub(Type a, Type b) { return _mm_sub_ps(a, b); }
    static Type mul(Type a, Type b) { return _mm_mul_ps(a, b); }
    static Type div(Type a, Type b) { return _mm_div_ps(a, b); }
    static Type max(Type a, Type b) { return _mm_max_ps(a, b); }
    static Type min(Type a, Type b) { return _mm_min_ps(a, b); }
    static float sum(Type v)
    {
        float lanes[4];
        _mm_storeu_ps(lanes, v);
        // Float addition depends on grouping. The eight-lane policy groups its lanes differently,
        // so the two forms' totals can differ in the last bits even where the magnitudes agree.
        return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
    // Magnitudes of four interleaved complex values, which are also copied.
    static Type magnitudes(float const* in, float* out)
    {
        Type const low = _mm_loadu_ps(in);      // re0 im0 re1 im1
        Type const high = _mm_loadu_ps(in + 4); // re2 im2 re3 im3
        _mm_storeu_ps(out, low);
        _mm_storeu_ps(out + 4, high);
        // The first shuffle picks elements 0 and 2 of each half, giving re0 re1 re2 re3; the
        // second picks 1 and 3 for the imaginary parts. The result is therefore already in bin
        // order.
        Type const re = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        Type const im = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
    }
    // Each of four gains scales the real and imaginary part of its complex value.
    static void scalePairs(float const* in, float* out, Type gain)
    {
        // Unpacking the gains with themselves gives g0 g0 g1 g1 here and g2 g2 g3 g3 below, so
        // both parts of a value get the same factor.
        _mm_storeu_ps(out, _mm_mul_ps(_mm_loadu_ps(in), _mm_unpacklo_ps(gain, gain)));
        _mm_storeu_ps(out + 4, _mm_mul_ps(_mm_loadu_ps(in + 4), _mm_unpackhi_ps(gain, gain)));
    }
};

// Set during static initialisation. It reads as false before that, so a call from an earlier
// initialiser would take the SSE path.
bool const hasAvx2 = __builtin_cpu_supports("avx2");

} // namespace

bool usesAvx2()
{
    return hasAvx2;
}

namespace sse
{

float copyWithMagnitudes(float const* spectrum, float* copy, float* magnitude, int bins)
{
    return copyWithMagnitudesBody<Sse>(spectrum, copy, magnitude, bins);
}

void conventionalBins(ConventionalStep step, bool firstRatio, bool firstSmoothed, float const* magnitude, float* ratio,
                      float* envelope, float* smooth, float* mask, int bins)
{
    conventionalDispatch<Sse>(step, firstRatio, firstSmoothed, magnitude, ratio, envelope, smooth, mask, bins);
}

void followBins(float follow, float const* incoming, float* smoothed, float* clamped, int bins)
{
    followBody<Sse>(follow, incoming, smoothed, clamped, bins);
}

void mixBins(MixGains gains, bool follow, float const* incoming, float* smoothed, float const* weights,
             float const* emphasis, float const* magnitude, float const* in, float* out, float* published, int bins)
{
    mixDispatch<Sse>(gains, follow, incoming, smoothed, weights, emphasis, magnitude, in, out, published, bins);
}

} // namespace sse

// The two forms may return sums that differ by rounding, so don't compare them for exact equality.
float copyWithMagnitudes(float const* spectrum, float* copy, float* magnitude, int bins)
{
    return hasAvx2 ? avx2::copyWithMagnitudes(spectrum, copy, magnitude, bins)
                   : sse::copyWithMagnitudes(spectrum, copy, magnitude, bins);
}

void conventionalBins(ConventionalStep step, bool firstRatio, bool firstSmoothed, float const* magnitude, float* ratio,
                      float* envelope, float* smooth, float* mask, int bins)
{
    if (hasAvx2)
        avx2::conventionalBins(step, firstRatio, firstSmoothed, magnitude, ratio, envelope, smooth, mask, bins);
    else
        sse::conventionalBins(step, firstRatio, firstSmoothed, magnitude, ratio, envelope, smooth, mask, bins);
}

void followBins(float follow, float const* incoming, float* smoothed, float* clamped, int bins)
{
    if (hasAvx2)
        avx2::followBins(follow, incoming, smoothed, clamped, bins);
    else
        sse::followBins(follow, incoming, smoothed, clamped, bins);
}

void mixBins(MixGains gains, bool follow, float const* incoming, float* smoothed, float const* weights,
             float const* emphasis, float const* magnitude, float const* in, float* out, float* published, int bins)
{
    if (hasAvx2)
        avx2::mixBins(gains, follow, incoming, smoothed, weights, emphasis, magnitude, in, out, published, bins);
    else
        sse::mixBins(gains, follow, incoming, smoothed, weights, emphasis, magnitude, in, out, published, bins);
}

} // namespace morvane::audio::kernels
