#pragma once

#include "neural/ElementwiseLayer.h"

namespace morvane::neural
{

/** Element-wise leaky rectifier: y = max(x, 0) + alpha × min(x, 0). */
class LeakyReLULayer : public ElementwiseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    explicit LeakyReLULayer(float alpha) noexcept;

    /** Reads its source name (see BaseLayer), then alpha (float32). */
    LeakyReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** The slope for negative inputs. */
    [[nodiscard]] float getAlpha() const noexcept { return alpha; }

private:
    void apply(float const* x, float* y, float* scratch, int n) override;

    float alpha = 0.0f;
};

} // namespace morvane::neural
