#include "neural/ReLULayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

ReLULayer::ReLULayer() noexcept : BaseLayer(LayerType::relu) {}

ReLULayer::ReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::relu)
{}

bool ReLULayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    const int n = requireStorage(tensor, "relu");
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    vo::lowerBound(tensor.getValues(), output.getValues(), 0.0f, n);
    return pushToTargets(output);
}

} // namespace morvane::neural
