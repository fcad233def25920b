/*
 * Checks a streaming FIR filter against a plain double-precision convolution. Seeded random input
 * is cut into blocks of many sizes, sent through the filter and put together again, so a fault at
 * a block boundary shows as a wrong sample. Responses are also replaced in mid-stream; the output
 * must then follow the new response at once, applied to the input already received. Further tests
 * look at the partition layout, reuse of the output as input, allocations, and the centred
 * one-shot filtering of applyDirectly, which pads the edges instead of using the stream's history.
 */
#include "core/audio/FirFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/vo/AlignedMemory.h"

using morvane::audio::FirFilter;
using morvane::audio::Signal32;

namespace
{

using Channels = std::vector<std::vector<float>>;
using Reference = std::vector<std::vector<double>>;

Channels randomChannels(int channels, int samples, unsigned seed, bool decaying)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Channels result(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(samples)));
    for (auto& ch : result)
        for (int i = 0; i < samples; ++i)
            ch[static_cast<std::size_t>(i)] =
                dist(rng) * (decaying ? std::exp(-static_cast<float>(i) / samples) : 1.0f);
    return result;
}

// Copies length samples from start on, or everything from start to the end when length is
// negative. The first channel sets the size for all, so the channels must be equally long and the
// range must lie inside them.
Signal32 toSignal(Channels const& data, int start = 0, int length = -1)
{
    int const channels = static_cast<int>(data.size());
    int const n = length < 0 ? static_cast<int>(data.front().size()) - start : length;
    Signal32 s(channels, n);
    for (int c = 0; c < channels; ++c)
        std::copy_n(data[static_cast<std::size_t>(c)].begin() + start, n, s.getChannel(c));
    return s;
}

// y[t] = sum_i h[i] x[t - i], in double, input silent before t = 0.
Reference directConvolution(Channels const& x, Channels const& h)
{
    Reference y(x.size(), std::vector<double>(x.front().size(), 0.0));
    for (std::size_t c = 0; c < x.size(); ++c)
    {
        auto const& xc = x[c];
        auto& yc = y[c];
        for (std::size_t i = 0; i < h[c].size(); ++i)
        {
            double const hi = h[c][i];
            // Starting at t = i keeps x[t - i] from reading before the input, which is what makes
            // the time before 0 silent. A tap index beyond the input length adds nothing.
            for (std::size_t t = i; t < xc.size(); ++t)
                yc[t] += hi * xc[t - i];
        }
    }
    return y;
}

// Per channel: max |got - want| over [from, to) relative to the peak of want.
void expectMatches(Reference const& got, Reference const& want, std::size_t from, std::size_t to, double tolerance,
                   std::string const& what)
{
    for (std::size_t c = 0; c < want.size(); ++c)
    {
        // The tiny floor avoids a division by zero when the wanted range is silent; a real error
        // then still gives a huge ratio and fails.
        double peak = 1e-30;
        for (std::size_t t = from; t < to; ++t)
            peak = std::max(peak, std::fabs(want[c][t]));
        std::size_t worst = from;
        double worstError = 0.0;
        for (std::size_t t = from; t < to; ++t)
        {
            double const e = std::fabs(got[c][t] - want[c][t]);
            if (e > worstError)
            {
                worstError = e;
                worst = t;
            }
        }
        EXPECT_LE(worstError / peak, tolerance) << what << ": channel " << c << " sample " << worst << " got "
                                                << got[c][worst] << " want " << want[c][worst];
    }
}

using BlockPattern = std::function<int(int blockIndex)>;

// Holds a factory rather than a pattern because a pattern may carry state. Calling make for each
// run restarts the random block lengths from their seed.
struct NamedPattern
{
    std::string name;
    std::function<BlockPattern()> make;
};

