/*
 * Pushes small tensors through single layers and compares what comes out with values computed in
 * the test. Each layer is driven by a direct push, with a probe as its one target to catch the
 * result, so no model or file is involved. Activations are checked on a table of inputs; norm,
 * fixation and dense layers are checked with identity weights first or with simple factors, and
 * then with an input whose shape does not match their coefficients, which must throw.
 */
#include "neural/DenseLayer.h"
#include "neural/ELULayer.h"
#include "neural/FixationLayer.h"
#include "neural/LeakyReLULayer.h"
#include "neural/LogLayer.h"
#include "neural/NormLayer.h"
#include "neural/ReLULayer.h"
#include "neural/SigmoidLayer.h"

#include "LayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace morvane::neural
{
namespace
{
using testing::makeTensor;
using testing::ProbeLayer;
using testing::randomTensor;

Tensor<float> runThrough(BaseLayer& layer, Tensor<float> const& input)
{
    // The probe lives on this stack frame and the layer keeps a plain pointer to it, so the
    // targets are cleared before returning. A non-fatal check is used because the fatal form
    // cannot appear in a function that returns a value; if nothing arrived, the caller gets an
    // empty tensor.
    ProbeLayer probe;
    layer.targets = {&probe};
    layer.push(input, nullptr);
    EXPECT_EQ(probe.received.size(), 1u);
    layer.targets.clear();
    return probe.received.empty() ? Tensor<float>() : probe.received[0];
}

TEST(PointwiseLayersTest, ActivationsOnAValueTable)
{
    const std::vector<float> x{-100.0f, -2.0f, -0.5f, 0.0f, 0.001f, 0.5f, 3.0f, 10.0f, 20.0f};
    const auto input =
        makeTensor({1, static_cast<int>(x.size()), 1}, [&](int i) { return x[static_cast<std::size_t>(i)]; });
    // The sigmoid limits its input to -10 and 10, so 20 gives the same result as 10, and -100
    // gives 1 - e10, about 0.000045, rather than 0. The tolerance of 2e-6 is tight enough to tell
    // these apart.
    const float e10 = std::exp(10.0f) / (1.0f + std::exp(10.0f));
    // The log layer raises inputs below 0.001 to that floor, so zero and negative inputs give
    // about -6.9 instead of minus infinity or NaN.
    const float lnFloor = std::log(0.001f);
    struct Row
    {
        char const* name;
        std::shared_ptr<BaseLayer> layer;
        std::vector<float> expected;
    };
    const std::vector<Row> table{
        {"relu", std::make_shared<ReLULayer>(), {0, 0, 0, 0, 0.001f, 0.5f, 3, 10, 20}},
        {"leaky relu 0.1", std::make_shared<LeakyReLULayer>(0.1f), {-10, -0.2f, -0.05f, 0, 0.001f, 0.5f, 3, 10, 20}},
        {"leaky relu 0", std::make_shared<LeakyReLULayer>(0.0f), {0, 0, 0, 0, 0.001f, 0.5f, 3, 10, 20}},
        {"elu",
         std::make_shared<ELULayer>(),
         {-1, std::exp(-2.0f) - 1, std::exp(-0.5f) - 1, 0, 0.001f, 0.5f, 3, 10, 20}},
        {"sigmoid",
         std::make_shared<SigmoidLayer>(),
         {1 - e10, 1 / (1 + std::exp(2.0f)), 1 / (1 + std::exp(0.5f)), 0.5f, 1 / (1 + std::exp(-0.001f)),
          1 / (1 + std::exp(-0.5f)), 1 / (1 + std::exp(-3.0f)), e10, e10}},
        {"log",
         std::make_shared<LogLayer>(),
         {lnFloor, lnFloor, lnFloor, lnFloor, lnFloor, std::log(0.5f), std::log(3.0f), std::log(10.0f),
          std::log(20.0f)}},
    };
    for (auto const& row : table)
    {
        const auto out = runThrough(*row.layer, input);
        ASSERT_EQ(out.shape, input.shape) << row.name;
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(out.getValues()[i], row.expected[i], 2e-6f) << row.name << " at x = " << x[i];
    }
}

// Zero time steps is a valid input: the layer still pushes once, and the shape keeps its other
// dimensions.
TEST(PointwiseLayersTest, EmptyTensorsPassOnEmpty)
{
    ReLULayer relu;
    const auto out = runThrough(relu, Tensor<float>({0, 4, 1}));
    EXPECT_EQ(out.getElementCount(), 0);
    EXPECT_EQ(out.shape, (std::vector<int>{0, 4, 1}));
}

TEST(PointwiseLayersTest, NormAppliesPerChannelCoefficients)
{
    NormLayer identity(makeTensor({3}, [](int) { return 1.0f; }), makeTensor({3}, [](int) { return 0.0f; }));
    const auto input = randomTensor({2, 4, 3}, 5);
    const auto same = runThrough(identity, input);
    testing::expectNear(same.getValues(), input.getValues(), 24, 0.0f, "identity norm");

    // Channel c is multiplied by c + 1 and then lowered by c. Index 5 is channel 2, so its value
    // becomes 3 * x - 2.
    NormLayer norm(makeTensor({3}, [](int c) { return static_cast<float>(c + 1); }),
                   makeTensor({3}, [](int c) { return -static_cast<float>(c); }));
    const auto out = runThrough(norm, input);
    for (int i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ(out.getValues()[i],
                        input.getValues()[i] * static_cast<float>(i % 3 + 1) - static_cast<float>(i % 3))
            << "index " << i;
    EXPECT_THROW(norm.push(randomTensor({1, 4, 4}, 1), nullptr), std::invalid_argument);
}

TEST(PointwiseLayersTest, FixationAppliesPerPositionCoefficients)
{
    // There is one coefficient pair per bin and channel, 8 in all, reused for each time step. The
    // first two belong to bin 0, so indices 0, 1, 8, 9, 16 and 17 are doubled.
    FixationLayer fixation(makeTensor({4, 2}, [](int i) { return i < 2 ? 2.0f : 1.0f; }),
                           makeTensor({4, 2}, [](int) { return 0.0f; }));
    const auto input = randomTensor({3, 4, 2}, 6);
    const auto out = runThrough(fixation, input);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(out.getValues()[i], input.getValues()[i] * ((i % 8) < 2 ? 2.0f : 1.0f)) << "index " << i;
    EXPECT_THROW(fixation.push(randomTensor({1, 5, 2}, 1), nullptr), std::invalid_argument);
}

TEST(PointwiseLayersTest, DenseMixesAcrossFrequencyPerChannel)
{
    constexpr int F = 6;
    for (int channels : {1, 3})
    {
        // Dividing by the channel count drops the channel, leaving row * F + column. With 3
        // channels, i = 21 gives 7, which is row 1, column 1, so the weight is 1.
        DenseLayer identity(makeTensor({F, F, channels},
                                       [&](int i) { return (i / channels) / F == (i / channels) % F ? 1.0f : 0.0f; }));
        const auto input = randomTensor({2, F, channels}, 9);
        const auto same = runThrough(identity, input);
        testing::expectNear(same.getValues(), input.getValues(), 2 * F * channels, 0.0f, "identity dense");

        const auto weights = randomTensor({F, F, channels}, 10);
        DenseLayer dense(weights);
        const auto out = runThrough(dense, input);
        for (int t = 0; t < 2; ++t)
            for (int j = 0; j < F; ++j)
                for (int c = 0; c < channels; ++c)
                {
                    // Output bin j is the sum over input bins k of input times weight [j, k, c],
                    // so channels do not mix. Summing in double keeps the reference's own rounding
                    // far below the tolerance.
                    double sum = 0;
                    for (int k = 0; k < F; ++k)
                        sum += double(input.getValues()[(t * F + k) * channels + c]) *
                               weights.getValues()[(j * F + k) * channels + c];
                    EXPECT_NEAR(out.getValues()[(t * F + j) * channels + c], sum, 1e-5)
                        << "t " << t << " j " << j << " c " << c;
                }
        EXPECT_THROW(dense.push(randomTensor({1, F + 1, channels}, 1), nullptr), std::invalid_argument);
    }
}

} // namespace
} // namespace morvane::neural
