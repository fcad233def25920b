#pragma once

#include "neural/ElementwiseLayer.h"

namespace morvane::neural
{

/** Element-wise activation: y = max(x, 0) + exp(min(x, 0)) − 1. */
class ELULayer : public ElementwiseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    ELULayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    ELULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

private:
    void apply(float const* x, float* y, float* scratch, int n) override;
};

} // namespace morvane::neural
