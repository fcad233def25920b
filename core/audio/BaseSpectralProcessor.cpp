#include "core/audio/BaseSpectralProcessor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "core/vo/VectorOperations.h"

namespace morvane::audio
{
namespace
{

// Rows of `window` used for channel c: windows may have fewer channels than
// the frames (a single shared row).
float const* windowRow(Signal32 const& window, int c)
{
    // Needs a window with at least one channel, otherwise the index would be -1; ensureWindows
    // rules that out before any frame is processed.
    return window.getChannel(std::min(c, window.getNumChannels() - 1));
}

// Makes `buffer` a private (channels x samples) signal without copying what a
// shared store held.
void makePrivate(Signal32& buffer, int channels, int samples)
{
    // Stores are shared between copies, so writing into one that somebody else still holds would
    // change their samples. A held store is left to its holder and replaced by a new one.
    if (buffer.isUnique())
        buffer.ensureDimensions(channels, samples);
    else
        buffer = Signal32(channels, samples);
}

void makePrivate(ComplexSignal32& buffer, int channels, int samples)
{
    if (buffer.isUnique())
        buffer.ensureDimensions(channels, samples);
    else
        buffer = ComplexSignal32(channels, samples);
}

} // namespace

BaseSpectralProcessor::BaseSpectralProcessor() = default;
BaseSpectralProcessor::~BaseSpectralProcessor() = default;

int BaseSpectralProcessor::getEffectiveOverlap() const noexcept
{
    if (frameSize < 1)
        return 1;
    return std::clamp(overlap, 1, frameSize);
}

int BaseSpectralProcessor::getHopSize() const noexcept
{
    return frameSize < 1 ? 0 : frameSize / getEffectiveOverlap();
}

ProcessingInfo BaseSpectralProcessor::getProcessingInfo()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    ProcessingInfo info = BaseAudioProcessor::getProcessingInfo();
    // A frame is cut only once more than N samples are queued, and its first hop is released only
    // when the following frame exists. Output therefore trails input by at most N plus one hop:
    // with N = 8 and hop 2, 11 input samples have cut 2 frames and released 2 samples.
    info.latencySamples = frameSize < 1 ? 0 : frameSize + getHopSize();
    return info;
}

int BaseSpectralProcessor::getRetainedInputSamples()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    // The framing loop stops as soon as the queue holds N samples or fewer, which bounds what can
    // still refer to the caller's blocks.
    return std::max(frameSize, 0);
}

void BaseSpectralProcessor::reset()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    clearFraming();
}

void BaseSpectralProcessor::clearFraming()
{
    inputQueue.clear();
    recycleFrames(pendingFrames.size());
    firstBlock = true;
    primedFrames = 0;
    framedSize = frameSize;
    framedOverlap = getEffectiveOverlap();
}

void BaseSpectralProcessor::flush()
{
    // The qualified call bypasses virtual dispatch, so a subclass's own reset does not run on
    // flush.
    BaseSpectralProcessor::reset();
}

void BaseSpectralProcessor::generateWindows()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    int const n = frameSize;
    if (n < 1)
    {
        analysisWindow = Signal32{};
        synthesisWindow = Signal32{};
        return;
    }
    int const k = getEffectiveOverlap();

    Signal32 centre(1, n, 0.0f);
    float* c = centre.getChannel(0);
    if (k == 1)
    {
        // Frames do not overlap: flat windows reconstruct the input exactly.
        vo::setToValue(1.0f, c, n);
    }
    else
    {
        // The window spans two hops whatever K is. For N = 1024 and K = 4 it has 512 samples
        // starting at 256, with a hop of 256, so only two frames have non-zero weight at any
        // output sample.
        int const length = (2 * n) / k;
        int const start = (n - length) / 2;
        for (int i = 0; i < length; ++i)
        {
            double const phase = 2.0 * std::numbers::pi * (i + 0.5) / length;
            // The square root of a Hann curve, because the window is applied twice, before and
            // after the spectrum. The product is the Hann curve itself, whose copies half a length
            // apart add up to 1.
            c[start + i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(phase)));
        }
    }

    // The analysis side is normalised by the window's sum, and the synthesis side undoes that
    // along with the factor N of the unscaled transform pair. For K = 1 and N = 1024 the sum is
    // 1024, giving 1/512 for analysis and 0.5 for synthesis; their product times 1024 is 1.
    float const scale = 2.0f / vo::calcSum(c, n);
    int const channels = std::max(inputFormat.getNumOfChannels(), 1);
    analysisWindow = (centre * scale).createMultichannelSignal(channels);
    synthesisWindow = (centre * (1.0f / (scale * static_cast<float>(n)))).createMultichannelSignal(channels);
    prepareFraming();
}

