/*
 * Implements the leaky rectifier as three vector operations, with the slope given in code or read
 * from the stream after the base class has read its part.
 */
#include "neural/LeakyReLULayer.h"

#include "core/vo/VectorOperations.h"
#include "neural/ModelStreamReading.h"

namespace morvane::neural
{

LeakyReLULayer::LeakyReLULayer(float newAlpha) noexcept
    : ElementwiseLayer(LayerType::leakyRelu, "leaky relu", Scratch::used), alpha(newAlpha)
{}

LeakyReLULayer::LeakyReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::leakyRelu, "leaky relu", Scratch::used),
      alpha(model_stream::readFloat(model_stream::deref(stream)))
{}

void LeakyReLULayer::apply(float const* x, float* y, float* scratch, int n)
{
    vo::lowerBound(x, y, 0.0f, n);
    // Reads x again, so y must not alias it. With alpha 0.1, x = -2 gives y = 0, scratch = -2 and
    // finally -0.2.
    vo::upperBound(x, scratch, 0.0f, n);
    vo::constantMultiplyAndAdd(scratch, alpha, y, n);
}

} // namespace morvane::neural
