/*
 * Implements the floored natural logarithm as two vector operations, the second in place on y.
 */
#include "neural/LogLayer.h"

#include "core/vo/VectorOperations.h"

namespace morvane::neural
{

LogLayer::LogLayer() noexcept : ElementwiseLayer(LayerType::log, "log", Scratch::none) {}

LogLayer::LogLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : ElementwiseLayer(layers, stream, LayerType::log, "log", Scratch::none)
{}

void LogLayer::apply(float const* x, float* y, float*, int n)
{
    // The floor keeps the logarithm finite: an input of 0 gives about -6.91.
    vo::lowerBound(x, y, 0.001f, n);
    vo::ln(y, y, n);
}

} // namespace morvane::neural
