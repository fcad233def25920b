#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** A pass-through layer of model files: hands every tensor on unchanged. */
class FillMaskLayer : public BaseLayer
{
public:
    /** A layer built in code. Allocates nothing. */
    FillMaskLayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    FillMaskLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Pushes tensor unchanged to every target; returns the OR of their results. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;
};

} // namespace morvane::neural
