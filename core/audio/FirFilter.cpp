/*
 * Filters audio blocks by writing each block into a shared ring of past input, letting the active
 * parts read from it at offsets from the block start, and summing their outputs before the ring
 * advances. setImpulseResponse cuts the taps into a direct part and Partition objects; the block
 * length then decides in processMultiple whether the direct part or a head partition covers the
 * first taps, and which partitions stay active. A Partition needs setImpulseResponses before its
 * first process call. Its queued outputs are tied to one history and one set of taps, so the
 * methods that change either also clear the queues.
 */
#include "core/audio/FirFilter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/vo/VectorOperations.h"

namespace morvane::audio
{
namespace
{

// The first partition starts where the direct part ends. It is also the smallest head size, so a
// head of 128 taps replaces the direct part exactly and leaves the partition at offset 128
// running.
constexpr int firstPartitionSize = FirFilter::maxDirectTaps;

bool isPowerOfTwo(int v) noexcept
{
    // Clearing the lowest set bit leaves zero for a power of two: 256 & 255 is 0, while 192 & 191
    // is 128. The first test rejects 0, which would otherwise pass.
    return v > 0 && (v & (v - 1)) == 0;
}

// Below this block length one dot product per output sample is cheaper than
// one multiply-accumulate pass per tap.
constexpr int minBlockForTapPasses = 32;

} // namespace

// ---- Partition ---------------------------------------------------------------

FirFilter::Partition::Partition(int channels, int responseCount, int partitionOffset, int size)
    : numChannels(channels), fftSize(2 * size), numResponses(responseCount), offset(partitionOffset),
      responseSpectra(static_cast<std::size_t>(responseCount)), outputQueues(static_cast<std::size_t>(responseCount)),
      inputSegment(channels, 2 * size), inputSpectrum(channels, size + 1), productSpectrum(channels, size + 1),
      inverseResult(channels, 2 * size), accumulators(static_cast<std::size_t>(responseCount)),
      accumulatorsInUse(static_cast<std::size_t>(responseCount), nullptr)
{
    // The transform is twice the partition size, so half of each circular result is free of
    // wrap-around. The response spectra are still empty here; setImpulseResponses fills them.
    fourierTransform.allocate(fftSize);
    for (auto& pool : accumulators)
        pool.reserve(4);
}

// Uses inputSegment as scratch for the taps. That is harmless to process, which refills the
// segment from the ring before each transform.
void FirFilter::Partition::setImpulseResponses(std::vector<Signal32> const& newResponses)
{
    int const size = getSize();
    // A forward and inverse transform together multiply by fftSize. Folding the correction into
    // the response spectra saves a scaling pass on every processed block.
    float const scale = 1.0f / static_cast<float>(fftSize);
    int const count = std::min(numResponses, static_cast<int>(newResponses.size()));
    for (int j = 0; j < count; ++j)
    {
        Signal32 const& h = newResponses[static_cast<std::size_t>(j)];
        inputSegment.ensureUnique();
        inputSegment.setToZero();
        // Limits the copy to the taps this response really has. With 600 taps, offset 512 and size
        // 128, 88 taps are copied and 40 stay zero; a response that ends before the offset gives
        // 0.
        int const taps = std::clamp(h.getNumSamples() - offset, 0, size);
        int const channels = std::min(numChannels, h.getNumChannels());
        // Only the first half of the segment receives taps. The second half must stay zero, or the
        // product of spectra would not give P valid output samples.
        for (int c = 0; c < channels; ++c)
            vo::copy(h.getChannel(c) + offset, inputSegment.getChannel(c), taps);
        // The previous spectrum's store is reused when it is the partition's own.
        ComplexSignal32& spectrum = responseSpectra[static_cast<std::size_t>(j)];
        // A spectrum of a real signal of 2P points has P + 1 distinct bins, hence size + 1. A
        // shared store is replaced rather than overwritten, so another holder keeps its values.
        if (!spectrum.isUnique() || spectrum.getNumChannels() != numChannels || spectrum.getNumSamples() != size + 1)
            spectrum = ComplexSignal32(numChannels, size + 1);
        fourierTransform.forwardReal(inputSegment, spectrum);
        for (int c = 0; c < numChannels; ++c)
            vo::constantMultiply(std::as_const(spectrum).getChannel(c), scale, spectrum.getChannel(c), size + 1);
    }
    // Queued outputs were computed with the previous taps; the ring still holds
    // the input they came from, so they are recomputed with the new ones.
    clearOutputQueues();
}

// Finds an accumulator whose store nobody else holds, which means the output queue has let go of
// it, and adds one to the pool if all are still queued. The reference stays valid until the same
// pool grows; process takes one per response and call, so its pointers hold.
Signal32& FirFilter::Partition::takeAccumulator(int response, int samples)
{
    auto& pool = accumulators[static_cast<std::size_t>(response)];
    for (auto& candidate : pool)
    {
        if (candidate.isUnique())
        {
            candidate.ensureDimensions(numChannels, samples);
            return candidate;
        }
    }
    pool.emplace_back(numChannels, samples);
    return pool.back();
}

void FirFilter::Partition::reserveForBlocks(int maximumBlockLength)
{
    // A call computes at most (offset + n) / P whole blocks of P samples, and the queue holds
    // those beside what the earlier calls left: a few accumulators of offset + n samples.
    int const size = getSize();
    int const longest = std::max(size, offset + std::max(maximumBlockLength, 1));
    // With offset 128, size 128 and blocks of 512, longest is 640 and count is 3 + 5 = 8.
    int const count = 3 + longest / size;
    for (int j = 0; j < numResponses; ++j)
    {
        auto& pool = accumulators[static_cast<std::size_t>(j)];
        pool.reserve(static_cast<std::size_t>(count));
        for (auto& candidate : pool)
            if (candidate.isUnique() && candidate.getData()->numSamples < longest)
                candidate = Signal32(numChannels, longest);
        while (static_cast<int>(pool.size()) < count)
            pool.emplace_back(numChannels, longest);
        // The queue's ring of slots grows to hold them all once, here.
        auto& queue = outputQueues[static_cast<std::size_t>(j)];
        // Filling and clearing the queue makes its slots grow now. This is done only on an empty
        // queue, because the clear would drop outputs that are still waiting to be played.
        if (queue.getLength() == 0)
        {
            for (auto const& accumulator : pool)
                queue.add(accumulator);
            // Clearing also releases the accumulators, so takeAccumulator finds them unique again.
            queue.clear();
        }
    }
}

void FirFilter::Partition::process(CircularBuffer<Signal32> const& inputRing, std::vector<Signal32>& outputs)
{
    int const size = getSize();
    int const blockLength = outputs.empty() ? 0 : outputs.front().getNumSamples();
    // The first queue speaks for the others: all responses gain and lose the same number of
    // samples per call, so the queues stay equally long as long as outputs has one signal per
    // response.
    std::int64_t const queued = outputQueues.empty() ? 0 : outputQueues.front().getLength();

    // Whole blocks of `size` outputs whose input is complete: a block for the
    // times starting at blockStart + queued needs input up to
    // blockStart + queued + size - 1 - offset.
    std::int64_t const reach = static_cast<std::int64_t>(size) + offset + blockLength - queued;
    // Equals the whole blocks in offset + n - queued. With offset and size 128 and n = 64, an
    // empty queue gives 192 / 128 = 1 block and leaves 64 samples queued; the next call gives 128
    // / 128 = 1 and leaves 128; the one after gives 64 / 128 = 0 and lives off the queue.
    std::int64_t const blocks = reach < 0 ? -1 : reach / size - 1;
    if (blocks >= 1)
    {
        int const accumulated = static_cast<int>(blocks) * size;
        // One accumulator per response takes the results of all blocks of this call, so each queue
        // receives a single entry.
        for (int j = 0; j < numResponses; ++j)
            accumulatorsInUse[static_cast<std::size_t>(j)] = &takeAccumulator(j, accumulated);
        for (std::int64_t k = 0; k < blocks; ++k)
        {
            // Start of the 2P input samples for block k, relative to the current block start. With
            // offset and size 128 and 64 samples queued, k = 0 gives -192, so the segment spans
            // -192 to 63 and ends on the last sample of a 64-sample block.
            auto const readOffset = static_cast<int>(k * size - (size + offset - queued));
            inputRing.peek(readOffset, inputSegment);
            fourierTransform.forwardReal(inputSegment, inputSpectrum);
            // The input spectrum is computed once and shared by all responses; only the product
            // and the inverse transform are repeated per response.
            for (int j = 0; j < numResponses; ++j)
            {
                ComplexSignal32 const& h = responseSpectra[static_cast<std::size_t>(j)];
                productSpectrum.ensureUnique();
                for (int c = 0; c < numChannels; ++c)
                    vo::multiply(inputSpectrum.getChannel(c), h.getChannel(c), productSpectrum.getChannel(c), size + 1);
                fourierTransform.inverseReal(productSpectrum, inverseResult);
                Signal32& accumulator = *accumulatorsInUse[static_cast<std::size_t>(j)];
                // Overlap-save: the first P samples of the inverse result contain circular
                // wrap-around and are discarded, the last P are the true convolution.
                for (int c = 0; c < numChannels; ++c)
                    vo::copy(inverseResult.getChannel(c) + size, accumulator.getChannel(c) + k * size, size);
            }
        }
        for (int j = 0; j < numResponses; ++j)
            outputQueues[static_cast<std::size_t>(j)].add(*accumulatorsInUse[static_cast<std::size_t>(j)]);
    }
    // The queues hold at least one block here. Partitions behind the direct part have an offset no
    // smaller than their size, and the head partition, with offset 0, only runs on blocks of
    // exactly its own size.
    for (int j = 0; j < numResponses && j < static_cast<int>(outputs.size()); ++j)
        outputQueues[static_cast<std::size_t>(j)].get(outputs[static_cast<std::size_t>(j)]);
}

void FirFilter::Partition::clearOutputQueues() noexcept
{
    for (auto& queue : outputQueues)
        queue.clear();
}

// Queue positions count from the current block start, and an inactive partition is not processed,
// so its queue would fall behind. Clearing on a change makes it start again from the ring; setting
// the same value keeps the queue.
void FirFilter::Partition::setActive(bool shouldBeActive) noexcept
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    clearOutputQueues();
}

