/*
 * Scales and shifts each channel of a frame, then passes the result to the layer's targets. The
 * coefficients are checked against the channel count on each push, before the output is touched.
 */
#include "neural/NormLayer.h"

#include "core/vo/VectorOperations.h"
#include "neural/ModelStreamReading.h"

#include <stdexcept>

namespace morvane::neural
{

NormLayer::NormLayer(Tensor<float> newScale, Tensor<float> newShift)
    : BaseLayer(LayerType::norm), shift(std::move(newShift)), scale(std::move(newScale))
{}

NormLayer::NormLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::norm)
{
    auto& in = model_stream::deref(stream);
    // Stream order is the reverse of the other constructor's parameters.
    shift = Tensor<float>(in);
    scale = Tensor<float>(in);
}

bool NormLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    requireActivation(tensor, "norm");
    const int channels = tensor.shape[2];
    if (scale.getElementCount() < channels || shift.getElementCount() < channels)
        throw std::invalid_argument("norm: coefficients shorter than the channel count");
    output.ensureShape(tensor.shape);
    // A queue downstream may still share the block from an earlier push, so writing into it would
    // alter frames already delivered.
    output.ensureUnique();
    // T and F are walked as one run: shape [1, 4, 3] holds 12 values, giving 4 positions, with p =
    // 2 starting at offset 6. Zero channels gives no positions instead of a division by zero.
    const int positions = channels > 0 ? tensor.getElementCount() / channels : 0;
    for (int p = 0; p < positions; ++p)
    {
        float* y = output.getValues() + static_cast<std::ptrdiff_t>(p) * channels;
        vo::multiply(tensor.getValues() + static_cast<std::ptrdiff_t>(p) * channels, scale.getValues(), y, channels);
        vo::add(y, shift.getValues(), y, channels);
    }
    return pushToTargets(output);
}

} // namespace morvane::neural
