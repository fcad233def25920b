/*
 * Adds the offset to n values of x and writes them to y; the atomic is loaded once per call, so
 * one call never mixes two offsets.
 */
#include "neural/ControlLayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

ControlLayer::ControlLayer() noexcept : ElementwiseLayer(LayerType::control, "control", Scratch::none) {}

ControlLayer::ControlLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::control, "control", Scratch::none)
{}

void ControlLayer::apply(float const* x, float* y, float*, int n)
{
    vo::constantAdd(x, getOffset(), y, n);
}

} // namespace morvane::neural
