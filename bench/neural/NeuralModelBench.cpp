// Per-frame cost of the streaming network in both kernel forms: a 4-level causal
// encoder/decoder with skip concatenations on F = 512 (about 1.6 million multiply-adds per
// frame) and single convolutions over a range of channel counts, against the peak of a tight
// fused multiply-add loop on the same core.

#include "core/files/MemoryStream.h"
#include "neural/ConvLayer.h"
#include "neural/NeuralModel.h"

#include "NetworkCost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using morvane::neural::NeuralModel;
using morvane::neural::Tensor;

class ModelBytes
{
public:
    template <typename T>
    ModelBytes& raw(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes.insert(bytes.end(), b, b + sizeof(T));
        return *this;
    }
    ModelBytes& string(std::string const& s)
    {
        raw<std::int32_t>(static_cast<std::int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ModelBytes& tensor(std::vector<int> const& shape)
    {
        raw<std::int8_t>(static_cast<std::int8_t>(shape.size()));
        std::int64_t n = 1;
        for (int d : shape)
        {
            raw<std::int32_t>(d);
            n *= d;
        }
        for (std::int64_t i = 0; i < n; ++i)
            raw<float>(dist(rng));
        return *this;
    }
    ModelBytes& conv(int code, std::string const& name, std::string const& source, std::vector<int> const& kernel,
                     int channelsOut, int strideF, int offsetT = 0)
    {
        string(name)
            .raw<std::int16_t>(static_cast<std::int16_t>(code))
            .string(source)
            .tensor(kernel)
            .tensor({channelsOut});
        return raw<std::int8_t>(1)
            .raw<std::int8_t>(static_cast<std::int8_t>(strideF))
            .raw<std::int8_t>(1)
            .raw<std::int8_t>(1)
            .raw<std::int8_t>(static_cast<std::int8_t>(offsetT));
    }
    ModelBytes& single(std::string const& name, int code, std::string const& source)
    {
        return string(name).raw<std::int16_t>(static_cast<std::int16_t>(code)).string(source);
    }
    ModelBytes& concat(std::string const& name, std::string const& a, std::string const& b)
    {
        return string(name).raw<std::int16_t>(9).raw<std::int16_t>(2).string(a).string(b);
    }

    std::vector<std::uint8_t> bytes;

private:
    std::mt19937 rng{1};
    std::uniform_real_distribution<float> dist{-0.2f, 0.2f};
};

constexpr int frequencySize = 512;

std::vector<std::uint8_t> encoderDecoder()
{
    ModelBytes m;
    m.string("DODi.model").raw<std::int32_t>(4097).raw<std::int64_t>(0);
    for (int i = 0; i < 5; ++i)
        m.raw<std::int8_t>(0);
    m.raw<std::int16_t>(0).raw<std::int16_t>(0).raw<std::int16_t>(frequencySize).raw<std::int16_t>(1);
    m.raw<std::uint8_t>(0).raw<std::int32_t>(0).raw<std::int32_t>(0).raw<std::int32_t>(17);
    m.conv(2, "conv0", "input", {2, 3, 1, 16}, 16, 2).single("elu0", 5, "conv0");
    m.conv(2, "conv1", "elu0", {2, 3, 16, 24}, 24, 2).single("elu1", 5, "conv1");
    m.conv(2, "conv2", "elu1", {2, 3, 24, 24}, 24, 2).single("elu2", 5, "conv2");
    m.conv(2, "conv3", "elu2", {2, 3, 24, 32}, 32, 2, 1).single("elu3", 5, "conv3");
    m.conv(3, "uconv3", "elu3", {1, 4, 24, 32}, 24, 2).concat("cat2", "uconv3", "elu2");
    m.conv(3, "uconv2", "cat2", {1, 4, 24, 48}, 24, 2).concat("cat1", "uconv2", "elu1");
    m.conv(3, "uconv1", "cat1", {1, 4, 12, 48}, 12, 2).concat("cat0", "uconv1", "elu0");
    m.conv(3, "uconv0", "cat0", {1, 4, 8, 28}, 8, 2);
    m.conv(2, "head", "uconv0", {1, 1, 8, 1}, 1, 1).single("mask", 6, "head");
    m.string("mask");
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
