#pragma once

#include "neural/Tensor.h"

namespace morvane::files
{
class InputStream;
}

namespace morvane::neural
{

/** Strides, dilations and time offset of a convolution or transposed convolution, read from
    the record both layers share, and the frequency-tap arithmetic both use. */
struct ConvGeometry
{
    /** Largest kernel extent in time or frequency after dilation. */
    static constexpr int maxKernelSpan = 512;

    /** Largest time or frequency stride, dilation, and time offset (the int8 range). */
    static constexpr int maxStep = 127;

    /** Taps [start, end) of a kernel that meet a position inside the axis. */
    struct TapRange
    {
        int start = 0;
        int end = 0;
    };

    int strideT = 1;
    int strideF = 1;
    int dilationT = 1;
    int dilationF = 1;
    int offsetT = 0;

    /** Reads what follows the source name in a (transposed) convolution record: the kernel and
        bias tensors, then strideT, strideF, dilationT, dilationF and offsetT (int8 each). Throws
        as the stream readers do. Allocates: the two tensors. */
    static ConvGeometry readRecord(files::InputStream& stream, Tensor<float>& kernel, Tensor<float>& bias);

    /** Throws std::invalid_argument, naming layerName, unless strides and dilations are in
        1..maxStep and offsetT in 0..maxStep. */
    void requireValid(char const* layerName) const;

    /** The taps of a kernelF-tap kernel centred on `centre` of an axis of `length` positions
        that meet a position inside it: half = kernelF / 2 taps lie below the centre, tap k
        meets centre − half + k. Allocates nothing. */
    [[nodiscard]] static TapRange tapsInRange(int kernelF, int centre, int length) noexcept;
};

} // namespace morvane::neural
