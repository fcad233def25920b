#pragma once

#include "neural/BaseLayer.h"
#include "neural/LayerKernels.h"

namespace morvane::neural
{

/** Base of the stateless layers that map every element on its own (the activations and the
    control offset): shapes the output like the pushed tensor, has `apply` compute it over all
    elements, and pushes it on. Keeps nothing between pushes, so reset and ticks are the base's. */
class ElementwiseLayer : public BaseLayer
{
public:
    /** Applies the layer to every element of tensor (any shape) and pushes the result to every
        target; returns the OR of their results (false without targets). An empty tensor passes
        on empty. Throws std::invalid_argument when the tensor's block is smaller than its shape.
        Allocates: the output (and scratch) block on the first push or when the shape grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) final;

    /** Chooses the instruction-set form of layers that have kernels of their own (ELU,
        sigmoid; kernels::preferredForm() from construction); false, and the form unchanged,
        when this processor cannot run it. Both forms give the same bits. Allocates nothing. */
    bool setKernelForm(kernels::Form form) noexcept;

    /** The instruction-set form of the layer's kernel. */
    [[nodiscard]] kernels::Form getKernelForm() const noexcept { return kernelForm; }

protected:
    /** Whether apply needs a scratch block as large as the output. */
    enum class Scratch
    {
        none,
        used
    };

    /** A layer built in code. Allocates nothing. */
    ElementwiseLayer(LayerType type, char const* name, Scratch scratch) noexcept;

    /** A layer read from a model file: reads its source name (see BaseLayer). */
    ElementwiseLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream, LayerType type,
                     char const* name, Scratch scratch);

    /** Writes the layer's result for the n values of x to y; scratch holds n values of working
        space when the layer asked for it, else it is null. Allocates nothing. */
    virtual void apply(float const* x, float* y, float* scratch, int n) = 0;

    kernels::Form kernelForm = kernels::preferredForm();

private:
    char const* layerName;
    bool usesScratch;
    Tensor<float> output;
    Tensor<float> scratchBlock;
};

} // namespace morvane::neural
