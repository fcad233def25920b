#pragma once

#include <bit>
#include <cstdint>
#include <limits>

/** Scalar kernels of the vector layer's transcendental members. Each is a
    branch-free polynomial approximation (selects instead of branches, no
    library calls) so that a loop over it vectorises; each keeps the IEEE
    results for zeros, infinities and NaN. Internal to core/vo. */
namespace morvane::vo::math
{

inline std::uint32_t bitsOf(float x)
{
    return std::bit_cast<std::uint32_t>(x);
}

inline float fromBits(std::uint32_t b)
{
    return std::bit_cast<float>(b);
}

/** c ? a : b without a branch. Both operands are always computed, so the
    compiler may vectorise the loop around it even with trapping maths. */
inline float select(bool c, float a, float b)
{
    std::uint32_t const mask = 0u - static_cast<std::uint32_t>(c);
    return fromBits((bitsOf(a) & mask) | (bitsOf(b) & ~mask));
}

inline int select(bool c, int a, int b)
{
    int const mask = -static_cast<int>(c);
    return (a & mask) | (b & ~mask);
}

inline constexpr float infinity = std::numeric_limits<float>::infinity();
inline constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr std::uint32_t signMask = 0x80000000u;

/** Round to nearest integer (ties to even) for |x| < 2^22, as a float. */
inline float roundToIntegral(float x)
{
    constexpr float shifter = 12582912.0f; // 1.5 × 2^23
    return (x + shifter) - shifter;
}

/** Natural logarithm, within about 1 ulp. */
inline float ln(float x)
{
    constexpr float smallestNormal = 1.17549435e-38f;
    bool const subnormal = x < smallestNormal;
    float const scaled = select(subnormal, x * 8388608.0f, x); // 2^23
    std::uint32_t const bits = bitsOf(scaled);
    int exponent = static_cast<int>((bits >> 23) & 0xffu) - 126 - select(subnormal, 23, 0);
    float m = fromBits((bits & 0x007fffffu) | 0x3f000000u); // [0.5, 1)

    bool const low = m < 0.707106781186547524f;
    exponent -= select(low, 1, 0);
    m = select(low, m + m, m) - 1.0f;
    float const e = static_cast<float>(exponent);

    float const z = m * m;
    float y = 7.0376836292e-2f;
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    y += -2.12194440e-4f * e;
    y += -0.5f * z;
    float result = m + y;
    result += 0.693359375f * e;

    result = select(x < 0.0f, quietNaN, result);
    result = select(x == 0.0f, -infinity, result);
    result = select(x == infinity, infinity, result);
    result = select(x != x, x, result);
    return result;
}

/** e^x, within about 1 ulp; overflow gives +inf, deep underflow 0,
    subnormal results are produced. */
inline float exp(float x)
{
    constexpr float upper = 89.0f;   // e^89 > FLT_MAX
    constexpr float lower = -104.0f; // e^-104 < half the smallest subnormal
    float xc = select(x < lower, lower, x);
    xc = select(xc > upper, upper, xc);
    xc = select(x != x, 0.0f, xc);

    float const k = roundToIntegral(xc * 1.44269504088896341f);
    float r = xc - k * 0.693359375f;
    r = r - k * -2.12194440e-4f;

    float const z = r * r;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * z + r + 1.0f;

    // 2^k in two factors so that k from -151 to 129 stays representable;
    // the product then overflows or underflows correctly.
    int const ki = static_cast<int>(k);
    int const half = ki / 2;
    float const s1 = fromBits(static_cast<std::uint32_t>(half + 127) << 23);
    float const s2 = fromBits(static_cast<std::uint32_t>(ki - half + 127) << 23);
    float const result = p * s1 * s2;
    return select(x != x, x, result);
}

/** atan2(y, x) in [−π, π], within about 2 ulp, with atan2's rules for signed
    zeros and infinities. */
inline float atan2(float y, float x)
{
    float const ax = fromBits(bitsOf(x) & ~signMask);
    float const ay = fromBits(bitsOf(y) & ~signMask);
    bool const steep = ay > ax;
    float const largest = select(steep, ay, ax);
    float const smallest = select(steep, ax, ay);
    float t = smallest / select(largest == 0.0f, 1.0f, largest);
    t = select(ax == infinity && ay == infinity, 1.0f, t);

    // atan on [0, 1]: above tan(π/8) use atan(t) = π/4 + atan((t − 1) / (t + 1)).
    bool const reduced = t > 0.414213562373095f;
    float const u = select(reduced, (t - 1.0f) / (t + 1.0f), t);
    float const z = u * u;
    float p = 8.05374449538e-2f;
    p = p * z - 1.38776856032e-1f;
    p = p * z + 1.99777106478e-1f;
    p = p * z - 3.33329491539e-1f;
    p = p * z * u + u;

    // The angle is k·π/4 ± p for a small integer k; adding the multiple of π/4
    // in double keeps the result to one rounding.
    bool const negativeX = (bitsOf(x) & signMask) != 0;
    int const k0 = select(reduced, 1, 0);
    int const k = select(steep, select(negativeX, 2 + k0, 2 - k0), select(negativeX, 4 - k0, k0));
    float const signedP = fromBits(bitsOf(p) ^ (steep != negativeX ? signMask : 0u));
    double const angle = static_cast<double>(k) * 0.78539816339744830962 + static_cast<double>(signedP);
    float r = static_cast<float>(angle);
    r = fromBits(bitsOf(r) | (bitsOf(y) & signMask));
    return select(x != x || y != y, x + y, r);
}

/** Largest |x| for which sinCosReduced is accurate; beyond it (and for inf
    or NaN) callers use the C library. */
inline constexpr float sinCosLimit = 8192.0f;

/** sin and cos of x for |x| <= sinCosLimit, within about 2 ulp (absolute
    error near the zero crossings below 1e−7). Other inputs give finite
    garbage and must be recomputed by the caller. */
inline void sinCosReduced(float x, float& s, float& c)
{
    float const ax0 = fromBits(bitsOf(x) & ~signMask);
    float const ax = select(ax0 <= sinCosLimit, ax0, 0.0f);

    int j = static_cast<int>(ax * 1.27323954473516f); // 4/π
    j = (j + 1) & ~1;
    float const yj = static_cast<float>(j);
    // Extended-precision π/4 in three parts: the products are exact.
    float const z = ((ax - yj * 0.78515625f) - yj * 2.4187564849853515625e-4f) - yj * 3.77489497744594108e-8f;

    float const zz = z * z;
    float cp = 2.443315711809948e-5f;
    cp = cp * zz - 1.388731625493765e-3f;
    cp = cp * zz + 4.166664568298827e-2f;
    cp = cp * zz * zz - 0.5f * zz + 1.0f;
    float sp = -1.9515295891e-4f;
    sp = sp * zz + 8.3321608736e-3f;
    sp = sp * zz - 1.6666654611e-1f;
    sp = sp * zz * z + z;

    bool const swap = (j & 2) != 0;
    float const sinValue = select(swap, cp, sp);
    float const cosValue = select(swap, sp, cp);
    std::uint32_t const sinSign = (static_cast<std::uint32_t>(j & 4) << 29) ^ (bitsOf(x) & signMask);
    std::uint32_t const cosSign = static_cast<std::uint32_t>((j + 2) & 4) << 29;
    s = fromBits(bitsOf(sinValue) ^ sinSign);
    c = fromBits(bitsOf(cosValue) ^ cosSign);
}

} // namespace morvane::vo::math