int FirFilter::Partition::getQueuedSamples() const noexcept
{
    return outputQueues.empty() ? 0 : static_cast<int>(outputQueues.front().getLength());
}

// ---- FirFilter ---------------------------------------------------------------

FirFilter::FirFilter() = default;
FirFilter::~FirFilter() = default;
FirFilter::FirFilter(FirFilter&&) noexcept = default;
FirFilter& FirFilter::operator=(FirFilter&&) noexcept = default;

int FirFilter::getResponseLength() const noexcept
{
    return responses.empty() ? 0 : responses.front().getNumSamples();
}

std::vector<FirFilter::PartitionLayout> FirFilter::getPartitionLayout() const
{
    std::vector<PartitionLayout> layout;
    layout.reserve(partitions.size());
    for (auto const& p : partitions)
        layout.push_back({p->getOffset(), p->getSize(), p->isActive()});
    return layout;
}

// Drops what depends on the channel or response count. headSize and lastBlockSize keep their
// values, which setImpulseResponse relies on to rebuild the head partition.
void FirFilter::resetState()
{
    ring.reset();
    partitions.clear();
    partitionSizes.clear();
    headPartition.reset();
    spareHeadPartition.reset();
}

void FirFilter::setImpulseResponse(Signal32 const& response)
{
    if (!response.hasStore() || response.getNumChannels() < 1 || response.getNumSamples() < 1)
    {
        resetState();
        responses.clear();
        directTaps.clear();
        numResponses = 0;
        numChannels = 0;
        coveredLength = 0;
        return;
    }

    int const channels = response.getNumChannels();
    int const length = response.getNumSamples();
    // Partitions and ring have the channel count built in, so they must go before the new count is
    // stored.
    if (numResponses != 1 || numChannels != channels)
        resetState();
    responses.assign(1, response);
    numResponses = 1;
    numChannels = channels;

    // After a reset the head partition is gone but headSize still names it. The next block of the
    // same length skips the selection in processMultiple, so without this the direct part would
    // run while the partitions below headSize stay inactive, and their taps would be lost.
    if (headSize > 0 && !headPartition)
        headPartition = std::make_unique<Partition>(numChannels, numResponses, 0, headSize);
    if (headPartition)
        headPartition->setImpulseResponses(responses);
    // The spare is swapped in later without loading its taps again, so it has to follow each new
    // response now.
    if (spareHeadPartition)
        spareHeadPartition->setImpulseResponses(responses);

    // Stores of the previous response are reused when they are the filter's own and large
    // enough, so a new response of the same shape allocates nothing.
    int const direct = std::min(length, maxDirectTaps);
    // The taps are stored reversed so that the direct part can run forwards through history and
    // taps together.
    directTaps.resize(responses.size());
    for (std::size_t j = 0; j < responses.size(); ++j)
    {
        Signal32& taps = directTaps[j];
        if (!taps.isUnique() || taps.getData()->numChannels < numChannels || taps.getData()->numSamples < direct)
            taps = Signal32(numChannels, direct);
        taps.ensureDimensions(numChannels, direct);
        for (int c = 0; c < numChannels; ++c)
            vo::reverse(responses[j].getChannel(c), taps.getChannel(c), direct);
    }

    // Partition k covers taps [128 * 2^k, 128 * 2^(k+1)); the last one is the
    // power of two P with P/2 <= remaining taps < P. Sizes double, so an int
    // length has fewer than 32 of them.
    std::array<int, 32> sizes{};
    std::array<int, 32> offsets{};
    std::size_t count = 0;
    int start = firstPartitionSize;
    int size = firstPartitionSize;
    // For 1000 taps this gives sizes 128, 256 and 512 at the offsets of the same values, ending at
    // 1024. For 600 taps the last step has 88 taps left at offset 512, so 512 is halved to 256 and
    // then 128, ending at 640.
    while (start < length && count < sizes.size())
    {
        if (length >= start + size)
        {
            sizes[count] = size;
            offsets[count] = start;
            ++count;
            start += size;
            size *= 2;
        }
        else
        {
            // At least one tap remains here, so the halving stops at 2 or above: a length of 129
            // ends with a partition of size 2 at offset 128.
            while (length < start + size / 2)
                size /= 2;
            sizes[count] = size;
            offsets[count] = start;
            ++count;
            start += size;
            break;
        }
    }
    // The end of the last partition may lie beyond the response, as with 640 for 600 taps. The
    // ring is sized from this value, because a partition reads back over its full size.
    coveredLength = count == 0 ? direct : start;

    for (std::size_t k = 0; k < count; ++k)
    {
        // A partition with the same place and size is kept together with its planned transform and
        // buffers; only its taps are replaced below.
        if (k < partitions.size() && partitions[k]->getSize() == sizes[k] && partitions[k]->getOffset() == offsets[k])
            continue;
        auto replacement = std::make_unique<Partition>(numChannels, numResponses, offsets[k], sizes[k]);
        if (k < partitions.size())
            partitions[k] = std::move(replacement);
        else
            partitions.push_back(std::move(replacement));
    }
    partitions.resize(count);
    partitionSizes.assign(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(count));
    for (auto& p : partitions)
        p->setImpulseResponses(responses);

    // Partitions made or kept here must agree with the head partition of the
    // current block length, or their taps would be counted twice.
    updatePartitionActivity();

    partitionOutputs.resize(static_cast<std::size_t>(numResponses));
    // Grows the ring for the new response now instead of during the next block. A length of 0
    // leaves the headroom as it is.
    ensureHistoryFor(0);
}

