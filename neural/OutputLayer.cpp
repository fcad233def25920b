/*
 * Holds frames leaving the network until the caller takes them, oldest first. List nodes circulate
 * between the queue and the spare list: a push uses a spare node if there is one, and taking,
 * dropping or clearing a frame gives its node back.
 */
#include "neural/OutputLayer.h"

namespace morvane::neural
{

OutputLayer::OutputLayer() noexcept : BaseLayer(LayerType::output) {}

OutputLayer::OutputLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::output)
{}

bool OutputLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    // Dropping before appending keeps the limit exact, and the freed node serves this same push.
    if (queue.size() >= maxQueuedTensors)
        recycleFront();
    if (spareNodes.empty())
    {
        queue.push_back(tensor);
    }
    else
    {
        queue.splice(queue.end(), spareNodes, spareNodes.begin());
        queue.back() = tensor;
    }
    return true;
}

void OutputLayer::reset()
{
    clearQueue();
}

void OutputLayer::recycleFront() noexcept
{
    // Only the block is released: the node and its shape capacity are reused.
    queue.front().data.reset();
    spareNodes.splice(spareNodes.end(), queue, queue.begin());
}

bool OutputLayer::takeOldest(Tensor<float>& frame) noexcept
{
    if (queue.empty())
        return false;
    frame.data = std::move(queue.front().data);
    // Swapping leaves the caller's old shape storage in the node for a later push.
    frame.shape.swap(queue.front().shape);
    recycleFront();
    return true;
}

void OutputLayer::clearQueue() noexcept
{
    while (!queue.empty())
        recycleFront();
}

} // namespace morvane::neural
