#include "neural/SigmoidLayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

SigmoidLayer::SigmoidLayer() noexcept : ElementwiseLayer(LayerType::sigmoid, "sigmoid", Scratch::used) {}

SigmoidLayer::SigmoidLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::sigmoid, "sigmoid", Scratch::used)
{}

void SigmoidLayer::apply(float const* x, float* y, float* scratch, int n)
{
    vo::bound(x, y, -10.0f, 10.0f, n);
    vo::exp(y, scratch, n);
    vo::constantAdd(scratch, 1.0f, y, n);
    vo::divide(y, scratch, y, n);
}

} // namespace morvane::neural
