/*
 * Applies arithmetic, limiting, transcendental and reduction operations to float arrays and to
 * complex arrays viewed as interleaved real and imaginary floats. Most element-wise functions hand
 * a small callable to unary, binary or complexBinary, which check the arguments, compare the
 * destination pointer with the sources and pick the loop that matches. Reductions, square roots,
 * magnitudes and the polar conversion carry their own loops, since they need partial sums,
 * intrinsics or a second pass. A count of zero or less returns before the pointers are looked at,
 * so an empty call may pass null. Nothing is kept between calls.
 */
#include "core/vo/VectorOperations.h"

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "core/vo/VectorMath.h"

// The loops below are written so that the compiler vectorises them at -O3.
// In-place use (destination equal to a source) is dispatched to loops that
// read and write through the same pointer, so no runtime alias check sends
// it to a scalar fallback; distinct arrays use restrict-qualified loops.

namespace morvane::vo
{
namespace
{

// Null check for two pointers. Functions with a single array pass it twice instead of having an
// overload of their own.
inline void requireArrays(void const* a, void const* out)
{
    if (a == nullptr || out == nullptr)
        throwStatus(Status::nullPointer);
}

inline void requireArrays(void const* a, void const* b, void const* out)
{
    if (a == nullptr || b == nullptr || out == nullptr)
        throwStatus(Status::nullPointer);
}

template <typename T, typename Op>
inline void unaryDistinct(T const* __restrict a, T* __restrict out, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        out[i] = op(a[i]);
}

template <typename T, typename Op>
inline void unaryInPlace(T* out, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        out[i] = op(out[i]);
}

// Pointer equality is the one form of overlap recognised here. A shifted destination such as out
// == a + 1 would reach unaryDistinct and break its restrict promise, so callers must pass either
// the same array or arrays that do not overlap.
template <typename T, typename Op>
inline void unary(T const* a, T* out, int n, Op op)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    if (a == out)
        unaryInPlace(out, n, op);
    else
        unaryDistinct(a, out, n, op);
}

template <typename T, typename U, typename Op>
inline void binaryDistinct(T const* __restrict a, U const* __restrict b, T* __restrict out, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        out[i] = op(a[i], b[i]);
}

// The destination is the first operand. It stays the left argument of op because op need not be
// commutative: subtract passes y - x, so swapping the arguments would flip the sign.
template <typename T, typename U, typename Op>
inline void binaryInPlaceFirst(T* out, U const* __restrict b, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        out[i] = op(out[i], b[i]);
}

template <typename T, typename Op>
inline void binaryInPlaceSecond(T const* __restrict a, T* out, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        out[i] = op(a[i], out[i]);
}

// Both operands and the destination are one array, so op sees the same value twice: add doubles
// it, and divide gives 1 for finite non-zero values.
template <typename T, typename Op>
inline void binaryBoth(T* out, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        out[i] = op(out[i], out[i]);
}

// op(a[i], b[i]) with the destination allowed to be a, b or both.
template <typename T, typename Op>
inline void binary(T const* a, T const* b, T* out, int n, Op op)
{
    if (n <= 0)
        return;
    requireArrays(a, b, out);
    // The case where both sources are the destination has to be tested first. With out == a tested
    // alone it would go to binaryInPlaceFirst, where b is restrict-qualified and yet would alias
    // the array being written. Sources equal to each other but not to out may use the distinct
    // loop, since neither is written there.
    if (out == a && out == b)
        binaryBoth(out, n, op);
    else if (out == a)
        binaryInPlaceFirst(out, b, n, op);
    else if (out == b)
        binaryInPlaceSecond(a, out, n, op);
    else
        binaryDistinct(a, b, out, n, op);
}

// Complex products work on the float parts: std::complex's operator* takes a
// library path for inf/NaN recovery that defeats vectorisation. The loops
// dispatch on aliasing like `binary`.
template <typename Op>
inline void complexLoopDistinct(float const* __restrict a, float const* __restrict b, float* __restrict out, int n,
                                Op op)
{
    // Element i occupies floats 2i (real) and 2i + 1 (imaginary), so n counts complex values and
    // each loop touches 2n floats.
    for (int i = 0; i < n; ++i)
        op(a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1], out[2 * i], out[2 * i + 1]);
}

