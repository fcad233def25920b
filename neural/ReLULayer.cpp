/*
 * Supplies the relu step for the element-wise base class, requesting no scratch space, so apply
 * ignores that argument.
 */
#include "neural/ReLULayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

ReLULayer::ReLULayer() noexcept : ElementwiseLayer(LayerType::relu, "relu", Scratch::none) {}

ReLULayer::ReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::relu, "relu", Scratch::none)
{}

void ReLULayer::apply(float const* x, float* y, float*, int n)
{
    // Inputs −2 and 0.5 become 0 and 0.5.
    vo::lowerBound(x, y, 0.0f, n);
}

} // namespace morvane::neural
