/*
 * Runs a causal convolution frame by frame over a ring of the last kernelT input frames. Both
 * constructors end in setUp, which checks the geometry, writes dilation into the kernel as zeros
 * and packs the weights for the inner loop, so later code deals with strides only. push checks the
 * tensor, sizes the ring on the first frames and hands each frame to processFrame, which either
 * computes an output frame and pushes it on or sends a tick. frameCounter drives both the ring
 * slot and the choice between output and tick.
 */
#include "neural/ConvLayer.h"

#include "core/vo/VectorOperations.h"
#include "neural/LayerKernels.h"
#include "neural/ModelStreamReading.h"

#include <algorithm>
#include <stdexcept>

namespace morvane::neural
{
namespace
{
void requireKernel(Tensor<float> const& kernel)
{
    if (kernel.shape.size() != 4 || kernel.getValues() == nullptr)
        throw std::invalid_argument("convolution: kernel must have four non-zero dimensions");
    for (auto dimension : kernel.shape)
        if (dimension < 1)
            throw std::invalid_argument("convolution: kernel must have four non-zero dimensions");
}
} // namespace

ConvLayer::ConvLayer(Tensor<float> kernel, Tensor<float> newBias, int newStrideT, int newStrideF, int newDilationT,
                     int newDilationF, int newOffsetT)
    : BaseLayer(LayerType::conv), geometry{newStrideT, newStrideF, newDilationT, newDilationF, newOffsetT}
{
    setUp(std::move(kernel), std::move(newBias));
}

ConvLayer::ConvLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream, int version)
    : BaseLayer(layers, stream, LayerType::conv)
{
    Tensor<float> kernel;
    Tensor<float> newBias;
    // The base constructor has already read the source name, so the stream now stands at the
    // kernel.
    geometry = ConvGeometry::readRecord(model_stream::deref(stream), kernel, newBias);
    requireKernel(kernel);
    // Must come before setUp, which takes axis 2 as input and axis 3 as output channels.
    if (version == 4096)
        kernel = swapLastAxes(kernel);
    setUp(std::move(kernel), std::move(newBias));
}

void ConvLayer::setUp(Tensor<float> kernel, Tensor<float> newBias)
{
    // Comes first because the spans below are computed from these dilations.
    geometry.requireValid("convolution");
    requireKernel(kernel);
    const int dilationT = geometry.dilationT;
    const int dilationF = geometry.dilationF;
    // Computed in 64 bits so that a huge kernel dimension cannot overflow before the limit is
    // tested. Three taps with dilation 4 span 4 * 2 + 1 = 9 frames.
    const auto spanT = static_cast<std::int64_t>(dilationT) * (kernel.shape[0] - 1) + 1;
    const auto spanF = static_cast<std::int64_t>(dilationF) * (kernel.shape[1] - 1) + 1;
    if (spanT > maxKernelSpan || spanF > maxKernelSpan)
        throw std::invalid_argument("convolution: kernel extent too large");
    if (spanT * spanF * kernel.shape[2] * kernel.shape[3] > Tensor<float>::maxRecordElements)
        throw std::invalid_argument("convolution: kernel too large");

    // Dilations are at least 1 here, so their product is 1 only when both are, and the kernel can
    // then be moved instead of expanded.
    weights = dilationT * dilationF != 1 ? dilate(kernel, dilationT, dilationF) : std::move(kernel);
    kernelT = weights.shape[0];
    kernelF = weights.shape[1];
    channelsIn = weights.shape[2];
    channelsOut = weights.shape[3];

    // An empty bias means none. A longer one is accepted, and only its first channelsOut values
    // are packed.
    if (newBias.getElementCount() > 0 && newBias.getElementCount() < channelsOut)
        throw std::invalid_argument("convolution: bias shorter than the output channels");
    bias = std::move(newBias);

    // The inner loop reads rows of output channels padded to whole vectors.
    const int padded = kernels::paddedChannels(channelsOut);
    packedWeights = Tensor<float>({kernelT * kernelF * channelsIn, padded});
    kernels::packRows(weights.getValues(), kernelT * kernelF * channelsIn, channelsOut, packedWeights.getValues());
    packedBias = Tensor<float>();
    if (bias.getElementCount() > 0)
    {
        packedBias = Tensor<float>({padded});
        kernels::packRows(bias.getValues(), 1, channelsOut, packedBias.getValues());
    }

    // Sized here, one entry per time tap, so that processFrame can fill them without allocating.
    tapInputs.assign(static_cast<std::size_t>(kernelT), nullptr);
    tapWeights.assign(static_cast<std::size_t>(kernelT), nullptr);
    frameCounter = 0;
}

