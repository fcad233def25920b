#include "neural/SigmoidLayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

SigmoidLayer::SigmoidLayer() noexcept : BaseLayer(LayerType::sigmoid) {}

SigmoidLayer::SigmoidLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::sigmoid)
{}

bool SigmoidLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    const int n = requireStorage(tensor, "sigmoid");
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    scratch.ensureShape(tensor.shape);
    scratch.ensureUnique();
    float* y = output.getValues();
    float* s = scratch.getValues();
    vo::bound(tensor.getValues(), y, -10.0f, 10.0f, n);
    vo::exp(y, s, n);
    vo::constantAdd(s, 1.0f, y, n);
    vo::divide(y, s, y, n);
    return pushToTargets(output);
}

} // namespace morvane::neural
