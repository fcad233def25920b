/*
 * Supplies the sigmoid step for the element-wise base class, without scratch space.
 */
#include "neural/SigmoidLayer.h"

namespace morvane::neural
{

SigmoidLayer::SigmoidLayer() noexcept : ElementwiseLayer(LayerType::sigmoid, "sigmoid", Scratch::none) {}

SigmoidLayer::SigmoidLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::sigmoid, "sigmoid", Scratch::none)
{}

void SigmoidLayer::apply(float const* x, float* y, float*, int n)
{
    // The form selects the instruction set; input 0 gives e = 1, hence 0.5.
    kernels::sigmoid(kernelForm, x, y, n);
}

} // namespace morvane::neural