// The position in this list is the test parameter, so the index range given to the suite has to
// match the number of entries.
std::vector<NamedPattern> const& blockPatterns()
{
    static std::vector<NamedPattern> const patterns = {
        {"all1", [] { return BlockPattern([](int) { return 1; }); }},
        {"64", [] { return BlockPattern([](int) { return 64; }); }},
        {"441", [] { return BlockPattern([](int) { return 441; }); }},
        {"480", [] { return BlockPattern([](int) { return 480; }); }},
        {"512", [] { return BlockPattern([](int) { return 512; }); }},
        {"512then300", [] { return BlockPattern([](int i) { return i % 3 == 2 ? 300 : 512; }); }},
        {"4096", [] { return BlockPattern([](int) { return 4096; }); }},
        {"random1to5000",
         [] {
             // The generator sits behind a shared pointer so that the const lambda can advance it
             // and copies of the pattern continue one sequence.
             auto rng = std::make_shared<std::mt19937>(1234);
             return BlockPattern([rng](int) { return std::uniform_int_distribution<int>(1, 5000)(*rng); });
         }},
    };
    return patterns;
}

// Runs the stream through the filter in blocks; `onBoundary(position)` may
// change the filter between blocks.
Reference runFilter(FirFilter& filter, Channels const& x, BlockPattern const& pattern,
                    std::function<void(int position)> const& onBoundary = {})
{
    int const total = static_cast<int>(x.front().size());
    Reference y(x.size(), std::vector<double>(static_cast<std::size_t>(total), 0.0));
    std::vector<Signal32> outputs;
    int position = 0;
    for (int block = 0; position < total; ++block)
    {
        // Runs before the block length is chosen, so a change made here already applies to the
        // block that starts at position, both to its filtering and to its length.
        if (onBoundary)
            onBoundary(position);
        // The last block is cut to what is left of the stream, so a pattern need not divide the
        // length evenly.
        int const n = std::min(pattern(block), total - position);
        filter.processMultiple(toSignal(x, position, n), outputs);
        EXPECT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0].getNumSamples(), n);
        for (std::size_t c = 0; c < x.size(); ++c)
            for (int k = 0; k < n; ++k)
                y[c][static_cast<std::size_t>(position + k)] = outputs[0].getChannel(static_cast<int>(c))[k];
        position += n;
    }
    return y;
}

// One input with two responses and the full-length output for either. A run that switches from h1
// to h2 is compared with y1 before the switch and with y2 after it; this works because y2 assumes
// that h2 had seen the whole input.
struct StreamCase
{
    Channels x;
    Channels h1;
    Channels h2;
    Reference y1;
    Reference y2;
};

// Input and references are shared by every block pattern of a (taps, channels) pair.
StreamCase const& streamCase(int taps, int channels)
{
    // The direct convolutions are slow, so they are kept for the whole program run. References
    // into a std::map stay valid when entries are added, so returning one is fine.
    static std::map<std::pair<int, int>, StreamCase> cache;
    auto const key = std::make_pair(taps, channels);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    StreamCase s;
    // Half of this length is more than the number of taps, for example 24576 / 2 = 12288 for 8192
    // taps. A switch at half time therefore finds enough real input behind it to fill the whole
    // response.
    int const length = std::max(3 * taps, 12000);
    auto const seed = static_cast<unsigned>(taps * 10 + channels);
    s.x = randomChannels(channels, length, seed, false);
    s.h1 = randomChannels(channels, taps, seed + 1, true);
    s.h2 = randomChannels(channels, taps, seed + 2, true);
    s.y1 = directConvolution(s.x, s.h1);
    s.y2 = directConvolution(s.x, s.h2);
    return cache.emplace(key, std::move(s)).first->second;
}

// Relative to the peak of the wanted output, not absolute; it leaves room for the rounding of
// single-precision filtering.
constexpr double tolerance = 1e-5;

} // namespace

// The parameters are, in order, the number of taps, the index into blockPatterns() and the channel
// count.
class FirFilterStreamTest : public ::testing::TestWithParam<std::tuple<int, int, int>>
{};

