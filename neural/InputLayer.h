#pragma once

#include "neural/BaseLayer.h"

namespace morvane::neural
{

/** The entry of a network: passes every pushed tensor unchanged to its targets. */
class InputLayer : public BaseLayer
{
public:
    /** Allocates nothing. */
    InputLayer() noexcept;

    /** Pushes tensor unchanged to every target; returns the OR of their results (false
        without targets: the frame is lost). Allocates nothing itself. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;
};

} // namespace morvane::neural
