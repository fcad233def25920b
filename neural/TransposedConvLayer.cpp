/*
 * Upsamples in time and frequency by overlap-add, one input frame at a time. setUp() checks the
 * kernel and packPhases() reorders it, so that processFrame() can compute each output position as
 * one product over neighbouring inputs. processFrame() adds the frame into a ring of output
 * frames, queues finished ones from offsetT on, clears the finished slots and advances
 * frameCounter; this order must hold because slots are addressed by frameCounter modulo the ring
 * length. forwardFromQueue() then releases frames to the targets.
 */
#include "neural/TransposedConvLayer.h"

#include "core/vo/VectorOperations.h"
#include "neural/LayerKernels.h"
#include "neural/ModelStreamReading.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace morvane::neural
{
TransposedConvLayer::TransposedConvLayer(Tensor<float> kernel, Tensor<float> newBias, int newStrideT, int newStrideF,
                                         int newDilationT, int newDilationF, int newOffsetT)
    : BaseLayer(LayerType::transposedConv), geometry{newStrideT, newStrideF, newDilationT, newDilationF, newOffsetT}
{
    setUp(std::move(kernel), std::move(newBias));
}

TransposedConvLayer::TransposedConvLayer(LayerMap const& layers, std::shared_ptr<files::InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::transposedConv)
{
    Tensor<float> kernel;
    Tensor<float> newBias;
    geometry = ConvGeometry::readRecord(model_stream::deref(stream), kernel, newBias);
    setUp(std::move(kernel), std::move(newBias));
}

void TransposedConvLayer::setUp(Tensor<float> kernel, Tensor<float> newBias)
{
    // The dilations are stored and unused, but the file's bytes must still be sane values.
    geometry.requireValid("transposed convolution");
    if (kernel.shape.size() != 4 || kernel.getValues() == nullptr ||
        std::any_of(kernel.shape.begin(), kernel.shape.end(), [](int d) { return d < 1; }))
        throw std::invalid_argument("transposed convolution: kernel must have four non-zero dimensions");
    if (kernel.shape[0] > ConvGeometry::maxKernelSpan || kernel.shape[1] > ConvGeometry::maxKernelSpan)
        throw std::invalid_argument("transposed convolution: kernel extent too large");

    weights = std::move(kernel);
    kernelT = weights.shape[0];
    kernelF = weights.shape[1];
    channelsOut = weights.shape[2];
    channelsIn = weights.shape[3];
    // An empty bias means none; of a longer one only the first channelsOut values are used.
    if (newBias.getElementCount() > 0 && newBias.getElementCount() < channelsOut)
        throw std::invalid_argument("transposed convolution: bias shorter than the output channels");
    bias = std::move(newBias);
    packPhases();
    frameCounter = 0;
}

// Output position q = j × strideF + shift + k takes input position j through tap k, with
// shift = min(kernelF, strideF) − 1 − kernelF / 2. The taps that reach one output all have
// k ≡ q − shift (mod strideF), the phase ρ; its U = ⌈(kernelF − ρ) / strideF⌉ taps meet
// consecutive input positions, so each output is one row product over U × channelsIn
// contiguous inputs. The rows of phase ρ (taps ρ + (U − 1) × strideF down to ρ, that is input
// positions in ascending order) are packed one after the other for each time tap.
int TransposedConvLayer::tapsOfPhase(int phase) const noexcept
{
    // Rounds up: with kernelF 5 and strideF 2, phase 0 has (5 + 1) / 2 = 3 taps and phase 1 has (4
    // + 1) / 2 = 2, together the 5 taps of the kernel.
    return phase < kernelF ? (kernelF - phase + geometry.strideF - 1) / geometry.strideF : 0;
}

void TransposedConvLayer::packPhases()
{
    const int strideF = geometry.strideF;
    const int padded = kernels::paddedChannels(channelsOut);
    packedWeights = Tensor<float>({kernelT * kernelF * channelsIn, padded});
    float* packed = packedWeights.getValues();
    for (int i = 0; i < kernelT; ++i)
        for (int phase = 0; phase < strideF && phase < kernelF; ++phase)
        {
            const int taps = tapsOfPhase(phase);
            for (int u = 0; u < taps; ++u)
            {
                // Taps run downwards because a higher tap reaches the same output from a lower
                // input position: for kernelF 5 and strideF 2, phase 0 is stored as taps 4, 2, 0.
                const int k = phase + (taps - 1 - u) * strideF;
                float const* tap =
                    weights.getValues() + (static_cast<std::ptrdiff_t>(i) * kernelF + k) * channelsOut * channelsIn;
                for (int b = 0; b < channelsIn; ++b, packed += padded)
                    for (int o = 0; o < padded; ++o)
                        packed[o] = o < channelsOut ? tap[static_cast<std::ptrdiff_t>(o) * channelsIn + b] : 0.0f;
            }
        }
}

bool TransposedConvLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    requireActivation(tensor, "transposed convolution");
    const int frames = tensor.shape[0];
    const int positions = tensor.shape[1];
    if (tensor.shape[2] != channelsIn)
        throw std::invalid_argument("transposed convolution: channel count does not match the kernel");
    if (inputPositions >= 0 && positions != inputPositions)
        throw std::invalid_argument("transposed convolution: frequency size changed");
    if (frames <= 0)
        return false;
    if (inputPositions < 0)
    {
        const int strideT = geometry.strideT;
        const auto upsampled = static_cast<std::int64_t>(geometry.strideF) * positions;
        // processFrame() repeats this product in int, so it must be bounded here.
        if (upsampled > std::numeric_limits<int>::max())
            throw std::invalid_argument("transposed convolution: frequency size too large");
        // The ring needs kernelT slots for the frames one input adds into, and at least strideT
        // for the frames it completes, including those no tap reaches when strideT is larger.
        accumulator.ensureShape(std::max(kernelT, strideT), static_cast<int>(upsampled), channelsOut);
        accumulator.ensureUnique();
        accumulator.setToZero();
        inputPositions = positions;
    }

    bool reached = false;
    const auto frameSize = static_cast<std::ptrdiff_t>(positions) * channelsIn;
    // processFrame() stands left of the || so that every frame is processed even after an earlier
    // one reached an output layer.
    for (int t = 0; t < frames; ++t)
        reached = processFrame(tensor.getValues() + t * frameSize, positions) || reached;
    return reached;
}

