#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** Element-wise activation: y = max(x, 0). Keeps nothing between pushes. */
class ReLULayer : public BaseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    ReLULayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    ReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Applies the activation to all elements of tensor (any shape) and pushes the result to
        every target; returns the OR of their results. Allocates: the output block on
        the first push or when the shape grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

private:
    Tensor<float> output;
};

} // namespace morvane::neural