TEST_P(FirFilterStreamTest, EqualsDirectConvolutionAcrossBlockPatternsAndUpdates)
{
    auto const [taps, patternIndex, channels] = GetParam();
    auto const& pattern = blockPatterns()[static_cast<std::size_t>(patternIndex)];
    StreamCase const& s = streamCase(taps, channels);
    int const total = static_cast<int>(s.x.front().size());

    FirFilter filter;
    filter.setImpulseResponse(toSignal(s.h1));
    int switchedAt = -1;
    Reference const y = runFilter(filter, s.x, pattern.make(), [&](int position) {
        // Switches once, at the first block boundary in the second half. With 12000 samples in
        // blocks of 4096, the boundaries are 0, 4096 and 8192, so the switch happens at 8192, and
        // that sample is the first one made with h2.
        if (switchedAt < 0 && position >= total / 2)
        {
            filter.setImpulseResponse(toSignal(s.h2));
            switchedAt = position;
        }
    });
    // Still -1 if no boundary fell in the second half, in which case the ranges below would make
    // no sense.
    ASSERT_GT(switchedAt, 0);
    std::string const what =
        std::to_string(taps) + " taps, blocks " + pattern.name + ", " + std::to_string(channels) + " channels";
    expectMatches(y, s.y1, 0, static_cast<std::size_t>(switchedAt), tolerance, what + " before update");
    expectMatches(y, s.y2, static_cast<std::size_t>(switchedAt), static_cast<std::size_t>(total), tolerance,
                  what + " after update at " + std::to_string(switchedAt));
}

// 127 and 128 taps lie just below and at the offset of the first partition, and the range 0 to 8
// picks every entry of blockPatterns(). Together this makes 8 * 8 * 3 = 192 cases.
INSTANTIATE_TEST_SUITE_P(TapsBlocksChannels, FirFilterStreamTest,
                         ::testing::Combine(::testing::Values(1, 3, 127, 128, 300, 1000, 4096, 8192),
                                            ::testing::Range(0, 8), ::testing::Values(1, 2, 6)),
                         [](auto const& param) {
                             return std::to_string(std::get<0>(param.param)) + "taps_" +
                                    blockPatterns()[static_cast<std::size_t>(std::get<1>(param.param))].name + "_" +
                                    std::to_string(std::get<2>(param.param)) + "ch";
                         });

TEST(FirFilterTest, PartitionsDoubleWithOffsetAndHistoryCoversTheLastOne)
{
    struct Case
    {
        int taps;
        std::vector<std::pair<int, int>> offsetAndSize;
        int covered;
    };
    // Taps below 128 belong to no partition, so 100 taps give an empty layout. With 600 taps, 88
    // remain past offset 512; they are rounded up to a partition of 128, so the covered length is
    // 512 + 128 = 640.
    std::vector<Case> const cases = {
        {100, {}, 100},
        {1000, {{128, 128}, {256, 256}, {512, 512}}, 1024},
        {600, {{128, 128}, {256, 256}, {512, 128}}, 640},
        {4096, {{128, 128}, {256, 256}, {512, 512}, {1024, 1024}, {2048, 2048}}, 4096},
        {8192, {{128, 128}, {256, 256}, {512, 512}, {1024, 1024}, {2048, 2048}, {4096, 4096}}, 8192},
    };
    for (auto const& c : cases)
    {
        FirFilter filter;
        filter.setImpulseResponse(Signal32(1, c.taps, 0.1f));
        auto const layout = filter.getPartitionLayout();
        ASSERT_EQ(layout.size(), c.offsetAndSize.size()) << c.taps;
        for (std::size_t k = 0; k < layout.size(); ++k)
        {
            EXPECT_EQ(layout[k].offset, c.offsetAndSize[k].first) << c.taps << " taps, partition " << k;
            EXPECT_EQ(layout[k].size, c.offsetAndSize[k].second) << c.taps << " taps, partition " << k;
        }
        EXPECT_EQ(filter.getCoveredLength(), c.covered) << c.taps;
        for (int block : {480, 5000})
        {
            (void)filter.processMultiple(Signal32(1, block, 0.0f));
            // The oldest sample of a block needs the full covered length behind it while the whole
            // block is also stored: 8192 taps with a block of 5000 need at least 13192 places.
            EXPECT_GE(filter.getHistoryCapacity(), c.covered + block) << c.taps << " taps, block " << block;
        }
    }
}