void FirFilter::updatePartitionActivity() noexcept
{
    // Offsets and head sizes are both powers of two from 128 up, so the head's end never falls
    // inside a partition. A head of 256 switches off the partition at 128 and keeps those from 256
    // on.
    for (auto& p : partitions)
        p->setActive(headSize < 0 || p->getOffset() >= headSize);
}

void FirFilter::ensureHistoryFor(int blockLength)
{
    if (ring.getNumChannels() < 0)
        ring.setNumChannels(numChannels);
    // At least doubling the headroom keeps slowly growing block lengths from resizing the ring
    // each time: from 512, a block of 600 gives 1024.
    if (blockLength > ring.getHeadroom())
        ring.setHeadroom(std::max(2 * ring.getHeadroom(), blockLength));

    // The furthest reach back from a block start: the end of the last
    // partition, the head partition's length, or the direct taps.
    int span = std::max({maxDirectTaps, coveredLength, headSize});
    // processMultiple calls this before it updates headSize, so the reach of a head partition
    // about to be chosen is counted from the block length.
    if (blockLength >= firstPartitionSize && isPowerOfTwo(blockLength))
        span = std::max(span, blockLength);
    int const needed = span + ring.getHeadroom();
    // Only ever grown: a shorter ring would address other samples as history.
    if (ring.getCapacity() < needed)
        ring.resize(needed);
    ring.ensureStore();
}

