#pragma once

#include "neural/ElementwiseLayer.h"

#include <atomic>

namespace morvane::neural
{

/** Adds a run-time offset to every value passing through; the plug-in splices one after a
    decoder layer to steer the network's sensitivity (NeuralModel::insertControlLayer).

    Threads: push runs on the audio thread. setOffset may be called from any thread (the value
    is atomic); the product sets it at block start on the audio thread, and every push uses the
    value current when that push begins. */
class ControlLayer : public ElementwiseLayer
{
public:
    /** A layer built in code, offset 0. Allocates nothing. */
    ControlLayer() noexcept;

    /** Reads its source name (see BaseLayer); offset 0. */
    ControlLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Sets the value added to every element. Any thread; allocates nothing, locks nothing. */
    void setOffset(float newOffset) noexcept { offset.store(newOffset, std::memory_order_relaxed); }

    /** The value added to every element. Any thread. */
    [[nodiscard]] float getOffset() const noexcept { return offset.load(std::memory_order_relaxed); }

private:
    void apply(float const* x, float* y, float* scratch, int n) override;

    std::atomic<float> offset{0.0f};
};

} // namespace morvane::neural
