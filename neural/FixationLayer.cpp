/*
 * Scales and then shifts each frame with one set of coefficients per position and channel. The
 * coefficients come from the caller or the stream, and push checks their length, because only
 * there is the frame size known.
 */
#include "neural/FixationLayer.h"

#include "core/vo/VectorOperations.h"
#include "neural/ModelStreamReading.h"

#include <stdexcept>

namespace morvane::neural
{

FixationLayer::FixationLayer(Tensor<float> newScale, Tensor<float> newShift)
    : BaseLayer(LayerType::fixation), scale(std::move(newScale)), shift(std::move(newShift))
{}

FixationLayer::FixationLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::fixation)
{
    auto& in = model_stream::deref(stream);
    // Both tensors are read alike, so swapping these two lines would exchange the coefficients
    // unnoticed.
    scale = Tensor<float>(in);
    shift = Tensor<float>(in);
}

bool FixationLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    requireActivation(tensor, "fixation");
    const int frames = tensor.shape[0];
    const int frameSize = tensor.shape[1] * tensor.shape[2];
    if (scale.getElementCount() < frameSize || shift.getElementCount() < frameSize)
        throw std::invalid_argument("fixation: coefficients shorter than F x C");
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    const int channels = tensor.shape[2];
    for (int t = 0; t < frames; ++t)
    {
        for (int f = 0; f < tensor.shape[1]; ++f)
        {
            // With 3 positions and 4 channels, t = 1 and f = 2 give at = 20 and coefficient = 8:
            // the frame index moves the data but not the coefficients.
            const auto at = (static_cast<std::ptrdiff_t>(t) * tensor.shape[1] + f) * channels;
            const auto coefficient = static_cast<std::ptrdiff_t>(f) * channels;
            float* y = output.getValues() + at;
            vo::multiply(tensor.getValues() + at, scale.getValues() + coefficient, y, channels);
            vo::add(y, shift.getValues() + coefficient, y, channels);
        }
    }
    return pushToTargets(output);
}

} // namespace morvane::neural