// Returns the block itself when the channel counts match, otherwise a reference to conformedInput,
// which the next mismatched block overwrites.
Signal32 const& FirFilter::conformInput(Signal32 const& block)
{
    if (block.getNumChannels() == numChannels)
        return block;
    int const n = block.getNumSamples();
    if (!conformedInput.isUnique())
        conformedInput = Signal32(numChannels, n);
    else
        conformedInput.ensureDimensions(numChannels, n);
    int const shared = std::min(numChannels, block.getNumChannels());
    for (int c = 0; c < shared; ++c)
        vo::copy(block.getChannel(c), conformedInput.getChannel(c), n);
    for (int c = shared; c < numChannels; ++c)
        vo::setToZero(conformedInput.getChannel(c), n);
    return conformedInput;
}

// An output whose store the caller still shares gets a new one, so samples kept from an earlier
// call are not overwritten. The contents are not cleared; the stage that follows has to write
// every sample.
void FirFilter::prepareOutputs(int blockLength, std::vector<Signal32>& outputs)
{
    outputs.resize(static_cast<std::size_t>(numResponses));
    for (auto& out : outputs)
    {
        if (!out.isUnique())
            out = Signal32(numChannels, blockLength);
        else
            out.ensureDimensions(numChannels, blockLength);
    }
}

