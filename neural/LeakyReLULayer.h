#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** Element-wise leaky rectifier: y = max(x, 0) + alpha × min(x, 0). Keeps nothing between
    pushes. */
class LeakyReLULayer : public BaseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    explicit LeakyReLULayer(float alpha) noexcept;

    /** Reads its source name (see BaseLayer), then alpha (float32). */
    LeakyReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Applies the activation to all elements of tensor (any shape) and pushes the result to
        every target; returns the OR of their results. Allocates: the output and scratch blocks
        on the first push or when the shape grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    /** The slope for negative inputs. */
    [[nodiscard]] float getAlpha() const noexcept { return alpha; }

private:
    float alpha = 0.0f;
    Tensor<float> output;
    Tensor<float> scratch;
};

} // namespace morvane::neural