template <typename Op>
inline void complexLoopFirst(float* out, float const* __restrict b, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        op(out[2 * i], out[2 * i + 1], b[2 * i], b[2 * i + 1], out[2 * i], out[2 * i + 1]);
}

template <typename Op>
inline void complexLoopSecond(float const* __restrict a, float* out, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        op(a[2 * i], a[2 * i + 1], out[2 * i], out[2 * i + 1], out[2 * i], out[2 * i + 1]);
}

template <typename Op>
inline void complexLoopBoth(float* out, int n, Op op)
{
    for (int i = 0; i < n; ++i)
        op(out[2 * i], out[2 * i + 1], out[2 * i], out[2 * i + 1], out[2 * i], out[2 * i + 1]);
}

template <typename Op>
inline void complexBinary(Complex const* a, Complex const* b, Complex* out, int n, Op op)
{
    if (n <= 0)
        return;
    requireArrays(a, b, out);
    // The C++ standard guarantees that an array of std::complex<float> can be accessed as floats
    // in the order real, imaginary, which is what makes these casts valid.
    auto const* x = reinterpret_cast<float const*>(a);
    auto const* y = reinterpret_cast<float const*>(b);
    auto* z = reinterpret_cast<float*>(out);
    if (out == a && out == b)
        complexLoopBoth(z, n, op);
    else if (out == a)
        complexLoopFirst(z, y, n, op);
    else if (out == b)
        complexLoopSecond(x, z, n, op);
    else
        complexLoopDistinct(x, y, z, n, op);
}

// Operands are copied to locals before the results are written, so the
// in-place forms (result parts aliasing operand parts) stay correct.
inline void complexProduct(float ar, float ai, float br, float bi, float& re, float& im)
{
    // For (1 + 2i)(3 + 4i) this gives 3 - 8 = -5 and 4 + 6 = 10. Infinities and NaNs follow plain
    // float arithmetic, without the recovery step of std::complex.
    float const r = ar * br - ai * bi;
    float const i = ar * bi + ai * br;
    re = r;
    im = i;
}

inline void complexConjugateProduct(float ar, float ai, float br, float bi, float& re, float& im)
{
    // The second operand is conjugated: (1 + 2i) times the conjugate of 3 + 4i gives 3 + 8 = 11
    // and 6 - 4 = 2. Swapping the operands would negate the imaginary part.
    float const r = ar * br + ai * bi;
    float const i = ai * br - ar * bi;
    re = r;
    im = i;
}

inline void complexSum(float ar, float ai, float br, float bi, float& re, float& im)
{
    float const r = ar + br;
    float const i = ai + bi;
    re = r;
    im = i;
}

// Interleaved partial sums: independent lanes that the compiler keeps in
// vector registers; rounding differs slightly from a sequential sum.
constexpr int lanes = 16;

} // namespace

void setToZero(float* out, int n)
{
    setToValue(0.0f, out, n);
}

void setToZero(Complex* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(out, out);
    // Zero bytes are the representation of +0.0f, so clearing raw memory sets both parts of each
    // element.
    std::memset(static_cast<void*>(out), 0, static_cast<std::size_t>(n) * sizeof(Complex));
}

void setToValue(float c, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(out, out);
    for (int i = 0; i < n; ++i)
        out[i] = c;
}

void setToValue(Complex c, Complex* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(out, out);
    float* parts = reinterpret_cast<float*>(out);
    float const re = c.real();
    float const im = c.imag();
    for (int i = 0; i < n; ++i)
    {
        parts[2 * i] = re;
        parts[2 * i + 1] = im;
    }
}

void add(float const* a, float const* b, float* out, int n)
{
    binary(a, b, out, n, [](float x, float y) { return x + y; });
}

void subtract(float const* a, float const* b, float* out, int n)
{
    // x comes from a and y from b, so a = 2 and b = 5 give 3. Swapping the array arguments changes
    // the sign of the result.
    binary(a, b, out, n, [](float x, float y) { return y - x; });
}

void multiply(float const* a, float const* b, float* out, int n)
{
    binary(a, b, out, n, [](float x, float y) { return x * y; });
}

