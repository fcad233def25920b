#include "neural/TransposedConvLayer.h"

#include "core/vo/VectorOperations.h"
#include "neural/ConvKernels.h"
#include "neural/ConvLayer.h"
#include "neural/ModelStreamReading.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace morvane::neural
{
TransposedConvLayer::TransposedConvLayer(Tensor<float> kernel, Tensor<float> newBias, int newStrideT, int newStrideF,
                                         int newDilationT, int newDilationF, int newOffsetT)
    : BaseLayer(LayerType::transposedConv), geometry{newStrideT, newStrideF, newDilationT, newDilationF, newOffsetT}
{
    setUp(std::move(kernel), std::move(newBias));
}

TransposedConvLayer::TransposedConvLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::transposedConv)
{
    Tensor<float> kernel;
    Tensor<float> newBias;
    geometry = ConvGeometry::readRecord(model_stream::deref(stream), kernel, newBias);
    setUp(std::move(kernel), std::move(newBias));
}

void TransposedConvLayer::setUp(Tensor<float> kernel, Tensor<float> newBias)
{
    // The dilations are stored and unused, but the file's bytes must still be sane values.
    geometry.requireValid("transposed convolution");
    if (kernel.shape.size() != 4 || kernel.getValues() == nullptr ||
        std::any_of(kernel.shape.begin(), kernel.shape.end(), [](int d) { return d < 1; }))
        throw std::invalid_argument("transposed convolution: kernel must have four non-zero dimensions");
    if (kernel.shape[0] > ConvGeometry::maxKernelSpan || kernel.shape[1] > ConvGeometry::maxKernelSpan)
        throw std::invalid_argument("transposed convolution: kernel extent too large");

    weights = std::move(kernel);
    kernelT = weights.shape[0];
    kernelF = weights.shape[1];
    channelsOut = weights.shape[2];
    channelsIn = weights.shape[3];
    if (newBias.getElementCount() > 0 && newBias.getElementCount() < channelsOut)
        throw std::invalid_argument("transposed convolution: bias shorter than the output channels");
    bias = std::move(newBias);
    kernelByInput = ConvLayer::swapLastAxes(weights);
    frameCounter = 0;
}

bool TransposedConvLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    requireActivation(tensor, "transposed convolution");
    const int frames = tensor.shape[0];
    const int positions = tensor.shape[1];
    if (tensor.shape[2] != channelsIn)
        throw std::invalid_argument("transposed convolution: channel count does not match the kernel");
    if (inputPositions >= 0 && positions != inputPositions)
        throw std::invalid_argument("transposed convolution: frequency size changed");
    if (frames <= 0)
        return false;
    if (inputPositions < 0)
    {
        const int strideT = geometry.strideT;
        const auto upsampled = static_cast<std::int64_t>(geometry.strideF) * positions;
        if (upsampled > std::numeric_limits<int>::max())
            throw std::invalid_argument("transposed convolution: frequency size too large");
        accumulator.ensureShape(std::max(kernelT, strideT), static_cast<int>(upsampled), channelsOut);
        accumulator.ensureUnique();
        accumulator.setToZero();
        inputPositions = positions;
    }

    bool reached = false;
    const auto frameSize = static_cast<std::ptrdiff_t>(positions) * channelsIn;
    for (int t = 0; t < frames; ++t)
        reached = processFrame(tensor.getValues() + t * frameSize, positions) || reached;
    return reached;
}

bool TransposedConvLayer::processFrame(float const* frame, int positions)
{
    const int strideT = geometry.strideT;
    const int strideF = geometry.strideF;
    const int upsampled = strideF * positions;
    const int ringLength = std::max(kernelT, strideT);
    const auto slotSize = static_cast<std::ptrdiff_t>(upsampled) * channelsOut;
    const auto n = frameCounter;
    accumulator.ensureUnique();
    float* ring = accumulator.getValues();

    const int half = kernelF / 2;
    const auto kernelRow = static_cast<std::ptrdiff_t>(channelsIn) * channelsOut;
    for (int i = 0; i < kernelT; ++i)
    {
        float* slot = ring + ((n + i) % ringLength) * slotSize;
        for (int j = 0; j < positions; ++j)
        {
            const int centre = (std::min(kernelF, strideF) - 1) + j * strideF;
            const auto [kStart, kEnd] = ConvGeometry::tapsInRange(kernelF, centre, upsampled);
            float const* input = frame + static_cast<std::ptrdiff_t>(j) * channelsIn;
            for (int k = kStart; k < kEnd; ++k)
            {
                const int q = centre - half + k;
                float const* w = kernelByInput.getValues() + (static_cast<std::ptrdiff_t>(i) * kernelF + k) * kernelRow;
                kernels::accumulateRows(&input, &w, 1, channelsIn, channelsOut,
                                        slot + static_cast<std::ptrdiff_t>(q) * channelsOut);
            }
        }
    }

    // Output frames n … n + strideT − 1 are complete; those from offsetT on are emitted.
    const auto completedFromOffset = n + strideT - geometry.offsetT;
    const auto emitted = static_cast<int>(std::clamp<std::int64_t>(completedFromOffset, 0, strideT));
    for (int r = 0; r < emitted; ++r)
    {
        float const* slot = ring + ((n + strideT - emitted + r) % ringLength) * slotSize;
        queue.pushBack(slot, upsampled, channelsOut);
        if (bias.getElementCount() > 0)
        {
            float* queued = queue.back().getValues();
            for (int q = 0; q < upsampled; ++q)
                vo::add(queued + static_cast<std::ptrdiff_t>(q) * channelsOut, bias.getValues(),
                        queued + static_cast<std::ptrdiff_t>(q) * channelsOut, channelsOut);
        }
    }

    if (kernelT > strideT)
        for (int b = 0; b < strideT; ++b)
            vo::setToZero(ring + ((n + b) % ringLength) * slotSize, static_cast<int>(slotSize));
    else
        accumulator.setToZero();

    frameCounter += strideT;
    return forwardFromQueue();
}

bool TransposedConvLayer::forwardFromQueue()
{
    while (!queue.empty())
    {
        const bool reached = pushToTargets(queue.front());
        queue.popFront();
        if (reached)
            return true;
    }
    return false;
}

void TransposedConvLayer::triggerForward()
{
    forwardFromQueue();
    BaseLayer::triggerForward();
}

void TransposedConvLayer::reset()
{
    if (accumulator.getElementCount() > 0)
    {
        accumulator.ensureUnique();
        accumulator.setToZero();
    }
    queue.clear();
    frameCounter = 0;
}

} // namespace morvane::neural