void FirFilter::applyDirectPart(int blockLength, std::vector<Signal32>& outputs)
{
    int const taps = directTaps.front().getNumSamples();
    // The window holds taps - 1 past samples and then the block. With 128 taps and a block of 64
    // it is 191 samples long and spans -127 to 63.
    history.ensureDimensions(numChannels, taps - 1 + blockLength);
    ring.peek(1 - taps, history);
    for (int j = 0; j < numResponses; ++j)
    {
        Signal32& out = outputs[static_cast<std::size_t>(j)];
        Signal32 const& reversed = directTaps[static_cast<std::size_t>(j)];
        for (int c = 0; c < numChannels; ++c)
        {
            float const* x = history.getChannel(c);
            float const* h = reversed.getChannel(c);
            float* y = out.getChannel(c);
            if (blockLength < minBlockForTapPasses)
            {
                // Output k is the window from x + k times the reversed taps; the last product
                // pairs the current sample with tap 0, which is why there is no latency.
                for (int k = 0; k < blockLength; ++k)
                    y[k] = vo::dotProduct(x + k, h, taps);
            }
            else
            {
                // The passes below add to y, which may still hold samples of an earlier block.
                vo::setToZero(y, blockLength);
                for (int m = 0; m < taps; ++m)
                    vo::constantMultiplyAndAdd(x + m, h[m], y, blockLength);
            }
        }
    }
}

