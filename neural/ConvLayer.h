#pragma once

#include "neural/BaseLayer.h"
#include "neural/ConvGeometry.h"
#include "neural/LayerKernels.h"

#include <cstdint>
#include <vector>

namespace morvane::neural
{

/** Causal two-dimensional convolution over time and frequency, one frame at a time.

    Kernel [kernelT, kernelF, channelsIn, channelsOut], time tap 0 the oldest frame and tap
    kernelT − 1 the current one; frequency taps centred (half = kernelF / 2 below the centre),
    zeros assumed beyond both ends. Frame n emits when n ≥ offsetT and (n − offsetT) is a
    multiple of strideT; output position j is centred on input strideF − 1 + j × strideF, and
    F inputs give F / strideF outputs. Frames that do not emit send a tick to the targets. */
class ConvLayer : public BaseLayer
{
public:
    /** Largest kernel extent in time or frequency after dilation. */
    static constexpr int maxKernelSpan = ConvGeometry::maxKernelSpan;

    /** Largest time or frequency stride, dilation, and time offset (the int8 range). */
    static constexpr int maxStep = ConvGeometry::maxStep;

    /** A layer built in code. weights [kt, kf, Ci, Co] undilated; bias empty or ≥ Co values.
        Throws std::invalid_argument for geometry outside the limits (strides and dilations
        1..maxStep, offsetT 0..maxStep, every kernel dimension ≥ 1, dilated extents at most
        maxKernelSpan). Allocates: the dilated kernel. */
    ConvLayer(Tensor<float> weights, Tensor<float> bias, int strideT, int strideF, int dilationT, int dilationF,
              int offsetT);

    /** Reads a record after its type code: source name, kernel, bias, then int8 strideT,
        strideF, dilationT, dilationF, offsetT. A version 4096 file stores the kernel as
        [kt, kf, Co, Ci]; its last two axes are swapped. Throws as the stream readers and the
        code constructor do. */
    ConvLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream, int version);

    /** Processes every frame of tensor [T, F, channelsIn] in order (see the class comment).
        Throws std::invalid_argument when C ≠ channelsIn or F differs from the first frame's.
        Allocates: the ring and the output on the first frame only. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    /** Zeroes the ring and restarts the frame counter. Allocates nothing. */
    void reset() override;

    /** Chooses the instruction-set form of the inner loop (kernels::preferredForm() from
        construction); false, and the form unchanged, when this processor cannot run it. Not
        while frames are pushed. Allocates nothing. */
    bool setKernelForm(kernels::Form form) noexcept;

    /** The instruction-set form of the inner loop. */
    [[nodiscard]] kernels::Form getKernelForm() const noexcept { return kernelForm; }

    /** Returns a kernel [dt × (kt − 1) + 1, df × (kf − 1) + 1, Ci, Co] that is zero except at
        [dt × i][df × j] = kernel[i][j]. Allocates: the result. */
    static Tensor<float> dilate(Tensor<float> const& kernel, int dilationT, int dilationF);

    /** Swaps the last two axes of a rank-4 tensor. Allocates: the result. */
    static Tensor<float> swapLastAxes(Tensor<float> const& kernel);

    /** The kernel in use (after dilation). */
    [[nodiscard]] Tensor<float> const& getWeights() const noexcept { return weights; }
    /** The bias; empty without one. */
    [[nodiscard]] Tensor<float> const& getBias() const noexcept { return bias; }
    [[nodiscard]] int getStrideT() const noexcept { return geometry.strideT; }
    [[nodiscard]] int getStrideF() const noexcept { return geometry.strideF; }
    [[nodiscard]] int getDilationT() const noexcept { return geometry.dilationT; }
    [[nodiscard]] int getDilationF() const noexcept { return geometry.dilationF; }
    [[nodiscard]] int getOffsetT() const noexcept { return geometry.offsetT; }
    [[nodiscard]] int getKernelT() const noexcept { return kernelT; }
    [[nodiscard]] int getKernelF() const noexcept { return kernelF; }
    [[nodiscard]] int getChannelsIn() const noexcept { return channelsIn; }
    [[nodiscard]] int getChannelsOut() const noexcept { return channelsOut; }
    /** Input frames received since construction or reset. */
    [[nodiscard]] std::int64_t getFrameCounter() const noexcept { return frameCounter; }

private:
    void setUp(Tensor<float> kernel, Tensor<float> newBias);
    bool processFrame(float const* frame, int positions);

    ConvGeometry geometry;
    std::int64_t frameCounter = 0;
    Tensor<float> weights;
    Tensor<float> bias;
    Tensor<float> history;
    Tensor<float> output;
    int kernelT = 0;
    int kernelF = 0;
    int channelsIn = 0;
    int channelsOut = 0;
    // The kernel as rows [kernelT × kernelF × channelsIn] of padded output channels, and the
    // bias padded alike (empty without a bias), prepared at load for the inner loop.
    Tensor<float> packedWeights;
    Tensor<float> packedBias;
    kernels::Form kernelForm = kernels::preferredForm();
    std::vector<float const*> tapInputs;
    std::vector<float const*> tapWeights;
};

} // namespace morvane::neural
