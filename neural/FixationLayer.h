#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** Per-position affine map: output[t][f][c] = x[t][f][c] × scale[f][c] + shift[f][c], the same
    coefficients for every frame. */
class FixationLayer : public BaseLayer
{
public:
    /** A layer built in code; scale and shift are read as flat [F, C] lists. */
    FixationLayer(Tensor<float> scale, Tensor<float> shift);

    /** Reads its source name (see BaseLayer), then scale and shift (in that order). */
    FixationLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Applies the map to tensor [T, F, C]; throws std::invalid_argument when scale or shift
        holds fewer than F × C values. Allocates: the output on the first push or when its
        shape grows. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    [[nodiscard]] Tensor<float> const& getScale() const noexcept { return scale; }
    [[nodiscard]] Tensor<float> const& getShift() const noexcept { return shift; }

private:
    Tensor<float> scale;
    Tensor<float> shift;
    Tensor<float> output;
};

} // namespace morvane::neural
