/*
 * Mixes the frequency positions of each frame separately per channel, using weights given by the
 * caller or read from the stream. Both constructors refuse an empty weight tensor, but whether the
 * weights are large enough can only be checked in push, where the frame shape is known. The result
 * goes to the targets from an output tensor that is reused between pushes.
 */
#include "neural/DenseLayer.h"

#include "neural/ModelStreamReading.h"

#include <stdexcept>

namespace morvane::neural
{

DenseLayer::DenseLayer(Tensor<float> newWeights, int byte1, int byte2)
    : BaseLayer(LayerType::dense), extraByte1(byte1), extraByte2(byte2), weights(std::move(newWeights))
{
    if (weights.getElementCount() == 0)
        throw std::invalid_argument("dense: no weights");
}

DenseLayer::DenseLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::dense)
{
    auto& in = model_stream::deref(stream);
    // The record holds the two bytes before the weights, so these reads must keep their order.
    extraByte1 = model_stream::readInt8(in);
    extraByte2 = model_stream::readInt8(in);
    weights = Tensor<float>(in);
    if (weights.getElementCount() == 0)
        throw std::invalid_argument("dense: no weights");
}

bool DenseLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    requireActivation(tensor, "dense");
    const int frames = tensor.shape[0];
    const int positions = tensor.shape[1];
    const int channels = tensor.shape[2];
    // Widening the first factor keeps the product from overflowing int. With 3 positions and 2
    // channels, at least 18 weights are needed; surplus ones are ignored.
    if (static_cast<std::int64_t>(positions) * positions * channels > weights.getElementCount())
        throw std::invalid_argument("dense: weights smaller than F x F x C");

    output.ensureShape(tensor.shape);
    output.ensureUnique();
    const auto frameSize = static_cast<std::ptrdiff_t>(positions) * channels;
    for (int t = 0; t < frames; ++t)
        kernels::denseFrame(kernelForm, tensor.getValues() + t * frameSize, weights.getValues(),
                            output.getValues() + t * frameSize, positions, channels);
    return pushToTargets(output);
}

bool DenseLayer::setKernelForm(kernels::Form form) noexcept
{
    if (!kernels::isAvailable(form))
        return false;
    kernelForm = form;
    return true;
}

} // namespace morvane::neural