std::vector<Signal32> FirFilter::processMultiple(Signal32 const& block)
{
    std::vector<Signal32> outputs;
    processMultiple(block, outputs);
    return outputs;
}

void FirFilter::processMultiple(Signal32 const& block, std::vector<Signal32>& outputs)
{
    if (numResponses == 0)
    {
        outputs.clear();
        return;
    }
    int const n = std::max(block.getNumSamples(), 0);
    if (n == 0)
    {
        // An empty block still yields one signal of length 0 per response and leaves the history
        // and the head selection untouched.
        prepareOutputs(0, outputs);
        return;
    }

    // The block goes into the history first: it may be one of the outputs.
    Signal32 const& input = conformInput(block);
    ensureHistoryFor(n);
    // Written at the block start without moving it: the parts below address the ring relative to
    // that point, and advance at the end moves it on.
    ring.write(input);
    prepareOutputs(n, outputs);

    // The head partition and the active flags depend only on the block length, so a steady stream
    // skips this step.
    if (n != lastBlockSize)
    {
        lastBlockSize = n;
        if (n >= firstPartitionSize && isPowerOfTwo(n))
        {
            if (headSize != n || !headPartition)
            {
                // Hosts that alternate two block lengths get the previous head
                // partition back instead of a new one (and a new plan).
                if (spareHeadPartition && spareHeadPartition->getSize() == n)
                {
                    // The current head, if there is one, becomes the spare, so alternating blocks
                    // of 256 and 512 swap the same two partitions back and forth.
                    std::swap(headPartition, spareHeadPartition);
                    headPartition->clearOutputQueues();
                }
                else
                {
                    if (headPartition)
                        spareHeadPartition = std::move(headPartition);
                    headPartition = std::make_unique<Partition>(numChannels, numResponses, 0, n);
                    headPartition->setImpulseResponses(responses);
                }
                headSize = n;
            }
        }
        else
        {
            if (headPartition)
                spareHeadPartition = std::move(headPartition);
            // Without a head, updatePartitionActivity turns all partitions on, to follow the 128
            // taps of the direct part.
            headSize = -1;
        }
        updatePartitionActivity();
    }

    // Either branch overwrites outputs, so it must run before the partitions add their share.
    if (headPartition)
        headPartition->process(ring, outputs);
    else
        applyDirectPart(n, outputs);

    bool outputsPrepared = false;
    for (auto& p : partitions)
    {
        if (!p->isActive())
            continue;
        // The scratch outputs are prepared once per block and only if some partition is active;
        // each process call overwrites them, so they need no clearing in between.
        if (!outputsPrepared)
        {
            prepareOutputs(n, partitionOutputs);
            outputsPrepared = true;
        }
        p->process(ring, partitionOutputs);
        for (int j = 0; j < numResponses; ++j)
        {
            Signal32& out = outputs[static_cast<std::size_t>(j)];
            Signal32 const& part = partitionOutputs[static_cast<std::size_t>(j)];
            for (int c = 0; c < numChannels; ++c)
                vo::add(out.getChannel(c), part.getChannel(c), out.getChannel(c), n);
        }
    }
    ring.advance(n);
}

