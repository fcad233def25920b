/*
 * Reads and checks the step values of a convolution and works out which frequency taps fall inside
 * the axis. readRecord does not check ranges, so requireValid has to run before the values are
 * used as divisors or sizes.
 */
#include "neural/ConvGeometry.h"

#include "neural/ModelStreamReading.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace morvane::neural
{
namespace
{
void requireRange(int value, int low, int high, char const* layerName, char const* what)
{
    if (value < low || value > high)
        throw std::invalid_argument(std::string(layerName) + ": " + what + " out of range");
}
} // namespace

ConvGeometry ConvGeometry::readRecord(files::InputStream& stream, Tensor<float>& kernel, Tensor<float>& bias)
{
    kernel = Tensor<float>(stream);
    bias = Tensor<float>(stream);
    ConvGeometry geometry;
    geometry.strideT = model_stream::readInt8(stream);
    geometry.strideF = model_stream::readInt8(stream);
    geometry.dilationT = model_stream::readInt8(stream);
    geometry.dilationF = model_stream::readInt8(stream);
    geometry.offsetT = model_stream::readInt8(stream);
    return geometry;
}

void ConvGeometry::requireValid(char const* layerName) const
{
    requireRange(strideT, 1, maxStep, layerName, "strideT");
    requireRange(strideF, 1, maxStep, layerName, "strideF");
    requireRange(dilationT, 1, maxStep, layerName, "dilationT");
    requireRange(dilationF, 1, maxStep, layerName, "dilationF");
    requireRange(offsetT, 0, maxStep, layerName, "offsetT");
}

// For a centre inside the axis and at least one tap, the range is never empty, as tap half always
// fits. With kernelF = 3 and length = 8, centre 0 gives [1, 3), centre 4 gives [0, 3) and centre 7
// gives [0, 2).
ConvGeometry::TapRange ConvGeometry::tapsInRange(int kernelF, int centre, int length) noexcept
{
    const int half = kernelF / 2;
    const int up = (kernelF + 1) / 2;
    return {std::max(half - centre, 0), half + std::min(length - centre, up)};
}

} // namespace morvane::neural