void BaseSpectralProcessor::prepareFraming()
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    int const n = frameSize;
    if (n < 1)
        return;
    if (fourierTransform.getSize() != n)
        fourierTransform.allocate(n);
    int const channels = std::max(inputFormat.getNumOfChannels(), 1);
    makePrivate(frameBuffer, channels, n);
    makePrivate(primingBuffer, channels, n);
    makePrivate(primingInput, channels, n);
    makePrivate(windowedBuffer, channels, n);
    makePrivate(spectrumBuffer, channels, n / 2 + 1);
    int const k = getEffectiveOverlap();
    // A block of B samples cuts up to B / hop + 1 frames, which wait beside the K pending
    // ones (and a few a subclass returns late) until the output is assembled; that output
    // is at most as many hops.
    int const hop = n / k;
    int const blockFrames = (std::max(getEstimatedBlockSize(), 1) + hop - 1) / hop + 1;
    int const frames = 2 * k + 4 + blockFrames;
    pendingFrames.reserve(static_cast<std::size_t>(frames));
    framePool.reserve(static_cast<std::size_t>(frames));
    while (static_cast<int>(framePool.size()) < frames)
        framePool.emplace_back(channels, n);
    makePrivate(outputBuffer, channels, (blockFrames + k + 2) * hop);
    outputBuffer.ensureDimensions(channels, 0);
}

void BaseSpectralProcessor::setEstimatedBlockSize(int blockSize)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    BaseAudioProcessor::setEstimatedBlockSize(blockSize);
    if (frameSize >= 1)
        prepareFraming();
}

void BaseSpectralProcessor::ensureWindows()
{
    if (analysisWindow.getNumSamples() != frameSize || synthesisWindow.getNumSamples() != frameSize)
        generateWindows();
    // Checked a second time because generateWindows is virtual and a replacement may produce
    // something else. Shorter windows would be read past their end by the multiplications.
    if (analysisWindow.getNumSamples() != frameSize || synthesisWindow.getNumSamples() != frameSize ||
        analysisWindow.getNumChannels() < 1 || synthesisWindow.getNumChannels() < 1)
        throw std::logic_error("BaseSpectralProcessor: the windows do not match the frame size");
}

Signal32 BaseSpectralProcessor::takeFrameBuffer(int channels)
{
    Signal32 buffer;
    if (!framePool.empty())
    {
        buffer = std::move(framePool.back());
        framePool.pop_back();
    }
    makePrivate(buffer, channels, frameSize);
    return buffer;
}

void BaseSpectralProcessor::recycleFrames(std::size_t count)
{
    count = std::min(count, pendingFrames.size());
    for (std::size_t i = 0; i < count; ++i)
        framePool.push_back(std::move(pendingFrames[i]));
    pendingFrames.erase(pendingFrames.begin(), pendingFrames.begin() + static_cast<std::ptrdiff_t>(count));
}

void BaseSpectralProcessor::analyseAndSynthesise(Signal32 const& input, bool bypass, std::vector<Signal32>& destination,
                                                 bool pooled)
{
    int const n = frameSize;
    int const bins = n / 2 + 1;
    int const channels = input.getNumChannels();
    if (fourierTransform.getSize() != n)
        fourierTransform.allocate(n);

    makePrivate(windowedBuffer, channels, n);
    for (int c = 0; c < channels; ++c)
        vo::multiply(input.getChannel(c), windowRow(analysisWindow, c), windowedBuffer.getChannel(c), n);

    makePrivate(spectrumBuffer, channels, bins);
    fourierTransform.forwardReal(windowedBuffer, spectrumBuffer);

    // The operation gets the scratch buffers themselves, not copies. If it keeps a copy that
    // shares a store, the next makePrivate finds the store in use and allocates another.
    std::list<ComplexSignal32> spectra = process(spectrumBuffer, passWindowedFrame ? windowedBuffer : input, bypass);

    for (ComplexSignal32 const& s : spectra)
    {
        if (s.getNumSamples() != bins)
            throw std::invalid_argument("BaseSpectralProcessor: a returned spectrum has the wrong number of bins");
        int const spectrumChannels = s.getNumChannels();
        // Frames bound for the pending list come from the pool and return to it after overlap-add.
        // Those processBlock hands to its caller never come back, so they are allocated separately
        // to avoid draining the pool.
        Signal32 time = pooled ? takeFrameBuffer(spectrumChannels) : Signal32(spectrumChannels, n);
        fourierTransform.inverseReal(s, time);
        for (int c = 0; c < spectrumChannels; ++c)
            vo::multiply(time.getChannel(c), windowRow(synthesisWindow, c), time.getChannel(c), n);
        destination.push_back(std::move(time));
    }
    recycleSpectra(spectra);
}

