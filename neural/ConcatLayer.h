#pragma once

#include "neural/BaseLayer.h"
#include "neural/FrameQueue.h"

#include <vector>

namespace morvane::neural
{

/** Joins the frames of several sources along the channel axis, aligning them by order: the
    k-th frame still queued from each source is joined with the k-th frames of the others, the
    channels of the first-listed source first, whatever the order in which they arrive. A
    source that runs ahead keeps a backlog (bounded, see FrameQueue). */
class ConcatLayer : public BaseLayer
{
public:
    /** The frames received from one source and not yet joined. */
    struct InputQueue
    {
        /** Single frames [1, F, C], oldest first; storage reused. */
        FrameQueue frames;
        /** The source whose frames this queue holds; non-owning. */
        BaseLayer* source = nullptr;
        /** The channel count of this source's frames; -1 until its first frame. */
        int channels = -1;
    };

    /** A layer built in code without sources; add them with addSource. Allocates nothing. */
    ConcatLayer() noexcept;

    /** Reads an int16 count n (1..maxSources) and n source names, each resolved in layers
        (std::out_of_range for an unknown name, std::invalid_argument for a repeated one); one
        input queue per source in that order. The loader links the layer to its sources once
        the record is complete. */
    ConcatLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Most sources a concatenation may list in a model file. */
    static constexpr int maxSources = 64;

    /** Adds an input queue for source and appends this layer to source's targets.
        Throws std::invalid_argument when source is null or already a source.
        Allocates: the queue and a list node. */
    void addSource(BaseLayer& source);

    /** Makes every input queue of oldSource take frames from newSource instead (for a layer
        spliced in between). Returns the number of queues changed. Allocates nothing. */
    int replaceSource(BaseLayer const* oldSource, BaseLayer* newSource) noexcept;

    /** Queues the frames of tensor [T, F, C] for source `from`; when every queue holds a frame,
        emits [b, F, Csum] (b = the smallest backlog) and returns the OR of the targets' results,
        else returns false. Throws std::invalid_argument for a source that is not one of this
        layer's, a tensor that is not [T, F, C], an F different from the frames seen before, or
        a C that differs from that source's earlier frames. Allocates: queue slots and the output
        block while the backlog or shape grows; nothing in steady state. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    /** Drops every queued frame; the sources stay. Allocates nothing. */
    void reset() override;

    /** Bounds the backlog of every input queue (frames; at least 1). Allocates nothing. */
    void setQueueLimit(int frames) noexcept;

    /** The input queues in source order. */
    [[nodiscard]] std::vector<InputQueue> const& getInputQueues() const noexcept { return inputQueues; }

private:
    std::vector<InputQueue> inputQueues;
    Tensor<float> output;
    int positions = -1;
};

} // namespace morvane::neural