void FirFilter::reserveForBlocks(int maximumBlockLength)
{
    if (numResponses < 1 || numChannels < 1)
        return;
    int const n = std::max(maximumBlockLength, 1);
    ensureHistoryFor(n);
    // Builds a head only when neither the current nor the spare one has this size. It takes the
    // spare's place, so a different head kept there is given up.
    if (n >= firstPartitionSize && isPowerOfTwo(n) && !(headPartition && headSize == n) &&
        !(spareHeadPartition && spareHeadPartition->getSize() == n))
    {
        // Taken from the side by the first block of this length (see processMultiple).
        spareHeadPartition = std::make_unique<Partition>(numChannels, numResponses, 0, n);
        spareHeadPartition->setImpulseResponses(responses);
    }
    for (auto* head : {headPartition.get(), spareHeadPartition.get()})
        if (head != nullptr)
            head->reserveForBlocks(n);
    for (auto& p : partitions)
        p->reserveForBlocks(n);
    for (auto& out : partitionOutputs)
        if (!out.hasStore() || (out.isUnique() && out.getData()->numSamples < n))
            out = Signal32(numChannels, n);
    // The direct part's window of history, for blocks that use it.
    if (!directTaps.empty() && (!history.hasStore() || history.getData()->numSamples <
                                                           directTaps.front().getNumSamples() - 1 + n))
        history = Signal32(numChannels, directTaps.front().getNumSamples() - 1 + n);
}

void FirFilter::takeHistoryFrom(FirFilter& previous) noexcept
{
    // The ring is taken over only if it reaches back as far, and has as much headroom, as this
    // filter already set up for its own response. Otherwise both filters stay unchanged.
    if (numResponses < 1 || numChannels != previous.numChannels || ring.getNumChannels() != numChannels ||
        previous.ring.getNumChannels() != numChannels || previous.ring.getCapacity() < ring.getCapacity() ||
        previous.ring.getHeadroom() < ring.getHeadroom())
        return;
    // A swap, not a copy: previous ends up with the ring this filter had.
    std::swap(ring, previous.ring);
    // Queued outputs came from the other history; the partitions recompute them from this
    // one, and the next block sets the head partition up for its length again.
    if (headPartition)
        headPartition->clearOutputQueues();
    for (auto& p : partitions)
        p->clearOutputQueues();
    // No block has length -1, so the next one runs the selection in processMultiple even if its
    // length is the same as before.
    lastBlockSize = -1;
}

void FirFilter::silenceHistory()
{
    ring.fillWithZeros();
    // Queued outputs depend only on input before the block start; with that
    // input silent they are recomputed as zeros.
    if (headPartition)
        headPartition->clearOutputQueues();
    for (auto& p : partitions)
        p->clearOutputQueues();
}

// The padded signal passes through the normal block path, so afterwards it is the filter's
// history, and the head selection is that of the padded length.
Signal32 FirFilter::applyDirectly(Signal32 const& signal)
{
    int const n = signal.getNumSamples();
    if (numResponses == 0 || !signal.hasStore() || n <= 0 || signal.getNumChannels() < 1)
        return signal;

    int const length = getResponseLength();
    // Five taps give 2 before and 2 after; four taps give 1 and 2, so with an even length the
    // result reaches one sample further ahead than back.
    int const before = (length - 1) / 2;
    int const after = length - 1 - before;
    silenceHistory();

    int const channels = signal.getNumChannels();
    if (!padded.isUnique())
        padded = Signal32(channels, n + length - 1);
    else
        padded.ensureDimensions(channels, n + length - 1);
    for (int c = 0; c < channels; ++c)
    {
        float const* x = signal.getChannel(c);
        float* p = padded.getChannel(c);
        vo::setToValue(x[0], p, before);
        vo::copy(x, p + before, n);
        vo::setToValue(x[n - 1], p + before + n, after);
    }
    processMultiple(padded, directOutputs);
    // Output length - 1 is the first whose taps all fall inside the padded signal. With 5 taps,
    // output 4 combines padded samples 0 to 4, whose middle one, at index 2, is the first sample
    // of the signal.
    return directOutputs.front().extractSection(length - 1, n);
}

} // namespace morvane::audio