bool TransposedConvLayer::processFrame(float const* frame, int positions)
{
    const int strideT = geometry.strideT;
    const int strideF = geometry.strideF;
    const int upsampled = strideF * positions;
    const int ringLength = std::max(kernelT, strideT);
    const auto slotSize = static_cast<std::ptrdiff_t>(upsampled) * channelsOut;
    const auto n = frameCounter;
    accumulator.ensureUnique();
    float* ring = accumulator.getValues();

    const int shift = std::min(kernelF, strideF) - 1 - kernelF / 2;
    const int padded = kernels::paddedChannels(channelsOut);
    float const* input = nullptr;
    float const* tapWeights = nullptr;
    kernels::RowProducts run;
    run.inputs = &input;
    run.weights = &tapWeights;
    run.taps = 1;
    run.inputStride = channelsIn;
    run.outputStride = strideF * channelsOut;
    run.channels = channelsOut;
    run.padded = padded;
    run.accumulate = true;
    for (int i = 0; i < kernelT; ++i)
    {
        float* slot = ring + ((n + i) % ringLength) * slotSize;
        float const* phaseWeights =
            packedWeights.getValues() + static_cast<std::ptrdiff_t>(i) * kernelF * channelsIn * padded;
        for (int phase = 0; phase < strideF && phase < kernelF; ++phase)
        {
            const int taps = tapsOfPhase(phase);
            // Input positions [first, first + taps) reach output q of this phase; those outside
            // the axis are skipped.
            auto firstInput = [&](int q) { return (q - shift - phase) / strideF - (taps - 1); };
            auto whole = [&](int q) { return firstInput(q) >= 0 && firstInput(q) + taps <= positions; };
            // The first output of the phase. shift can be negative, and % then gives a negative
            // remainder, so strideF is added before the second %: phase 0 with shift −1 and
            // strideF 2 starts at output 1.
            int q = ((phase + shift) % strideF + strideF) % strideF;
            while (q < upsampled)
            {
                // The value divided is an exact multiple of strideF, so nothing is rounded, even
                // below zero. With kernelF 5 and strideF 2, shift is −1, and output 1 in phase 0
                // gives (1 + 1) / 2 − 2 = −1: of its three taps the first falls off the axis, and
                // inputs 0 and 1 remain if there are that many.
                const int first = firstInput(q);
                int count = 1;
                int from = std::max(first, 0);
                int to = std::min(first + taps, positions);
                // Outputs whose taps all lie on the axis are merged into one kernel call; an
                // output cut by an edge goes alone, since its row count and weight start differ.
                if (whole(q))
                    while (q + count * strideF < upsampled && whole(q + count * strideF))
                        ++count;
                if (from < to)
                {
                    input = frame + static_cast<std::ptrdiff_t>(from) * channelsIn;
                    tapWeights = phaseWeights + static_cast<std::ptrdiff_t>(from - first) * channelsIn * padded;
                    run.rows = (to - from) * channelsIn;
                    run.outputs = count;
                    run.out = slot + static_cast<std::ptrdiff_t>(q) * channelsOut;
                    kernels::rowProducts(kernelForm, run);
                }
                q += count * strideF;
            }
            phaseWeights += static_cast<std::ptrdiff_t>(taps) * channelsIn * padded;
        }
    }

    // Output frames n … n + strideT − 1 are complete; those from offsetT on are emitted.
    const auto completedFromOffset = n + strideT - geometry.offsetT;
    // With strideT 2 and offsetT 3, n = 0 gives −1 and emits nothing, n = 2 gives 1 and emits
    // frame 3 alone, and n = 4 gives 3, clamped to 2, for frames 4 and 5.
    const auto emitted = static_cast<int>(std::clamp<std::int64_t>(completedFromOffset, 0, strideT));
    for (int r = 0; r < emitted; ++r)
    {
        float const* slot = ring + ((n + strideT - emitted + r) % ringLength) * slotSize;
        queue.pushBack(slot, upsampled, channelsOut);
        // The bias joins here, once per finished frame; added during the overlap it would count
        // once for each contributing input frame.
        if (bias.getElementCount() > 0)
        {
            float* queued = queue.back().getValues();
            float const* b = bias.getValues();
            for (int q = 0; q < upsampled; ++q, queued += channelsOut)
                for (int o = 0; o < channelsOut; ++o)
                    queued[o] += b[o];
        }
    }

    // Finished slots are reused for later frames and must start at zero, so this follows the
    // queueing. With kernelT 3, strideT 2 and n = 0, slots 0 and 1 are cleared while slot 2 keeps
    // its partial sum. When kernelT is not above strideT, the whole ring is finished.
    if (kernelT > strideT)
        for (int b = 0; b < strideT; ++b)
            vo::setToZero(ring + ((n + b) % ringLength) * slotSize, static_cast<int>(slotSize));
    else
        accumulator.setToZero();

    frameCounter += strideT;
    return forwardFromQueue();
}

bool TransposedConvLayer::forwardFromQueue()
{
    while (!queue.empty())
    {
        // The frame is dropped only after the push, which still reads it. With strideT 2 one input
        // frame can queue two frames; if the first reaches an output layer, the second waits for
        // the next push or tick.
        const bool reached = pushToTargets(queue.front());
        queue.popFront();
        if (reached)
            return true;
    }
    return false;
}

void TransposedConvLayer::triggerForward()
{
    forwardFromQueue();
    BaseLayer::triggerForward();
}

bool TransposedConvLayer::setKernelForm(kernels::Form form) noexcept
{
    if (!kernels::isAvailable(form))
        return false;
    kernelForm = form;
    return true;
}

void TransposedConvLayer::reset()
{
    // Before the first frame there is no ring to clear. inputPositions is kept, so the frequency
    // size stays fixed across a reset.
    if (accumulator.getElementCount() > 0)
    {
        accumulator.ensureUnique();
        accumulator.setToZero();
    }
    queue.clear();
    frameCounter = 0;
}

} // namespace morvane::neural
