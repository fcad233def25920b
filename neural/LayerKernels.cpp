/*
 * Supplies the SSE2 operations for the kernels and chooses between the two forms at run time. Sse
 * and SseLanes are template arguments to the kernel bodies, which gives the baseline functions.
 * The functions that take a Form call either those or their avx2 counterparts. The processor is
 * probed once, during static initialisation, and each dispatch consults the result, so a request
 * for AVX2 on a processor without it runs the baseline.
 */
#include "neural/LayerKernels.h"

#include "neural/LayerKernelsImpl.h"

namespace morvane::neural::kernels
{

namespace
{

// SSE2, the x86-64 baseline: eight lanes as two registers, multiply then add.
struct Sse
{
    struct F8
    {
        __m128 low;
        __m128 high;
    };
    using F4 = __m128;
    static constexpr int f8Registers = 2;
    static constexpr int accumulatorRegisters = 12;

    static F8 zero8() { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
    // Unaligned loads, so callers may pass pointers to any float, such as the start of a row
    // inside a tensor.
    static F8 load8(float const* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    static void store8(float* p, F8 v)
    {
        _mm_storeu_ps(p, v.low);
        _mm_storeu_ps(p + 4, v.high);
    }
    static F8 broadcast8(float const* p)
    {
        __m128 const x = _mm_load1_ps(p);
        return {x, x};
    }
    static F8 add8(F8 a, F8 b) { return {_mm_add_ps(a.low, b.low), _mm_add_ps(a.high, b.high)}; }
    static F8 madd8(F8 acc, F8 x, F8 w)
    {
        return {_mm_add_ps(acc.low, _mm_mul_ps(x.low, w.low)), _mm_add_ps(acc.high, _mm_mul_ps(x.high, w.high))};
    }

    static F4 zero4() { return _mm_setzero_ps(); }
    static F4 load4(float const* p) { return _mm_loadu_ps(p); }
    static void store4(float* p, F4 v) { _mm_storeu_ps(p, v); }
    static F4 broadcast4(float const* p) { return _mm_load1_ps(p); }
    static F4 add4(F4 a, F4 b) { return _mm_add_ps(a, b); }
    static F4 madd4(F4 acc, F4 x, F4 w) { return _mm_add_ps(acc, _mm_mul_ps(x, w)); }

    static F4 low4(F8 v) { return v.low; }
    static F8 lowOnly8(F4 v) { return {v, _mm_setzero_ps()}; }
    // Paired rows: the even row in the low register, the odd row in the high one.
    static F8 pairedWeights8(F8 w) { return w; }
    // For p = {2, 5} the low register becomes 2, 2, 2, 2 and the high one 5, 5, 5, 5. Multiplied
    // by two packed rows of four weights, this handles an even and an odd row in one madd8.
    static F8 broadcastPair8(float const* p) { return {_mm_load1_ps(p), _mm_load1_ps(p + 1)}; }
    // For a last even row without a partner: p[1] is not read, as it may lie past the input.
    static F8 broadcastEven8(float const* p) { return {_mm_load1_ps(p), _mm_setzero_ps()}; }
    // Joins the even-row and odd-row sums, leaving one total per channel.
    static F4 pairSums4(F8 v) { return _mm_add_ps(v.low, v.high); }
    static float madd1(float acc, float x, float w) { return acc + x * w; }
    // Moves exactly one float, so the values next to it are neither read nor written.
    static void copy1(float const* from, float* to) { _mm_store_ss(to, _mm_load_ss(from)); }
};

// Four-lane values for the element-wise kernels.
struct SseLanes
{
    using T = __m128;
    using I = __m128i;
    static constexpr int width = 4;
    static T load(float const* p) { return _mm_loadu_ps(p); }
    static void store(float* p, T v) { _mm_storeu_ps(p, v); }
    static T set(float x) { return _mm_set1_ps(x); }
    static T zero() { return _mm_setzero_ps(); }
    static T add(T a, T b) { return _mm_add_ps(a, b); }
    static T sub(T a, T b) { return _mm_sub_ps(a, b); }
    static T mul(T a, T b) { return _mm_mul_ps(a, b); }
    static T div(T a, T b) { return _mm_div_ps(a, b); }
    static T less(T a, T b) { return _mm_cmplt_ps(a, b); }
    static T unordered(T a, T b) { return _mm_cmpunord_ps(a, b); }
    // Each mask lane must be all ones or all zeros, as the comparisons return. Lanes with ones
    // take a, the others b. A NaN compares as not less, so after less it takes b.
    static T select(T mask, T a, T b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    // Cuts toward zero: 1.7 becomes 1 and −1.7 becomes −1.
    static I truncate(T a) { return _mm_cvttps_epi32(a); }
    static I setInt(int x) { return _mm_set1_epi32(x); }
    static I addInt(I a, I b) { return _mm_add_epi32(a, b); }
    static I subInt(I a, I b) { return _mm_sub_epi32(a, b); }
    // Moves the sign bit down, giving 1 for a negative lane and 0 otherwise.
    static I shiftRightLogical31(I a) { return _mm_srli_epi32(a, 31); }
    // Halves and rounds down, keeping the sign: 5 becomes 2 and −3 becomes −2.
    static I shiftRightArithmetic1(I a) { return _mm_srai_epi32(a, 1); }
    // Builds a power of two by placing the biased exponent in the float's exponent bits: 127 gives
    // 1.0 and 130 gives 8.0. Only 1 to 254 give normal numbers.
    static T exponentToFloat(I biased) { return _mm_castsi128_ps(_mm_slli_epi32(biased, 23)); }
};

bool detectAvx2() noexcept
{
    // Fills the feature data that the next line reads, which might otherwise not be ready during
    // static initialisation.
    __builtin_cpu_init();
    // The two features are reported separately, and the AVX2 form needs both.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Read before this is initialised (a layer built by another unit's static initialiser), it is
// false and the baseline runs, which every processor can.
bool const hasAvx2 = detectAvx2();

} // namespace

// Layers call this in a member initialiser, so a layer built before hasAvx2 is set keeps the
// baseline until setKernelForm changes it.
Form preferredForm() noexcept
{
    return hasAvx2 ? Form::avx2 : Form::baseline;
}

bool isAvailable(Form form) noexcept
{
    return form == Form::baseline || hasAvx2;
}

void packRows(float const* rows, int count, int channels, float* packed) noexcept
{
    // Three channels are padded to 4, so the row 1, 2, 3 is stored as 1, 2, 3, 0. The destination
    // must hold count × padded values.
    const int padded = paddedChannels(channels);
    for (int r = 0; r < count; ++r)
        for (int o = 0; o < padded; ++o)
            packed[static_cast<std::ptrdiff_t>(r) * padded + o] =
                o < channels ? rows[static_cast<std::ptrdiff_t>(r) * channels + o] : 0.0f;
}

namespace baseline
{

void rowProducts(RowProducts const& run) noexcept
{
    rowProductsBody<Sse>(run);
}

void denseFrame(float const* x, float const* weights, float* out, int positions, int channels) noexcept
{
    denseBody<Sse>(x, weights, out, positions, channels);
}

void copyRows(float const* src, int srcStride, float* dst, int dstStride, int count, int positions) noexcept
{
    copyRowsBody<Sse>(src, srcStride, dst, dstStride, count, positions);
}

void elu(float const* x, float* y, int n) noexcept
{
    mapLanes<SseLanes>(x, y, n, [](__m128 v) { return eluLanes<SseLanes>(v); });
}

void sigmoid(float const* x, float* y, int n) noexcept
{
    mapLanes<SseLanes>(x, y, n, [](__m128 v) { return sigmoidLanes<SseLanes>(v); });
}

} // namespace baseline

void rowProducts(Form form, RowProducts const& run) noexcept
{
    // Testing hasAvx2 again protects callers that pass avx2 without asking isAvailable first; they
    // get the baseline instead of an illegal instruction.
    if (form == Form::avx2 && hasAvx2)
        avx2::rowProducts(run);
    else
        baseline::rowProducts(run);
}

void denseFrame(Form form, float const* x, float const* weights, float* out, int positions, int channels) noexcept
{
    // DenseLayer::push calls this once per frame, so the form is tested per frame and not per
    // value.
    if (form == Form::avx2 && hasAvx2)
        avx2::denseFrame(x, weights, out, positions, channels);
    else
        baseline::denseFrame(x, weights, out, positions, channels);
}

void copyRows(Form form, float const* src, int srcStride, float* dst, int dstStride, int count, int positions) noexcept
{
    // Copying involves no rounding, so the form affects only the speed here.
    if (form == Form::avx2 && hasAvx2)
        avx2::copyRows(src, srcStride, dst, dstStride, count, positions);
    else
        baseline::copyRows(src, srcStride, dst, dstStride, count, positions);
}

void elu(Form form, float const* x, float* y, int n) noexcept
{
    // ELULayer::apply passes a whole tensor at once, so this test runs once per push.
    if (form == Form::avx2 && hasAvx2)
        avx2::elu(x, y, n);
    else
        baseline::elu(x, y, n);
}

void sigmoid(Form form, float const* x, float* y, int n) noexcept
{
    if (form == Form::avx2 && hasAvx2)
        avx2::sigmoid(x, y, n);
    else
        baseline::sigmoid(x, y, n);
}

} // namespace morvane::neural::kernels
