#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** Per-channel affine map: output[t][f][c] = x[t][f][c] × scale[c] + shift[c]. */
class NormLayer : public BaseLayer
{
public:
    /** A layer built in code; scale and shift are read as flat lists of at least C values. */
    NormLayer(Tensor<float> scale, Tensor<float> shift);

    /** Reads its source name (see BaseLayer), then shift and scale (in that order). */
    NormLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Applies the map to tensor [T, F, C]; throws std::invalid_argument when scale or shift
        holds fewer than C values. Allocates: the output on the first push or when its shape
        grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    [[nodiscard]] Tensor<float> const& getScale() const noexcept { return scale; }
    [[nodiscard]] Tensor<float> const& getShift() const noexcept { return shift; }

private:
    Tensor<float> shift;
    Tensor<float> scale;
    Tensor<float> output;
};

} // namespace morvane::neural
