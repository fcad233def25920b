/*
 * Forwards each pushed tensor to the targets without copying or checking it.
 */
#include "neural/InputLayer.h"

namespace morvane::neural
{

InputLayer::InputLayer() noexcept : BaseLayer(LayerType::input) {}

bool InputLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    return pushToTargets(tensor);
}

} // namespace morvane::neural
