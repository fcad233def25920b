#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** Element-wise activation: y = ln(max(x, 0.001)). Keeps nothing between pushes. */
class LogLayer : public BaseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    LogLayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    LogLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Applies the activation to all elements of tensor (any shape) and pushes the result to
        every target; returns the OR of their results. Allocates: the output block on
        the first push or when the shape grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

private:
    Tensor<float> output;
};

} // namespace morvane::neural
