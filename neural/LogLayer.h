#pragma once

#include "neural/ElementwiseLayer.h"

namespace morvane::neural
{

/** Element-wise activation: y = ln(max(x, 0.001)). */
class LogLayer : public ElementwiseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    LogLayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    LogLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

private:
    void apply(float const* x, float* y, float* scratch, int n) override;
};

} // namespace morvane::neural