TEST(FirFilterTest, HeadPartitionReplacesTheShortPartitionsForPowerOfTwoBlocks)
{
    FirFilter filter;
    filter.setImpulseResponse(Signal32(1, 1000, 0.1f));
    (void)filter.processMultiple(Signal32(1, 512, 0.0f));
    // The head partition of 512 takes over taps 0..511, so the partitions at offsets 128 and 256
    // must be switched off or their taps would count twice. The one at 512 stays on.
    EXPECT_EQ(filter.getHeadSize(), 512);
    std::vector<bool> active;
    for (auto const& p : filter.getPartitionLayout())
        active.push_back(p.active);
    EXPECT_EQ(active, (std::vector<bool>{false, false, true}));

    (void)filter.processMultiple(Signal32(1, 300, 0.0f));
    // 300 is not a power of two, so there is no head partition and every partition has to work
    // again.
    EXPECT_EQ(filter.getHeadSize(), -1);
    for (auto const& p : filter.getPartitionLayout())
        EXPECT_TRUE(p.active) << p.offset;
}

TEST(FirFilterTest, ChannelCountChangeUnderSteadyHeadBlocksRestartsFromSilenceWithoutDoubleTaps)
{
    // Steady 512-sample blocks keep a head partition; the rebuilt partitions
    // at offsets below 512 must stay out of the sum.
    Channels const stereoResponse = randomChannels(2, 1000, 11, true);
    Channels const monoResponse = randomChannels(1, 1000, 12, true);
    Channels const before = randomChannels(2, 4096, 13, false);
    Channels const after = randomChannels(1, 8192, 14, false);

    FirFilter filter;
    filter.setImpulseResponse(toSignal(stereoResponse));
    (void)runFilter(filter, before, [](int) { return 512; });
    filter.setImpulseResponse(toSignal(monoResponse));
    // The head size outlives the new response even before another block arrives, so the rebuilt
    // partitions must be switched on or off to suit it straight away.
    EXPECT_EQ(filter.getHeadSize(), 512);
    for (auto const& p : filter.getPartitionLayout())
        EXPECT_EQ(p.active, p.offset >= 512) << p.offset;

    // The reference knows only the mono input. With 1000 taps, stereo history left in the filter
    // would show in the first 999 output samples, which is why the comparison starts at 0.
    Reference const y = runFilter(filter, after, [](int) { return 512; });
    expectMatches(y, directConvolution(after, monoResponse), 0, after.front().size(), tolerance,
                  "after the channel change");
}

TEST(FirFilterTest, ResponseLengthChangesMidStreamStayExactOverTheRealHistory)
{
    struct Case
    {
        int tapsBefore;
        int tapsAfter;
        int blockBefore;
        int blockAfter;
    };
    // Large blocks first grow the ring; a shorter response afterwards must not
    // shrink it and scramble the history.
    std::vector<Case> const cases = {
        {8192, 300, 5000, 480}, {8192, 4096, 5000, 512}, {1000, 4096, 480, 480},
        {4096, 8192, 512, 512}, {300, 1, 4096, 64},
    };
    for (auto const& c : cases)
    {
        Channels const x = randomChannels(2, 40000, static_cast<unsigned>(c.tapsBefore + c.tapsAfter), false);
        Channels const h1 = randomChannels(2, c.tapsBefore, 21, true);
        Channels const h2 = randomChannels(2, c.tapsAfter, 22, true);
        FirFilter filter;
        filter.setImpulseResponse(toSignal(h1));
        int switchedAt = -1;
        Reference const y = runFilter(
            filter, x, [&](int) { return switchedAt < 0 ? c.blockBefore : c.blockAfter; },
            [&](int position) {
                // 20000 samples exceed the longest response, so the new one works on real input
                // over its full length. Blocks of 480 reach this point at 42 * 480 = 20160.
                if (switchedAt < 0 && position >= 20000)
                {
                    filter.setImpulseResponse(toSignal(h2));
                    switchedAt = position;
                }
            });
        std::string const what = std::to_string(c.tapsBefore) + " -> " + std::to_string(c.tapsAfter) + " taps";
        expectMatches(y, directConvolution(x, h1), 0, static_cast<std::size_t>(switchedAt), tolerance, what);
        expectMatches(y, directConvolution(x, h2), static_cast<std::size_t>(switchedAt), x.front().size(), tolerance,
                      what + " after the update");
    }
}

