#include "neural/ControlLayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

ControlLayer::ControlLayer() noexcept : BaseLayer(LayerType::control) {}

ControlLayer::ControlLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::control)
{}

bool ControlLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    const int n = requireStorage(tensor, "control");
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    vo::constantAdd(tensor.getValues(), getOffset(), output.getValues(), n);
    return pushToTargets(output);
}

} // namespace morvane::neural
