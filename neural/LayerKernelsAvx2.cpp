// Built with AVX2 and FMA enabled (see CMakeLists.txt) and called only on processors that have
// both. Includes nothing with external inline code beyond the intrinsics, so no AVX2 copy of a
// shared inline function can be chosen for the baseline code.

#include "neural/LayerKernels.h"

#include "neural/LayerKernelsImpl.h"

namespace morvane::neural::kernels::avx2
{

namespace
{

// Eight lanes of AVX2 with fused multiply-adds; four-lane values use the 128-bit forms.
struct Avx2
{
    using F8 = __m256;
    using F4 = __m128;
    // blockOutputs counts this for each eight-lane accumulator, since one 256-bit register holds
    // all eight lanes.
    static constexpr int f8Registers = 1;
    // Sets how many outputs share a block: 32 channels need four registers per output, so 12 / 4 =
    // 3 outputs; 12 channels need 1 + 1, so 6; 8 channels would give 12 and are capped at 8.
    static constexpr int accumulatorRegisters = 12;

    static F8 zero8() { return _mm256_setzero_ps(); }
    static F8 load8(float const* p) { return _mm256_loadu_ps(p); }
    static void store8(float* p, F8 v) { _mm256_storeu_ps(p, v); }
    static F8 broadcast8(float const* p) { return _mm256_broadcast_ss(p); }
    static F8 add8(F8 a, F8 b) { return _mm256_add_ps(a, b); }
    // The intrinsic takes the addend last, so acc moves to the end; product and sum are rounded
    // once, together.
    static F8 madd8(F8 acc, F8 x, F8 w) { return _mm256_fmadd_ps(x, w, acc); }

    static F4 zero4() { return _mm_setzero_ps(); }
    static F4 load4(float const* p) { return _mm_loadu_ps(p); }
    static void store4(float* p, F4 v) { _mm_storeu_ps(p, v); }
    static F4 broadcast4(float const* p) { return _mm_broadcast_ss(p); }
    static F4 add4(F4 a, F4 b) { return _mm_add_ps(a, b); }
    static F4 madd4(F4 acc, F4 x, F4 w) { return _mm_fmadd_ps(x, w, acc); }

    static F4 low4(F8 v) { return _mm256_castps256_ps128(v); }
    // The upper half must be real zeros, which a plain cast would not promise: pairedWeights8
    // moves them to the odd lanes as weights of the absent row.
    static F8 lowOnly8(F4 v) { return _mm256_insertf128_ps(_mm256_setzero_ps(), v, 0); }
    // Paired rows interleaved: channel o's even-row product in lane 2o, its odd-row one in 2o + 1.
    static F8 pairedWeights8(F8 w) { return _mm256_permutevar8x32_ps(w, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }
    // Copies p[0] and p[1] as one 64-bit unit, giving p0 p1 p0 p1 …, which matches the
    // interleaving of pairedWeights8.
    static F8 broadcastPair8(float const* p)
    {
        return _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castsi128_pd(_mm_loadu_si64(p))));
    }
    // Reads a single float, since a last even row has no neighbour to load; the odd lanes become
    // zero.
    static F8 broadcastEven8(float const* p)
    {
        return _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(_mm_load_ss(p))));
    }
    // Takes a0 b0 a1 b1 | a2 b2 a3 b3 and returns a0+b0, a1+b1, a2+b2, a3+b3, one sum per channel.
    static F4 pairSums4(F8 v)
    {
        __m256 const sums = _mm256_hadd_ps(v, v); // per half: 0+1, 2+3, 0+1, 2+3
        return _mm_castpd_ps(_mm_unpacklo_pd(_mm_castps_pd(_mm256_castps256_ps128(sums)),
                                             _mm_castps_pd(_mm256_extractf128_ps(sums, 1))));
    }
    static void copy1(float const* from, float* to) { _mm_store_ss(to, _mm_load_ss(from)); }

    // Fused like the vector forms, so tail elements round the same way as full lanes.
    static float madd1(float acc, float x, float w)
    {
        return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(x), _mm_set_ss(w), _mm_set_ss(acc)));
    }
};

// Eight-lane values for the element-wise kernels.
struct Avx2Lanes
{
    using T = __m256;
    using I = __m256i;
    static constexpr int width = 8;
    static T load(float const* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, T v) { _mm256_storeu_ps(p, v); }
    static T set(float x) { return _mm256_set1_ps(x); }
    static T zero() { return _mm256_setzero_ps(); }
    static T add(T a, T b) { return _mm256_add_ps(a, b); }
    static T sub(T a, T b) { return _mm256_sub_ps(a, b); }
    static T mul(T a, T b) { return _mm256_mul_ps(a, b); }
    static T div(T a, T b) { return _mm256_div_ps(a, b); }
    // Ordered comparison: a NaN lane yields false, so clamps built on it let NaN through.
    static T less(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static T unordered(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_UNORD_Q); }
    // blendv takes its second operand where the mask is set, hence the swapped order.
    static T select(T mask, T a, T b) { return _mm256_blendv_ps(b, a, mask); }
    static I truncate(T a) { return _mm256_cvttps_epi32(a); }
    static I setInt(int x) { return _mm256_set1_epi32(x); }
    static I addInt(I a, I b) { return _mm256_add_epi32(a, b); }
    static I subInt(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I shiftRightLogical31(I a) { return _mm256_srli_epi32(a, 31); }
    static I shiftRightArithmetic1(I a) { return _mm256_srai_epi32(a, 1); }
    // Puts the biased exponent into bits 23 and up: 128 becomes 2.0. It must lie in 1 to 254,
    // which is why expLanes splits 2^k: k = 128 alone would need 255, the pattern of infinity.
    static T exponentToFloat(I biased) { return _mm256_castsi256_ps(_mm256_slli_epi32(biased, 23)); }
};

} // namespace

void copyRows(float const* src, int srcStride, float* dst, int dstStride, int count, int positions) noexcept
{
    copyRowsBody<Avx2>(src, srcStride, dst, dstStride, count, positions);
}

void elu(float const* x, float* y, int n) noexcept
{
    mapLanes<Avx2Lanes>(x, y, n, [](__m256 v) { return eluLanes<Avx2Lanes>(v); });
}

void sigmoid(float const* x, float* y, int n) noexcept
{
    mapLanes<Avx2Lanes>(x, y, n, [](__m256 v) { return sigmoidLanes<Avx2Lanes>(v); });
}

void rowProducts(RowProducts const& run) noexcept
{
    rowProductsBody<Avx2>(run);
}

void denseFrame(float const* x, float const* weights, float* out, int positions, int channels) noexcept
{
    denseBody<Avx2>(x, weights, out, positions, channels);
}

} // namespace morvane::neural::kernels::avx2