TEST(FirFilterTest, MissingInputChannelsCountAsSilence)
{
    Channels const h = randomChannels(2, 700, 31, true);
    Channels const x = randomChannels(1, 3000, 32, false);
    FirFilter filter;
    filter.setImpulseResponse(toSignal(h));
    auto const outputs = filter.processMultiple(toSignal(x));
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_EQ(outputs[0].getNumChannels(), 2);
    // Only the first response channel has an input. The second must give exact zeros, not merely
    // small values, hence the strict comparison below.
    Reference const want = directConvolution(x, {h[0]});
    for (int t = 0; t < 3000; ++t)
    {
        ASSERT_NEAR(outputs[0].getChannel(0)[t], want[0][static_cast<std::size_t>(t)], 1e-4) << t;
        ASSERT_EQ(outputs[0].getChannel(1)[t], 0.0f) << t;
    }
}

TEST(FirFilterTest, OutputFedBackAsInputIsReadBeforeItIsReplaced)
{
    Channels const h = randomChannels(1, 700, 51, true);
    FirFilter filter;
    FirFilter reference;
    filter.setImpulseResponse(toSignal(h));
    reference.setImpulseResponse(toSignal(h));
    std::vector<Signal32> outputs;
    filter.processMultiple(toSignal(randomChannels(1, 512, 52, false)), outputs);
    (void)reference.processMultiple(toSignal(randomChannels(1, 512, 52, false)));
    for (int pass = 0; pass < 3; ++pass)
    {
        // Keeps the input alive for the reference filter as well, which has to receive the same
        // blocks in the same order for its history to stay in step.
        Signal32 const held = outputs.front(); // shared: the output store must be replaced
        Signal32 const expected = reference.processMultiple(held).front();
        filter.processMultiple(outputs.front(), outputs);
        // Both filters do the same arithmetic on the same history, so the samples must be equal
        // exactly, without a tolerance.
        for (int t = 0; t < 512; ++t)
            ASSERT_EQ(outputs.front().getChannel(0)[t], expected.getChannel(0)[t])
                << "pass " << pass << " sample " << t;
    }
}

TEST(FirFilterTest, WithoutResponseNothingIsFilteredAndNothingBreaks)
{
    FirFilter filter;
    Signal32 const x(2, 100, 0.5f);
    EXPECT_TRUE(filter.processMultiple(x).empty());
    Signal32 const same = filter.applyDirectly(x);
    // Equal data pointers show that without a response the input store itself comes back, not a
    // copy.
    EXPECT_EQ(same.getData(), x.getData());

    filter.setImpulseResponse(Signal32(1, 10, 1.0f));
    // An empty signal takes the earlier response away again.
    filter.setImpulseResponse(Signal32{});
    EXPECT_EQ(filter.getNumResponses(), 0);
    EXPECT_TRUE(filter.processMultiple(x).empty());
}

