#pragma once

// Helpers shared by the network benchmarks: the multiply-adds one frame of a loaded model costs,
// and the peak rate of fused multiply-adds one core sustains in a tight loop.

#include "neural/ConvLayer.h"
#include "neural/DenseLayer.h"
#include "neural/NeuralModel.h"
#include "neural/TransposedConvLayer.h"

#include <immintrin.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <map>

namespace morvane::neural::bench
{

/** Multiply-adds of the convolutions, transposed convolutions and dense layers for one input
    frame [1, frequencySize, 1], counting only the taps that meet the frequency axis (what the
    kernels compute, padding lanes excluded). Walks the graph from the input layer. */
inline double multiplyAddsPerFrame(NeuralModel const& model)
{
    struct Shape
    {
        int positions;
        int channels;
    };
    std::map<BaseLayer const*, Shape> seen;
    double total = 0.0;
    auto visit = [&](auto&& self, BaseLayer const* layer, Shape in) -> void {
        if (!seen.emplace(layer, in).second)
            return;
        Shape out = in;
        if (auto const* conv = dynamic_cast<ConvLayer const*>(layer))
        {
            const int strideF = conv->getStrideF();
            out = {in.positions / strideF, conv->getChannelsOut()};
            for (int j = 0; j < out.positions; ++j)
            {
                const auto taps =
                    ConvGeometry::tapsInRange(conv->getKernelF(), strideF - 1 + j * strideF, in.positions);
                total += double(conv->getKernelT()) * (taps.end - taps.start) * conv->getChannelsIn() *
                         conv->getChannelsOut();
            }
        }
        else if (auto const* transposed = dynamic_cast<TransposedConvLayer const*>(layer))
        {
            const int strideF = transposed->getStrideF();
            const int kernelF = transposed->getKernelF();
            out = {in.positions * strideF, transposed->getChannelsOut()};
            for (int j = 0; j < in.positions; ++j)
            {
                const int centre = (kernelF < strideF ? kernelF : strideF) - 1 + j * strideF;
                const auto taps = ConvGeometry::tapsInRange(kernelF, centre, out.positions);
                total += double(transposed->getKernelT()) * (taps.end - taps.start) * transposed->getChannelsIn() *
                         transposed->getChannelsOut();
            }
        }
        else if (dynamic_cast<DenseLayer const*>(layer) != nullptr)
        {
            total += double(in.positions) * in.positions * in.channels;
        }
        else if (layer->typeCode == LayerType::concat)
        {
            // Reached once per source; the channels are the sum over the sources.
            out.channels = 0;
            for (auto const* source : layer->sources)
            {
                const auto found = seen.find(source);
                if (found == seen.end())
                {
                    seen.erase(layer);
                    return;
                }
                out.channels += found->second.channels;
            }
        }
        for (auto const* target : layer->targets)
            self(self, target, out);
    };
    visit(visit, model.input.get(), {model.frequencySize, 1});
    return total;
}

namespace detail
{
__attribute__((target("avx2,fma"))) inline float fusedMultiplyAddLoop(std::int64_t iterations)
{
    // Twelve independent accumulator chains (named, so that they stay in registers) keep both
    // FMA pipes busy through the latency; each grows by 1e-7 per step and stays normal.
    __m256 const x = _mm256_set1_ps(1e-3f);
    __m256 const y = _mm256_set1_ps(1e-4f);
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0;
    __m256 a6 = a0, a7 = a0, a8 = a0, a9 = a0, a10 = a0, a11 = a0;
    for (std::int64_t i = 0; i < iterations; ++i)
    {
        a0 = _mm256_fmadd_ps(x, y, a0);
        a1 = _mm256_fmadd_ps(x, y, a1);
        a2 = _mm256_fmadd_ps(x, y, a2);
        a3 = _mm256_fmadd_ps(x, y, a3);
        a4 = _mm256_fmadd_ps(x, y, a4);
        a5 = _mm256_fmadd_ps(x, y, a5);
        a6 = _mm256_fmadd_ps(x, y, a6);
        a7 = _mm256_fmadd_ps(x, y, a7);
        a8 = _mm256_fmadd_ps(x, y, a8);
        a9 = _mm256_fmadd_ps(x, y, a9);
        a10 = _mm256_fmadd_ps(x, y, a10);
        a11 = _mm256_fmadd_ps(x, y, a11);
        // Keeps the compiler from folding the chains into fewer operations.
        __asm__ volatile("" : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5));
        __asm__ volatile("" : "+x"(a6), "+x"(a7), "+x"(a8), "+x"(a9), "+x"(a10), "+x"(a11));
    }
    __m256 const sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)),
                                     _mm256_add_ps(_mm256_add_ps(a4, a5), _mm256_add_ps(a6, a7)));
    return _mm256_cvtss_f32(_mm256_add_ps(sum, _mm256_add_ps(_mm256_add_ps(a8, a9), _mm256_add_ps(a10, a11))));
}

inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
} // namespace detail

/** Multiply-adds per FMA loop iteration: twelve eight-lane fused multiply-adds. */
inline constexpr double multiplyAddsPerPeakIteration = 12.0 * 8.0;

/** Runs the tight FMA loop (needs AVX2 and FMA); returns a value that depends on every chain. */
inline float runPeakLoop(std::int64_t iterations)
{
    return detail::fusedMultiplyAddLoop(iterations);
}

/** G multiply-adds per second of the tight FMA loop on the calling thread (its CPU time), the
    best of a few short runs (about 30 ms in all), measured on each call so that it describes the
    core as it is when the caller measured its own rate. 0 without AVX2 and FMA. */
inline double measurePeakGigaMultiplyAdds()
{
    if (!kernels::isAvailable(kernels::Form::avx2))
        return 0.0;
    constexpr std::int64_t iterations = 2'000'000;
    double best = 0.0;
    for (int run = 0; run < 8; ++run)
    {
        const double start = detail::threadSeconds();
        volatile float sink = runPeakLoop(iterations);
        (void)sink;
        const double seconds = detail::threadSeconds() - start;
        if (seconds > 0.0)
            best = std::max(best, multiplyAddsPerPeakIteration * iterations / seconds * 1e-9);
    }
    return best;
}

} // namespace morvane::neural::bench