void divide(float const* a, float const* b, float* out, int n)
{
    // The divisor is the element of a: a = 2 and b = 8 give 4.
    binary(a, b, out, n, [](float x, float y) { return y / x; });
}

void add(Complex const* a, Complex const* b, Complex* out, int n)
{
    complexBinary(a, b, out, n, complexSum);
}

void multiply(Complex const* a, Complex const* b, Complex* out, int n)
{
    complexBinary(a, b, out, n, complexProduct);
}

void multiplyConjugate(Complex const* a, Complex const* b, Complex* out, int n)
{
    complexBinary(a, b, out, n, complexConjugateProduct);
}

void multiply(Complex const* a, float const* b, Complex* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, b, out);
    auto* z = reinterpret_cast<float*>(out);
    if (out == a)
    {
        // In place, either part depends on nothing but its own old value and the gain, so no
        // temporaries are needed. The gain array is restrict-qualified and must not overlap the
        // complex array.
        float const* __restrict g = b;
        for (int i = 0; i < n; ++i)
        {
            z[2 * i] *= g[i];
            z[2 * i + 1] *= g[i];
        }
        return;
    }
    float const* __restrict x = reinterpret_cast<float const*>(a);
    float const* __restrict g = b;
    float* __restrict y = z;
    for (int i = 0; i < n; ++i)
    {
        y[2 * i] = x[2 * i] * g[i];
        y[2 * i + 1] = x[2 * i + 1] * g[i];
    }
}

void constantMultiply(Complex const* a, float c, Complex* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    // A real factor scales both parts alike, so the float overload does the work on twice the
    // count. Equal pointers stay equal after the casts, which keeps in-place use working. 2 * n
    // must fit in an int.
    constantMultiply(reinterpret_cast<float const*>(a), c, reinterpret_cast<float*>(out), 2 * n);
}

void constantAdd(float const* a, float c, float* out, int n)
{
    unary(a, out, n, [c](float x) { return x + c; });
}

void constantSubtract(float const* a, float c, float* out, int n)
{
    unary(a, out, n, [c](float x) { return x - c; });
}

void subtractFromConstant(float const* a, float c, float* out, int n)
{
    unary(a, out, n, [c](float x) { return c - x; });
}

void constantMultiply(float const* a, float c, float* out, int n)
{
    unary(a, out, n, [c](float x) { return x * c; });
}

void constantDivide(float const* a, float c, float* out, int n)
{
    if (n <= 0)
        return;
    // Tested after the count, so an empty call with c = 0 returns quietly, and before the
    // pointers, so a zero divisor is reported ahead of a null array. The comparison matches -0.0f
    // too; a NaN divisor passes and yields NaNs.
    if (c == 0.0f)
        throwStatus(Status::divisionByZero);
    unary(a, out, n, [c](float x) { return x / c; });
}

void constantMultiplyAndAdd(float const* a, float c, float* out, int n)
{
    // Passing the destination as the second source makes binary choose an in-place loop. When a is
    // also the destination, the both-operands loop runs and each value becomes y + y * c.
    binary(a, static_cast<float const*>(out), out, n, [c](float x, float y) { return y + x * c; });
}

void addProduct(float const* a, float const* b, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, b, out);
    // When the destination is also a factor, restrict would be a false promise, so this loop uses
    // the unqualified pointers. With out == a each element becomes a + a * b, computed from the
    // old value.
    if (out == a || out == b)
    {
        for (int i = 0; i < n; ++i)
            out[i] += a[i] * b[i];
        return;
    }
    float const* __restrict x = a;
    float const* __restrict y = b;
    float* __restrict z = out;
    for (int i = 0; i < n; ++i)
        z[i] += x[i] * y[i];
}

float calcSum(float const* a, int n)
{
    if (n <= 0)
        return 0.0f;
    requireArrays(a, a);
    float partial[lanes] = {};
    int i = 0;
    // Whole groups of 16 go to the lanes and the rest is added afterwards: n = 35 takes groups at
    // 0 and 16, then leaves elements 32 to 34 for the last loop.
    for (; i + lanes <= n; i += lanes)
        for (int j = 0; j < lanes; ++j)
            partial[j] += a[i + j];
    float sum = 0.0f;
    for (int j = 0; j < lanes; ++j)
        sum += partial[j];
    for (; i < n; ++i)
        sum += a[i];
    return sum;
}

