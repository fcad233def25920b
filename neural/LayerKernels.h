#pragma once

// The inner loops of the convolution, transposed-convolution and dense layers. Each has a
// baseline form (SSE2, multiply then add, in the order the layers have always summed) and an
// AVX2 form with fused multiply-adds, chosen once at load by the processor's features. The
// two forms sum the same products in the same order; the fused form rounds once per product
// instead of twice, so results agree to within a few units in the last place of the sum of
// the products' magnitudes.
//
// The two element-wise kernels, which carry the exponential of the ELU and sigmoid layers, give
// the same bits in both forms and the same as the vector library's sequence of operations.
//
// All functions: audio thread, allocate nothing, lock nothing, throw nothing; output arrays
// do not overlap the inputs unless a function says otherwise.

namespace morvane::neural::kernels
{

/** Instruction-set forms of the kernels. */
enum class Form
{
    baseline, ///< SSE2, the x86-64 baseline: every processor runs it
    avx2      ///< AVX2 with FMA
};

/** The form used unless a caller chooses another: avx2 when the processor has AVX2 and FMA. */
Form preferredForm() noexcept;

/** True when this processor can run `form`. */
bool isAvailable(Form form) noexcept;

/** Packed weight rows hold the output channels rounded up to a multiple of this, the extra
    lanes zero; a single channel is not padded. */
inline constexpr int channelGranule = 4;

/** Output channels rounded up to whole granules (1 stays 1). */
constexpr int paddedChannels(int channels) noexcept
{
    return channels == 1 ? 1 : (channels + channelGranule - 1) / channelGranule * channelGranule;
}

/** A run of outputs that all take the same weights:

        out[m × outputStride + o] (+)= Σ_t Σ_r inputs[t][m × inputStride + r] × weights[t][r × padded + o]

    for m < outputs and o < channels, the products summed in the order t, r from zero; with two
    to four channels the products of even and odd rows are summed apart, each in that order,
    and the two sums then added (a last even row adds a zero product to the odd sum); with one
    channel the products of rows r ≡ l (mod 8) are summed in eight lanes l, each in that order
    (a tap's rows padded with zero products to a multiple of 8), and the lanes then added as
    ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)). With
    `accumulate` the sum is added to out; otherwise out becomes (0 + sum) + bias[o] (bias
    null: no bias). Weights and bias hold `padded` = paddedChannels(channels) values per row. */
struct RowProducts
{
    float const* const* inputs = nullptr;  ///< per tap: the first output's input values
    float const* const* weights = nullptr; ///< per tap: rows × padded packed weights
    float const* bias = nullptr;           ///< padded values, or null
    float* out = nullptr;                  ///< the first output's channels
    int taps = 0;
    int rows = 0;
    int inputStride = 0;
    int outputStride = 0;
    int outputs = 0;
    int channels = 0;
    int padded = 0;
    bool accumulate = false;
};

/** Copies `rows` rows of `channels` values into rows of paddedChannels(channels) values,
    the extra lanes zero. Message thread (load); allocates nothing. */
void packRows(float const* rows, int count, int channels, float* packed) noexcept;

/** Computes a run of outputs (see RowProducts) in the given form. */
void rowProducts(Form form, RowProducts const& run) noexcept;

/** One frame of a per-channel dense layer: out[j][c] = Σ_k x[k][c] × weights[(j × positions +
    k) × channels + c] for j, k < positions and c < channels. */
void denseFrame(Form form, float const* x, float const* weights, float* out, int positions, int channels) noexcept;

/** Copies `count` values per position for `positions` positions from rows `srcStride` apart
    to rows `dstStride` apart (the channel blocks of a concatenation). */
void copyRows(Form form, float const* src, int srcStride, float* dst, int dstStride, int count, int positions) noexcept;

/** ELU over n values: y = (x < 0 ? 0 : x) + (exp(x > 0 ? 0 : x) − 1), computed as the vector
    library's operations compute it, bit for bit, in both forms. x and y may be the same. */
void elu(Form form, float const* x, float* y, int n) noexcept;

/** Sigmoid over n values: y = e / (e + 1), e = exp(x bounded to [−10, 10]), computed as the
    vector library's operations compute it, bit for bit, in both forms. x and y may be the same. */
void sigmoid(Form form, float const* x, float* y, int n) noexcept;

/** The two forms, for tests that compare them and benchmarks; layers use the functions above. */
namespace baseline
{
void copyRows(float const* src, int srcStride, float* dst, int dstStride, int count, int positions) noexcept;
void rowProducts(RowProducts const& run) noexcept;
void denseFrame(float const* x, float const* weights, float* out, int positions, int channels) noexcept;
void elu(float const* x, float* y, int n) noexcept;
void sigmoid(float const* x, float* y, int n) noexcept;
} // namespace baseline

namespace avx2
{
void copyRows(float const* src, int srcStride, float* dst, int dstStride, int count, int positions) noexcept;
void rowProducts(RowProducts const& run) noexcept;
void denseFrame(float const* x, float const* weights, float* out, int positions, int channels) noexcept;
void elu(float const* x, float* y, int n) noexcept;
void sigmoid(float const* x, float* y, int n) noexcept;
} // namespace avx2

} // namespace morvane::neural::kernels
