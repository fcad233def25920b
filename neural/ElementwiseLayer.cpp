/*
 * Carries out the push shared by the element-wise layers: check the input, size the output and any
 * scratch block, let the subclass fill the output through apply, then forward it. Subclasses
 * supply only the arithmetic and never see shapes or targets.
 */
#include "neural/ElementwiseLayer.h"

namespace morvane::neural
{

ElementwiseLayer::ElementwiseLayer(LayerType type, char const* name, Scratch scratch) noexcept
    : BaseLayer(type), layerName(name), usesScratch(scratch == Scratch::used)
{}

ElementwiseLayer::ElementwiseLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream,
                                   LayerType type, char const* name, Scratch scratch)
    : BaseLayer(layers, stream, type), layerName(name), usesScratch(scratch == Scratch::used)
{}

bool ElementwiseLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    // Runs before output is reshaped, so a refused tensor leaves the earlier output untouched.
    const int n = requireStorage(tensor, layerName);
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    float* scratch = nullptr;
    if (usesScratch)
    {
        scratchBlock.ensureShape(tensor.shape);
        scratchBlock.ensureUnique();
        scratch = scratchBlock.getValues();
    }
    if (n > 0)
        apply(tensor.getValues(), output.getValues(), scratch, n);
    return pushToTargets(output);
}

bool ElementwiseLayer::setKernelForm(kernels::Form form) noexcept
{
    if (!kernels::isAvailable(form))
        return false;
    kernelForm = form;
    return true;
}

} // namespace morvane::neural