float calcRms(float const* a, int n)
{
    if (n <= 0)
        return 0.0f;
    requireArrays(a, a);
    // Half as many lanes as in the float sums, because a double is twice as wide. The square of
    // the largest float is about 1.2e77, far inside the range of double, so squaring cannot
    // overflow. Values 3 and 4 give sqrt(25 / 2), about 3.54.
    double partial[lanes / 2] = {};
    int i = 0;
    for (; i + lanes / 2 <= n; i += lanes / 2)
        for (int j = 0; j < lanes / 2; ++j)
            partial[j] += static_cast<double>(a[i + j]) * static_cast<double>(a[i + j]);
    double sum = 0.0;
    for (int j = 0; j < lanes / 2; ++j)
        sum += partial[j];
    for (; i < n; ++i)
        sum += static_cast<double>(a[i]) * static_cast<double>(a[i]);
    return static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

float calcMaxAbs(float const* a, int n)
{
    if (n <= 0)
        return 0.0f;
    requireArrays(a, a);
    float partial[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int j = 0; j < lanes; ++j)
        {
            float const v = std::fabs(a[i + j]);
            // The comparison is false when v is NaN, so the previous maximum survives. Writing it
            // the other way round would let a NaN in. An array holding nothing but NaNs returns 0.
            partial[j] = v > partial[j] ? v : partial[j];
        }
    float largest = 0.0f;
    for (int j = 0; j < lanes; ++j)
        largest = partial[j] > largest ? partial[j] : largest;
    for (; i < n; ++i)
    {
        float const v = std::fabs(a[i]);
        largest = v > largest ? v : largest;
    }
    return largest;
}

float dotProduct(float const* a, float const* b, int n)
{
    if (n <= 0)
        return 0.0f;
    // The three-pointer check is reused with a repeated, as there is no destination.
    requireArrays(a, b, a);
    float partial[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int j = 0; j < lanes; ++j)
            partial[j] += a[i + j] * b[i + j];
    float sum = 0.0f;
    for (int j = 0; j < lanes; ++j)
        sum += partial[j];
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void bound(float const* a, float* out, float low, float high, int n)
{
    // The low limit is tested first, which matters when the limits cross: with low = 3 and high =
    // 1, an input of 2 becomes 3 and an input of 5 becomes 1.
    unary(a, out, n, [low, high](float x) { return x < low ? low : (x > high ? high : x); });
}

void upperBound(float const* a, float* out, float limit, int n)
{
    unary(a, out, n, [limit](float x) { return x > limit ? limit : x; });
}

void lowerBound(float const* a, float* out, float limit, int n)
{
    unary(a, out, n, [limit](float x) { return x < limit ? limit : x; });
}

void abs(float const* a, float* out, int n)
{
    unary(a, out, n, [](float x) { return std::fabs(x); });
}

void square(float const* a, float* out, int n)
{
    unary(a, out, n, [](float x) { return x * x; });
}

void sqrt(float const* a, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    // The square-root instruction directly: a plain std::sqrt loop keeps a
    // scalar errno path for negative inputs and does not vectorise.
    int i = 0;
    // Unaligned loads and stores, so the arrays need no 16-byte alignment. Four values are read
    // before four are written, which keeps in-place use correct. With n = 10, two groups run and
    // two elements remain.
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_sqrt_ps(_mm_loadu_ps(a + i)));
    for (; i < n; ++i)
        out[i] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(a[i])));
}

void minimum(float const* a, float const* b, float* out, int n)
{
    // Ties keep the value from a, so -0 in a against +0 in b gives -0.
    binary(a, b, out, n, [](float x, float y) { return y < x ? y : x; });
}

void maximum(float const* a, float const* b, float* out, int n)
{
    binary(a, b, out, n, [](float x, float y) { return y > x ? y : x; });
}

void ln(float const* a, float* out, int n)
{
    unary(a, out, n, [](float x) { return math::ln(x); });
}

