/*
 * Tests the low-level kernels behind the layers against references computed here, in every
 * available form. ELU, sigmoid and the row products must match bit for bit: the first two against
 * sequences of vector-library calls, the last against a scalar loop that repeats each form's
 * rounding order. Dense frames are compared with double-precision sums within a tolerance. Because
 * the row products are compared by bits, a change to the order of additions in that kernel needs
 * the same change in the scalar loop.
 */
#include "neural/LayerKernels.h"

#include "core/vo/VectorOperations.h"

#include "LayerTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morvane::neural
{
namespace
{
using kernels::Form;

using testing::availableForms;
using testing::nameOf;

// The same bits, with every NaN counted as equal to every NaN.
bool sameValue(float a, float b)
{
    // Comparing bits tells 0.0f from -0.0f, which == would not. NaN needs its own test because its
    // sign and payload bits may differ between instruction sequences.
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Arguments across exp's whole range, its clamps and its special values; an odd count so that
// the partial last vector is exercised.
std::vector<float> elementwiseArguments()
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Several pairs straddle a limit: 88.7 and 88.8 lie on either side of ln(FLT_MAX), about
    // 88.72, and -87.3 and -87.4 on either side of ln(FLT_MIN), about -87.34. 10 and 10.001 lie at
    // and just past the clamp used for the sigmoid below.
    std::vector<float> x{0.0f,     -0.0f,   inf,      -inf,    std::numeric_limits<float>::quiet_NaN(),
                         -104.0f,  -103.9f, -87.4f,   -87.3f,  88.7f,
                         88.8f,    89.0f,   89.5f,    -10.0f,  10.0f,
                         -10.001f, 10.001f, 1e-30f,   -1e-30f, 1.4e-45f,
                         0.5f,     -0.5f,   0.34657f, 3e38f,   -3e38f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> wide(-120.0f, 100.0f);
    // Puts more points near zero and around the sigmoid's clamp than the wide range alone would.
    std::uniform_real_distribution<float> narrow(-12.0f, 12.0f);
    for (int i = 0; i < 1000; ++i)
        x.push_back(i % 2 == 0 ? wide(rng) : narrow(rng));
    // 25 listed values and 1000 random ones make 1025, which is already odd; this keeps the count
    // odd if the list changes. 1025 = 128 * 8 + 1 leaves one value over for vectors of four or
    // eight.
    if (x.size() % 2 == 0)
        x.push_back(0.25f);
    return x;
}

TEST(LayerKernelsTest, ElementwiseKernelsGiveTheVectorLibrarysBitsInEveryForm)
{
    const auto x = elementwiseArguments();
    const int n = static_cast<int>(x.size());

    // The vector library's sequences of the ELU and sigmoid layers.
    std::vector<float> eluExpected(x.size()), sigmoidExpected(x.size()), scratch(x.size());
    // ELU as max(x, 0) + (exp(min(x, 0)) - 1): x = 2 gives 2 + (1 - 1) = 2, and x = -0.5 gives 0 +
    // (0.6065 - 1) = -0.3935. The order of the steps counts, since another arrangement could round
    // differently.
    vo::upperBound(x.data(), eluExpected.data(), 0.0f, n);
    vo::exp(eluExpected.data(), scratch.data(), n);
    vo::constantSubtract(scratch.data(), 1.0f, eluExpected.data(), n);
    vo::lowerBound(x.data(), scratch.data(), 0.0f, n);
    vo::add(scratch.data(), eluExpected.data(), eluExpected.data(), n);
    // Sigmoid as e / (1 + e) with e = exp(x), so x = 0 gives 1 / 2. Clamping x to -10..10 first
    // keeps e finite for infinite input.
    vo::bound(x.data(), sigmoidExpected.data(), -10.0f, 10.0f, n);
    vo::exp(sigmoidExpected.data(), scratch.data(), n);
    vo::constantAdd(scratch.data(), 1.0f, sigmoidExpected.data(), n);
    vo::divide(sigmoidExpected.data(), scratch.data(), sigmoidExpected.data(), n);

    for (auto form : availableForms())
    {
        std::vector<float> elu(x.size()), sigmoid(x.size());
        kernels::elu(form, x.data(), elu.data(), n);
        kernels::sigmoid(form, x.data(), sigmoid.data(), n);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_TRUE(sameValue(elu[i], eluExpected[i]))
                << nameOf(form) << " elu(" << x[i] << ") = " << elu[i] << ", expected " << eluExpected[i];
            ASSERT_TRUE(sameValue(sigmoid[i], sigmoidExpected[i]))
                << nameOf(form) << " sigmoid(" << x[i] << ") = " << sigmoid[i] << ", expected " << sigmoidExpected[i];
        }
        // In place, as the layers may call them.
        std::vector<float> inPlace = x;
        // Source and destination are the same buffer, so a kernel that read an input again after
        // writing its output would fail here.
        kernels::elu(form, inPlace.data(), inPlace.data(), n);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(sameValue(inPlace[i], eluExpected[i])) << nameOf(form) << " in place at " << i;
    }
}

// One row-product case. For an output and a channel, input times weight is summed over taps and
// rows; the sum is then added to what the output holds if accumulate is set, and otherwise
// replaces it, with the bias on top if there is one.
struct RunShape
{
    int channels, outputs, taps, rows;
    bool accumulate, withBias;
};

std::string describe(RunShape const& s)
{
    return "channels " + std::to_string(s.channels) + ", outputs " + std::to_string(s.outputs) + ", taps " +
           std::to_string(s.taps) + ", rows " + std::to_string(s.rows) + (s.accumulate ? ", accumulating" : "") +
           (s.withBias ? ", bias" : "");
}

// Each form against a scalar loop in its own arithmetic, summing in the kernels' order: the baseline
// rounds every product and every sum, the AVX2 form fuses them. Any difference in order, in the
// taps or rows read, in the padding lanes or in what is written shows as a changed bit.
TEST(LayerKernelsTest, RowProductsSumInOrderAndWriteOnlyTheirChannels)
{
    // The channel counts fall on and between multiples of four and eight, to reach full and
    // partial blocks. No case sets both accumulate and withBias, and the expected value further
    // down leaves the bias out when accumulating.
    const std::vector<RunShape> shapes{
        {1, 7, 1, 64, true, false},   {1, 9, 3, 13, false, true},   {2, 5, 12, 2, false, true},
        {3, 4, 2, 5, false, false},   {4, 9, 1, 32, false, true},   {6, 13, 1, 32, false, true},
        {8, 11, 16, 4, false, true},  {12, 8, 1, 112, true, false}, {16, 7, 4, 5, false, true},
        {24, 5, 1, 128, true, false}, {31, 3, 2, 9, false, true},   {32, 10, 1, 96, false, true},
        {33, 4, 3, 7, true, false},   {40, 6, 1, 20, false, true},  {70, 2, 2, 3, true, false},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (auto const& s : shapes)
    {
        // Width of a packed weight row. The scalar loop below finds the weight of row r and
        // channel o at r * padded + o.
        const int padded = kernels::paddedChannels(s.channels);
        // Output m reads the inputs from m * 3 to m * 3 + rows - 1 of each tap.
        const int inputStride = 3;
        // Five spare lanes follow the channels of each output and must keep their initial values,
        // which exposes a kernel that writes whole padded vectors.
        const int outputStride = s.channels + 5;
        std::vector<std::vector<float>> inputs(static_cast<std::size_t>(s.taps)), weights(inputs.size());
        std::vector<float const*> inputPointers, weightPointers;
        for (int t = 0; t < s.taps; ++t)
        {
            auto& in = inputs[static_cast<std::size_t>(t)];
            // Ends exactly at the last value needed: 9 outputs of 13 rows take 8 * 3 + 13 = 37.
            in.resize(static_cast<std::size_t>((s.outputs - 1) * inputStride + s.rows));
            for (auto& v : in)
                v = dist(rng);
            std::vector<float> rows(static_cast<std::size_t>(s.rows * s.channels));
            for (auto& v : rows)
                v = dist(rng);
            auto& w = weights[static_cast<std::size_t>(t)];
            w.resize(static_cast<std::size_t>(s.rows * padded));
            kernels::packRows(rows.data(), s.rows, s.channels, w.data());
            inputPointers.push_back(in.data());
            weightPointers.push_back(w.data());
        }
        // Sized to the padded width like a packed weight row, with zeros after the real channels.
        std::vector<float> bias(static_cast<std::size_t>(padded), 0.0f);
        for (int o = 0; o < s.channels; ++o)
            bias[static_cast<std::size_t>(o)] = dist(rng);
        // Random rather than zero, so that a wrongly ignored or wrongly kept old value changes the
        // result. Each form starts from its own copy.
        std::vector<float> initial(static_cast<std::size_t>(s.outputs * outputStride));
        for (auto& v : initial)
            v = dist(rng);

        for (auto form : availableForms())
        {
            std::vector<float> out = initial;
            kernels::RowProducts run;
            run.inputs = inputPointers.data();
            run.weights = weightPointers.data();
            run.bias = s.withBias ? bias.data() : nullptr;
            run.out = out.data();
            run.taps = s.taps;
            run.rows = s.rows;
            run.inputStride = inputStride;
            run.outputStride = outputStride;
            run.outputs = s.outputs;
            run.channels = s.channels;
            run.padded = padded;
            run.accumulate = s.accumulate;
            kernels::rowProducts(form, run);

            for (int m = 0; m < s.outputs; ++m)
                for (int o = 0; o < outputStride; ++o)
                {
                    const auto at = static_cast<std::size_t>(m * outputStride + o);
                    float expected = initial[at];
                    if (o < s.channels)
                    {
                        // The plain expression models the baseline only as long as the compiler
                        // does not contract acc + x * w into a fused operation.
                        auto madd = [form](float acc, float x, float w) {
                            return form == Form::avx2 ? std::fma(x, w, acc) : acc + x * w;
                        };
                        // One channel: eight lanes by row mod 8, each tap padded to whole
                        // lanes with zero products, then a fixed tree. Two to four channels:
                        // even and odd rows summed apart, then added. Otherwise one sum.
                        const int lanes = s.channels == 1 ? 8 : (padded == 4 ? 2 : 1);
                        // Kept across the taps, so later taps add onto the running lane sums
                        // instead of forming sums of their own.
                        float sums[8] = {};
                        for (int t = 0; t < s.taps; ++t)
                        {
                            // Rounds up to whole lanes: 13 rows in 8 lanes become 16, the last 3
                            // adding 0 * 0. Each tap therefore starts again at lane 0, and row 8
                            // joins row 0 there.
                            const int padTo = (s.rows + lanes - 1) / lanes * lanes;
                            for (int r = 0; r < padTo; ++r)
                            {
                                const bool real = r < s.rows;
                                const float x = real ? inputs[static_cast<std::size_t>(t)]
                                                             [static_cast<std::size_t>(m * inputStride + r)]
                                                     : 0.0f;
                                const float w =
                                    real
                                        ? weights[static_cast<std::size_t>(t)][static_cast<std::size_t>(r * padded + o)]
                                        : 0.0f;
                                float& sum = sums[r % lanes];
                                sum = madd(sum, x, w);
                            }
                        }
                        // Float addition is not associative, so this pairing has to mirror the
                        // kernel's own.
                        const float sum = lanes == 8 ? ((sums[0] + sums[1]) + (sums[2] + sums[3])) +
                                                           ((sums[4] + sums[5]) + (sums[6] + sums[7]))
                                                     : (lanes == 2 ? sums[0] + sums[1] : sums[0]);
                        // The bias goes on after the sum, since starting the sum from it would
                        // round differently. Adding to 0.0f also turns a sum of -0.0f into 0.0f, a
                        // difference the bit comparison would notice.
                        expected = s.accumulate
                                       ? initial[at] + sum
                                       : (0.0f + sum) + (s.withBias ? bias[static_cast<std::size_t>(o)] : 0.0f);
                    }
                    ASSERT_TRUE(sameValue(out[at], expected))
                        << nameOf(form) << ", " << describe(s) << ": output " << m << " lane " << o << " is " << out[at]
                        << ", expected " << expected;
                }
        }
    }
}

TEST(LayerKernelsTest, DenseFramesOfBothFormsMatchTheProductSums)
{
    // With one channel, 16 positions fill whole vectors of eight and 13 do not; the other pairs
    // vary the channel count instead.
    for (auto [positions, channels] :
         {std::pair{13, 1}, std::pair{16, 1}, std::pair{9, 3}, std::pair{6, 12}, std::pair{5, 21}})
    {
        const auto x = testing::randomTensor({positions, channels}, 3);
        const auto w = testing::randomTensor({positions, positions, channels}, 4);
        std::vector<float> expected(static_cast<std::size_t>(positions * channels));
        for (int j = 0; j < positions; ++j)
            for (int c = 0; c < channels; ++c)
            {
                double sum = 0.0;
                // Output j sums over the input positions k within one channel, so channels never
                // mix. With 9 positions and 3 channels, j = 1, k = 2, c = 0 reads weight (9 + 2) *
                // 3 + 0 = 33.
                for (int k = 0; k < positions; ++k)
                    sum += double(x.getValues()[k * channels + c]) * w.getValues()[(j * positions + k) * channels + c];
                expected[static_cast<std::size_t>(j * channels + c)] = static_cast<float>(sum);
            }
        for (auto form : availableForms())
        {
            // NaN marks values the kernel leaves unwritten, and it spreads into the result if the
            // kernel adds to old content.
            std::vector<float> out(expected.size(), std::numeric_limits<float>::quiet_NaN());
            kernels::denseFrame(form, x.getValues(), w.getValues(), out.data(), positions, channels);
            testing::expectNear(
                out.data(), expected.data(), static_cast<int>(out.size()), 1e-5f,
                (std::string(nameOf(form)) + " dense " + std::to_string(positions) + " x " + std::to_string(channels))
                    .c_str());
        }
    }
}

} // namespace
} // namespace morvane::neural
