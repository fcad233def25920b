#pragma once

#include <cstddef>

/** Inner loops of the convolution layers, written so that the compiler keeps a block of
    output channels in registers and vectorises over it. Allocate nothing. */
namespace morvane::neural::kernels
{

namespace detail
{
template <int block>
inline void accumulateBlock(float const* const* inputs, float const* const* weights, int taps, int rows, int outputs,
                            int first, float* out) noexcept
{
    float acc[block] = {};
    for (int t = 0; t < taps; ++t)
    {
        float const* a = inputs[t];
        float const* w = weights[t] + first;
        for (int r = 0; r < rows; ++r)
        {
            const float x = a[r];
            float const* row = w + static_cast<std::ptrdiff_t>(r) * outputs;
            for (int q = 0; q < block; ++q)
                acc[q] += x * row[q];
        }
    }
    for (int q = 0; q < block; ++q)
        out[first + q] += acc[q];
}
} // namespace detail

/** out[o] += Σ_t Σ_r inputs[t][r] × weights[t][r × outputs + o] for o < outputs: the products
    are summed in the order t, r starting from zero, and the sum is then added to out.
    inputs[t] holds rows values and weights[t] rows × outputs values (row-major, outputs
    innermost). */
inline void accumulateRows(float const* const* inputs, float const* const* weights, int taps, int rows, int outputs,
                           float* out) noexcept
{
    int o = 0;
    for (; o + 16 <= outputs; o += 16)
        detail::accumulateBlock<16>(inputs, weights, taps, rows, outputs, o, out);
    if (o + 8 <= outputs)
    {
        detail::accumulateBlock<8>(inputs, weights, taps, rows, outputs, o, out);
        o += 8;
    }
    if (o + 4 <= outputs)
    {
        detail::accumulateBlock<4>(inputs, weights, taps, rows, outputs, o, out);
        o += 4;
    }
    for (; o < outputs; ++o)
        detail::accumulateBlock<1>(inputs, weights, taps, rows, outputs, o, out);
}

} // namespace morvane::neural::kernels
