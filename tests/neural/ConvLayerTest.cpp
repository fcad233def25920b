/*
 * Checks the streaming convolution by pushing frames into it and comparing what reaches a probe
 * target with a slow direct sum. The probe logs one letter per input frame, 'p' for a pushed
 * output and 't' for a tick, so timing is checked first and values afterwards. The geometry cases
 * repeat this comparison in every available kernel form. The remaining tests cover multi-frame
 * pushes, reset, kernel dilation and the arguments that must be refused.
 */
#include "neural/ConvLayer.h"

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

// kernelT and kernelF count taps before dilation, offsetT is the first frame that yields an
// output, and positions is the length of an input frame's second axis.
struct Geometry
{
    int kernelT, kernelF, channelsIn, channelsOut, strideT, strideF, dilationT, dilationF, offsetT, positions;
};

// The case as a test name and in failure messages: k3x4_c2to29_s1x1_d1x1_o0_F7.
std::string describe(Geometry const& g)
{
    // gtest accepts only letters, digits and underscores in a parameterized test name and needs
    // the names to be unique, so every field goes in and none may be negative.
    return "k" + std::to_string(g.kernelT) + "x" + std::to_string(g.kernelF) + "_c" + std::to_string(g.channelsIn) +
           "to" + std::to_string(g.channelsOut) + "_s" + std::to_string(g.strideT) + "x" + std::to_string(g.strideF) +
           "_d" + std::to_string(g.dilationT) + "x" + std::to_string(g.dilationF) + "_o" + std::to_string(g.offsetT) +
           "_F" + std::to_string(g.positions);
}

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Geometry.
void PrintTo(Geometry const& g, std::ostream* os)
{
    *os << describe(g);
}

// Direct evaluation of the causal convolution at input frame n, on the undilated kernel with
// dilated indexing; frames before 0 and positions outside the axis are zero.
std::vector<float> oracleFrame(std::vector<Tensor<float>> const& inputs, Tensor<float> const& w,
                               Tensor<float> const& bias, Geometry const& g, int n)
{
    // Length covered by the dilated kernel: 3 taps at dilation 2 span 2 * 2 + 1 = 5 frames.
    const int spanT = g.dilationT * (g.kernelT - 1) + 1;
    const int spanF = g.dilationF * (g.kernelF - 1) + 1;
    // Rounds down, so an odd span is centred and an even one reaches one position further back
    // than forward: 4 taps read centre - 2 to centre + 1.
    const int half = spanF / 2;
    // A rest shorter than the stride yields no output: 5 positions at stride 2 give 2.
    const int outPositions = g.positions / g.strideF;
    // Summed in double, so the oracle's own rounding stays far below the tolerance of the
    // comparison.
    std::vector<double> acc(static_cast<std::size_t>(outPositions * g.channelsOut), 0.0);
    for (int j = 0; j < outPositions; ++j)
    {
        // Centres sit on the last position of each stride group: stride 2 gives 1, 3 and so on, so
        // with 3 taps the first output reads positions 0 to 2.
        const int centre = g.strideF - 1 + j * g.strideF;
        for (int i = 0; i < g.kernelT; ++i)
        {
            // The last tap lands on frame n itself and no tap reads a later one; 3 taps at
            // dilation 2 read n - 4, n - 2 and n.
            const int frame = n - (spanT - 1) + g.dilationT * i;
            if (frame < 0)
                continue;
            for (int k = 0; k < g.kernelF; ++k)
            {
                const int p = centre - half + g.dilationF * k;
                if (p < 0 || p >= g.positions)
                    continue;
                for (int b = 0; b < g.channelsIn; ++b)
                    for (int o = 0; o < g.channelsOut; ++o)
                        acc[static_cast<std::size_t>(j * g.channelsOut + o)] +=
                            double(w.getValues()[((i * g.kernelF + k) * g.channelsIn + b) * g.channelsOut + o]) *
                            inputs[static_cast<std::size_t>(frame)].getValues()[p * g.channelsIn + b];
            }
        }
    }
    std::vector<float> out(acc.size());
    // Values are interleaved by channel, so i % channelsOut picks the bias of the value's channel;
    // an empty bias tensor adds zero.
    for (std::size_t i = 0; i < acc.size(); ++i)
        out[i] = static_cast<float>(acc[i]) +
                 (bias.getElementCount() > 0 ? bias.getValues()[i % static_cast<std::size_t>(g.channelsOut)] : 0.0f);
    return out;
}

class ConvGeometryTest : public ::testing::TestWithParam<Geometry>
{};

