#pragma once

#include <complex>
#include <cstring>
#include <type_traits>

#include "core/vo/Status.h"

/** Element-wise operations on float and complex-float arrays.

    Common contract of every member:
    - The count n comes last. When n is 0 or less the member does nothing,
      touches no memory and returns 0 where it returns a value.
    - Otherwise a null array pointer throws std::runtime_error
      "IPP exception: <status text>" (see Status.h); so does constantDivide by 0.
      Nothing else throws: element-wise division by zero, ln of zero or of a
      negative value give IEEE infinities and NaNs.
    - For the arithmetic, bounding and function members the destination may be
      exactly one of the sources (in place). copy is overlap-safe (memmove).
      reverse needs distinct arrays. Partially overlapping arrays other than
      for copy give undefined results.
    - "a" and "b" are the first and second source in the member's own argument
      order; note that subtract computes b − a and divide computes b / a.
    - Members keep no state, allocate nothing and may run on any thread at
      once on different arrays. NaN inputs pass through the bounding members
      (every comparison with NaN is false). */
namespace morvane::vo
{

using Complex = std::complex<float>;

/** out = 0. */
void setToZero(float* out, int n);
/** out = 0 + 0i. */
void setToZero(Complex* out, int n);
/** out = c. */
void setToValue(float c, float* out, int n);
/** out = c. */
void setToValue(Complex c, Complex* out, int n);

/** out = a for n elements, overlap-safe: a move of n × sizeof(T) bytes, as if
    through a temporary. T is float or std::complex<float> (any trivially
    copyable element works). */
template <typename T>
void copy(T const* a, T* out, int n)
{
    static_assert(std::is_trivially_copyable_v<T>, "copy moves raw bytes, so the element must be trivially copyable.");
    if (n <= 0)
        return;
    if (a == nullptr || out == nullptr)
        throwStatus(Status::nullPointer);
    std::memmove(out, a, static_cast<std::size_t>(n) * sizeof(T));
}

/** out = a + b. */
void add(float const* a, float const* b, float* out, int n);
/** out = b − a: the FIRST operand is subtracted from the second. */
void subtract(float const* a, float const* b, float* out, int n);
/** out = a × b. */
void multiply(float const* a, float const* b, float* out, int n);
/** out = b / a: the FIRST operand is the divisor. A zero divisor gives
    ±inf or NaN, no exception. */
void divide(float const* a, float const* b, float* out, int n);

/** out = a + b, complex. */
void add(Complex const* a, Complex const* b, Complex* out, int n);
/** out = a × b, complex (bin by bin spectrum product). */
void multiply(Complex const* a, Complex const* b, Complex* out, int n);
/** out = a × conj(b), complex. */
void multiplyConjugate(Complex const* a, Complex const* b, Complex* out, int n);
/** out = a × b with a complex and b real (a per-bin real gain). */
void multiply(Complex const* a, float const* b, Complex* out, int n);
/** out = a × c, complex by a real constant. */
void constantMultiply(Complex const* a, float c, Complex* out, int n);

/** out = a + c. */
void constantAdd(float const* a, float c, float* out, int n);
/** out = a − c. */
void constantSubtract(float const* a, float c, float* out, int n);
/** out = c − a. */
void subtractFromConstant(float const* a, float c, float* out, int n);
/** out = a × c. */
void constantMultiply(float const* a, float c, float* out, int n);
/** out = a / c. c = 0 (either sign) throws "IPP exception: Division by zero"
    before touching memory. */
void constantDivide(float const* a, float c, float* out, int n);
/** out = out + a × c (accumulates into the destination). */
void constantMultiplyAndAdd(float const* a, float c, float* out, int n);
/** out = out + a × b (accumulates element-wise products; the dense and
    convolution layers use it). */
void addProduct(float const* a, float const* b, float* out, int n);

/** Sum of the n values (summed in several interleaved partial sums, so the
    rounding differs slightly from a left-to-right sum). */
float calcSum(float const* a, int n);
/** sqrt(Σ a²) / sqrt(n): the RMS level (accumulated in double). */
float calcRms(float const* a, int n);
/** Largest |a|; NaN elements are skipped. */
float calcMaxAbs(float const* a, int n);
/** Σ a × b (interleaved partial sums). */
float dotProduct(float const* a, float const* b, int n);

/** out = (a < low) ? low : (a > high ? high : a). With low > high every value
    below low becomes low and every other value above high becomes high; the
    comparisons are made in that order and nothing throws. NaN passes. */
void bound(float const* a, float* out, float low, float high, int n);
/** out = min(a, limit) (a > limit becomes limit; NaN passes). */
void upperBound(float const* a, float* out, float limit, int n);
/** out = max(a, limit) (a < limit becomes limit; NaN passes). */
void lowerBound(float const* a, float* out, float limit, int n);
/** out = |a|. */
void abs(float const* a, float* out, int n);
/** out = a². */
void square(float const* a, float* out, int n);
/** out = sqrt(a) (NaN for negative a). */
void sqrt(float const* a, float* out, int n);
/** out = (b < a) ? b : a element-wise: a NaN in a passes, a NaN in b is ignored. */
void minimum(float const* a, float const* b, float* out, int n);
/** out = (b > a) ? b : a element-wise: a NaN in a passes, a NaN in b is ignored. */
void maximum(float const* a, float const* b, float* out, int n);

/** Natural logarithm: ln(±0) = −inf, ln(negative) = NaN, ln(+inf) = +inf,
    NaN passes. Within 2 ulp of the exact result. */
void ln(float const* a, float* out, int n);
/** e^a: overflow gives +inf, e^−inf = 0, NaN passes; subnormal results are
    produced. Within 2 ulp of the exact result. */
void exp(float const* a, float* out, int n);
/** out[i] = a[n − 1 − i]; a and out must be distinct arrays (the same array
    throws "IPP exception: Bad argument"). */
void reverse(float const* a, float* out, int n);

/** out = |a| = sqrt(re² + im²), computed without intermediate overflow. */
void calcMagnitudes(Complex const* a, float* out, int n);
/** out = re² + im². */
void calcPowers(Complex const* a, float* out, int n);
/** out = atan2(im, re) in [−π, π], with atan2's IEEE rules for zeros,
    infinities and NaN. Within 2 ulp of the exact result. */
void calcPhases(Complex const* a, float* out, int n);
/** out = magnitude × (cos phase + i sin phase). Within a few ulp for any
    finite phase. */
void convertPolarToCartesian(float const* magnitude, float const* phase, Complex* out, int n);

} // namespace morvane::vo
