/*
 * Collects frames from several sources in one queue per source and emits joined frames once no
 * queue is empty. push finds the queue by the sender's pointer, stores the frames, then takes the
 * same number from the front of every queue and writes them side by side into the shared output
 * tensor. The frequency size is common to all sources, while the channel count is fixed per source
 * by its first frames. Queue order decides channel order.
 */
#include "neural/ConcatLayer.h"

#include "neural/LayerKernels.h"
#include "neural/ModelStreamReading.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace morvane::neural
{

ConcatLayer::ConcatLayer() noexcept : BaseLayer(LayerType::concat) {}

ConcatLayer::ConcatLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(LayerType::concat)
{
    auto& in = model_stream::deref(stream);
    const auto count = model_stream::readInt16(in);
    if (count < 1 || count > maxSources)
        throw std::length_error("concatenation: source count out of range");
    inputQueues.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const auto name = model_stream::readName(in);
        const auto found = layers.find(name);
        if (found == layers.end())
            throw std::out_of_range("concatenation: source \"" + name + "\" is not an earlier layer");
        auto const& source = found->second;
        if (source == nullptr)
            throw std::out_of_range("concatenation: empty source");
        // push looks up the first queue with a matching source, so a second queue for the same
        // layer would never fill and would hold the backlog at zero for good.
        if (std::find(sources.begin(), sources.end(), source.get()) != sources.end())
            throw std::invalid_argument("concatenation: source listed twice");
        sources.push_back(source.get());
        inputQueues.push_back({FrameQueue(), source.get(), -1});
    }
}

// Links at once, unlike the stream constructor, which waits for linkToSources. The source is not
// entered in `sources`, so linkToSources and unlinkFromSources do not act on it.
void ConcatLayer::addSource(BaseLayer& source)
{
    for (auto const& queue : inputQueues)
        if (queue.source == &source)
            throw std::invalid_argument("concatenation: source added twice");
    inputQueues.push_back({FrameQueue(), &source, -1});
    try
    {
        source.targets.push_back(this);
    }
    catch (...)
    {
        // The list node could not be allocated: take the queue out again, as a queue that nobody
        // feeds would block all output.
        inputQueues.pop_back();
        throw;
    }
}

// Only the pointers held here change, and queued frames stay where they are. The targets lists of
// both layers are untouched, so the caller has to relink them.
int ConcatLayer::replaceSource(BaseLayer const* oldSource, BaseLayer* newSource) noexcept
{
    int changed = 0;
    for (auto& queue : inputQueues)
    {
        if (queue.source == oldSource)
        {
            queue.source = newSource;
            ++changed;
        }
    }
    for (auto& source : sources)
        if (source == oldSource)
            source = newSource;
    return changed;
}

bool ConcatLayer::push(Tensor<float> const& tensor, BaseLayer* from)
{
    auto queue =
        std::find_if(inputQueues.begin(), inputQueues.end(), [from](InputQueue const& q) { return q.source == from; });
    if (queue == inputQueues.end())
        throw std::invalid_argument("concatenation: pushed by a layer that is not one of its sources");
    requireActivation(tensor, "concatenation");

    const int frames = tensor.shape[0];
    const int framePositions = tensor.shape[1];
    const int channels = tensor.shape[2];
    if (positions >= 0 && framePositions != positions)
        throw std::invalid_argument("concatenation: sources deliver different frequency sizes");
    if (queue->channels >= 0 && channels != queue->channels)
        throw std::invalid_argument("concatenation: a source changed its channel count");
    // The sizes are recorded only from a tensor with frames, so an empty one cannot fix them.
    if (frames <= 0)
        return false;
    positions = framePositions;
    queue->channels = channels;

    const int frameSize = framePositions * channels;
    for (int t = 0; t < frames; ++t)
        queue->frames.pushBack(tensor.getValues() + static_cast<std::ptrdiff_t>(t) * frameSize, framePositions,
                               channels);

    int backlog = queue->frames.size();
    int totalChannels = 0;
    // A queue whose channels is still -1 has received nothing, so it brings the backlog to 0 and
    // the distorted channel total is never used.
    for (auto const& q : inputQueues)
    {
        backlog = std::min(backlog, q.frames.size());
        totalChannels += q.channels;
    }
    if (backlog == 0)
        return false;

    // Both calls may change the block, so the raw pointer is taken after them.
    output.ensureShape(backlog, positions, totalChannels);
    output.ensureUnique();
    float* out = output.getValues();
    int channelOffset = 0;
    for (auto& q : inputQueues)
    {
        const int c = q.channels;
        for (int i = 0; i < backlog; ++i)
        {
            float const* frame = q.frames.front().getValues();
            // With sources of 2 and 3 channels, totalChannels is 5 and the second source writes at
            // offset 2: its row for position p of frame i starts at (i * positions + p) * 5 + 2.
            float* row = out + static_cast<std::ptrdiff_t>(i) * positions * totalChannels + channelOffset;
            kernels::copyRows(kernels::preferredForm(), frame, c, row, totalChannels, c, positions);
            // Popped only after the copy, because frame points into the queue's front element.
            q.frames.popFront();
        }
        channelOffset += c;
    }
    return pushToTargets(output);
}

void ConcatLayer::setQueueLimit(int frames) noexcept
{
    for (auto& queue : inputQueues)
        queue.frames.setMaxFrames(frames);
}

// The recorded frequency size and channel counts survive, so later frames must still match them.
void ConcatLayer::reset()
{
    for (auto& queue : inputQueues)
        queue.frames.clear();
}

} // namespace morvane::neural
