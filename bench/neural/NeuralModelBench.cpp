// Per-frame cost of the streaming network in both kernel forms: a 4-level causal
// encoder/decoder with skip concatenations on F = 512 (about 1.6 million multiply-adds per
// frame) and single convolutions over a range of channel counts, against the peak of a tight
// fused multiply-add loop on the same core.

#include "core/files/MemoryStream.h"
#include "neural/ConvLayer.h"
#include "neural/NeuralModel.h"
#include "tests/support/ModelFileBuilder.h"

#include "NetworkCost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using morvane::neural::NeuralModel;
using morvane::neural::Tensor;

using morvane::neural::testing::ModelFileBuilder;

// A (transposed) convolution record with weights and bias drawn from rng in [-0.2, 0.2):
// kernel [kT, kF, Ci, Co], frequency stride strideF, time offset offsetT.
void conv(ModelFileBuilder& m, std::mt19937& rng, int code, std::string const& name, std::string const& source,
          std::vector<int> const& kernel, int channelsOut, int strideF, int offsetT = 0)
{
    std::uniform_real_distribution<float> dist(-0.2f, 0.2f);
    auto values = [&](std::size_t count) {
        std::vector<float> v(count);
        for (auto& x : v)
            x = dist(rng);
        return v;
    };
    const auto taps = static_cast<std::size_t>(kernel[0] * kernel[1] * kernel[2] * kernel[3]);
    m.layer(name, code, source).tensor(kernel, values(taps));
    m.tensor({channelsOut}, values(static_cast<std::size_t>(channelsOut))).geometry(1, strideF, 1, 1, offsetT);
}

constexpr int frequencySize = 512;

std::vector<std::uint8_t> encoderDecoder()
{
    ModelFileBuilder m;
    std::mt19937 rng(1);
    m.header(4097, frequencySize, 1).int32(17);
    conv(m, rng, 2, "conv0", "input", {2, 3, 1, 16}, 16, 2);
    m.layer("elu0", 5, "conv0");
    conv(m, rng, 2, "conv1", "elu0", {2, 3, 16, 24}, 24, 2);
    m.layer("elu1", 5, "conv1");
    conv(m, rng, 2, "conv2", "elu1", {2, 3, 24, 24}, 24, 2);
    m.layer("elu2", 5, "conv2");
    conv(m, rng, 2, "conv3", "elu2", {2, 3, 24, 32}, 32, 2, 1);
    m.layer("elu3", 5, "conv3");
    conv(m, rng, 3, "uconv3", "elu3", {1, 4, 24, 32}, 24, 2);
    m.string("cat2").int16(9).int16(2).string("uconv3").string("elu2");
    conv(m, rng, 3, "uconv2", "cat2", {1, 4, 24, 48}, 24, 2);
    m.string("cat1").int16(9).int16(2).string("uconv2").string("elu1");
    conv(m, rng, 3, "uconv1", "cat1", {1, 4, 12, 48}, 12, 2);
    m.string("cat0").int16(9).int16(2).string("uconv1").string("elu0");
    conv(m, rng, 3, "uconv0", "cat0", {1, 4, 8, 28}, 8, 2);
    conv(m, rng, 2, "head", "uconv0", {1, 1, 8, 1}, 1, 1);
    m.layer("mask", 6, "head").string("mask");
    return m.bytes;
}

using morvane::neural::kernels::Form;

bool useForm(benchmark::State& state, Form form)
{
    if (morvane::neural::kernels::isAvailable(form))
        return true;
    state.SkipWithError("this processor cannot run the form");
    return false;
}

void reportRate(benchmark::State& state, double multiplyAdds)
{
    namespace bench = morvane::neural::bench;
    state.counters["multiplyAdds"] = multiplyAdds;
    state.counters["GMAC/s"] =
        benchmark::Counter(multiplyAdds * 1e-9 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peakGMAC/s"] = bench::measurePeakGigaMultiplyAdds();
}

// The synthetic network, one frame per iteration, in the given kernel form.
void BM_EncoderDecoderFrame(benchmark::State& state, Form form)
{
    if (!useForm(state, form))
        return;
    const auto bytes = encoderDecoder();
    NeuralModel model;
    if (!model.loadModel(std::make_shared<morvane::files::MemoryStream>(bytes.data(), bytes.size())))
    {
        state.SkipWithError("model did not load");
        return;
    }
    model.setKernelForm(form);
    Tensor<float> frame({1, frequencySize, 1}), taken;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    for (int f = 0; f < frequencySize; ++f)
        frame.getValues()[f] = dist(rng);
    for (auto _ : state)
    {
        model.input->push(frame, nullptr);
        while (model.output->takeOldest(taken))
            benchmark::DoNotOptimize(taken.getValues());
    }
    reportRate(state, morvane::neural::bench::multiplyAddsPerFrame(model));
}
BENCHMARK_CAPTURE(BM_EncoderDecoderFrame, baseline, Form::baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EncoderDecoderFrame, avx2, Form::avx2)->Unit(benchmark::kMicrosecond);

// One convolution frame [128 positions, C channels] → [64, C], kernel 2 × 3, in the given form.
void BM_ConvLayerFrame(benchmark::State& state, Form form)
{
    if (!useForm(state, form))
        return;
    const int channels = static_cast<int>(state.range(0));
    Tensor<float> kernel({2, 3, channels, channels});
    for (int i = 0; i < kernel.getElementCount(); ++i)
        kernel.getValues()[i] = 0.01f * static_cast<float>(i % 7);
    morvane::neural::ConvLayer conv(kernel, Tensor<float>(), 1, 2, 1, 1, 0);
    conv.setKernelForm(form);
    Tensor<float> frame({1, 128, channels});
    for (int i = 0; i < frame.getElementCount(); ++i)
        frame.getValues()[i] = 0.1f;
    for (auto _ : state)
        benchmark::DoNotOptimize(conv.push(frame, nullptr));
    // Position 63 has its last tap beyond the axis.
    reportRate(state, (63.0 * 2 * 3 + 2 * 2) * channels * channels);
}
BENCHMARK_CAPTURE(BM_ConvLayerFrame, baseline, Form::baseline)
    ->RangeMultiplier(2)
    ->Range(4, 64)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvLayerFrame, avx2, Form::avx2)->RangeMultiplier(2)->Range(4, 64)->Unit(benchmark::kMicrosecond);

// The physical limit: a tight loop of independent eight-lane fused multiply-adds.
void BM_FusedMultiplyAddPeak(benchmark::State& state)
{
    namespace bench = morvane::neural::bench;
    if (!useForm(state, Form::avx2))
        return;
    constexpr std::int64_t iterations = 100'000;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::runPeakLoop(iterations));
    state.counters["GMAC/s"] = benchmark::Counter(bench::multiplyAddsPerPeakIteration * iterations * 1e-9 *
                                                      static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FusedMultiplyAddPeak)->Unit(benchmark::kMicrosecond);

} // namespace
