#include "neural/ELULayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

ELULayer::ELULayer() noexcept : BaseLayer(LayerType::elu) {}

ELULayer::ELULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::elu)
{}

bool ELULayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    const int n = requireStorage(tensor, "elu");
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    scratch.ensureShape(tensor.shape);
    scratch.ensureUnique();
    float* y = output.getValues();
    float* s = scratch.getValues();
    vo::upperBound(tensor.getValues(), y, 0.0f, n);
    vo::exp(y, s, n);
    vo::constantSubtract(s, 1.0f, y, n);
    vo::lowerBound(tensor.getValues(), s, 0.0f, n);
    vo::add(s, y, y, n);
    return pushToTargets(output);
}

} // namespace morvane::neural
