/*
 * Forwards each pushed tensor to the targets by reference, with no output block and no check of
 * its shape.
 */
#include "neural/FillMaskLayer.h"

namespace morvane::neural
{

FillMaskLayer::FillMaskLayer() noexcept : BaseLayer(LayerType::fillMask) {}

FillMaskLayer::FillMaskLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::fillMask)
{}

bool FillMaskLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    return pushToTargets(tensor);
}

} // namespace morvane::neural
