#include "neural/ELULayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

ELULayer::ELULayer() noexcept : ElementwiseLayer(LayerType::elu, "elu", Scratch::used) {}

ELULayer::ELULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::elu, "elu", Scratch::used)
{}

void ELULayer::apply(float const* x, float* y, float* scratch, int n)
{
    vo::upperBound(x, y, 0.0f, n);
    vo::exp(y, scratch, n);
    vo::constantSubtract(scratch, 1.0f, y, n);
    vo::lowerBound(x, scratch, 0.0f, n);
    vo::add(scratch, y, y, n);
}

} // namespace morvane::neural
