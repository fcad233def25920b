// Built with AVX2 enabled (see CMakeLists.txt) and called only on processors that have it.
// Includes nothing with external inline code beyond the intrinsics, so no AVX2 copy of a
// shared inline function can be chosen for the baseline code.

#include "dereverb/DereverberationKernels.h"

#include "dereverb/DereverberationKernelsImpl.h"

namespace morvane::audio::kernels::avx2
{

namespace
{

// Eight lanes of AVX2.
struct Avx
{
    using Type = __m256;
    static constexpr int width = 8;
    static Type zero() { return _mm256_setzero_ps(); }
    static Type set(float x) { return _mm256_set1_ps(x); }
    static Type load(float const* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Type v) { _mm256_storeu_ps(p, v); }
    static Type add(Type a, Type b) { return _mm256_add_ps(a, b); }
    static Type sub(Type a, Type b) { return _mm256_sub_ps(a, b); }
    static Type mul(Type a, Type b) { return _mm256_mul_ps(a, b); }
    static Type div(Type a, Type b) { return _mm256_div_ps(a, b); }
    static Type max(Type a, Type b) { return _mm256_max_ps(a, b); }
    static Type min(Type a, Type b) { return _mm256_min_ps(a, b); }
    static float sum(Type v)
    {
        float lanes[8];
        _mm256_storeu_ps(lanes, v);
        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    }
    // Magnitudes of eight interleaved complex values, which are also copied. The pairwise
    // sums come out in the order 0 1 4 5 | 2 3 6 7 and are put back in order.
    static Type magnitudes(float const* in, float* out)
    {
        Type const low = _mm256_loadu_ps(in);
        Type const high = _mm256_loadu_ps(in + 8);
        _mm256_storeu_ps(out, low);
        _mm256_storeu_ps(out + 8, high);
        Type const squares = _mm256_hadd_ps(_mm256_mul_ps(low, low), _mm256_mul_ps(high, high));
        Type const ordered =
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(squares), _MM_SHUFFLE(3, 1, 2, 0)));
        return _mm256_sqrt_ps(ordered);
    }
    // Each of eight gains scales the real and imaginary part of its complex value.
    static void scalePairs(float const* in, float* out, Type gain)
    {
        Type const low = _mm256_unpacklo_ps(gain, gain);  // g0 g0 g1 g1 | g4 g4 g5 g5
        Type const high = _mm256_unpackhi_ps(gain, gain); // g2 g2 g3 g3 | g6 g6 g7 g7
        _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_loadu_ps(in), _mm256_permute2f128_ps(low, high, 0x20)));
        _mm256_storeu_ps(out + 8, _mm256_mul_ps(_mm256_loadu_ps(in + 8), _mm256_permute2f128_ps(low, high, 0x31)));
    }
};

} // namespace

float copyWithMagnitudes(float const* spectrum, float* copy, float* magnitude, int bins)
{
    return copyWithMagnitudesBody<Avx>(spectrum, copy, magnitude, bins);
}

void conventionalBins(ConventionalStep step, bool firstRatio, bool firstSmoothed, float const* magnitude, float* ratio,
                      float* envelope, float* smooth, float* mask, int bins)
{
    conventionalDispatch<Avx>(step, firstRatio, firstSmoothed, magnitude, ratio, envelope, smooth, mask, bins);
}

void followBins(float follow, float const* incoming, float* smoothed, float* clamped, int bins)
{
    followBody<Avx>(follow, incoming, smoothed, clamped, bins);
}

void mixBins(MixGains gains, bool follow, float const* incoming, float* smoothed, float const* weights,
             float const* emphasis, float const* magnitude, float const* in, float* out, float* published, int bins)
{
    mixDispatch<Avx>(gains, follow, incoming, smoothed, weights, emphasis, magnitude, in, out, published, bins);
}

} // namespace morvane::audio::kernels::avx2
