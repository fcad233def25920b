#pragma once

#include "neural/LayerType.h"
#include "neural/Tensor.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvane::files
{
class InputStream;
}

namespace morvane::neural
{

/** A node of the streaming network graph.

    A caller pushes a tensor [T, F, C] into a layer; the layer does its work for all T frames
    and pushes each result on to every target in link order (depth first), passing itself as
    the source. Layers that need the past keep it themselves, so the graph runs causally,
    frame by frame.

    Threads: push, triggerForward and reset run on one thread at a time (the audio thread,
    inside the engine's lock); the graph is built and re-linked on the same thread or before
    audio starts. Nothing here locks. */
class BaseLayer
{
public:
    /** The layers of a network by name, as the model holds them. */
    using LayerMap = std::map<std::string, std::shared_ptr<BaseLayer>>;

    /** A layer built in code, with no targets and no sources. Allocates nothing. */
    explicit BaseLayer(LayerType type) noexcept;

    /** A layer read from a model file: reads the source's name (int32 length and bytes) and
        resolves it in layers; an unknown name throws std::out_of_range, a bad or cut-off
        string std::length_error. The resolved source is kept in `sources`; the model loader
        appends the finished layer to its targets (linkToSources) once the whole record has
        been read, so a record that fails half way is never linked. */
    BaseLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream, LayerType type);

    virtual ~BaseLayer();

    BaseLayer(BaseLayer const&) = delete;
    BaseLayer& operator=(BaseLayer const&) = delete;

    /** Delivers a tensor [T, F, C] from layer `from` (null from outside the graph). Returns
        true when at least one output layer received at least one tensor during this call,
        directly or further down. Every target is called for every result (never
        short-circuited). Throws std::invalid_argument for a tensor whose shape does not fit
        the layer, before any memory outside the tensors is touched. */
    virtual bool push(Tensor<float> const& tensor, BaseLayer* from) = 0;

    /** Empties streaming state and keeps every parameter. Allocates nothing. The base does
        nothing. */
    virtual void reset();

    /** A tick: a frame slot went by upstream without data. The base passes it to every target
        in order. Allocates nothing. */
    virtual void triggerForward();

    /** Appends this layer to the targets of every layer in `sources`. Allocates: list nodes. */
    void linkToSources();

    /** Removes this layer from the targets of every layer in `sources`. Allocates nothing. */
    void unlinkFromSources() noexcept;

    /** Layers receiving this layer's results, in link order; non-owning. */
    std::list<BaseLayer*> targets;

    /** Layers this one was read as a target of (model files only); non-owning. */
    std::vector<BaseLayer*> sources;

    /** The code the layer was built for. */
    LayerType typeCode;

protected:
    /** Pushes tensor to every target in order, passing this as the source; returns the OR of
        the results (false without targets). */
    bool pushToTargets(Tensor<float> const& tensor);

    /** Throws std::invalid_argument unless tensor is three-dimensional [T, F, C] and its
        block holds every element of its shape. */
    static void requireActivation(Tensor<float> const& tensor, char const* layerName);

    /** Returns the element count of tensor's shape; throws std::invalid_argument when its
        block does not hold that many elements (a shape changed behind the tensor's back). */
    static int requireStorage(Tensor<float> const& tensor, char const* layerName);
};

} // namespace morvane::neural
