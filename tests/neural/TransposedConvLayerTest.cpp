/*
 * Checks the transposed convolution layer by comparing its streamed output with a direct
 * computation over the whole sequence. The parameterized test pushes random frames one at a time
 * into the layer, collects what reaches a probe, and compares that with oracle(), which adds the
 * same frames into one complete buffer. A Geometry supplies the shapes, strides and offset to both
 * sides, so the two have to read its fields alike. The remaining tests follow single values
 * through the offset, the layer's queue, a strided chain and a reset, and check which shapes are
 * refused.
 */
#include "neural/TransposedConvLayer.h"

#include "neural/ConvLayer.h"
#include "neural/InputLayer.h"
#include "neural/OutputLayer.h"

#include "LayerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace morvane::neural
{
namespace
{
using testing::expectNear;
using testing::makeTensor;
using testing::ProbeLayer;
using testing::randomTensor;

// An aggregate of plain ints that the cases fill by position, so two swapped numbers still compile
// and simply describe another case.
struct Geometry
{
    int kernelT, kernelF, channelsIn, channelsOut, strideT, strideF, offsetT, positions;
};

// The case as a test name and in failure messages: k2x4_c2to3_s1x2_o0_F3.
std::string describe(Geometry const& g)
{
    // Every field goes into the name, so distinct cases get distinct names, which GoogleTest
    // requires. A negative value would add a minus sign, which it does not accept in a test name.
    return "k" + std::to_string(g.kernelT) + "x" + std::to_string(g.kernelF) + "_c" + std::to_string(g.channelsIn) +
           "to" + std::to_string(g.channelsOut) + "_s" + std::to_string(g.strideT) + "x" + std::to_string(g.strideF) +
           "_o" + std::to_string(g.offsetT) + "_F" + std::to_string(g.positions);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Geometry; otherwise failures show the raw bytes.
void PrintTo(Geometry const& g, std::ostream* os)
{
    *os << describe(g);
}

// Overlap-add of every input frame into the full output sequence, then the frames from offsetT on.
std::vector<std::vector<float>> oracle(std::vector<Tensor<float>> const& inputs, Tensor<float> const& w,
                                       Tensor<float> const& bias, Geometry const& g)
{
    const int frames = static_cast<int>(inputs.size());
    const int up = g.strideF * g.positions;
    const int half = g.kernelF / 2;
    // The first term is where the last kernel ends, the second the range read back below. With
    // kernelT 1, strideT 3 and 20 frames they are 58 and 60, so without the maximum the last two
    // rows would be missing.
    const int length = std::max((frames - 1) * g.strideT + g.kernelT, frames * g.strideT);
    // Sums are kept in double and narrowed once at the end, so rounding in the reference stays far
    // below the tolerance of the comparison.
    std::vector<std::vector<double>> u(static_cast<std::size_t>(length),
                                       std::vector<double>(static_cast<std::size_t>(up * g.channelsOut), 0.0));
    for (int n = 0; n < frames; ++n)
        for (int i = 0; i < g.kernelT; ++i)
            for (int j = 0; j < g.positions; ++j)
                for (int k = 0; k < g.kernelF; ++k)
                {
                    // Output position hit by tap k of input position j. With kernelF 4, strideF 2
                    // and 3 positions it is 2j - 1 + k, so j 0, k 0 gives -1 and j 2, k 3 gives 6;
                    // both lie outside the 6 positions and are cropped. With kernelF 2 and strideF
                    // 5 it is 5j + k, so three of every five positions receive nothing but the
                    // bias.
                    const int q = std::min(g.kernelF, g.strideF) - 1 + j * g.strideF - half + k;
                    if (q < 0 || q >= up)
                        continue;
                    // Weights are laid out as time, frequency, output channel, input channel, with
                    // the input channel varying fastest. Input and output frames keep the channels
                    // of one position next to each other.
                    for (int o = 0; o < g.channelsOut; ++o)
                        for (int b = 0; b < g.channelsIn; ++b)
                            u[static_cast<std::size_t>(n * g.strideT + i)]
                             [static_cast<std::size_t>(q * g.channelsOut + o)] +=
                                double(w.getValues()[((i * g.kernelF + k) * g.channelsOut + o) * g.channelsIn + b]) *
                                inputs[static_cast<std::size_t>(n)].getValues()[j * g.channelsIn + b];
                }
    std::vector<std::vector<float>> out;
    // Rows from frames * strideT on are left out because a further input would still add to them.
    // With kernelT 3, strideT 2 and 20 frames, row 40 exists in u but is not complete; offset 1
    // then leaves 39 frames.
    for (int m = g.offsetT; m < frames * g.strideT; ++m)
    {
        std::vector<float> frame(u[static_cast<std::size_t>(m)].size());
        // The channel varies fastest within a frame, so e % channelsOut picks the bias of the
        // element's channel. An empty bias tensor counts as zero.
        for (std::size_t e = 0; e < frame.size(); ++e)
            frame[e] =
                static_cast<float>(u[static_cast<std::size_t>(m)][e]) +
                (bias.getElementCount() > 0 ? bias.getValues()[e % static_cast<std::size_t>(g.channelsOut)] : 0.0f);
        out.push_back(frame);
    }
    return out;
}

class TransposedConvGeometryTest : public ::testing::TestWithParam<Geometry>
{};

// Builds a new layer for each available kernel form but keeps the seeds, so the forms are all held
// to the same expected frames.
TEST_P(TransposedConvGeometryTest, ReleasesTheOverlapAddedFramesInOrder)
{
    const auto g = GetParam();
    const auto weights = randomTensor({g.kernelT, g.kernelF, g.channelsOut, g.channelsIn}, 11);
    const auto bias = randomTensor({g.channelsOut}, 12);
    for (auto form : testing::availableForms())
    {
        SCOPED_TRACE(testing::nameOf(form));
        TransposedConvLayer layer(weights, bias, g.strideT, g.strideF, 1, 1, g.offsetT);
        ASSERT_TRUE(layer.setKernelForm(form));
        ProbeLayer probe(false); // never an output: every push releases everything queued
        layer.targets = {&probe};

        std::vector<Tensor<float>> inputs;
        for (int n = 0; n < 20; ++n)
        {
            inputs.push_back(randomTensor({1, g.positions, g.channelsIn}, 200u + static_cast<unsigned>(n)));
            EXPECT_FALSE(layer.push(inputs.back(), nullptr));
            EXPECT_EQ(layer.getQueuedFrames(), 0);
        }
        const auto expected = oracle(inputs, weights, bias, g);
        // Stops here on a wrong count, since the loop below indexes both sequences with the same
        // m.
        ASSERT_EQ(probe.received.size(), expected.size());
        for (std::size_t m = 0; m < expected.size(); ++m)
        {
            // The shape has to match before the values are compared through raw pointers with the
            // expected length.
            ASSERT_EQ(probe.received[m].shape, (std::vector<int>{1, g.strideF * g.positions, g.channelsOut}));
            expectNear(probe.received[m].getValues(), expected[m].data(), static_cast<int>(expected[m].size()), 1e-5f,
                       ("output frame " + std::to_string(m)).c_str());
        }
    }
}

// The trailing lambda names each instance through describe(), so one geometry can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Geometries, TransposedConvGeometryTest,
                         ::testing::Values(Geometry{1, 1, 1, 1, 1, 1, 0, 4},
                                           Geometry{2, 4, 2, 3, 1, 2, 0, 3},    // kF 4, sF 2, F 3 → 6 positions
                                           Geometry{3, 3, 3, 2, 2, 1, 1, 5},    // kT 3, sT 2, offset 1
                                           Geometry{1, 3, 2, 21, 3, 2, 2, 4},   // kT < sT: bias-only frames
                                           Geometry{2, 3, 1, 4, 2, 4, 2, 3},    // kernel narrower than the stride
                                           Geometry{1, 4, 24, 12, 1, 2, 0, 11}, // 12 channels, runs of outputs
                                           Geometry{1, 4, 32, 1, 1, 2, 0, 16},  // one channel
                                           Geometry{2, 5, 3, 9, 1, 3, 0, 7},    // odd kernel, stride 3
                                           Geometry{1, 2, 2, 3, 1, 5, 0, 4}),   // phases without taps
                         [](auto const& p) { return describe(p.param); });

// With a kernel of two ones and stride 2, each input fills two output frames of its own. The first
// input completes frames 0 and 1, which offset 2 drops; the second completes frames 2 and 3.
TEST(TransposedConvLayerTest, OffsetHoldsBackTheFirstCompletedFrames)
{
    TransposedConvLayer layer(makeTensor({2, 1, 1, 1}, [](int) { return 1.0f; }), Tensor<float>(), 2, 1, 1, 1, 2);
    OutputLayer output;
    layer.targets = {&output};
    EXPECT_FALSE(layer.push(makeTensor({1, 1, 1}, [](int) { return 1.0f; }), nullptr));
    EXPECT_TRUE(output.queue.empty());
    EXPECT_TRUE(layer.push(makeTensor({1, 1, 1}, [](int) { return 3.0f; }), nullptr));
    EXPECT_EQ(output.queue.size(), 1u);
    // The output layer took one of the two completed frames, so the other waits in the layer. The
    // probe above behaves differently and lets everything through in one push.
    EXPECT_EQ(layer.getQueuedFrames(), 1);
    EXPECT_FALSE(TransposedConvLayer(makeTensor({1, 1, 1, 1}, [](int) { return 1.0f; }), Tensor<float>(), 1, 1, 1, 1, 0)
                     .forwardFromQueue());
}

// Input frames 1, 3, 5 and 7 hold 2, 4, 6 and 8. Each comes out once on its own push and once on
// the next, while the down layer drops the even frame, so the chain delivers one frame per input
// after the first.
TEST(TransposedConvLayerTest, StridedChainReleasesOneFramePerInputOneFrameLate)
{
    InputLayer input;
    ConvLayer down(makeTensor({1, 1, 1, 1}, [](int) { return 1.0f; }), Tensor<float>(), 2, 1, 1, 1, 1);
    TransposedConvLayer up(makeTensor({2, 1, 1, 1}, [](int) { return 1.0f; }), Tensor<float>(), 2, 1, 1, 1, 0);
    OutputLayer output;
    input.targets = {&down};
    down.targets = {&up};
    up.targets = {&output};

    // Frame n holds n + 1; the down layer keeps odd frames, the up layer spreads each kept
    // value over two output frames.
    std::vector<float> released;
    for (int n = 0; n < 9; ++n)
    {
        input.push(makeTensor({1, 1, 1}, [n](int) { return static_cast<float>(n + 1); }), nullptr);
        ASSERT_EQ(output.queue.size(), n == 0 ? 0u : 1u) << "frame " << n;
        if (!output.queue.empty())
            released.push_back(output.queue.front().getValues()[0]);
        // Emptied after each push so that the size check counts the frames of one push.
        output.queue.clear();
    }
    const std::vector<float> expected{2, 2, 4, 4, 6, 6, 8, 8};
    EXPECT_EQ(released, expected);

    // Nine frames have gone in, so the next would be frame 9, an odd one that the down layer
    // keeps. After the reset it counts as frame 0 and is dropped, which leaves the output empty.
    down.reset();
    up.reset();
    EXPECT_EQ(up.getQueuedFrames(), 0);
    input.push(makeTensor({1, 1, 1}, [](int) { return 1.0f; }), nullptr);
    EXPECT_TRUE(output.queue.empty());
}

// The kernel takes 2 input channels and makes 4, so a frame with 4 channels is refused.
TEST(TransposedConvLayerTest, RefusesMismatchedFrames)
{
    TransposedConvLayer layer(randomTensor({2, 3, 4, 2}, 1), Tensor<float>(), 1, 2, 1, 1, 0);
    EXPECT_THROW(layer.push(randomTensor({1, 5, 4}, 1), nullptr), std::invalid_argument);
    // The first accepted frame fixes the number of positions at 5; a later frame with 6 no longer
    // fits. A time stride of 0 is refused by the constructor already.
    layer.push(randomTensor({1, 5, 2}, 1), nullptr);
    EXPECT_THROW(layer.push(randomTensor({1, 6, 2}, 1), nullptr), std::invalid_argument);
    EXPECT_THROW(TransposedConvLayer(randomTensor({2, 3, 4, 2}, 1), Tensor<float>(), 0, 1, 1, 1, 0),
                 std::invalid_argument);
}

} // namespace
} // namespace morvane::neural