void exp(float const* a, float* out, int n)
{
    unary(a, out, n, [](float x) { return math::exp(x); });
}

void reverse(float const* a, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    // In place, the first half would overwrite values the second half still has to read: with n =
    // 3, out[0] takes a[2], and out[2] would then read the new a[0].
    if (a == out)
        throwStatus(Status::badArgument);
    for (int i = 0; i < n; ++i)
        out[i] = a[n - 1 - i];
}

void calcMagnitudes(Complex const* a, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    float const* parts = reinterpret_cast<float const*>(a);
    // Squares summed in double: no overflow or underflow for any finite float.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 const first = _mm_loadu_ps(parts + 2 * i);      // re0 im0 re1 im1
        __m128 const second = _mm_loadu_ps(parts + 2 * i + 4); // re2 im2 re3 im3
        // Picks floats 0 and 2 of each register, giving re0 re1 re2 re3; the next shuffle picks 1
        // and 3 for the imaginary parts.
        __m128 const re = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 const im = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        __m128d const reLow = _mm_cvtps_pd(re);
        __m128d const imLow = _mm_cvtps_pd(im);
        // The conversion to double reads just the two lower floats, so the upper pair is moved
        // down first.
        __m128d const reHigh = _mm_cvtps_pd(_mm_movehl_ps(re, re));
        __m128d const imHigh = _mm_cvtps_pd(_mm_movehl_ps(im, im));
        __m128d const low = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(reLow, reLow), _mm_mul_pd(imLow, imLow)));
        __m128d const high = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(reHigh, reHigh), _mm_mul_pd(imHigh, imHigh)));
        // Each narrowing leaves two floats in the lower half of its register, and the move joins
        // them in element order. A magnitude above the float range becomes infinity here.
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
    for (; i < n; ++i)
    {
        double const re = parts[2 * i];
        double const im = parts[2 * i + 1];
        // Same double-precision route as the groups of four, so an element's result does not
        // depend on whether it falls in the tail. The zero operand merely fills the unused upper
        // half.
        out[i] = static_cast<float>(_mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(re * re + im * im))));
    }
}

void calcPowers(Complex const* a, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    float const* __restrict parts = reinterpret_cast<float const*>(a);
    float* __restrict result = out;
    // Squares are taken in single precision, so a part beyond about 1.8e19 gives infinity, unlike
    // in calcMagnitudes.
    for (int i = 0; i < n; ++i)
        result[i] = parts[2 * i] * parts[2 * i] + parts[2 * i + 1] * parts[2 * i + 1];
}

void calcPhases(Complex const* a, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    float const* __restrict parts = reinterpret_cast<float const*>(a);
    float* __restrict result = out;
    // The imaginary part goes first, as atan2 expects: 0 + 1i gives π/2.
    for (int i = 0; i < n; ++i)
        result[i] = math::atan2(parts[2 * i + 1], parts[2 * i]);
}

void convertPolarToCartesian(float const* magnitude, float const* phase, Complex* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(magnitude, phase, out);
    float const* __restrict m = magnitude;
    float const* __restrict p = phase;
    // Write the parts through a float view so that the loop vectorises.
    float* __restrict parts = reinterpret_cast<float*>(out);
    // The first pass handles every element without a branch. Phases outside the reduced range get
    // placeholder values that the second pass replaces. That pass reads magnitude and phase again
    // after the output has been written, so the output must not overlap either of them.
    for (int i = 0; i < n; ++i)
    {
        float s = 0.0f;
        float c = 0.0f;
        math::sinCosReduced(p[i], s, c);
        parts[2 * i] = m[i] * c;
        parts[2 * i + 1] = m[i] * s;
    }
    // Rare inputs outside the reduced range (huge phases, inf, NaN).
    for (int i = 0; i < n; ++i)
    {
        // Written as a negated "less or equal" because a NaN fails every comparison: a plain
        // "greater than" test would leave NaN phases with their placeholder result.
        if (!(std::fabs(p[i]) <= math::sinCosLimit))
            out[i] = Complex{m[i] * std::cos(p[i]), m[i] * std::sin(p[i])};
    }
}

} // namespace morvane::vo