void BaseSpectralProcessor::recycleSpectra(std::list<ComplexSignal32>&) noexcept {}

void BaseSpectralProcessor::prepareFrame(Signal32&) noexcept {}

std::vector<Signal32> BaseSpectralProcessor::processBlock(Signal32 const& input, bool bypass)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    std::vector<Signal32> results;
    if (frameSize < 1 || input.getNumSamples() < frameSize || input.getNumChannels() < 1)
        return results;
    ensureWindows();
    analyseAndSynthesise(input, bypass, results, false);
    return results;
}

Signal32 BaseSpectralProcessor::process(Signal32 const& block, bool bypass)
{
    std::lock_guard<std::recursive_mutex> lock(processLock);
    int const n = frameSize;
    if (n < 1)
        return block;
    ensureWindows();
    int const k = getEffectiveOverlap();
    int const hop = n / k;
    if (n != framedSize || k != framedOverlap)
    {
        // Queued samples and pending frames of another framing cannot be
        // overlap-added with the new one (a subclass normally resets anyway).
        // Only the framing's own state: the subclass's reset is not called here.
        clearFraming();
    }

    inputQueue.add(block);
    // Stand-ins for the K - 1 frames that would have started before the stream, so that
    // every output sample gets all K contributions. Stand-in j is silence ending in the
    // stream's first j hops, so it is analysed once they have arrived, where the stream
    // would have cut that frame (the queue past j hops as it is past N for a frame): the
    // stand-ins' work goes to the blocks a hop apart before the first frame, at no added
    // latency, instead of all onto the block that cuts it.
    while (firstBlock && primedFrames < k - 1 &&
           inputQueue.getLength() > static_cast<std::int64_t>(primedFrames + 1) * hop)
    {
        int const j = ++primedFrames;
        int const channels = inputQueue.getNumChannels();
        makePrivate(primingBuffer, channels, n);
        primingBuffer.setToZero();
        if (!noPrimeCopy)
        {
            makePrivate(primingInput, channels, j * hop);
            inputQueue.peek(primingInput);
            for (int c = 0; c < channels; ++c)
                vo::copy(std::as_const(primingInput).getChannel(c), primingBuffer.getChannel(c) + n - j * hop, j * hop);
            prepareFrame(primingBuffer);
        }
        analyseAndSynthesise(primingBuffer, bypass, pendingFrames, true);
    }
    while (inputQueue.getLength() > n)
    {
        int const channels = inputQueue.getNumChannels();
        makePrivate(frameBuffer, channels, n);
        inputQueue.peek(frameBuffer);
        inputQueue.skip(hop);
        prepareFrame(frameBuffer);

        // Every stand-in is in: each needs fewer samples than the frame.
        firstBlock = false;
        analyseAndSynthesise(frameBuffer, bypass, pendingFrames, true);
    }

    int const pending = static_cast<int>(pendingFrames.size());
    int const blocks = std::max(0, pending - k);
    int outChannels = inputFormat.getNumOfChannels();
    if (outChannels < 1)
        outChannels = pendingFrames.empty() ? inputQueue.getNumChannels() : pendingFrames.front().getNumChannels();
    outChannels = std::max(outChannels, 0);

    makePrivate(outputBuffer, outChannels, blocks * hop);
    for (int r = 0; r < blocks; ++r)
    {
        for (int c = 0; c < outChannels; ++c)
        {
            float* acc = outputBuffer.getChannel(c) + r * hop;
            vo::setToZero(acc, hop);
            for (int i = 0; i < k; ++i)
            {
                Signal32 const& contribution = pendingFrames[static_cast<std::size_t>(r + i)];
                if (c < contribution.getNumChannels())
                    vo::add(acc, contribution.getChannel(c) + (k - 1 - i) * hop, acc, hop);
            }
        }
    }
    recycleFrames(static_cast<std::size_t>(blocks));
    return outputBuffer;
}

} // namespace morvane::audio