TEST_P(ConvGeometryTest, MatchesDirectEvaluationAndTicksOnSkippedFrames)
{
    const auto g = GetParam();
    const auto weights = randomTensor({g.kernelT, g.kernelF, g.channelsIn, g.channelsOut}, 7);
    // Even output channel counts get a bias and odd ones none, so the case list exercises both
    // paths.
    const auto bias = g.channelsOut % 2 == 0 ? randomTensor({g.channelsOut}, 8) : Tensor<float>();
    for (auto form : testing::availableForms())
    {
        SCOPED_TRACE(testing::nameOf(form));
        ConvLayer conv(weights, bias, g.strideT, g.strideF, g.dilationT, g.dilationF, g.offsetT);
        ASSERT_TRUE(conv.setKernelForm(form));
        ProbeLayer probe;
        conv.targets = {&probe};
        EXPECT_EQ(conv.getKernelT(), g.dilationT * (g.kernelT - 1) + 1);

        // The longest kernel in the case list spans 5 frames, so 24 frames run well past the zero
        // history at the start.
        constexpr int frames = 24;
        std::vector<Tensor<float>> inputs;
        std::string expectedEvents;
        for (int n = 0; n < frames; ++n)
        {
            // Kept for the oracle, which reads back up to spanT - 1 earlier frames.
            inputs.push_back(randomTensor({1, g.positions, g.channelsIn}, 100u + static_cast<unsigned>(n)));
            conv.push(inputs.back(), nullptr);
            // Offset 3 and stride 3 push at frames 3, 6, 9 and so on; the frames before and
            // between must tick, so a target still hears once per input frame.
            expectedEvents += n >= g.offsetT && (n - g.offsetT) % g.strideT == 0 ? 'p' : 't';
        }
        // Fatal on a mismatch, because the loop below takes one received tensor per 'p' and could
        // otherwise index past the end.
        ASSERT_EQ(probe.events, expectedEvents);

        int emitted = 0;
        for (int n = 0; n < frames; ++n)
        {
            if (expectedEvents[static_cast<std::size_t>(n)] != 'p')
                continue;
            auto const& out = probe.received[static_cast<std::size_t>(emitted++)];
            ASSERT_EQ(out.shape, (std::vector<int>{1, g.positions / g.strideF, g.channelsOut}));
            const auto expected = oracleFrame(inputs, weights, bias, g, n);
            expectNear(out.getValues(), expected.data(), static_cast<int>(expected.size()), 1e-5f,
                       ("frame " + std::to_string(n)).c_str());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, ConvGeometryTest,
    ::testing::Values(Geometry{1, 3, 1, 1, 1, 1, 1, 1, 0, 5},    // per-frame 1-D convolution
                      Geometry{1, 3, 2, 3, 1, 2, 1, 1, 0, 5},    // F 5, stride 2: 2 positions
                      Geometry{3, 4, 2, 29, 1, 1, 1, 1, 0, 7},   // even kernel; 16+8+4+1 channel blocks
                      Geometry{2, 5, 3, 8, 2, 2, 1, 1, 1, 12},   // time stride, offset 1
                      Geometry{3, 3, 1, 4, 1, 1, 2, 1, 0, 6},    // time dilation
                      Geometry{2, 3, 2, 2, 3, 1, 2, 3, 3, 11},   // both dilations, stride 3, offset 3
                      Geometry{2, 2, 1, 16, 1, 4, 1, 1, 0, 9},   // kernel narrower than the stride
                      Geometry{4, 5, 1, 16, 1, 2, 1, 1, 2, 40},  // 4 × 5 taps, 20 positions in blocks
                      Geometry{1, 3, 16, 32, 1, 2, 1, 1, 0, 26}, // 32 channels: full and partial blocks
                      Geometry{2, 1, 6, 12, 1, 1, 1, 1, 0, 9},   // 12 channels: eight and four lanes
                      Geometry{1, 1, 32, 6, 1, 1, 1, 1, 0, 5}),  // 6 channels in a padded group
    [](auto const& p) { return describe(p.param); });

TEST(ConvLayerTest, MultiFramePushEmitsAndTicksPerFrame)
{
    // Weight 2 and time stride 2 over the frames {0, 1}, {2, 3}, {4, 5}: frames 0 and 2 are
    // output, frame 1 ticks, and the second output ends in 2 * 5 = 10.
    ConvLayer conv(makeTensor({1, 1, 1, 1}, [](int) { return 2.0f; }), Tensor<float>(), 2, 1, 1, 1, 0);
    ProbeLayer probe(true);
    conv.targets = {&probe};
    EXPECT_TRUE(conv.push(makeTensor({3, 2, 1}, [](int i) { return static_cast<float>(i); }), nullptr));
    EXPECT_EQ(probe.events, "ptp");
    EXPECT_EQ(probe.received[0].shape, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(probe.received[1].getValues()[1], 10.0f);
}

TEST(ConvLayerTest, ResetRestartsTheOffsetAndClearsTheHistory)
{
    const auto weights = randomTensor({2, 3, 1, 2}, 3);
    // Offset 3 at stride 1 holds back three frames, so five pushes give "tttpp"; a frame counter
    // that kept running would give "ppppp" after the reset.
    ConvLayer conv(weights, Tensor<float>(), 1, 1, 1, 1, 3);
    ProbeLayer probe;
    conv.targets = {&probe};
    const auto frame = randomTensor({1, 4, 1}, 4);
    for (int n = 0; n < 5; ++n)
        conv.push(frame, nullptr);
    // A copy, since probe.received is cleared before the second run.
    const auto firstRun = probe.received;
    conv.reset();
    EXPECT_EQ(conv.getFrameCounter(), 0);
    probe.received.clear();
    probe.events.clear();
    for (int n = 0; n < 5; ++n)
        conv.push(frame, nullptr);
    EXPECT_EQ(probe.events, "tttpp");
    ASSERT_EQ(probe.received.size(), firstRun.size());
    // The 8 values are 4 positions by 2 channels. The tolerance is 0 because the same frames
    // through the same kernel must repeat exactly.
    for (std::size_t i = 0; i < firstRun.size(); ++i)
        expectNear(probe.received[i].getValues(), firstRun[i].getValues(), 8, 0.0f);
}

TEST(ConvLayerTest, DilationSpreadsTheTapsWithZeros)
{
    // Holds 1 to 9 in storage order. With time dilation 2, source row t moves to row 2t and the
    // odd rows are zero: t = 4, f = 2 expects 2 * 3 + 2 + 1 = 9.
    const auto kernel = makeTensor({3, 3, 1, 1}, [](int i) { return static_cast<float>(i + 1); });
    const auto dilated = ConvLayer::dilate(kernel, 2, 1);
    ASSERT_EQ(dilated.shape, (std::vector<int>{5, 3, 1, 1}));
    for (int t = 0; t < 5; ++t)
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(dilated.getValues()[t * 3 + f], t % 2 == 1 ? 0.0f : static_cast<float>((t / 2) * 3 + f + 1))
                << t << "," << f;
}

TEST(ConvLayerTest, RefusesBadGeometryAndMismatchedFrames)
{
    // Has 2 input and 4 output channels. Each constructor call below spoils one thing, among them
    // a 3-value bias for 4 outputs, a zero-sized axis and a kernel of rank 3.
    const auto kernel = randomTensor({2, 3, 2, 4}, 1);
    EXPECT_THROW(ConvLayer(kernel, Tensor<float>(), 0, 1, 1, 1, 0), std::invalid_argument);
    EXPECT_THROW(ConvLayer(kernel, Tensor<float>(), 1, 0, 1, 1, 0), std::invalid_argument);
    EXPECT_THROW(ConvLayer(kernel, Tensor<float>(), 1, 1, 0, 1, 0), std::invalid_argument);
    EXPECT_THROW(ConvLayer(kernel, Tensor<float>(), 1, 1, 1, 1, -1), std::invalid_argument);
    EXPECT_THROW(ConvLayer(kernel, randomTensor({3}, 2), 1, 1, 1, 1, 0), std::invalid_argument);
    EXPECT_THROW(ConvLayer(Tensor<float>({2, 0, 2, 4}), Tensor<float>(), 1, 1, 1, 1, 0), std::invalid_argument);
    EXPECT_THROW(ConvLayer(randomTensor({2, 3, 4}, 1), Tensor<float>(), 1, 1, 1, 1, 0), std::invalid_argument);
    // Six taps at dilation 127 would span 127 * 5 + 1 = 636 frames, although the stored kernel is
    // small.
    EXPECT_THROW(ConvLayer(randomTensor({6, 3, 2, 4}, 1), Tensor<float>(), 1, 1, 127, 1, 0), std::invalid_argument);

    ConvLayer conv(kernel, Tensor<float>(), 1, 1, 1, 1, 0);
    EXPECT_THROW(conv.push(randomTensor({1, 8, 3}, 1), nullptr), std::invalid_argument);
    // The first accepted frame fixes the position count at 8, so the push with 9 positions has to
    // come after this one to be refused.
    conv.push(randomTensor({1, 8, 2}, 1), nullptr);
    EXPECT_THROW(conv.push(randomTensor({1, 9, 2}, 1), nullptr), std::invalid_argument);
    EXPECT_THROW(conv.push(randomTensor({8, 2}, 1), nullptr), std::invalid_argument);
}

} // namespace
} // namespace morvane::neural
