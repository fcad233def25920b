#pragma once

#include "neural/BaseLayer.h"
#include "neural/ConvGeometry.h"
#include "neural/FrameQueue.h"
#include "neural/LayerKernels.h"

#include <cstdint>
#include <vector>

namespace morvane::neural
{

/** Streaming transposed convolution: re-expands time and frequency by overlap-add and releases
    the frames it completes one at a time.

    Kernel [kernelT, kernelF, channelsOut, channelsIn]. Input frame n (counted in output frames
    as frameCounter = n × strideT) adds into output frames frameCounter … frameCounter +
    kernelT − 1; F input positions give strideF × F output positions, input position j
    centred on output (min(kernelF, strideF) − 1) + j × strideF. After each input frame the
    strideT completed output frames whose index is at least offsetT are queued (bias added);
    queued frames are released on pushes and ticks until one of them reaches an output layer.
    The queue is bounded (FrameQueue). */
class TransposedConvLayer : public BaseLayer
{
public:
    /** A layer built in code. weights [kt, kf, Co, Ci], used as given; bias empty or ≥ Co
        values; dilations are kept and have no effect. Throws std::invalid_argument for
        geometry outside the limits of ConvLayer (strides 1..127, offsetT 0..127, kernel
        dimensions ≥ 1, extents at most ConvGeometry::maxKernelSpan).
        Allocates: the kernel copy used by the inner loop. */
    TransposedConvLayer(Tensor<float> weights, Tensor<float> bias, int strideT, int strideF, int dilationT,
                        int dilationF, int offsetT);

    /** Reads a record after its type code, with the fields of a convolution record; the kernel
        is never swapped or dilated. Throws as the stream readers and the code constructor do. */
    TransposedConvLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream);

    /** Processes every frame of tensor [T, F, channelsIn] in order; returns the OR of the
        per-frame releases. Throws std::invalid_argument when C ≠ channelsIn or F differs from
        the first frame's. Allocates: the ring on the first frame, queue slots while the backlog
        grows beyond its peak. */
    bool push(Tensor<float> const& tensor, BaseLayer* from) override;

    /** Releases queued frames (see forwardFromQueue), then passes the tick to every target. */
    void triggerForward() override;

    /** Zeroes the ring, drops the queue and restarts the counter. Allocates nothing. */
    void reset() override;

    /** While frames are queued, pushes the oldest to every target and drops it; returns true as
        soon as the pushes of one frame reach an output layer, false when the queue runs empty
        without that. */
    bool forwardFromQueue();

    /** Chooses the instruction-set form of the inner loop (kernels::preferredForm() from
        construction); false, and the form unchanged, when this processor cannot run it. Not
        while frames are pushed. Allocates nothing. */
    bool setKernelForm(kernels::Form form) noexcept;

    /** The instruction-set form of the inner loop. */
    [[nodiscard]] kernels::Form getKernelForm() const noexcept { return kernelForm; }

    /** Bounds the queue of completed frames (at least 1). Allocates nothing. */
    void setQueueLimit(int frames) noexcept { queue.setMaxFrames(frames); }

    /** The kernel as stored [kt, kf, Co, Ci]. */
    [[nodiscard]] Tensor<float> const& getWeights() const noexcept { return weights; }
    /** The bias; empty without one. */
    [[nodiscard]] Tensor<float> const& getBias() const noexcept { return bias; }
    [[nodiscard]] int getStrideT() const noexcept { return geometry.strideT; }
    [[nodiscard]] int getStrideF() const noexcept { return geometry.strideF; }
    [[nodiscard]] int getOffsetT() const noexcept { return geometry.offsetT; }
    [[nodiscard]] int getKernelT() const noexcept { return kernelT; }
    [[nodiscard]] int getKernelF() const noexcept { return kernelF; }
    [[nodiscard]] int getChannelsIn() const noexcept { return channelsIn; }
    [[nodiscard]] int getChannelsOut() const noexcept { return channelsOut; }
    /** Completed frames not yet released. */
    [[nodiscard]] int getQueuedFrames() const noexcept { return queue.size(); }

private:
    void setUp(Tensor<float> kernel, Tensor<float> newBias);
    void packPhases();
    int tapsOfPhase(int phase) const noexcept;
    bool processFrame(float const* frame, int positions);

    ConvGeometry geometry;
    std::int64_t frameCounter = 0;
    Tensor<float> weights;
    Tensor<float> bias;
    Tensor<float> accumulator;
    FrameQueue queue;
    int kernelT = 0;
    int kernelF = 0;
    int channelsIn = 0;
    int channelsOut = 0;
    // The kernel as rows of padded output channels, grouped by time tap and frequency phase
    // (see packPhases), prepared at load for the inner loop.
    Tensor<float> packedWeights;
    kernels::Form kernelForm = kernels::preferredForm();
    int inputPositions = -1;
};

} // namespace morvane::neural
