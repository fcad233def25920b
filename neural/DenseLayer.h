#pragma once

#include "neural/BaseLayer.h"
#include "neural/LayerKernels.h"

namespace morvane::neural
{

/** Per-channel dense mixing across frequency positions, no bias:
    output[t][j][c] = Σ_k input[t][k][c] × weights[j][k][c], weights laid out [F out, F in, C]. */
class DenseLayer : public BaseLayer
{
public:
    /** A layer built in code. weights must have elements (at least F × F × C for the tensors
        pushed later); std::invalid_argument otherwise. */
    explicit DenseLayer(Tensor<float> weights, int extraByte1 = 0, int extraByte2 = 0);

    /** Reads a record after its type code: source name, two int8 values (kept, unused), the
        weights. Throws as the stream readers and the code constructor do. */
    DenseLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Mixes every frame of tensor [T, F, C]; throws std::invalid_argument when the weights
        hold fewer than F × F × C values. Allocates: the output on the first push or when its
        shape grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    /** Chooses the instruction-set form of the inner loop (kernels::preferredForm() from
        construction); false, and the form unchanged, when this processor cannot run it. Not
        while frames are pushed. Allocates nothing. */
    bool setKernelForm(kernels::Form form) noexcept;

    /** The instruction-set form of the inner loop. */
    [[nodiscard]] kernels::Form getKernelForm() const noexcept { return kernelForm; }

    [[nodiscard]] Tensor<float> const& getWeights() const noexcept { return weights; }
    [[nodiscard]] int getExtraByte1() const noexcept { return extraByte1; }
    [[nodiscard]] int getExtraByte2() const noexcept { return extraByte2; }

private:
    int extraByte1 = 0;
    int extraByte2 = 0;
    Tensor<float> weights;
    Tensor<float> output;
    kernels::Form kernelForm = kernels::preferredForm();
};

} // namespace morvane::neural
