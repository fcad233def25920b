#pragma once

#include "neural/ElementwiseLayer.h"

namespace morvane::neural
{

/** Element-wise activation: y = e / (1 + e) with e = exp(x clamped to [−10, 10]). */
class SigmoidLayer : public ElementwiseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    SigmoidLayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    SigmoidLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

private:
    void apply(float const* x, float* y, float* scratch, int n) override;
};

} // namespace morvane::neural
