/*
 * Keeps the links of the layer graph as raw pointers in both directions and passes tensors and
 * ticks along them. The stream constructor only fills `sources`; those layers start delivering
 * here once linkToSources has put this one in their targets, and unlinkFromSources undoes that.
 * The require functions let a layer check a tensor before its values are read.
 */
#include "neural/BaseLayer.h"

#include "neural/ModelStreamReading.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace morvane::neural
{

BaseLayer::BaseLayer(LayerType type) noexcept : typeCode(type) {}

BaseLayer::BaseLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream, LayerType type)
    : typeCode(type)
{
    const auto name = model_stream::readName(model_stream::deref(stream));
    const auto found = layers.find(name);
    if (found == layers.end())
        throw std::out_of_range("source \"" + name + "\" is not an earlier layer");
    auto const& source = found->second;
    if (source == nullptr)
        throw std::out_of_range("source layer is empty");
    sources.push_back(source.get());
}

BaseLayer::~BaseLayer() = default;

void BaseLayer::reset() {}

void BaseLayer::triggerForward()
{
    for (auto* target : targets)
        target->triggerForward();
}

void BaseLayer::linkToSources()
{
    for (auto* source : sources)
        source->targets.push_back(this);
}

void BaseLayer::unlinkFromSources() noexcept
{
    // list::remove drops every entry equal to this, so a layer linked twice to one source is fully
    // detached by one call.
    for (auto* source : sources)
        source->targets.remove(this);
}

bool BaseLayer::pushToTargets(Tensor<float> const& tensor)
{
    bool reached = false;
    // The push stands left of ||, so it runs even when reached is already true; swapping the
    // operands would skip later targets.
    for (auto* target : targets)
        reached = target->push(tensor, this) || reached;
    return reached;
}

void BaseLayer::requireActivation(Tensor<float> const& tensor, char const* layerName)
{
    if (tensor.shape.size() != 3 || tensor.shape[0] < 0 || tensor.shape[1] < 0 || tensor.shape[2] < 0)
        throw std::invalid_argument(std::string(layerName) + ": expected a tensor [frames, positions, channels]");
    requireStorage(tensor, layerName);
}

int BaseLayer::requireStorage(Tensor<float> const& tensor, char const* layerName)
{
    const auto count = tensor.getElementCount();
    // An empty shape passes even without a block, since nothing will be read from it.
    if (count > 0 && (tensor.data == nullptr || tensor.data->count < count))
        throw std::invalid_argument(std::string(layerName) + ": tensor storage smaller than its shape");
    return count;
}

} // namespace morvane::neural
