#pragma once

#include "neural/BaseLayer.h"

#include <list>

namespace morvane::neural
{

/** The exit of a network: keeps every tensor it receives in `queue` until the caller takes it.

    Draining with takeOldest() (or clearQueue()) recycles the list nodes, so a caller that
    drains after every push allocates nothing in steady state; erasing from `queue` directly
    also works but frees the nodes. */
class OutputLayer : public BaseLayer
{
public:
    /** Most tensors the queue keeps; beyond it the oldest is dropped, so an undrained output
        cannot grow memory without bound. */
    static constexpr std::size_t maxQueuedTensors = 1024;

    /** A layer built in code. Allocates nothing. */
    OutputLayer() noexcept;

    /** Reads its source name (see BaseLayer). */
    OutputLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Appends a copy of tensor (sharing its block) to the end of `queue`; returns true.
        Allocates: a list node only when no recycled node is spare. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    /** Empties the queue (nodes recycled). Allocates nothing. */
    void reset() override;

    /** Moves the oldest queued tensor into frame and recycles its node; false when the queue
        is empty (frame untouched). Allocates nothing. */
    bool takeOldest(Tensor<float>& frame) noexcept;

    /** Empties the queue, recycling the nodes. Allocates nothing. */
    void clearQueue() noexcept;

    /** Received tensors, oldest first. */
    std::list<Tensor<float>> queue;

private:
    void recycleFront() noexcept;

    std::list<Tensor<float>> spareNodes;
};

} // namespace morvane::neural
