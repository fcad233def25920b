#include "neural/LogLayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

LogLayer::LogLayer() noexcept : BaseLayer(LayerType::log) {}

LogLayer::LogLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::log)
{}

bool LogLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    const int n = requireStorage(tensor, "log");
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    vo::lowerBound(tensor.getValues(), output.getValues(), 0.001f, n);
    vo::ln(output.getValues(), output.getValues(), n);
    return pushToTargets(output);
}

} // namespace morvane::neural
