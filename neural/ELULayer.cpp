/*
 * Runs the ELU kernel on the elements that ElementwiseLayer::push hands to apply, in the chosen
 * form, without a scratch block.
 */
#include "neural/ELULayer.h"

namespace morvane::neural
{

ELULayer::ELULayer() noexcept : ElementwiseLayer(LayerType::elu, "elu", Scratch::none) {}

ELULayer::ELULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::elu, "elu", Scratch::none)
{}

void ELULayer::apply(float const* x, float* y, float*, int n)
{
    kernels::elu(kernelForm, x, y, n);
}

} // namespace morvane::neural
