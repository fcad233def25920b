/*
 * Buffers audio between host and processor: inputBlockFor lends a store to fill, pushToQueue
 * copies the processed signal into a ring, and popFromQueue takes the oldest samples out.
 * queueRead and queueLength alone describe what the ring holds; the write position is derived from
 * them, so emptying it touches no samples. Silence added by primeQueue delays whatever is pushed
 * after it. prepare comes first, so that the later calls find stores and a ring of sufficient
 * size.
 */
#include "plugin/BlockStores.h"

#include "core/vo/VectorOperations.h"

#include <algorithm>
#include <utility>

namespace morvane
{
namespace
{

int ceilingDivision(int numerator, int denominator)
{
    // Needs numerator ≥ 0 and denominator ≥ 1, which prepare ensures by clamping. 1000 retained
    // samples in blocks of 512 give 1511 / 512 = 2, so prepare makes 4 stores.
    return (numerator + denominator - 1) / denominator;
}

} // namespace

void BlockStores::prepare(int inputChannels, int outputChannels, int blockSizeToTake, int retainedSamples,
                          int latencySamples)
{
    blockSize = std::max(blockSizeToTake, 1);
    int const retained = std::max(retainedSamples, 0);
    auto const stores = static_cast<std::size_t>(ceilingDivision(retained, blockSize) + 2);
    inputBlocks.clear();
    inputBlocks.reserve(stores);
    while (inputBlocks.size() < stores)
        inputBlocks.emplace_back(inputChannels, blockSize);
    nextInputBlock = 0;
    spareInputBlock = audio::Signal32();

    // Starting from an empty signal makes ensureQueueCapacity build a ring of the new size instead
    // of keeping a larger old one.
    queue = audio::Signal32();
    ensureQueueCapacity(outputChannels, 2 * std::max({latencySamples, retained, 0}) + 2 * blockSize);
    for (auto& block : inputBlocks)
        block.setToZero();
    queue.setToZero();
}

void BlockStores::clearQueue() noexcept
{
    queueRead = 0;
    queueLength = 0;
}

void BlockStores::ensureQueueCapacity(int channels, int samples)
{
    if (queue.getNumChannels() == channels && queue.getNumSamples() >= samples)
        return;
    queue = audio::Signal32(channels, samples);
    clearQueue();
}

void BlockStores::primeQueue(int samples, int channels, int hostBlockSize)
{
    if (samples <= 0 || channels <= 0)
        return;
    // Room for the primed samples and a block of the host's largest size beside them.
    int const needed = queueLength + samples + hostBlockSize;
    if (queue.getNumChannels() != channels || queue.getNumSamples() < needed)
    {
        // ensureQueueCapacity keeps the queued samples when the ring is large enough without them,
        // so they are dropped here. With capacity 5120, 4000 queued, 1000 to add and a host block
        // of 512, 5512 do not fit but 2024 do, and nothing is allocated.
        clearQueue();
        ensureQueueCapacity(channels, samples + 2 * hostBlockSize);
    }
    int const capacity = queue.getNumSamples();
    int const write = (queueRead + queueLength) % capacity;
    // Splits the run at the ring's end: with capacity 10, queueRead 6 and queueLength 3, four
    // samples start at 9, so one goes there and three go to the front.
    int const first = std::min(samples, capacity - write);
    for (int c = 0; c < channels; ++c)
    {
        vo::setToZero(queue.getChannel(c) + write, first);
        vo::setToZero(queue.getChannel(c), samples - first);
    }
    queueLength += samples;
}

void BlockStores::pushToQueue(audio::Signal32 const& processed, int firstSample) noexcept
{
    int const capacity = queue.getNumSamples();
    int const samples = std::min(processed.getNumSamples() - firstSample, capacity - queueLength);
    // A full ring ends here, and so does one of capacity 0, before the modulo below could divide
    // by zero.
    if (samples <= 0)
        return;
    int const write = (queueRead + queueLength) % capacity;
    int const first = std::min(samples, capacity - write);
    for (int c = 0; c < queue.getNumChannels(); ++c)
    {
        float* ring = queue.getChannel(c);
        if (c < processed.getNumChannels())
        {
            float const* source = processed.getChannel(c) + firstSample;
            vo::copy(source, ring + write, first);
            vo::copy(source + first, ring, samples - first);
        }
        else
        {
            vo::setToZero(ring + write, first);
            vo::setToZero(ring, samples - first);
        }
    }
    queueLength += samples;
}

void BlockStores::popFromQueue(juce::AudioBuffer<float>& output, int n) noexcept
{
    int const capacity = queue.getNumSamples();
    int const samples = std::min(n, queueLength);
    int const first = std::min(samples, capacity - queueRead);
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        float* destination = output.getWritePointer(c);
        if (c < queue.getNumChannels())
        {
            float const* ring = std::as_const(queue).getChannel(c);
            vo::copy(ring + queueRead, destination, first);
            vo::copy(ring, destination + first, samples - first);
            vo::setToZero(destination + samples, n - samples);
        }
        else
        {
            vo::setToZero(destination, n);
        }
    }
    queueLength -= samples;
    // Runs once after the loop, because all channels share one read position. Restarting an empty
    // ring at 0 also avoids a modulo by a capacity of 0.
    queueRead = queueLength == 0 ? 0 : (queueRead + samples) % capacity;
}

audio::Signal32& BlockStores::inputBlockFor(int channels, int samples)
{
    // A store the processor still shares is never written into. The processor lets go of
    // blocks oldest first, so the search from the cursor ends at once in steady state.
    std::size_t const count = inputBlocks.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        auto& block = inputBlocks[(nextInputBlock + i) % count];
        // Tests the size of the storage, since the signal's own length may have been cut by an
        // earlier, shorter request.
        if (block.isUnique() && block.getNumChannels() == channels && block.getData()->numSamples >= samples)
        {
            nextInputBlock = (nextInputBlock + i + 1) % count;
            block.ensureDimensions(channels, samples);
            return block;
        }
    }
    spareInputBlock = audio::Signal32(channels, samples);
    return spareInputBlock;
}

} // namespace morvane
