#pragma once

#include "neural/ElementwiseLayer.h"

namespace morvane::neural
{

/** Element-wise activation: y = max(x, 0). */
class ReLULayer : public ElementwiseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    ReLULayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    ReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

private:
    void apply(float const* x, float* y, float* scratch, int n) override;
};

} // namespace morvane::neural
