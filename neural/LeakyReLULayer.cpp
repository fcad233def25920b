#include "neural/LeakyReLULayer.h"

#include "core/vo/VectorOperations.h"
#include "neural/ModelStreamReading.h"

namespace morvane::neural
{

LeakyReLULayer::LeakyReLULayer(float newAlpha) noexcept : BaseLayer(LayerType::leakyRelu), alpha(newAlpha) {}

LeakyReLULayer::LeakyReLULayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::leakyRelu)
{
    alpha = model_stream::readFloat(model_stream::deref(stream));
}

bool LeakyReLULayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    const int n = requireStorage(tensor, "leaky relu");
    output.ensureShape(tensor.shape);
    output.ensureUnique();
    scratch.ensureShape(tensor.shape);
    scratch.ensureUnique();
    vo::lowerBound(tensor.getValues(), output.getValues(), 0.0f, n);
    vo::upperBound(tensor.getValues(), scratch.getValues(), 0.0f, n);
    vo::constantMultiplyAndAdd(scratch.getValues(), alpha, output.getValues(), n);
    return pushToTargets(output);
}

} // namespace morvane::neural
