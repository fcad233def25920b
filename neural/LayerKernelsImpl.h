#pragma once

// Bodies of the layer kernels, written once over a vector policy V: eight-lane values F8 and
// four-lane values F4 with load, store, broadcast, add and multiply-add, plus a scalar
// multiply-add. Included only by the two kernel translation units, each with its own policy
// and instruction set; everything here has internal linkage, so the AVX2 unit's code can
// never stand in for the baseline's.
//
// Register blocking: a run of outputs is computed in blocks of M outputs × one group of up to
// 32 output channels, all M × group accumulators held in registers while the rows stream by;
// each weight row is loaded once per block and each input value broadcast once per block.

#include <immintrin.h>

#include <cstddef>

namespace morvane::neural::kernels
{
namespace
{

// Outputs per block for a channel group of eight-lane count nb and a four-lane tail t: as many
// as fit the policy's accumulator registers, at most 8.
template <typename V, int NB, int T4>
constexpr int blockOutputs()
{
    constexpr int perOutput = NB * V::f8Registers + T4;
    constexpr int fit = V::accumulatorRegisters / perOutput;
    return fit < 1 ? 1 : (fit > 8 ? 8 : fit);
}

// Compile-time repetition: unrolled<N>(f) calls f.template operator()<i>() for i = 0 … N − 1,
// so that accumulator arrays are indexed by constants and live in registers.
template <int... I>
struct Sequence
{};
template <int N, int... I>
struct MakeSequence : MakeSequence<N - 1, N - 1, I...>
{};
template <int... I>
struct MakeSequence<0, I...>
{
    using Type = Sequence<I...>;
};
template <typename F, int... I>
inline void unrolledOver(F&& f, Sequence<I...>)
{
    (f.template operator()<I>(), ...);
}
template <int N, typename F>
inline void unrolled(F&& f)
{
    unrolledOver(f, typename MakeSequence<N>::Type{});
}

// Sum of eight lanes in a fixed tree, the same in every form.
template <typename V>
inline float sumLanes(typename V::F8 v)
{
    float lanes[8];
    V::store8(lanes, v);
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

template <typename V, int M, int NB, int T4>
inline void productBlock(RowProducts const& p, int first, int c0, int lanes)
{
    using F8 = typename V::F8;
    using F4 = typename V::F4;
    constexpr int nb = NB > 0 ? NB : 1;
    constexpr int width = 8 * NB + 4 * T4;
    F8 acc[M * nb];
    F4 tail[M];
    unrolled<M * nb>([&]<int i>() { acc[i] = V::zero8(); });
    unrolled<M>([&]<int m>() { tail[m] = V::zero4(); });

    auto const inputStride = static_cast<std::ptrdiff_t>(p.inputStride);
    const int rows = p.rows;
    const int padded = p.padded;
    for (int t = 0; t < p.taps; ++t)
    {
        float const* a = p.inputs[t] + first * inputStride;
        float const* w = p.weights[t] + c0;
        for (int r = 0; r < rows; ++r, w += padded)
        {
            F8 wv[nb];
            F4 wt = V::zero4();
            unrolled<NB>([&]<int n>() { wv[n] = V::load8(w + 8 * n); });
            if constexpr (T4 != 0)
                wt = V::load4(w + 8 * NB);
            unrolled<M>([&]<int m>() {
                float const* x = a + m * inputStride + r;
                if constexpr (NB > 0)
                {
                    F8 const xb = V::broadcast8(x);
                    unrolled<NB>([&]<int n>() { acc[m * nb + n] = V::madd8(acc[m * nb + n], xb, wv[n]); });
                    if constexpr (T4 != 0)
                        tail[m] = V::madd4(tail[m], V::low4(xb), wt);
                }
                else
                {
                    tail[m] = V::madd4(tail[m], V::broadcast4(x), wt);
                }
            });
        }
    }

    auto const outputStride = static_cast<std::ptrdiff_t>(p.outputStride);
    unrolled<M>([&]<int m>() {
        float* o = p.out + (first + m) * outputStride + c0;
        // A group wider than the channels left goes through a buffer so that only real
        // channels are read and written.
        float buffer[width];
        float* dst = lanes == width ? o : buffer;
        if (dst == buffer)
            for (int i = 0; i < width; ++i)
                buffer[i] = i < lanes && p.accumulate ? o[i] : 0.0f;
        unrolled<NB>([&]<int n>() {
            F8 v;
            if (p.accumulate)
                v = V::add8(V::load8(dst + 8 * n), acc[m * nb + n]);
            else
            {
                v = V::add8(V::zero8(), acc[m * nb + n]);
                if (p.bias != nullptr)
                    v = V::add8(v, V::load8(p.bias + c0 + 8 * n));
            }
            V::store8(dst + 8 * n, v);
        });
        if constexpr (T4 != 0)
        {
            F4 v;
            if (p.accumulate)
                v = V::add4(V::load4(dst + 8 * NB), tail[m]);
            else
            {
                v = V::add4(V::zero4(), tail[m]);
                if (p.bias != nullptr)
                    v = V::add4(v, V::load4(p.bias + c0 + 8 * NB));
            }
            V::store4(dst + 8 * NB, v);
        }
        if (dst == buffer)
            for (int i = 0; i < lanes; ++i)
                o[i] = buffer[i];
    });
}

template <typename V, int NB, int T4>
inline void productGroup(RowProducts const& p, int c0, int lanes)
{
    constexpr int M = blockOutputs<V, NB, T4>();
    int first = 0;
    for (; first + M <= p.outputs; first += M)
        productBlock<V, M, NB, T4>(p, first, c0, lanes);
    for (; first < p.outputs; ++first)
        productBlock<V, 1, NB, T4>(p, first, c0, lanes);
}

// Runs of at most four channels: each eight-lane step takes two rows, the even row's products
// in one half of the lanes and the odd row's in the other (a last even row meets zeros
// there), and the two sums of each channel are added at the end. Twice the work per
// instruction of four-lane steps, and the same order in every form. The policy places the
// halves: the baseline as low and high registers, the AVX2 form interleaved (channel o in
// lanes 2o and 2o + 1) so that one broadcast of two inputs feeds the step.
template <typename V, int M>
inline void pairedBlock(RowProducts const& p, int first, int lanes)
{
    using F8 = typename V::F8;
    using F4 = typename V::F4;
    F8 acc[M];
    unrolled<M>([&]<int m>() { acc[m] = V::zero8(); });
    auto const inputStride = static_cast<std::ptrdiff_t>(p.inputStride);
    const int rows = p.rows;
    for (int t = 0; t < p.taps; ++t)
    {
        float const* a = p.inputs[t] + first * inputStride;
        float const* w = p.weights[t];
        int r = 0;
        for (; r + 2 <= rows; r += 2, w += 8)
        {
            F8 const wv = V::pairedWeights8(V::load8(w));
            unrolled<M>([&]<int m>() { acc[m] = V::madd8(acc[m], V::broadcastPair8(a + m * inputStride + r), wv); });
        }
        if (r < rows)
        {
            F8 const wv = V::pairedWeights8(V::lowOnly8(V::load4(w)));
            unrolled<M>([&]<int m>() { acc[m] = V::madd8(acc[m], V::broadcastEven8(a + m * inputStride + r), wv); });
        }
    }

    auto const outputStride = static_cast<std::ptrdiff_t>(p.outputStride);
    unrolled<M>([&]<int m>() {
        float* o = p.out + (first + m) * outputStride;
        float buffer[4];
        float* dst = lanes == 4 ? o : buffer;
        if (dst == buffer)
            for (int i = 0; i < 4; ++i)
                buffer[i] = i < lanes && p.accumulate ? o[i] : 0.0f;
        F4 const sum = V::pairSums4(acc[m]);
        F4 v;
        if (p.accumulate)
            v = V::add4(V::load4(dst), sum);
        else
        {
            v = V::add4(V::zero4(), sum);
            if (p.bias != nullptr)
                v = V::add4(v, V::load4(p.bias));
        }
        V::store4(dst, v);
        if (dst == buffer)
            for (int i = 0; i < lanes; ++i)
                o[i] = buffer[i];
    });
}

template <typename V>
inline void pairedGroup(RowProducts const& p)
{
    constexpr int M = blockOutputs<V, 1, 0>();
    int first = 0;
    for (; first + M <= p.outputs; first += M)
        pairedBlock<V, M>(p, first, p.channels);
    for (; first < p.outputs; ++first)
        pairedBlock<V, 1>(p, first, p.channels);
}

// Runs of one channel: a dot product per output, the products of row r summed in lane r mod 8
// (rows past the end of a tap add a zero product), the lanes then summed in a fixed tree;
// several outputs share each weight load. The same order in every form.
template <typename V, int M>
inline void dotBlock(RowProducts const& p, int first)
{
    using F8 = typename V::F8;
    F8 acc[M];
    unrolled<M>([&]<int m>() { acc[m] = V::zero8(); });
    auto const inputStride = static_cast<std::ptrdiff_t>(p.inputStride);
    const int rows = p.rows;
    for (int t = 0; t < p.taps; ++t)
    {
        float const* a = p.inputs[t] + first * inputStride;
        float const* w = p.weights[t];
        int r = 0;
        for (; r + 8 <= rows; r += 8)
        {
            F8 const wv = V::load8(w + r);
            unrolled<M>([&]<int m>() { acc[m] = V::madd8(acc[m], V::load8(a + m * inputStride + r), wv); });
        }
        if (r < rows)
        {
            float weightTail[8] = {};
            for (int i = 0; r + i < rows; ++i)
                weightTail[i] = w[r + i];
            F8 const wv = V::load8(weightTail);
            unrolled<M>([&]<int m>() {
                float inputTail[8] = {};
                for (int i = 0; r + i < rows; ++i)
                    inputTail[i] = a[m * inputStride + r + i];
                acc[m] = V::madd8(acc[m], V::load8(inputTail), wv);
            });
        }
    }
    auto const outputStride = static_cast<std::ptrdiff_t>(p.outputStride);
    unrolled<M>([&]<int m>() {
        float* o = p.out + (first + m) * outputStride;
        const float sum = sumLanes<V>(acc[m]);
        *o = p.accumulate ? *o + sum : (0.0f + sum) + (p.bias != nullptr ? p.bias[0] : 0.0f);
    });
}

template <typename V, int R>
inline void dotRest(RowProducts const& p, int first, int rest)
{
    if constexpr (R > 0)
    {
        if (rest == R)
            dotBlock<V, R>(p, first);
        else
            dotRest<V, R - 1>(p, first, rest);
    }
}

template <typename V>
inline void dotGroup(RowProducts const& p)
{
    constexpr int M = 4;
    int first = 0;
    for (; first + M <= p.outputs; first += M)
        dotBlock<V, M>(p, first);
    dotRest<V, M - 1>(p, first, p.outputs - first);
}

template <typename V>
void rowProductsBody(RowProducts const& p)
{
    if (p.outputs <= 0 || p.channels <= 0)
        return;
    if (p.channels == 1)
    {
        dotGroup<V>(p);
        return;
    }
    if (p.padded == 4)
    {
        pairedGroup<V>(p);
        return;
    }
    int c0 = 0;
    for (; p.padded - c0 >= 32; c0 += 32)
        productGroup<V, 4, 0>(p, c0, p.channels - c0 < 32 ? p.channels - c0 : 32);
    const int rest = p.padded - c0;
    if (rest <= 0)
        return;
    const int lanes = p.channels - c0;
    switch (rest)
    {
        case 4:
            productGroup<V, 0, 1>(p, c0, lanes);
            break;
        case 8:
            productGroup<V, 1, 0>(p, c0, lanes);
            break;
        case 12:
            productGroup<V, 1, 1>(p, c0, lanes);
            break;
        case 16:
            productGroup<V, 2, 0>(p, c0, lanes);
            break;
        case 20:
            productGroup<V, 2, 1>(p, c0, lanes);
            break;
        case 24:
            productGroup<V, 3, 0>(p, c0, lanes);
            break;
        default:
            productGroup<V, 3, 1>(p, c0, lanes);
            break;
    }
}

// dst[p × dstStride + c] = src[p × srcStride + c] for p < positions, c < count: the channel
// copies of a concatenation, short rows that a library call per row would dominate.
template <typename V>
void copyRowsBody(float const* __restrict src, int srcStride, float* __restrict dst, int dstStride, int count,
                  int positions)
{
    for (int p = 0; p < positions; ++p)
    {
        float const* from = src + static_cast<std::ptrdiff_t>(p) * srcStride;
        float* to = dst + static_cast<std::ptrdiff_t>(p) * dstStride;
        int c = 0;
        for (; c + 8 <= count; c += 8)
            V::store8(to + c, V::load8(from + c));
        for (; c + 4 <= count; c += 4)
            V::store4(to + c, V::load4(from + c));
        for (; c < count; ++c)
            V::copy1(from + c, to + c);
    }
}

template <typename V>
void denseBody(float const* __restrict x, float const* __restrict weights, float* __restrict out, int positions,
               int channels)
{
    using F8 = typename V::F8;
    using F4 = typename V::F4;
    auto const frameSize = static_cast<std::ptrdiff_t>(positions) * channels;
    if (channels == 1)
    {
        // A dot product per output position: eight partial sums (k mod 8), then the tail.
        for (int j = 0; j < positions; ++j)
        {
            float const* row = weights + j * frameSize;
            F8 acc = V::zero8();
            int k = 0;
            for (; k + 8 <= positions; k += 8)
                acc = V::madd8(acc, V::load8(x + k), V::load8(row + k));
            float sum = sumLanes<V>(acc);
            for (; k < positions; ++k)
                sum = V::madd1(sum, x[k], row[k]);
            out[j] = sum;
        }
        return;
    }
    // Vectors over channels, summed over the input positions in order from zero; four output
    // positions at a time share each input load.
    constexpr int J = 4;
    int j = 0;
    for (; j < positions; j += J)
    {
        const int count = positions - j < J ? positions - j : J;
        float const* rows[J];
        for (int u = 0; u < J; ++u)
            rows[u] = weights + (j + (u < count ? u : 0)) * frameSize;
        int c = 0;
        for (; c + 8 <= channels; c += 8)
        {
            F8 acc[J] = {V::zero8(), V::zero8(), V::zero8(), V::zero8()};
            for (int k = 0; k < positions; ++k)
            {
                auto const at = static_cast<std::ptrdiff_t>(k) * channels + c;
                F8 const xv = V::load8(x + at);
                for (int u = 0; u < J; ++u)
                    acc[u] = V::madd8(acc[u], xv, V::load8(rows[u] + at));
            }
            for (int u = 0; u < count; ++u)
                V::store8(out + (j + u) * static_cast<std::ptrdiff_t>(channels) + c, acc[u]);
        }
        for (; c + 4 <= channels; c += 4)
        {
            F4 acc[J] = {V::zero4(), V::zero4(), V::zero4(), V::zero4()};
            for (int k = 0; k < positions; ++k)
            {
                auto const at = static_cast<std::ptrdiff_t>(k) * channels + c;
                F4 const xv = V::load4(x + at);
                for (int u = 0; u < J; ++u)
                    acc[u] = V::madd4(acc[u], xv, V::load4(rows[u] + at));
            }
            for (int u = 0; u < count; ++u)
                V::store4(out + (j + u) * static_cast<std::ptrdiff_t>(channels) + c, acc[u]);
        }
        for (; c < channels; ++c)
        {
            float acc[J] = {};
            for (int k = 0; k < positions; ++k)
            {
                auto const at = static_cast<std::ptrdiff_t>(k) * channels + c;
                for (int u = 0; u < J; ++u)
                    acc[u] = V::madd1(acc[u], x[at], rows[u][at]);
            }
            for (int u = 0; u < count; ++u)
                out[(j + u) * static_cast<std::ptrdiff_t>(channels) + c] = acc[u];
        }
    }
}

} // namespace
} // namespace morvane::neural::kernels

namespace morvane::neural::kernels
{
namespace
{

// e^x for every lane with the vector library's own algorithm, operation for operation (range
// clamp, Cody–Waite reduction, degree-6 polynomial, 2^k in two factors, NaN passed through),
// multiplies and adds kept separate: the results are bit for bit those of its exp.
template <typename L>
inline typename L::T expLanes(typename L::T x)
{
    using T = typename L::T;
    using I = typename L::I;
    T const lower = L::set(-104.0f);
    T const upper = L::set(89.0f);
    T const isNaN = L::unordered(x, x);
    T xc = L::select(L::less(x, lower), lower, x);
    xc = L::select(L::less(upper, xc), upper, xc);
    xc = L::select(isNaN, L::zero(), xc);

    T const shifter = L::set(12582912.0f); // 1.5 × 2^23: adding and removing it rounds
    T const k = L::sub(L::add(L::mul(xc, L::set(1.44269504088896341f)), shifter), shifter);
    T r = L::sub(xc, L::mul(k, L::set(0.693359375f)));
    r = L::sub(r, L::mul(k, L::set(-2.12194440e-4f)));

    T const z = L::mul(r, r);
    T p = L::set(1.9875691500e-4f);
    p = L::add(L::mul(p, r), L::set(1.3981999507e-3f));
    p = L::add(L::mul(p, r), L::set(8.3334519073e-3f));
    p = L::add(L::mul(p, r), L::set(4.1665795894e-2f));
    p = L::add(L::mul(p, r), L::set(1.6666665459e-1f));
    p = L::add(L::mul(p, r), L::set(5.0000001201e-1f));
    p = L::add(L::add(L::mul(p, z), r), L::set(1.0f));

    // 2^k as 2^half × 2^(k − half), half = k / 2 rounded toward zero.
    I const ki = L::truncate(k);
    I const half = L::shiftRightArithmetic1(L::addInt(ki, L::shiftRightLogical31(ki)));
    T const s1 = L::exponentToFloat(L::addInt(half, L::setInt(127)));
    T const s2 = L::exponentToFloat(L::addInt(L::subInt(ki, half), L::setInt(127)));
    T const result = L::mul(L::mul(p, s1), s2);
    return L::select(isNaN, x, result);
}

// ELU as the sequence min-by-comparison, exp, − 1, max-by-comparison, + of the vector library.
template <typename L>
inline typename L::T eluLanes(typename L::T x)
{
    typename L::T const zero = L::zero();
    typename L::T const negative = L::select(L::less(zero, x), zero, x); // x > 0 ? 0 : x
    typename L::T const e = L::sub(expLanes<L>(negative), L::set(1.0f));
    typename L::T const positive = L::select(L::less(x, zero), zero, x); // x < 0 ? 0 : x
    return L::add(positive, e);
}

// Sigmoid as the sequence bound to [−10, 10], exp, + 1, divide of the vector library.
template <typename L>
inline typename L::T sigmoidLanes(typename L::T x)
{
    typename L::T const low = L::set(-10.0f);
    typename L::T const high = L::set(10.0f);
    typename L::T const bounded = L::select(L::less(x, low), low, L::select(L::less(high, x), high, x));
    typename L::T const e = expLanes<L>(bounded);
    return L::div(e, L::add(e, L::set(1.0f)));
}

// Applies op lane-wise over n values; the last partial vector goes through a buffer so that
// every value takes the same instructions.
template <typename L, typename Op>
inline void mapLanes(float const* x, float* y, int n, Op op)
{
    int i = 0;
    for (; i + L::width <= n; i += L::width)
        L::store(y + i, op(L::load(x + i)));
    if (i < n)
    {
        float buffer[L::width] = {};
        for (int j = 0; i + j < n; ++j)
            buffer[j] = x[i + j];
        L::store(buffer, op(L::load(buffer)));
        for (int j = 0; i + j < n; ++j)
            y[i + j] = buffer[j];
    }
}

} // namespace
} // namespace morvane::neural::kernels
