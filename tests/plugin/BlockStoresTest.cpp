#include "plugin/BlockStores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

using morvane::BlockStores;
using morvane::audio::Signal32;

namespace
{

/** The output queue as the plain sequence it stands for: one deque per queue channel and the
    capacity the ring must have. */
struct QueueModel
{
    std::vector<std::deque<float>> channels;
    int capacity = 0;

    int size() const { return static_cast<int>(channels.front().size()); }
};

} // namespace

// Random primes, pushes and pops against the sequence they stand for: every sample comes out
// in order across the ring's end, a missing processed channel is zero, a host channel beyond
// the queue's is zero, a pop beyond the content ends in zeros, and what the ring has no room
// for is dropped.
TEST(BlockStores, TheQueueHandsOutWhatWentInInOrderAcrossTheRingsEnd)
{
    constexpr int queueChannels = 2;
    constexpr int blockSize = 37;
    constexpr int latency = 50;
    BlockStores stores;
    stores.prepare(2, queueChannels, blockSize, 0, latency);
    ASSERT_EQ(stores.getQueuedSamples(), 0);

    QueueModel model{std::vector<std::deque<float>>(queueChannels), 2 * latency + 2 * blockSize};
    std::mt19937 generator(30);
    float next = 1.0f;
    for (int step = 0; step < 3000; ++step)
    {
        SCOPED_TRACE(step);
        int const kind = std::uniform_int_distribution<int>(0, 9)(generator);
        int const n = std::uniform_int_distribution<int>(0, 2 * blockSize)(generator);
        if (kind == 0)
        {
            int const primed = std::min(n, latency);
            // A queue without room for the samples and a host block beside them starts anew.
            if (primed > 0 && model.size() + primed + blockSize > model.capacity)
            {
                for (auto& channel : model.channels)
                    channel.clear();
                model.capacity = std::max(model.capacity, primed + 2 * blockSize);
            }
            stores.primeQueue(primed, queueChannels, blockSize);
            for (auto& channel : model.channels)
                channel.insert(channel.end(), static_cast<std::size_t>(primed), 0.0f);
        }
        else if (kind <= 5)
        {
            int const processedChannels = kind == 1 ? 1 : queueChannels + (kind == 2 ? 1 : 0);
            int const first = kind == 3 ? std::min(n, 5) : 0;
            Signal32 processed(processedChannels, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < processedChannels; ++c)
                    processed.getChannel(c)[i] = next + 0.25f * static_cast<float>(c);
            next += static_cast<float>(n);
            int const taken = std::min(n - first, model.capacity - model.size());
            for (int c = 0; c < queueChannels; ++c)
                for (int i = first; i < first + taken; ++i)
                    model.channels[static_cast<std::size_t>(c)].push_back(
                        c < processedChannels ? processed.getChannel(c)[i] : 0.0f);
            stores.pushToQueue(processed, first);
        }
        else
        {
            int const hostChannels = kind == 6 ? queueChannels + 1 : queueChannels;
            juce::AudioBuffer<float> output(hostChannels, n);
            for (int c = 0; c < hostChannels; ++c)
                juce::FloatVectorOperations::fill(output.getWritePointer(c), -1.0f, n);
            stores.popFromQueue(output, n);
            for (int c = 0; c < hostChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    float expected = 0.0f;
                    if (c < queueChannels && i < model.size())
                        expected = model.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                    ASSERT_EQ(output.getSample(c, i), expected) << "channel " << c << " sample " << i;
                }
            for (auto& channel : model.channels)
                channel.erase(channel.begin(), channel.begin() + std::min(n, static_cast<int>(channel.size())));
        }
        ASSERT_EQ(stores.getQueuedSamples(), model.size());
    }
}

// The processor may keep the last blocks' input (a spectral frame spanning blocks): a store it
// still shares is never written again, whatever the order in which it lets go.
TEST(BlockStores, AStoreTheProcessorStillSharesIsNeverHandedOut)
{
    constexpr int blockSize = 64;
    BlockStores stores;
    stores.prepare(2, 2, blockSize, 100, 0); // two blocks retained: four stores
    EXPECT_EQ(stores.getBlockSize(), blockSize);

    std::vector<Signal32> kept;
    std::vector<float const*> prepared;
    for (int b = 0; b < 4; ++b)
    {
        auto& block = stores.inputBlockFor(2, blockSize - b);
        EXPECT_EQ(block.getNumSamples(), blockSize - b);
        EXPECT_EQ(std::find(prepared.begin(), prepared.end(), block.getChannel(0)), prepared.end()) << b;
        prepared.push_back(std::as_const(block).getChannel(0));
        kept.push_back(block); // shared, as a retained input is
    }
    // Every prepared store is shared: the block gets a store of its own.
    auto const* spare = std::as_const(stores.inputBlockFor(2, blockSize)).getChannel(0);
    EXPECT_EQ(std::find(prepared.begin(), prepared.end(), spare), prepared.end());

    // Let go of the second store only: it is the one handed out, at its full size again.
    kept[1] = Signal32();
    auto& reused = stores.inputBlockFor(2, blockSize);
    EXPECT_EQ(std::as_const(reused).getChannel(0), prepared[1]);
    EXPECT_EQ(reused.getNumSamples(), blockSize);

    // A block beyond the prepared size or of other channels fits no store.
    kept.clear();
    for (auto const& [channels, samples] : {std::pair{2, blockSize + 1}, std::pair{1, blockSize}})
    {
        auto const& block = std::as_const(stores.inputBlockFor(channels, samples));
        EXPECT_EQ(std::find(prepared.begin(), prepared.end(), block.getChannel(0)), prepared.end());
        EXPECT_EQ(block.getNumChannels(), channels);
        EXPECT_EQ(block.getNumSamples(), samples);
    }
}