Tensor<float> ConvLayer::dilate(Tensor<float> const& kernel, int dt, int df)
{
    requireKernel(kernel);
    const int kt = kernel.shape[0];
    const int kf = kernel.shape[1];
    const int inner = kernel.shape[2] * kernel.shape[3];
    const int newT = dt * (kt - 1) + 1;
    const int newF = df * (kf - 1) + 1;
    Tensor<float> result({newT, newF, kernel.shape[2], kernel.shape[3]});
    result.setToZero();
    // Moves each channel block whole to its spread-out place. With kt = 2 and dt = 3 the result
    // has 4 time taps, of which 0 and 3 carry the kernel and 1 and 2 stay zero.
    for (int i = 0; i < kt; ++i)
        for (int j = 0; j < kf; ++j)
            vo::copy(kernel.getValues() + (static_cast<std::ptrdiff_t>(i) * kf + j) * inner,
                     result.getValues() + (static_cast<std::ptrdiff_t>(dt * i) * newF + df * j) * inner, inner);
    return result;
}

Tensor<float> ConvLayer::swapLastAxes(Tensor<float> const& kernel)
{
    requireKernel(kernel);
    const int outer = kernel.shape[0] * kernel.shape[1];
    const int a = kernel.shape[2];
    const int b = kernel.shape[3];
    Tensor<float> result({kernel.shape[0], kernel.shape[1], b, a});
    for (int o = 0; o < outer; ++o)
    {
        float const* from = kernel.getValues() + static_cast<std::ptrdiff_t>(o) * a * b;
        float* to = result.getValues() + static_cast<std::ptrdiff_t>(o) * a * b;
        // Transposes each a × b block. With a = 2 and b = 3, the value at i = 1, j = 0 moves from
        // index 3 to index 1.
        for (int i = 0; i < a; ++i)
            for (int j = 0; j < b; ++j)
                to[j * a + i] = from[i * b + j];
    }
    return result;
}

bool ConvLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    requireActivation(tensor, "convolution");
    const int frames = tensor.shape[0];
    const int positions = tensor.shape[1];
    if (tensor.shape[2] != channelsIn)
        throw std::invalid_argument("convolution: channel count does not match the kernel");
    // The ring's own shape remembers the frequency size, even for a kernel of one time tap that
    // never stores frames in it.
    if (history.getElementCount() > 0 && positions != history.shape[1])
        throw std::invalid_argument("convolution: frequency size changed");
    if (frames <= 0)
        return false;
    // Zeros stand for the frames before the start, so the first outputs need no special case.
    if (history.getElementCount() == 0)
    {
        history.ensureShape(kernelT, positions, channelsIn);
        history.ensureUnique();
        history.setToZero();
    }

    bool reached = false;
    const auto frameSize = static_cast<std::ptrdiff_t>(positions) * channelsIn;
    for (int t = 0; t < frames; ++t)
        reached = processFrame(tensor.getValues() + t * frameSize, positions) || reached;
    return reached;
}