TEST(FirFilterTest, SteadyStateProcessingAllocatesNothing)
{
    // Alternating lengths switch between the head partition and the direct
    // part on every block.
    for (std::vector<int> const& lengths : std::vector<std::vector<int>>{{480}, {512}, {441}, {512, 300}})
    {
        FirFilter filter;
        filter.setImpulseResponse(toSignal(randomChannels(2, 4096, 41, true)));
        std::vector<Signal32> blocks;
        for (int n : lengths)
            blocks.push_back(toSignal(randomChannels(2, n, 42, false)));
        std::vector<Signal32> outputs;
        // Warms up first, so that buffers which grow on first use have reached their size before
        // counting begins. The input blocks are built beforehand too, and 200 is even, so the
        // counted loop continues the alternation of two lengths without a break.
        for (int i = 0; i < 200; ++i)
            filter.processMultiple(blocks[static_cast<std::size_t>(i) % blocks.size()], outputs);
        auto const before = morvane::vo::getThreadAllocationCounters().allocations;
        for (int i = 0; i < 200; ++i)
            filter.processMultiple(blocks[static_cast<std::size_t>(i) % blocks.size()], outputs);
        EXPECT_EQ(morvane::vo::getThreadAllocationCounters().allocations - before, 0u) << "first block " << lengths[0];
    }
}

TEST(FirFilterTest, ApplyDirectlyIsCentredWithRepeatedEdges)
{
    FirFilter filter;
    Signal32 kernel(1, 3);
    kernel.getChannel(0)[0] = 0.25f;
    kernel.getChannel(0)[1] = 0.5f;
    kernel.getChannel(0)[2] = 0.25f;
    filter.setImpulseResponse(kernel);
    Signal32 x(1, 4, 0.0f);
    x.getChannel(0)[1] = 1.0f;
    Signal32 const y = filter.applyDirectly(x);
    ASSERT_EQ(y.getNumSamples(), 4);
    // The middle tap sits on the current sample, so y[0] = 0.25 * x[1] = 0.25 and the peak stays
    // at index 1. A filter that looks only backwards would give 0, 0.25, 0.5, 0.25 instead.
    float const expected[] = {0.25f, 0.5f, 0.25f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(y.getChannel(0)[i], expected[i]) << i;
}

TEST(FirFilterTest, ApplyDirectlyMatchesEdgePaddedReferenceRegardlessOfEarlierUse)
{
    struct Case
    {
        int taps;
        int length;
        int channels;
    };
    std::vector<Case> const cases = {{51, 1025, 2}, {256, 4097, 1}, {255, 1024, 2}, {1, 10, 1}, {400, 300, 1}};
    for (auto const& c : cases)
    {
        Channels const h = randomChannels(c.channels, c.taps, static_cast<unsigned>(c.taps), true);
        Channels const x = randomChannels(c.channels, c.length, static_cast<unsigned>(c.length), false);
        // Samples repeated in front; the other taps - 1 - before go behind. 51 taps give 25 on
        // both sides, while 256 taps give 127 in front and 128 behind.
        int const before = (c.taps - 1) / 2;
        Channels paddedX(x.size());
        for (std::size_t ch = 0; ch < x.size(); ++ch)
        {
            paddedX[ch].assign(static_cast<std::size_t>(before), x[ch].front());
            paddedX[ch].insert(paddedX[ch].end(), x[ch].begin(), x[ch].end());
            paddedX[ch].resize(static_cast<std::size_t>(c.length + c.taps - 1), x[ch].back());
        }
        // The padded input is length + taps - 1 long, so from index taps - 1 on, every tap falls
        // on a padded or real sample. Output t of applyDirectly therefore equals full[t + taps -
        // 1].
        Reference const full = directConvolution(paddedX, h);

        FirFilter filter;
        filter.setImpulseResponse(toSignal(h));
        (void)filter.processMultiple(toSignal(randomChannels(c.channels, 777, 5, false)));
        // Repeating the call, after a streamed block has already filled the history, shows that
        // neither changes the result.
        for (int pass = 0; pass < 2; ++pass)
        {
            Signal32 const y = filter.applyDirectly(toSignal(x));
            ASSERT_EQ(y.getNumSamples(), c.length);
            ASSERT_EQ(y.getNumChannels(), c.channels);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int t = 0; t < c.length; ++t)
                    ASSERT_NEAR(y.getChannel(ch)[t],
                                full[static_cast<std::size_t>(ch)][static_cast<std::size_t>(t + c.taps - 1)], 1e-4)
                        << c.taps << " taps, pass " << pass << ", channel " << ch << ", sample " << t;
        }
    }
}
