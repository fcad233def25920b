#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** Element-wise activation: y = e / (1 + e) with e = exp(x clamped to [−10, 10]). Keeps nothing between pushes. */
class SigmoidLayer : public BaseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    SigmoidLayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    SigmoidLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Applies the activation to all elements of tensor (any shape) and pushes the result to
        every target; returns the OR of their results. Allocates: the output and scratch block on
        the first push or when the shape grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

private:
    Tensor<float> output;
    Tensor<float> scratch;
};

} // namespace morvane::neural
