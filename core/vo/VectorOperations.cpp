#include "core/vo/VectorOperations.h"

#include <cmath>
#include <cstdint>

#include "core/vo/VectorMath.h"

// The loops below are written so that the compiler vectorises them at -O3.
// In-place use (destination equal to a source) is dispatched to loops that
// read and write through the same pointer, so no runtime alias check sends
// it to a scalar fallback; distinct arrays use restrict-qualified loops.

namespace morvane::vo
{
namespace
{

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
    if (out == a && out == b)
        binaryBoth(out, n, op);
    else if (out == a)
        binaryInPlaceFirst(out, b, n, op);
    else if (out == b)
        binaryInPlaceSecond(a, out, n, op);
    else
        binaryDistinct(a, b, out, n, op);
}

// Mixed complex × real: the destination may only be the complex source.
template <typename Op>
inline void binaryMixed(Complex const* a, float const* b, Complex* out, int n, Op op)
{
    if (n <= 0)
        return;
    requireArrays(a, b, out);
    if (out == a)
        binaryInPlaceFirst(out, b, n, op);
    else
        binaryDistinct(a, b, out, n, op);
}

// Complex arithmetic spelled out on the parts: std::complex's operator*
// handles inf/NaN recovery through a library call that defeats vectorisation.
inline Complex complexProduct(Complex x, Complex y)
{
    float const re = x.real() * y.real() - x.imag() * y.imag();
    float const im = x.real() * y.imag() + x.imag() * y.real();
    return {re, im};
}

inline Complex complexConjugateProduct(Complex x, Complex y)
{
    float const re = x.real() * y.real() + x.imag() * y.imag();
    float const im = x.imag() * y.real() - x.real() * y.imag();
    return {re, im};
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
    for (int i = 0; i < n; ++i)
        out[i] = c;
}

void add(float const* a, float const* b, float* out, int n)
{
    binary(a, b, out, n, [](float x, float y) { return x + y; });
}

void subtract(float const* a, float const* b, float* out, int n)
{
    binary(a, b, out, n, [](float x, float y) { return y - x; });
}

void multiply(float const* a, float const* b, float* out, int n)
{
    binary(a, b, out, n, [](float x, float y) { return x * y; });
}

void divide(float const* a, float const* b, float* out, int n)
{
    binary(a, b, out, n, [](float x, float y) { return y / x; });
}

void add(Complex const* a, Complex const* b, Complex* out, int n)
{
    binary(a, b, out, n, [](Complex x, Complex y) { return Complex {x.real() + y.real(), x.imag() + y.imag()}; });
}

void multiply(Complex const* a, Complex const* b, Complex* out, int n)
{
    binary(a, b, out, n, complexProduct);
}

void multiplyConjugate(Complex const* a, Complex const* b, Complex* out, int n)
{
    binary(a, b, out, n, complexConjugateProduct);
}

void multiply(Complex const* a, float const* b, Complex* out, int n)
{
    binaryMixed(a, b, out, n, [](Complex x, float g) { return Complex {x.real() * g, x.imag() * g}; });
}

void constantMultiply(Complex const* a, float c, Complex* out, int n)
{
    unary(a, out, n, [c](Complex x) { return Complex {x.real() * c, x.imag() * c}; });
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
    if (c == 0.0f)
        throwStatus(Status::divisionByZero);
    unary(a, out, n, [c](float x) { return x / c; });
}

void constantMultiplyAndAdd(float const* a, float c, float* out, int n)
{
    binary(a, static_cast<float const*>(out), out, n, [c](float x, float y) { return y + x * c; });
}

void addProduct(float const* a, float const* b, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, b, out);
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
    unary(a, out, n, [](float x) { return std::sqrt(x); });
}

void minimum(float const* a, float const* b, float* out, int n)
{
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
    for (int i = 0; i < n; ++i)
    {
        double const re = a[i].real();
        double const im = a[i].imag();
        out[i] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

void calcPowers(Complex const* a, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    for (int i = 0; i < n; ++i)
        out[i] = a[i].real() * a[i].real() + a[i].imag() * a[i].imag();
}

void calcPhases(Complex const* a, float* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(a, out);
    for (int i = 0; i < n; ++i)
        out[i] = math::atan2(a[i].imag(), a[i].real());
}

void convertPolarToCartesian(float const* magnitude, float const* phase, Complex* out, int n)
{
    if (n <= 0)
        return;
    requireArrays(magnitude, phase, out);
    for (int i = 0; i < n; ++i)
    {
        float s = 0.0f;
        float c = 0.0f;
        math::sincos(phase[i], s, c);
        out[i] = Complex {magnitude[i] * c, magnitude[i] * s};
    }
}

} // namespace morvane::vo