bool ConvLayer::processFrame(float const* frame, int positions)
{
    // Frame n goes to slot n % kernelT, overwriting the oldest. With kernelT = 3, frame 4 lands in
    // slot 1, and taps 0, 1, 2 then read slots 2, 0, 1, which hold frames 2, 3, 4.
    const auto n = frameCounter;
    const auto frameSize = static_cast<std::ptrdiff_t>(positions) * channelsIn;
    history.ensureUnique();
    float* ring = history.getValues();
    // A kernel of one time tap reads the frame where it is.
    if (kernelT > 1)
        vo::copy(frame, ring + (n % kernelT) * frameSize, static_cast<int>(frameSize));

    bool reached = false;
    const int strideF = geometry.strideF;
    // The first test is needed because a negative difference can also leave remainder 0: with
    // offsetT = 2 and strideT = 2, frame 0 would otherwise emit. With offsetT = 1 and strideT = 2,
    // frames 1, 3, 5 emit.
    if (n >= geometry.offsetT && (n - geometry.offsetT) % geometry.strideT == 0)
    {
        // Rounds down, which keeps every centre inside the axis: 5 positions with strideF = 2 give
        // 2 outputs, centred on 1 and 3.
        const int outPositions = positions / strideF;
        output.ensureShape(1, outPositions, channelsOut);
        output.ensureUnique();
        const int half = kernelF / 2;
        const int padded = kernels::paddedChannels(channelsOut);

        kernels::RowProducts run;
        run.inputs = tapInputs.data();
        run.weights = tapWeights.data();
        run.bias = packedBias.getValues();
        run.taps = kernelT;
        run.inputStride = strideF * channelsIn;
        run.outputStride = channelsOut;
        run.channels = channelsOut;
        run.padded = padded;
        // Outputs [first, first + count) whose taps kStart … kEnd − 1 all meet the axis.
        auto compute = [&](int first, int count, ConvGeometry::TapRange taps) {
            // The input position met by the first usable tap. It cannot be negative, since
            // taps.start skips the taps below the axis: with strideF = 1, kernelF = 3 and first =
            // 0 it is 0 - 1 + 1 = 0.
            const int position = (strideF - 1) + first * strideF - half + taps.start;
            for (int i = 0; i < kernelT; ++i)
            {
                float const* tapFrame = kernelT > 1 ? ring + ((n + 1 + i) % kernelT) * frameSize : frame;
                tapInputs[static_cast<std::size_t>(i)] = tapFrame + static_cast<std::ptrdiff_t>(position) * channelsIn;
                tapWeights[static_cast<std::size_t>(i)] =
                    packedWeights.getValues() +
                    (static_cast<std::ptrdiff_t>(i) * kernelF + taps.start) * channelsIn * padded;
            }
            // Neighbouring frequency taps lie next to each other in both frame and weights, so
            // they are handled as one long run of rows per time tap.
            run.rows = (taps.end - taps.start) * channelsIn;
            run.outputs = count;
            run.out = output.getValues() + static_cast<std::ptrdiff_t>(first) * channelsOut;
            kernels::rowProducts(kernelForm, run);
        };
        auto tapsOf = [&](int j) { return ConvGeometry::tapsInRange(kernelF, (strideF - 1) + j * strideF, positions); };
        auto whole = [&](ConvGeometry::TapRange taps) { return taps.start == 0 && taps.end == kernelF; };
        // The positions whose taps all meet the axis form one run; the edges go one by one.
        for (int j = 0; j < outPositions;)
        {
            const auto taps = tapsOf(j);
            int end = j + 1;
            // Outputs can share a call only if they use the same taps, which holds for whole
            // kernels. With kernelF = 5, strideF = 1 and 8 positions, outputs 2 to 5 form one run,
            // while 0, 1, 6 and 7 are computed singly.
            if (whole(taps))
                while (end < outPositions && whole(tapsOf(end)))
                    ++end;
            compute(j, end - j, taps);
            j = end;
        }
        reached = pushToTargets(output);
    }
    else
    {
        triggerForward();
    }
    // Counts frames that only ticked too, as the ring slot depends on it. Ticks arriving from
    // upstream are passed on by the base and do not count.
    ++frameCounter;
    return reached;
}

// The packed weights need no rebuilding, because their padding does not depend on the form.
bool ConvLayer::setKernelForm(kernels::Form form) noexcept
{
    if (!kernels::isAvailable(form))
        return false;
    kernelForm = form;
    return true;
}

// The ring keeps its shape, so the frequency size seen before the reset still applies afterwards.
void ConvLayer::reset()
{
    if (history.getElementCount() > 0)
    {
        history.ensureUnique();
        history.setToZero();
    }
    frameCounter = 0;
}

} // namespace morvane::neural
